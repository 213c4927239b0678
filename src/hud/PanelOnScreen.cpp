#include "hud/PanelOnScreen.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/render.h"

namespace game {

const std::vector<HudClearance::Box>& HudClearance::Boxes() {
  const int64_t frame = fl::E().time.frameCount;
  if (frame == boxesFrame_) return boxes_;
  boxesFrame_ = frame;
  boxes_.clear();
  for (const auto& r : rects) {
    if (!r || !r->owner()->activeInHierarchy()) continue;
    Box b;
    r->WorldCorners(b.lo, b.hi);
    boxes_.push_back(b);
  }
  return boxes_;
}

void PanelOnScreen::Started() {
  baseScale_ = gameObject().localScale();
  if (auto* c = fl::E().FindBehaviour<HudClearance>()) clear_ = fl::Ref<HudClearance>(c);
}

void PanelOnScreen::Frame() {
  fl::Engine& e = fl::E();
  fl::Camera* cam = e.render->mainCamera();
  if (!cam || e.input.screenWidth <= 0 || e.input.screenHeight <= 0) return;
  fl::GameObject& self = gameObject();
  fl::Vec3 selfPos, selfScale, eyePos, eyeScale;
  fl::Quat selfRot, eyeRot;
  self.WorldTRS(selfPos, selfRot, selfScale);
  cam->owner()->WorldTRS(eyePos, eyeRot, eyeScale);
  // Its face (turned round inside the panel) toward the lens, upright on the screen.
  if (faceCamera && self.childCount() > 0) self.Child(0)->SetRotation(eyeRot * fl::Quat::Euler(0, 180, 0));
  const float d = fl::Distance(selfPos, eyePos);
  // The size on screen goes as scale over distance: shrink inside the near
  // distance, grow beyond the far one.
  const float k = std::max(d / farDistance, std::min(1.f, d / nearDistance));
  self.SetLocalScale(baseScale_ * k);
  if (!group) return;
  float alpha = 1;
  const fl::Vec3 local = eyeRot.Inverse() * (selfPos - eyePos);
  if (clear_ && local.z > cam->nearClip) {
    const float w = static_cast<float>(e.input.screenWidth), h = static_cast<float>(e.input.screenHeight);
    const float tanY = cam->TanHalfVertical(w / h), tanX = tanY * w / h;
    const fl::Vec2 at{(local.x / (local.z * tanX) * 0.5f + 0.5f) * w, (local.y / (local.z * tanY) * 0.5f + 0.5f) * h};
    const float pixelsPerUnit = 0.5f * h / (local.z * tanY);
    const fl::Vec3 s = self.lossyScale();  // after the rescale above
    const fl::Vec2 half{0.5f * size.x * std::fabs(s.x) * pixelsPerUnit, 0.5f * size.y * std::fabs(s.y) * pixelsPerUnit};
    for (const HudClearance::Box& b : clear_->Boxes()) {
      const fl::Vec3 &lo = b.lo, &hi = b.hi;
      // How far apart the two rectangles are (negative: overlapping).
      const float gap = std::max(std::max(lo.x - (at.x + half.x), (at.x - half.x) - hi.x),
                                 std::max(lo.y - (at.y + half.y), (at.y - half.y) - hi.y)) -
                        clear_->margin;
      alpha = std::min(alpha, fl::Clamp01(gap / clear_->fadeGap));
    }
  }
  group->alpha = alpha;
}

}  // namespace game
