// Spins a UI element about its own z axis from the game time, after a fixed
// turn about x; the angle is worked out afresh each frame, never summed.
#pragma once

#include "platform/behaviour.h"

namespace game {

class RectRotate : public fl::Behaviour {
 public:
  float startX = 90;  // fixed turn about x, degrees
  float spin = 1;     // spin factor: 60 degrees per second of game time each
  void Frame() override;
};

}  // namespace game
