// A one-shot burst of little balls: the death effect and the dust puff of a
// landing. Each particle is a child object with a renderer on one shared
// mesh, so a burst draws in a single instanced call. Cosmetic draws come from
// the burst's own generator, so effects never change how a match plays out.
#pragma once

#include <vector>

#include "platform/behaviour.h"
#include "platform/random.h"
#include "platform/render.h"

namespace game {

class ParticleBurst : public fl::Behaviour {
 public:
  // What a burst looks like; a played copy takes it whole.
  struct Settings {
    int count = 24;
    float speed = 6;   // initial speed, units per second
    float upward = 3;  // extra upward speed
    float gravity = 12;
    float lifetime = 1.2f;  // seconds
    float size = 0.18f;     // starting radius
    std::vector<fl::Color> colours{{1, 0.85f, 0.3f, 1}};
    fl::MeshRef mesh;  // a unit sphere
  };
  Settings settings;
  // False for an effect kept on a character and played again and again (a
  // jump's puff): then it bursts only when told to.
  bool playOnStart = true;

  void Started() override;
  void Frame() override;
  // Bursts once where the effect stands now, as an object of its own that
  // stays where it was left and goes when it is done.
  void Play();

 private:
  struct Particle {
    fl::ObjectRef object;
    fl::Vec3 velocity;
  };
  std::vector<Particle> particles_;
  float age_ = 0;
};

}  // namespace game
