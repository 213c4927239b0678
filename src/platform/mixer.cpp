/*
 * Turns started voices into device samples: Take() appends them to voices_ and pos_, and Mix()
 * sums them into a mono scratch buffer, then scales the sum and copies it to the channels. The two
 * vectors are matched by index, so they must keep the same length and order.
 */
#include "platform/mixer.h"

#include <algorithm>
#include <cmath>

namespace fl {

void Mixer::Take(std::vector<AudioSystem::Voice>& started, float masterVolume) {
  master_ = masterVolume;
  for (auto& v : started) {
    // Rejected voices vanish with the clear below. Mix() relies on this, because size() - 1 would
    // wrap around for an empty clip.
    if (!v.clip || v.clip->samples.empty() || v.clip->sampleRate <= 0) continue;
    pos_.push_back(static_cast<double>(v.cursor));
    voices_.push_back(std::move(v));
  }
  started.clear();
}

void Mixer::Mix(float* out, int frames, int channels) {
  scratch_.assign(frames, 0.f);
  for (size_t i = 0; i < voices_.size(); ++i) {
    AudioSystem::Voice& v = voices_[i];
    const std::vector<float>& s = v.clip->samples;
    // A 24000 Hz clip on a 48000 Hz device advances 0.5 samples per frame.
    double step = static_cast<double>(v.clip->sampleRate) / rate_;
    double p = pos_[i];
    const double last = static_cast<double>(s.size() - 1);
    for (int f = 0; f < frames && p < static_cast<double>(s.size()); ++f) {
      // Linear interpolation between neighbouring clip samples.
      size_t a = static_cast<size_t>(p);
      float t = static_cast<float>(p - a);
      float x = p < last ? s[a] + (s[a + 1] - s[a]) * t : s[a];
      scratch_[f] += x * v.volume;
      p += step;
    }
    pos_[i] = p;
    v.cursor = std::min(s.size(), static_cast<size_t>(p));
  }
  // Retire finished voices, keeping the others in order.
  size_t w = 0;
  for (size_t i = 0; i < voices_.size(); ++i)
    if (voices_[i].cursor < voices_[i].clip->samples.size()) {
      if (w != i) {
        voices_[w] = std::move(voices_[i]);
        pos_[w] = pos_[i];
      }
      ++w;
    }
  voices_.resize(w);
  pos_.resize(w);
  // Master volume, then a soft knee instead of hard clipping when several
  // loud voices pile up.
  for (int f = 0; f < frames; ++f) {
    float x = scratch_[f] * master_;
    float ax = std::fabs(x);
    // Levels up to 0.8 pass unchanged; 1.0 becomes 0.8 + 0.2 * tanh(1), about 0.95, and the result
    // never exceeds 1.
    if (ax > 0.8f) x = std::copysign(0.8f + 0.2f * std::tanh((ax - 0.8f) / 0.2f), x);
    for (int c = 0; c < channels; ++c) out[f * channels + c] = x;
  }
}

}  // namespace fl
