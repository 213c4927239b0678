// The player car's input driver: the touch joystick into the vehicle
// controller's drive step, every physics step while enabled. The car drives
// only while the joystick is held; held centred it creeps forward.
#pragma once

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

class CarController;

class CarUserControl : public fl::Behaviour {
 public:
  // What one step feeds the drive step, from the joystick's state.
  struct Drive {
    float steering, accel, footbrake, handbrake;
  };
  static Drive FromJoystick(float horizontal, float vertical, bool pressed);

  void Started() override;
  void Step() override;

 private:
  fl::Ref<CarController> m_Car;
  fl::Ref<fl::Joystick> J;
};

}  // namespace game
