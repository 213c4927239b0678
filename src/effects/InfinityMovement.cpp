#include "effects/InfinityMovement.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

fl::Vec3 InfinityMovement::PathAt(float time) {
  const float t = time * 1.5f;
  const float k = 2 / (3 - std::cos(2 * t)) * 230;
  return {k * std::cos(t) + 10, k * std::sin(2 * t) * 0.5f + 220 - 15, 0};
}

void InfinityMovement::Frame() {
  const fl::Vec3 p = PathAt(fl::E().time.time);
  if (auto* rt = gameObject().Get<fl::RectTransform>(); rt && rt->drivesPosition)
    rt->SetOffset({p.x, p.y});
  else
    gameObject().SetLocalPosition(p);
}

}  // namespace game
