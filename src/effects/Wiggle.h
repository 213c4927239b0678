// A pulse of a UI element's scale: it grows and shrinks at
// 0.25 x sin(4 x game time) per second, summed frame by frame.
//
// With `duration` 0 it pulses for as long as it is enabled. Otherwise it
// rests until Play(), pulses for `duration` seconds of game time and puts
// the element back at the scale it had; Play() during a pulse starts over
// from that scale instead of adding a second pulse to the first.
#pragma once

#include "platform/behaviour.h"
#include "platform/math.h"

namespace game {

class Wiggle : public fl::Behaviour {
 public:
  float duration = 0;
  void Frame() override;
  void Play();
  bool playing() const { return left_ > 0; }

 private:
  fl::Vec3 rest_;
  float left_ = 0;
};

}  // namespace game
