/*
 * Averages the real frame time in Frame, then formats and draws the result in Gui.
 */
#include "effects/FPSDisplay.h"

#include <cstdio>

#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

namespace {
constexpr float kWeight = 0.1f;  // of the newest frame in the moving average
const fl::Color kInk{0, 0, 0.5f, 1};
}  // namespace

// Starts from 0 and closes a tenth of the gap each frame, so a steady rate takes about 22 frames
// to show 90% of its value.
void FPSDisplay::Frame() { smoothedFrameTime_ += (fl::E().time.unscaledDeltaTime - smoothedFrameTime_) * kWeight; }

std::string FPSDisplay::Format(float frameTime) {
  char text[64];
  // Before the first averaged frame the time is 0, which must not be divided by.
  const float fps = frameTime > 0 ? 1 / frameTime : 0;
  std::snprintf(text, sizeof text, "%.1f ms (%.0f fps)", frameTime * 1000, fps);
  return text;
}

void FPSDisplay::Gui() {
  fl::Engine& e = fl::E();
  const float width = static_cast<float>(e.input.screenWidth);
  const float fontSize = static_cast<float>(FontSize(e.input.screenHeight));
  e.ui->Label(0, 0, width, fontSize, Format(smoothedFrameTime_), kInk, fontSize);
}

}  // namespace game
