// What drives a runner on foot: each frame a command (where to head, whether
// to run, whether to stop dead) from a driver. The local touch driver reads
// the finger; anything else (a recording, the network) can stand in for it.
// A car's driver (car/CarDriver.h) has the same shape: shared by whatever
// it drives, a const test for taking control, and a non-const `Command`,
// since a driver may move its own state on when asked.
#pragma once

#include "platform/input.h"
#include "platform/math.h"

namespace game {

struct RunCommand {
  // Where the runner heads, screen right as world +x and screen up as +z,
  // up to 1 long. In a race only its x counts: it turns the runner.
  fl::Vec2 steer;
  bool run = false;   // held down: the runner speeds up, else slows down
  bool stop = false;  // let go this frame: the runner stops at once
};

class RunDriver {
 public:
  virtual ~RunDriver() = default;
  // Whether the runner is asked to run now; what takes control after "GO!".
  virtual bool Holding() const = 0;
  // This frame's command, asked once a frame while the runner is in control.
  virtual RunCommand Command(float dt) = 0;
};

// The local touch driver: a drag anywhere steers. The drag's anchor trails
// the finger, never more than a fifth of the screen's width behind it, and
// the steer is the finger's offset from it over that width.
class TouchDrag : public RunDriver {
 public:
  TouchDrag(const fl::Input& input, float screenWidth) : input_(input), reach_(screenWidth / 5.f) {}

  bool Holding() const override;
  RunCommand Command(float dt) override;
  fl::Vec2 anchor() const { return anchor_; }

 private:
  static constexpr float kAnchorFollow = 1.5f;
  const fl::Input& input_;
  float reach_;
  fl::Vec2 anchor_, finger_, steer_;
};

}  // namespace game
