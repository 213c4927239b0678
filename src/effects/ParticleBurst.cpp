#include "effects/ParticleBurst.h"

#include "platform/engine.h"

namespace game {

void ParticleBurst::Play() {
  fl::Engine& e = fl::E();
  fl::GameObject* o = e.NewObject(gameObject().name);
  o->SetPose(gameObject().position(), gameObject().rotation());
  auto& burst = o->Add<ParticleBurst>();
  burst.count = count;
  burst.speed = speed;
  burst.upward = upward;
  burst.gravity = gravity;
  burst.lifetime = lifetime;
  burst.size = size;
  burst.colours = colours;
  burst.mesh = mesh;
}

void ParticleBurst::Started() {
  if (!playOnStart) return;
  fl::Engine& e = fl::E();
  fl::Random cosmetic(0x9e3779b9u ^ gameObject().slot() ^ static_cast<uint64_t>(e.time.frameCount) << 20);
  for (int i = 0; i < count; ++i) {
    fl::GameObject* p = e.NewObject("Particle", &gameObject());
    fl::Vec3 dir = cosmetic.OnUnitSphere();
    auto& r = p->Add<fl::MeshRenderer>(mesh);
    r.SetColor(colours[static_cast<size_t>(cosmetic.Range(0, static_cast<int>(colours.size())))]);
    p->SetLocalScale(fl::Vec3::One() * size * cosmetic.Range(0.6f, 1.2f));
    particles_.push_back({fl::ObjectRef(p), dir * speed * cosmetic.Range(0.5f, 1.f) + fl::Vec3{0, upward, 0}});
  }
}

void ParticleBurst::Frame() {
  if (!playOnStart) return;
  const float dt = fl::E().time.deltaTime;
  age_ += dt;
  float shrink = fl::Clamp01(1 - dt / std::max(0.05f, lifetime - age_ + dt));
  for (Particle& p : particles_) {
    if (!p.object) continue;
    p.velocity.y -= gravity * dt;
    p.object->SetLocalPosition(p.object->localPosition() + p.velocity * dt);
    p.object->SetLocalScale(p.object->localScale() * shrink);
  }
  if (age_ >= lifetime) fl::E().Destroy(&gameObject());
}

}  // namespace game
