/*
 * Simulates a burst of coloured paper strips, each a child object. Play builds them with a launch
 * velocity; Frame then moves them under gravity, drag and sway until their shared age reaches the
 * lifetime and destroys them together. An empty strip list is the idle state.
 */
#include "effects/Confetti.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

namespace {
constexpr float kGravity = 520;  // canvas units per second squared
// Against gravity this limits the fall to about 520 / 1.4 = 371 units per second.
constexpr float kDrag = 1.4f;    // paper slows quickly in the air
}  // namespace

void Confetti::Play() {
  fl::Engine& e = fl::E();
  for (Strip& strip : strips_)
    if (strip.object) e.Destroy(strip.object.get());
  strips_.clear();
  age_ = 0;
  auto* area = gameObject().Get<fl::RectTransform>();
  const fl::Vec2 size = area ? area->rectSize() : fl::Vec2{540, 960};
  for (int i = 0; i < count; ++i) {
    fl::GameObject* stripObject = e.NewObject("Strip", &gameObject());
    auto& rect = stripObject->Add<fl::RectTransform>();
    rect.Set({0.5f, 0.5f}, {0.5f, 0.5f}, {}, {cosmetic_.Range(16.f, 24.f), cosmetic_.Range(8.f, 12.f)});
    rect.drivesPosition = false;
    auto& image = stripObject->Add<fl::Image>();
    // Indexes the palette directly, so `colours` must hold at least one entry.
    image.color = colours[static_cast<size_t>(cosmetic_.Range(0, static_cast<int>(colours.size())))];
    const float x = cosmetic_.Range(-0.5f, 0.5f) * size.x;
    stripObject->SetLocalPosition({x, -0.5f * size.y, 0});
    // Up and in toward the middle, high enough to fill the upper screen.
    const fl::Vec2 launch{-x * cosmetic_.Range(0.2f, 0.9f), size.y * cosmetic_.Range(1.1f, 1.9f)};
    strips_.push_back({fl::ObjectRef(stripObject), launch, cosmetic_.Range(-400.f, 400.f), cosmetic_.Range(4.f, 9.f)});
  }
}

void Confetti::Frame() {
  if (strips_.empty()) return;
  const float dt = fl::E().time.deltaTime;
  if (dt <= 0) return;
  age_ += dt;
  // Exponential, so the slowdown doesn't depend on frame rate: two half steps multiply to the same
  // factor as one whole.
  const float drag = std::exp(-kDrag * dt);
  for (Strip& strip : strips_) {
    if (!strip.object) continue;
    strip.velocity.y -= kGravity * dt;
    strip.velocity = strip.velocity * drag;
    const fl::Vec3 position = strip.object->localPosition();
    // Goes into this step's movement but not into the stored velocity, so the swing doesn't build
    // up or get damped.
    const float sway = std::sin(age_ * strip.flutter) * 40;
    strip.object->SetLocalPosition(
        {position.x + (strip.velocity.x + sway) * dt, position.y + strip.velocity.y * dt, 0});
    // Tumbling paper: it turns in the screen's plane and flips edge-on and back.
    strip.object->SetLocalEulerAngles({age_ * strip.spin * 0.7f, 0, age_ * strip.spin});
  }
  if (age_ >= lifetime) {
    for (Strip& strip : strips_)
      if (strip.object) fl::E().Destroy(strip.object.get());
    strips_.clear();
  }
}

}  // namespace game
