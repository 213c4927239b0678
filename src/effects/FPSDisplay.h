// The frame-time overlay: the smoothed real frame time and frame rate in the
// top left corner, in dark blue, its font a fiftieth of the screen height.
// It measures unscaled time, so it keeps measuring while the game is paused.
#pragma once

#include <string>

#include "platform/behaviour.h"

namespace game {

class FPSDisplay : public fl::Behaviour {
 public:
  void Frame() override;
  void Gui() override;
  float smoothed() const { return smoothedFrameTime_; }
  // The overlay's font size and label height for a screen `screenHeight` high.
  static int FontSize(int screenHeight) { return (2 * screenHeight) / 100; }
  // "16.7 ms (60 fps)" for a frame time of 1/60 s.
  static std::string Format(float frameTime);

 private:
  float smoothedFrameTime_ = 0;
};

}  // namespace game
