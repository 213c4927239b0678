/*
 * Play spawns a separate object carrying the same settings; that object's Started builds the
 * particles, and its Frame moves and shrinks them and at the end destroys the object. With
 * playOnStart off, Started and Frame do nothing, so the original stays idle and only its copies
 * burst.
 */
#include "effects/ParticleBurst.h"

#include "platform/engine.h"

namespace game {

void ParticleBurst::Play() {
  fl::Engine& e = fl::E();
  fl::GameObject* copy = e.NewObject(gameObject().name);
  copy->SetPose(gameObject().position(), gameObject().rotation());
  // Only the settings are handed over: playOnStart keeps its default of true in the copy, which is
  // what lets it burst.
  copy->Add<ParticleBurst>().settings = settings;
}

void ParticleBurst::Started() {
  if (!playOnStart) return;
  fl::Engine& e = fl::E();
  fl::Random cosmetic(0x9e3779b9u ^ gameObject().slot() ^ static_cast<uint64_t>(e.time.frameCount) << 20);
  for (int i = 0; i < settings.count; ++i) {
    fl::GameObject* particle = e.NewObject("Particle", &gameObject());
    const fl::Vec3 direction = cosmetic.OnUnitSphere();
    auto& renderer = particle->Add<fl::MeshRenderer>(settings.mesh);
    renderer.SetColor(
        settings.colours[static_cast<size_t>(cosmetic.Range(0, static_cast<int>(settings.colours.size())))]);
    particle->SetLocalScale(fl::Vec3::One() * settings.size * cosmetic.Range(0.6f, 1.2f));
    particles_.push_back({fl::ObjectRef(particle),
                          direction * settings.speed * cosmetic.Range(0.5f, 1.f) + fl::Vec3{0, settings.upward, 0}});
  }
}

void ParticleBurst::Frame() {
  if (!playOnStart) return;
  const float dt = fl::E().time.deltaTime;
  age_ += dt;
  // Time left after this step over time left before it, so the scale falls in a straight line:
  // with 1.2 s and steps of 0.1 s the factors 11/12 and 10/11 multiply to 10/12. The 0.05 floor
  // keeps the divisor above zero.
  const float shrink = fl::Clamp01(1 - dt / std::max(0.05f, settings.lifetime - age_ + dt));
  for (Particle& particle : particles_) {
    if (!particle.object) continue;
    particle.velocity.y -= settings.gravity * dt;
    particle.object->SetLocalPosition(particle.object->localPosition() + particle.velocity * dt);
    particle.object->SetLocalScale(particle.object->localScale() * shrink);
  }
  if (age_ >= settings.lifetime) fl::E().Destroy(&gameObject());
}

}  // namespace game
