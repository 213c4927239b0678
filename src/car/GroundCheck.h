// The car bot's ground check: a few rays around a grounded bot decide
// whether it jumps (a car close ahead, or no ground ahead on either side)
// and where it heads (straight on when the ground narrows to a strip, to
// the side that still has ground when the way ahead ends). A careful look
// turns aside from a car close ahead (it may still jump it).
#pragma once

#include "platform/math.h"

namespace game::car {

// The rays, by where they start in the bot's frame (x right, z ahead, y up
// from the bot's position). The car-ahead ray runs along z from 2 to 5 on
// the car layer; the others run 15 down from 5 above, on the ground mask.
enum class Ray { CarAhead, Ahead, FlankRight, FlankLeft, AheadRight, AheadLeft };

inline fl::Vec3 RayOrigin(Ray ray) {
  switch (ray) {
    case Ray::CarAhead:
      return {0, 0, 2};
    case Ray::Ahead:
      return {0, 5, 3};
    case Ray::FlankRight:
      return {2.5f, 5, 0.5f};
    case Ray::FlankLeft:
      return {-2.5f, 5, 0.5f};
    case Ray::AheadRight:
      return {1, 5, 2.5f};
    case Ray::AheadLeft:
      return {-1, 5, 2.5f};
  }
  return {};
}

enum class Heading { Keep, Straight, Right, Left };

struct GroundDecision {
  bool jumpOverCar = false;
  bool jumpOverGap = false;
  Heading heading = Heading::Keep;
};

// `hits(ray)` casts one ray; `draw()` is a uniform value in [0, 1], drawn
// only when a car is ahead. Casts only the rays
// the decision needs.
template <class Hits, class Draw>
GroundDecision CheckGroundRays(Hits&& hits, Draw&& draw, bool careful = false) {
  GroundDecision decision;
  const bool carAhead = hits(Ray::CarAhead);
  if (carAhead && draw() > 0.6f) decision.jumpOverCar = true;
  decision.heading = [&] {
    if (hits(Ray::Ahead)) {
      // Ground ahead but none either side: a strip, so keep straight on it.
      const bool flankRight = hits(Ray::FlankRight);
      const bool flankLeft = hits(Ray::FlankLeft);
      return !flankRight && !flankLeft ? Heading::Straight : Heading::Keep;
    }
    const bool aheadRight = hits(Ray::AheadRight);
    const bool aheadLeft = hits(Ray::AheadLeft);
    if (aheadRight && aheadLeft) {
      const bool flankRight = hits(Ray::FlankRight);
      const bool flankLeft = hits(Ray::FlankLeft);
      if (flankRight && flankLeft) return Heading::Keep;
      return flankRight ? Heading::Right : flankLeft ? Heading::Left : Heading::Straight;
    }
    if (aheadLeft) return Heading::Left;
    if (aheadRight) return Heading::Right;
    decision.jumpOverGap = true;
    return Heading::Keep;
  }();
  if (careful && carAhead) decision.heading = Heading::Right;  // a car in the way: round it
  return decision;
}

}  // namespace game::car
