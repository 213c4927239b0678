// The one seeded generator of the program. A fixed algorithm (PCG32), so the
// same seed gives the same draws on every machine.
#pragma once

#include <cstdint>

#include "platform/math.h"

namespace fl {

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  uint32_t NextU32();

  float Value();                             // uniform in [0, 1], both ends included
  int Range(int lo, int hi);                 // uniform integer in [lo, hi); lo when hi <= lo
  float Range(float lo, float hi);           // uniform float in [lo, hi]
  Vec2 InsideUnitCircle();                   // uniform point inside the unit disc
  Vec3 OnUnitSphere();                       // uniform point on the unit sphere
  uint64_t state() const { return state_; }  // for state hashes
  uint64_t increment() const { return inc_; }
  // Puts back a generator's state() and increment(): the same draws follow.
  void Restore(uint64_t state, uint64_t increment) {
    state_ = state;
    inc_ = increment;
  }

 private:
  uint64_t state_ = 0, inc_ = 0;
};

}  // namespace fl
