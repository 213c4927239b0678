#include "car/CarUserControl.h"

#include "car/CarController.h"
#include "platform/engine.h"

namespace game {

namespace {
constexpr float kCreep = 0.2f;  // throttle of a joystick held centred
}

CarUserControl::Drive CarUserControl::FromJoystick(float h, float v, bool pressed) {
  // Pulled back past the creep the throttle clamps to 0 and the negative
  // foot brake brakes, then reverses.
  const float drive = pressed ? fl::Clamp(v + kCreep, -1.f, 1.f) : 0.f;
  return {h, drive, drive, 0};
}

void CarUserControl::Started() {
  m_Car = fl::Ref<CarController>(gameObject().Get<CarController>());
}

void CarUserControl::Step() {
  if (!m_Car || !driver) return;
  const std::optional<CarCommand> command = driver->Now();
  if (!command) return;
  const Drive d = FromJoystick(command->steer, command->throttle, command->held);
  m_Car->Move(d.steering, d.accel, d.footbrake, d.handbrake);
}

}  // namespace game
