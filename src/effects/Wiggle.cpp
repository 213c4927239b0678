/*
 * Adds a small sine step to the scale each frame, endlessly or for a set time.
 */
#include "effects/Wiggle.h"

#include <cmath>

#include "platform/engine.h"

namespace game {

namespace {
constexpr float kRate = 4;
constexpr float kSwing = 0.25f;
}  // namespace

void Wiggle::Play() {
  fl::GameObject& self = gameObject();
  // Mid-pulse the current scale is already altered, so it must not replace rest_.
  if (playing()) self.SetLocalScale(rest_);
  else rest_ = self.localScale();
  left_ = duration;
}

void Wiggle::Frame() {
  if (duration > 0 && !playing()) return;
  const fl::Time& t = fl::E().time;
  fl::GameObject& self = gameObject();
  self.SetLocalScale(self.localScale() + fl::Vec3::One() * (std::sin(t.time * kRate) * t.deltaTime * kSwing));
  if (duration > 0) {
    left_ -= t.deltaTime;
    // The summed steps need not cancel out, so the saved scale is put back.
    if (!playing()) self.SetLocalScale(rest_);
  }
}

}  // namespace game
