// The software mixer behind the audio device: the voices that the game
// started, each resampled from its clip's rate to the device's, summed with
// their volumes and the listener's master volume.
//
// Threads: the game thread hands voices over with Take() and the device's
// thread pulls samples with Mix(); the caller holds the device lock around
// both, so that neither ever sees the other half-done.
#pragma once

#include <vector>

#include "platform/audio.h"

namespace fl {

class Mixer {
 public:
  explicit Mixer(int deviceRate = 48000) : rate_(deviceRate) {}
  int rate() const { return rate_; }

  // Game thread: moves the newly started voices out of `started` into the
  // mixer and takes the current master volume.
  void Take(std::vector<AudioSystem::Voice>& started, float masterVolume);
  // Device thread: writes `frames` frames of `channels` interleaved samples
  // (the mono mix on every channel), advances each voice's cursor and drops
  // the voices that have finished.
  void Mix(float* out, int frames, int channels);

  const std::vector<AudioSystem::Voice>& voices() const { return voices_; }
  float master() const { return master_; }

 private:
  int rate_;
  float master_ = 1;
  std::vector<AudioSystem::Voice> voices_;
  std::vector<double> pos_;  // fractional read position of each voice, in clip samples
  std::vector<float> scratch_;
};

}  // namespace fl
