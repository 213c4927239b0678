#include "effects/Confetti.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

namespace {
constexpr float kGravity = 520;  // canvas units per second squared
constexpr float kDrag = 1.4f;    // paper slows quickly in the air
}  // namespace

void Confetti::Play() {
  fl::Engine& e = fl::E();
  for (Strip& s : strips_)
    if (s.object) e.Destroy(s.object.get());
  strips_.clear();
  age_ = 0;
  auto* area = gameObject().Get<fl::RectTransform>();
  const fl::Vec2 size = area ? area->rectSize() : fl::Vec2{540, 960};
  for (int i = 0; i < count; ++i) {
    fl::GameObject* o = e.NewObject("Strip", &gameObject());
    auto& rt = o->Add<fl::RectTransform>();
    rt.Set({0.5f, 0.5f}, {0.5f, 0.5f}, {}, {cosmetic_.Range(16.f, 24.f), cosmetic_.Range(8.f, 12.f)});
    rt.drivesPosition = false;
    auto& img = o->Add<fl::Image>();
    img.color = colours[static_cast<size_t>(cosmetic_.Range(0, static_cast<int>(colours.size())))];
    const float x = cosmetic_.Range(-0.5f, 0.5f) * size.x;
    o->SetLocalPosition({x, -0.5f * size.y, 0});
    // Up and in toward the middle, high enough to fill the upper screen.
    const fl::Vec2 v{-x * cosmetic_.Range(0.2f, 0.9f), size.y * cosmetic_.Range(1.1f, 1.9f)};
    strips_.push_back({fl::ObjectRef(o), v, cosmetic_.Range(-400.f, 400.f), cosmetic_.Range(4.f, 9.f)});
  }
}

void Confetti::Frame() {
  if (strips_.empty()) return;
  const float dt = fl::E().time.deltaTime;
  if (dt <= 0) return;
  age_ += dt;
  const float drag = std::exp(-kDrag * dt);
  for (Strip& s : strips_) {
    if (!s.object) continue;
    s.velocity.y -= kGravity * dt;
    s.velocity = s.velocity * drag;
    const fl::Vec3 p = s.object->localPosition();
    const float sway = std::sin(age_ * s.flutter) * 40;
    s.object->SetLocalPosition({p.x + (s.velocity.x + sway) * dt, p.y + s.velocity.y * dt, 0});
    // Tumbling paper: it turns in the screen's plane and flips edge-on and back.
    s.object->SetLocalEulerAngles({age_ * s.spin * 0.7f, 0, age_ * s.spin});
  }
  if (age_ >= lifetime) {
    for (Strip& s : strips_)
      if (s.object) fl::E().Destroy(s.object.get());
    strips_.clear();
  }
}

}  // namespace game
