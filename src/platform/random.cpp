/*
 * Builds every draw on NextU32, which advances one 64-bit state, so an extra draw anywhere shifts
 * those that follow. The rejection loops at the end use a varying number of draws.
 */
#include "platform/random.h"

namespace fl {

void Random::Seed(uint64_t seed) {
  state_ = 0;
  // The increment must be odd for the generator to run through its full period.
  inc_ = (seed << 1u) | 1u;
  NextU32();
  state_ += 0x853c49e6748fea9bULL ^ seed;
  NextU32();
}

uint32_t Random::NextU32() {
  uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + inc_;
  uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
  uint32_t rot = static_cast<uint32_t>(old >> 59u);
  return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
}

float Random::Value() {
  // 24 bits map exactly onto floats in [0, 1] with both ends reachable.
  return static_cast<float>(NextU32() >> 8) * (1.0f / 16777215.0f);
}

int Random::Range(int lo, int hi) {
  if (hi <= lo) return lo;
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo);
  // Scales by taking the high 32 bits of a product, without a modulo: a draw of 0x80000000 with lo
  // 2 and hi 12 gives 2 + 5 = 7.
  return lo + static_cast<int>((static_cast<uint64_t>(NextU32()) * span) >> 32);
}

float Random::Range(float lo, float hi) { return lo + (hi - lo) * Value(); }

Vec2 Random::InsideUnitCircle() {
  for (;;) {
    Vec2 p{Range(-1.f, 1.f), Range(-1.f, 1.f)};
    if (p.x * p.x + p.y * p.y <= 1.f) return p;
  }
}

Vec3 Random::OnUnitSphere() {
  for (;;) {
    Vec3 p{Range(-1.f, 1.f), Range(-1.f, 1.f), Range(-1.f, 1.f)};
    float l2 = p.SqrLength();
    // The lower bound keeps the division away from a length near zero.
    if (l2 > 1e-4f && l2 <= 1.f) return p / std::sqrt(l2);
  }
}

}  // namespace fl
