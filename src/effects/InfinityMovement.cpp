/*
 * Computes a point from game time alone and writes it as a layout offset or as the local position.
 */
#include "effects/InfinityMovement.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

fl::Vec3 InfinityMovement::PathAt(float time) {
  const float angle = time * 1.5f;
  // The cosine swings the radius between 230 (angle 0) and 115 (a quarter turn).
  const float radius = 2 / (3 - std::cos(2 * angle)) * 230;
  return {radius * std::cos(angle) + 10, radius * std::sin(2 * angle) * 0.5f + 220 - 15, 0};
}

void InfinityMovement::Frame() {
  const fl::Vec3 offset = PathAt(fl::E().time.time);
  if (auto* rect = gameObject().Get<fl::RectTransform>(); rect && rect->drivesPosition)
    rect->SetOffset({offset.x, offset.y});
  else gameObject().SetLocalPosition(offset);
}

}  // namespace game
