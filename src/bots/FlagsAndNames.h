// The pool of flag images the bots pick from. Class-wide: filled when a pool
// object is created and kept for the whole run.
#pragma once

#include <vector>

#include "platform/behaviour.h"
#include "platform/resources.h"

namespace game {

class FlagsAndNames : public fl::Behaviour {
 public:
  static inline std::vector<fl::ImageRef> sprites;
  static inline fl::ImageRef us, ge, fr, ru, ja, uk;

  void Created() override;

 private:
  bool isLoaded = false;
};

// The flag a bot shows for a draw v in [0, 1]: a quarter the United States,
// one in twenty each of five more, and half from the whole folder (`k` picks
// among `sprites`).
fl::ImageRef FlagForDraw(float v, int k);
// Draws and returns a bot's flag from the pool.
fl::ImageRef SelectFlag();

}  // namespace game
