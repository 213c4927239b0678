#include "content/sounds.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <vector>

#include "platform/random.h"

namespace content {

namespace {

constexpr int kRate = 44100;
constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2 * kPi;

using Samples = std::vector<float>;

Samples Silence(double seconds) { return Samples(static_cast<size_t>(seconds * kRate + 0.5), 0.f); }

// Loudness over a note: a raised-cosine attack, an exponential decay and a
// raised-cosine release into the note's end, so no note starts or stops
// with a step (which is heard as a click).
struct Envelope {
  double attack = 0.004, decay = 0.2, release = 0.015;
  double At(double t, double len) const {
    if (t < 0 || t >= len) return 0;
    double a = t < attack ? 0.5 - 0.5 * std::cos(kPi * t / attack) : 1;
    double r = len - t < release ? 0.5 - 0.5 * std::cos(kPi * (len - t) / release) : 1;
    return a * r * std::exp(-t / decay);
  }
};

// A tone gliding exponentially from f0 to f1 (equal to f0 for a steady note),
// with an octave overtone of relative strength `overtone` for brightness.
void AddTone(Samples& out, double start, double len, double f0, double f1, double amp, Envelope env,
             double overtone = 0) {
  const size_t first = static_cast<size_t>(start * kRate);
  const size_t count = static_cast<size_t>(len * kRate);
  double phase = 0;
  for (size_t i = 0; i < count && first + i < out.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double f = f0 * std::pow(f1 / f0, t / len);
    double v = std::sin(phase) + overtone * std::sin(2 * phase);
    out[first + i] += static_cast<float>(amp * env.At(t, len) * v);
    phase += kTau * f / kRate;
  }
}

// White noise through a resonant band-pass whose centre slides from c0 to c1
// Hz: a tyre scrub rather than a hiss. The seed is fixed, so every run plays
// the same burst.
void AddNoise(Samples& out, double len, double c0, double c1, double amp, Envelope env) {
  fl::Random rng(0x5C1D);
  const size_t count = std::min(out.size(), static_cast<size_t>(len * kRate));
  double low = 0, band = 0, smooth1 = 0, smooth2 = 0;
  const double damping = 0.7;
  // The band-pass alone lets a thin hiss through above its band; two gentle
  // low-pass stages take the edge off it.
  const double lp = 1 - std::exp(-kTau * 3500.0 / kRate);
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / kRate;
    double centre = c0 * std::pow(c1 / c0, t / len);
    double k = 2 * std::sin(kPi * centre / kRate);
    double in = rng.Value() * 2 - 1;
    low += k * band;
    double high = in - low - damping * band;
    band += k * high;
    smooth1 += lp * (band - smooth1);
    smooth2 += lp * (smooth1 - smooth2);
    out[i] += static_cast<float>(amp * env.At(t, len) * smooth2);
  }
}

// Scales to the wanted peak, then fades the first and last milliseconds to
// exact silence whatever the parts added up to.
Samples Finish(Samples s, float peak) {
  float top = 0;
  for (float v : s) top = std::max(top, std::abs(v));
  if (top > 0)
    for (float& v : s) v *= peak / top;
  const size_t edge = std::min(s.size() / 2, static_cast<size_t>(0.002 * kRate));
  for (size_t i = 0; i < edge; ++i) {
    float g = static_cast<float>(i) / static_cast<float>(edge);
    s[i] *= g;
    s[s.size() - 1 - i] *= g;
  }
  return s;
}

// Two quick notes a fourth apart, the second left to ring.
Samples Coin() {
  Samples s = Silence(0.45);
  AddTone(s, 0.0, 0.09, 987.8, 987.8, 0.5, {0.002, 0.06, 0.02}, 0.25);     // B5
  AddTone(s, 0.07, 0.38, 1318.5, 1318.5, 0.6, {0.002, 0.12, 0.05}, 0.25);  // E6
  return Finish(std::move(s), 0.6f);
}

// A major arpeggio climbing an octave, the top note held a little longer.
Samples Purchase() {
  Samples s = Silence(0.68);
  const double notes[] = {523.3, 659.3, 784.0, 1046.5};  // C5 E5 G5 C6
  for (int i = 0; i < 4; ++i) {
    bool last = i == 3;
    AddTone(s, 0.07 * i, last ? 0.46 : 0.3, notes[i], notes[i], 0.45, {0.004, last ? 0.2 : 0.1, 0.04}, 0.3);
  }
  return Finish(std::move(s), 0.6f);
}

// A soft falling blip, gone in a few tens of milliseconds.
Samples Tap() {
  Samples s = Silence(0.06);
  AddTone(s, 0.0, 0.055, 1400, 700, 1.0, {0.0015, 0.015, 0.01});
  return Finish(std::move(s), 0.45f);
}

// An upward glide of an octave and a half.
Samples Jump() {
  Samples s = Silence(0.22);
  AddTone(s, 0.0, 0.21, 320, 960, 1.0, {0.006, 0.15, 0.03}, 0.2);
  return Finish(std::move(s), 0.55f);
}

Samples Skid() {
  Samples s = Silence(0.32);
  AddNoise(s, 0.31, 2200, 900, 1.0, {0.015, 0.12, 0.04});
  return Finish(std::move(s), 0.45f);
}

// Countdown ticks: short and plain, so the "go" above them stands out.
Samples Countdown() {
  Samples s = Silence(0.17);
  AddTone(s, 0.0, 0.16, 880, 880, 1.0, {0.004, 1.0, 0.02}, 0.15);  // A5
  return Finish(std::move(s), 0.5f);
}

Samples Go() {
  Samples s = Silence(0.47);
  AddTone(s, 0.0, 0.46, 1318.5, 1318.5, 1.0, {0.004, 0.6, 0.08}, 0.15);  // E6
  return Finish(std::move(s), 0.55f);
}

}  // namespace

fl::AudioClipRef SoundClip(const std::string& name) {
  using Maker = Samples (*)();
  static const std::map<std::string, Maker> makers = {
      {"coin", Coin}, {"purchase", Purchase},   {"tap", Tap}, {"jump", Jump},
      {"skid", Skid}, {"countdown", Countdown}, {"go", Go},
  };
  static std::mutex mutex;
  static std::map<std::string, fl::AudioClipRef> cache;

  auto maker = makers.find(name);
  if (maker == makers.end()) return nullptr;
  std::lock_guard lock(mutex);
  fl::AudioClipRef& clip = cache[name];
  if (!clip) {
    clip = std::make_shared<fl::AudioClip>();
    clip->name = name;
    clip->sampleRate = kRate;
    clip->make = maker->second;
  }
  return clip;
}

}  // namespace content
