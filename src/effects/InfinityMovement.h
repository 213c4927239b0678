// Moves a UI element along a horizontal figure eight (a lemniscate of
// half-width 230 centred 10 right of and 205 above its laid-out place), once
// every 2 pi / 1.5 seconds of game time. The path is an offset on top of the
// layout, so the layout still decides where the figure eight stands.
#pragma once

#include "platform/behaviour.h"
#include "platform/math.h"

namespace game {

class InfinityMovement : public fl::Behaviour {
 public:
  void Frame() override;
  // The element's place on the path at game time `time`.
  static fl::Vec3 PathAt(float time);
};

}  // namespace game
