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
  if (!placed_) baseScale_ = gameObject().localScale();
  if (auto* c = fl::E().FindBehaviour<HudClearance>()) clear_ = fl::Ref<HudClearance>(c);
}

// A panel made mid-match (a bot spawned, a person's seat turned bot) is
// drawn in the frame it is made, before its first Frame: it is placed from
// the start.
void PanelOnScreen::Created() {
  baseScale_ = gameObject().localScale();
  placed_ = true;
  LateFrame();
}

// Its face (turned round inside the panel) toward the lens, upright on the
// screen: flat to the camera, never turned toward its position, which rolls
// a panel seen from above or at the screen's side.
void PanelOnScreen::Face(const fl::Camera& cam) {
  fl::GameObject& self = gameObject();
  if (self.childCount() > 0) self.Child(0)->SetRotation(cam.owner()->rotation() * fl::Quat::Euler(0, 180, 0));
}

void PanelOnScreen::LateFrame() {
  fl::Engine& e = fl::E();
  fl::Camera* cam = e.render->mainCamera();
  if (!cam || e.input.screenWidth <= 0 || e.input.screenHeight <= 0) return;
  fl::GameObject& self = gameObject();
  fl::Vec3 selfPos, selfScale, eyePos, eyeScale;
  fl::Quat selfRot, eyeRot;
  self.WorldTRS(selfPos, selfRot, selfScale);
  cam->owner()->WorldTRS(eyePos, eyeRot, eyeScale);
  Face(*cam);
  const float d = fl::Distance(selfPos, eyePos);
  // The size on screen goes as scale over distance: shrink inside the near
  // distance, grow beyond the far one.
  const float k = std::max(d / farDistance, std::min(1.f, d / nearDistance));
  self.SetLocalScale(baseScale_ * k);
  const fl::Vec3 local = eyeRot.Inverse() * (selfPos - eyePos);
  if (local.z <= cam->nearClip) return;
  const float w = static_cast<float>(e.input.screenWidth), h = static_cast<float>(e.input.screenHeight);
  const float tanY = cam->TanHalfVertical(w / h), tanX = tanY * w / h;
  fl::Vec2 at{(local.x / (local.z * tanX) * 0.5f + 0.5f) * w, (local.y / (local.z * tanY) * 0.5f + 0.5f) * h};
  const float pixelsPerUnit = 0.5f * h / (local.z * tanY);
  const fl::Vec3 s = self.lossyScale();  // after the rescale above
  const fl::Vec2 half{0.5f * size.x * std::fabs(s.x) * pixelsPerUnit, 0.5f * size.y * std::fabs(s.y) * pixelsPerUnit};
  // Its contestant past an edge: the panel, slid in, fades as it goes.
  const float past = std::max(std::max(-at.x, at.x - w) / half.x, std::max(-at.y, at.y - h) / half.y);
  at = at + KeepInside(at, half, w, h, pixelsPerUnit * std::fabs(s.x));
  if (!group) return;
  float alpha = fl::Clamp01(1 - past);
  if (clear_)
    for (const HudClearance::Box& b : clear_->Boxes()) {
      const fl::Vec3 &lo = b.lo, &hi = b.hi;
      // How far apart the two rectangles are (negative: overlapping).
      const float gap = std::max(std::max(lo.x - (at.x + half.x), (at.x - half.x) - hi.x),
                                 std::max(lo.y - (at.y + half.y), (at.y - half.y) - hi.y)) -
                        clear_->margin;
      alpha = std::min(alpha, fl::Clamp01(gap / clear_->fadeGap));
    }
  group->alpha = alpha;
}

// A face that would cross an edge of the screen slides in (on the screen's
// plane: the panel lies flat to it), while any of it would be on the
// screen; the slide in screen pixels.
fl::Vec2 PanelOnScreen::KeepInside(fl::Vec2 at, fl::Vec2 half, float w, float h, float pixelsPerCanvasUnit) {
  fl::GameObject* panel = gameObject().childCount() > 0 ? gameObject().Child(0) : nullptr;
  fl::RectTransform* face = panel && panel->childCount() > 0 ? panel->Child(0)->Get<fl::RectTransform>() : nullptr;
  if (!face) return {};
  fl::Vec2 slide{};
  const bool seen = at.x + half.x > 0 && at.x - half.x < w && at.y + half.y > 0 && at.y - half.y < h;
  if (seen && pixelsPerCanvasUnit > 0) {
    auto in = [this](float c, float halfSize, float size) {
      const float low = halfSize + edge - c, high = c + halfSize + edge - size;
      return low > 0 ? low : high > 0 ? -high : 0.f;
    };
    slide = {in(at.x, half.x, w), in(at.y, half.y, h)};
  }
  // The panel is turned round to face the lens: its x runs against the
  // screen's.
  const fl::Vec2 offset{-slide.x / pixelsPerCanvasUnit, slide.y / pixelsPerCanvasUnit};
  if (pixelsPerCanvasUnit > 0 && (offset.x != face->offset.x || offset.y != face->offset.y)) face->SetOffset(offset);
  return slide;
}

}  // namespace game
