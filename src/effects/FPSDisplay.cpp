#include "effects/FPSDisplay.h"

#include <cstdio>

#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

namespace {
constexpr float kWeight = 0.1f;  // of the newest frame in the moving average
const fl::Color kInk{0, 0, 0.5f, 1};
}  // namespace

void FPSDisplay::Frame() { deltaTime += (fl::E().time.unscaledDeltaTime - deltaTime) * kWeight; }

std::string FPSDisplay::Format(float frameTime) {
  char buf[64];
  const float fps = frameTime > 0 ? 1 / frameTime : 0;
  std::snprintf(buf, sizeof buf, "%.1f ms (%.0f fps)", frameTime * 1000, fps);
  return buf;
}

void FPSDisplay::Gui() {
  fl::Engine& e = fl::E();
  const int w = e.input.screenWidth;
  const float s = static_cast<float>(FontSize(e.input.screenHeight));
  e.ui->Label(0, 0, static_cast<float>(w), s, Format(deltaTime), kInk, s);
}

}  // namespace game
