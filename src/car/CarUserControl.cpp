#include "car/CarUserControl.h"

#include "car/CarController.h"
#include "platform/engine.h"

namespace game {

namespace {
constexpr float kCreep = 0.2f;  // throttle of a joystick held centred
}

CarUserControl::Drive CarUserControl::FromJoystick(float horizontal, float vertical, bool pressed) {
  // Pulled back past the creep the throttle clamps to 0 and the negative
  // foot brake brakes, then reverses.
  const float drive = pressed ? fl::Clamp(vertical + kCreep, -1.f, 1.f) : 0.f;
  return {horizontal, drive, drive, 0};
}

void CarUserControl::Started() { vehicle_ = fl::Ref<CarController>(gameObject().Get<CarController>()); }

void CarUserControl::Step() {
  if (!vehicle_ || !driver) return;
  const std::optional<CarCommand> command = driver->Command();
  if (!command) return;
  const Drive drive = FromJoystick(command->steer, command->throttle, command->held);
  vehicle_->Move(drive.steering, drive.accel, drive.footbrake, drive.handbrake);
}

}  // namespace game
