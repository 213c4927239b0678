#include "platform/audio.h"

#include "platform/engine.h"

namespace fl {

void AudioSource::Play() {
  if (!enabled || !owner()->activeInHierarchy()) return;
  ++plays_;
  startedAt = E().time.preciseTime;
  if (clip) E().audio->Start(clip, volume);
}

void AudioSource::Stop() { startedAt = -1; }

bool AudioSource::isPlaying() const {
  if (startedAt < 0 || !clip || clip->samples.empty()) return false;
  double len = static_cast<double>(clip->samples.size()) / clip->sampleRate;
  return E().time.preciseTime - startedAt < len;
}

void AudioSystem::Start(const AudioClipRef& clip, float volume) {
  // Headless runs have no device to drain the voices: keep only a few.
  if (clip) clip->Make();  // here, on the game's thread, before any device sees it
  if (voices.size() > 32) voices.erase(voices.begin());
  voices.push_back({clip, volume, 0});
}

}  // namespace fl
