// What drives a car: a command (steering, throttle, whether the stick is
// held, whether it was let go this frame) from a driver. The local touch
// driver reads the on-screen joystick; anything else (a recording, the
// network) can stand in for it. Shaped as a runner's driver
// (player/RunDriver.h).
#pragma once

#include <optional>

#include "platform/input.h"
#include "platform/ui.h"

namespace game {

struct CarCommand {
  float steer = 0;     // -1 (left) to 1 (right)
  float throttle = 0;  // -1 (back) to 1 (forward)
  bool held = false;   // the stick is held: the car drives
  bool jump = false;   // the stick was let go this frame: the car jumps if it can
};

class CarDriver {
 public:
  virtual ~CarDriver() = default;
  // Whether the player is touching the screen at all; what takes control
  // after "GO!".
  virtual bool Touching() const = 0;
  // The command now, or none while there is nothing to drive with; asked
  // by the car each frame and by its drive step each physics step.
  virtual std::optional<CarCommand> Command() = 0;
};

// The local touch driver: the scene's joystick, and any finger on the screen.
class JoystickDriver : public CarDriver {
 public:
  explicit JoystickDriver(const fl::Input& input) : input_(input), stick_(fl::Joystick::Find()) {}
  bool Touching() const override { return input_.mouseHeld || input_.touchCount() > 0; }
  std::optional<CarCommand> Command() override {
    if (!stick_) return std::nullopt;
    return CarCommand{stick_->GetAxis("Horizontal"), stick_->GetAxis("Vertical"), stick_->pressed(),
                      stick_->released()};
  }

 private:
  const fl::Input& input_;
  fl::Ref<fl::Joystick> stick_;
};

}  // namespace game
