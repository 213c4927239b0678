// The sound switch shared by both scene controllers: the listener volume,
// which of the two sound buttons shows, and the saved "Sound" value.
#pragma once

#include "platform/object.h"

namespace game {

struct SoundSwitch {
  fl::ObjectRef soundOn, soundOff;
  // Applies the saved state; anything but "off" turns sound on (and saves 2).
  void CheckSound() const;
  void EnableSound() const;
  void DisableSound() const;
};

}  // namespace game
