// Drives a car from a drag on the screen, for the drive test scene: the
// drag's offset from where it started steers (sideways) and gives throttle
// (up) or foot brake and reverse (down); letting go while the car stands on
// its wheels makes it jump.
#pragma once

#include "car/CarController.h"
#include "platform/behaviour.h"

namespace game {

class CarDragControl : public fl::Behaviour {
 public:
  float pixelsForFull = 0;  // drag length that gives full steering or throttle (the scene sets it)
  float jumpSpeed = 0;      // velocity change along the car's up at a release (the scene sets it)

  void Started() override;
  void Step() override;
  void Frame() override;

 private:
  fl::Ref<CarController> vehicle_;
  fl::Vec2 dragStart_;
  bool dragging_ = false;
};

}  // namespace game
