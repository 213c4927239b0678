/*
 * In the last stretch, each frame takes the AI-controlled root objects into camera space, asks
 * EdgePoint whether each needs a marker and where, and places one from a pool. Pool entries are
 * made on demand and reused by index, so a marker belongs to no particular opponent. Whatever the
 * frame did not use is hidden, which also clears the screen when the last stretch does not apply.
 */
#include "hud/OpponentMarkers.h"

#include <algorithm>
#include <cmath>

#include "bots/AIController.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace game {

bool OpponentMarkers::EdgePoint(fl::Vec3 local, float tanHalf, float aspect, fl::Vec2 half, fl::Vec2& at,
                                float& angle) {
  fl::Vec2 d;
  if (local.z > 0.01f) {
    // The view's edge lies at 1 on both axes: at depth 10 with tanHalf 0.5 and aspect 2, an x of
    // 10 gives exactly 1.
    const fl::Vec2 ndc{local.x / (local.z * tanHalf * aspect), local.y / (local.z * tanHalf)};
    if (std::fabs(ndc.x) <= 1 && std::fabs(ndc.y) <= 1) return false;
    d = {ndc.x * half.x, ndc.y * half.y};
  } else {
    // Behind the camera: point the way it would turn to look, and downward
    // on the screen, where the ground behind would come into view.
    d = {local.x, std::min(local.y, -std::fabs(local.x) * 0.25f - 0.01f)};
  }
  // The larger ratio belongs to the edge reached first, and dividing by it lands on that edge:
  // with half (900, 500), d (1800, 500) gives k = 2 and the point (900, 250).
  const float k = std::max(std::fabs(d.x) / half.x, std::fabs(d.y) / half.y);
  if (k <= 0) return false;
  at = d * (1 / k);
  angle = std::atan2(d.y, d.x) * fl::kRad2Deg;
  return true;
}

fl::GameObject* OpponentMarkers::Marker(size_t i) {
  while (markers_.size() <= i) {
    fl::Engine& e = fl::E();
    fl::GameObject* m = e.NewObject("OpponentMarker", &gameObject());
    auto& rt = m->Add<fl::RectTransform>();
    rt.Set({0.5f, 0.5f}, {0.5f, 0.5f}, {}, {size, size});
    // Frame sets the marker's position itself, so the layout must not drive it.
    rt.drivesPosition = false;
    auto& body = m->Add<fl::Image>();
    body.circle = true;
    body.color = colour;
    fl::GameObject* tip = e.NewObject("Tip", m);
    // The tip is centred on the circle's right-hand rim, so turning the marker by an angle
    // measured from +x swings it to the side facing the opponent.
    tip->Add<fl::RectTransform>().Set({0.5f, 0.5f}, {0.5f, 0.5f}, {size * 0.5f, 0}, {size * 0.5f, size * 0.5f});
    tip->Add<fl::Image>().color = colour;
    tip->SetLocalEulerAngles({0, 0, 45});
    fl::GameObject* dot = e.NewObject("Dot", m);
    dot->Add<fl::RectTransform>().Set({0.5f, 0.5f}, {0.5f, 0.5f}, {}, {size * 0.4f, size * 0.4f});
    auto& d = dot->Add<fl::Image>();
    d.circle = true;
    markers_.emplace_back(m);
  }
  return markers_[i].get();
}

void OpponentMarkers::Frame() {
  fl::Engine& e = fl::E();
  size_t used = 0;
  fl::Camera* cam = e.render->mainCamera();
  auto* area = gameObject().Get<fl::RectTransform>();
  // One is taken off for the player: with fewLeft 3, markers show from 4 left downwards.
  const bool lastStretch = match && match->phase() == Phase::Running && match->left() - 1 <= fewLeft;
  if (lastStretch && cam && area && e.input.screenHeight > 0) {
    const fl::Vec2 size = area->rectSize();
    // The margin only pulls the markers inward; EdgePoint still judges visibility against the true
    // screen edge.
    const fl::Vec2 half{size.x * 0.5f - margin, size.y * 0.5f - margin};
    const float aspect = static_cast<float>(e.input.screenWidth) / static_cast<float>(e.input.screenHeight);
    const float tanHalf = std::tan(cam->VerticalFieldOfView(aspect) * 0.5f * fl::kDeg2Rad);
    const fl::GameObject& eye = cam->gameObject();
    const fl::Quat toCamera = eye.rotation().Inverse();
    for (fl::GameObject* root : e.roots()) {
      if (root->destroyed() || !root->Get<AIController>()) continue;
      const fl::Vec3 local = toCamera * (root->position() + fl::Vec3{0, 1, 0} - eye.position());
      fl::Vec2 at;
      float angle = 0;
      if (!EdgePoint(local, tanHalf, aspect, half, at, angle)) continue;
      // The index advances only for opponents that need a marker, so the used ones stay packed at
      // the front of the pool.
      fl::GameObject* m = Marker(used++);
      m->SetActive(true);
      m->SetLocalPosition({at.x, at.y, 0});
      m->SetLocalEulerAngles({0, 0, angle});
    }
  }
  for (size_t i = used; i < markers_.size(); ++i)
    if (markers_[i]) markers_[i]->SetActive(false);
}

}  // namespace game
