// Confetti over the screen: little paper strips thrown up from the bottom
// edge that tumble and flutter down, drawn from the effect's own generator
// so that a celebration never changes how a match plays out. Game time
// drives it, so it stands still while the game is paused.
#pragma once

#include <vector>

#include "platform/behaviour.h"
#include "platform/math.h"
#include "platform/random.h"

namespace game {

class Confetti : public fl::Behaviour {
 public:
  int count = 120;
  float lifetime = 4;  // seconds until the last strip is gone
  std::vector<fl::Color> colours{{1, 0.8f, 0.2f, 1}, {1, 0.36f, 0.52f, 1}, {0.3f, 0.8f, 1, 1}, {0.5f, 0.9f, 0.4f, 1}};

  // Throws a new handful; one still in the air is cleared first.
  void Play();
  void Frame() override;

 private:
  struct Strip {
    fl::ObjectRef object;
    fl::Vec2 velocity;
    float spin, flutter;
  };
  std::vector<Strip> strips_;
  float age_ = 0;
  fl::Random cosmetic_{0xc0ffee};
};

}  // namespace game
