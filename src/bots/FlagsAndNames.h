// The pool of flag images the bots pick from, one per match scene, handed
// to the bots by their roster.
#pragma once

#include <vector>

#include "platform/behaviour.h"
#include "platform/random.h"
#include "platform/resources.h"

namespace game {

class FlagsAndNames : public fl::Behaviour {
 public:
  std::vector<fl::ImageRef> sprites;
  fl::ImageRef us, ge, fr, ru, ja, uk;

  void Created() override;

  // The flag a bot shows for a draw v in [0, 1]: a quarter the United
  // States, one in twenty each of five more, and half from the whole folder
  // (`k` picks among `sprites`).
  fl::ImageRef FlagForDraw(float v, int k) const;
  // Draws a bot's flag from the pool.
  fl::ImageRef SelectFlag(fl::Random& random) const;

 private:
  bool isLoaded = false;
};

}  // namespace game
