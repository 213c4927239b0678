/*
 * Turns the saved sound value into listener volume and button visibility, then writes it back, so
 * even CheckSound leaves an explicit 1 or 2 stored.
 */
#include "match/SoundSwitch.h"

#include "match/SavedProgress.h"
#include "platform/audio.h"
#include "platform/engine.h"

namespace game {

void SoundSwitch::CheckSound() const {
  if (fl::E().prefs.Get(keys::Sound) == keys::SoundOff) DisableSound();
  else EnableSound();
}

// Neither writer flushes: the value becomes durable with the next flush.
void SoundSwitch::DisableSound() const {
  fl::E().audio->listenerVolume = 0;
  // Either button may be unset; the volume and the saved value change regardless.
  if (soundOn) soundOn->SetActive(false);
  if (soundOff) soundOff->SetActive(true);
  fl::E().prefs.Set(keys::Sound, keys::SoundOff);
}

void SoundSwitch::EnableSound() const {
  fl::E().audio->listenerVolume = 1;
  if (soundOn) soundOn->SetActive(true);
  if (soundOff) soundOff->SetActive(false);
  fl::E().prefs.Set(keys::Sound, keys::SoundOn);
}

}  // namespace game
