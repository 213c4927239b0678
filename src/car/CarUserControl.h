// The player car's drive step: its driver's command into the vehicle
// controller, every physics step while enabled. The car drives only while
// the stick is held; held centred it creeps forward.
#pragma once

#include <memory>

#include "car/CarDriver.h"
#include "platform/behaviour.h"

namespace game {

class CarController;

class CarUserControl : public fl::Behaviour {
 public:
  // Set by the car before it hands control over.
  std::shared_ptr<CarDriver> driver;

  // What one step feeds the drive step, from the stick's state.
  struct Drive {
    float steering, accel, footbrake, handbrake;
  };
  static Drive FromJoystick(float horizontal, float vertical, bool pressed);

  void Started() override;
  void Step() override;

 private:
  fl::Ref<CarController> vehicle_;
};

}  // namespace game
