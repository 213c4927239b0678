#include "content/sounds.h"
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const char* const kClips[] = {"coin", "purchase", "tap", "jump", "skid", "countdown", "go"};

float PeakOf(const std::vector<float>& s, size_t from, size_t to) {
  float p = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) p = std::max(p, std::abs(s[i]));
  return p;
}

// Rough pitch of a stretch of a clip: sign changes per second, halved.
double PitchHz(const fl::AudioClip& c, double from, double to) {
  size_t a = static_cast<size_t>(from * c.sampleRate), b = static_cast<size_t>(to * c.sampleRate);
  int crossings = 0;
  for (size_t i = a + 1; i < b && i < c.samples.size(); ++i)
    if ((c.samples[i - 1] < 0) != (c.samples[i] < 0)) ++crossings;
  return crossings / (to - from) / 2;
}

double Seconds(const fl::AudioClip& c) { return static_cast<double>(c.samples.size()) / c.sampleRate; }

// A clip's samples are made on its first play; these tests look at them directly.
fl::AudioClip& Made(const char* name) {
  fl::AudioClip& c = *content::SoundClip(name);
  c.Make();
  return c;
}

}  // namespace

TEST(SoundClip, EveryClipIsShortAudibleUnclippedAndClickFree) {
  for (const char* name : kClips) {
    SCOPED_TRACE(name);
    fl::AudioClipRef clip = content::SoundClip(name);
    ASSERT_NE(clip, nullptr);
    clip->Make();
    EXPECT_EQ(clip->name, name);
    EXPECT_EQ(clip->sampleRate, 44100);
    const auto& s = clip->samples;
    ASSERT_FALSE(s.empty());
    EXPECT_LT(Seconds(*clip), 1.5);
    for (float v : s) ASSERT_TRUE(std::isfinite(v));
    float peak = PeakOf(s, 0, s.size());
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.2f) << "too quiet to hear over the game";
    // A clip that jumps from or to a non-zero level clicks in the speaker.
    const size_t ms = 44;
    EXPECT_LT(std::abs(s.front()), 0.01f);
    EXPECT_LT(PeakOf(s, 0, ms / 4), 0.2f);
    EXPECT_LT(std::abs(s.back()), 0.01f);
    EXPECT_LT(PeakOf(s, s.size() - ms, s.size()), 0.05f);
    // Nor may a note inside the clip be cut off: a step shows up as a large
    // second difference, which tones of these pitches never reach.
    float bend = 0;
    for (size_t i = 1; i + 1 < s.size(); ++i) bend = std::max(bend, std::abs(s[i + 1] - 2 * s[i] + s[i - 1]));
    EXPECT_LT(bend, 0.1f) << "a step in the waveform";
  }
}

TEST(SoundClip, BuiltOnceAndSharedUnknownNamesHaveNone) {
  EXPECT_EQ(content::SoundClip("coin"), content::SoundClip("coin"));
  EXPECT_NE(content::SoundClip("coin"), content::SoundClip("tap"));
  EXPECT_EQ(content::SoundClip("boom"), nullptr);
  EXPECT_EQ(content::SoundClip(""), nullptr);
  EXPECT_EQ(content::SoundClip("Coin"), nullptr);
  // Made by the first play, before any device could read it.
  fl::AudioSystem audio;
  audio.Start(content::SoundClip("skid"), 1);
  EXPECT_FALSE(content::SoundClip("skid")->samples.empty());
}

// Each clip has to sound like what it stands for.
TEST(SoundClip, PitchShapesMatchTheirCues) {
  auto& countdown = Made("countdown");
  auto& go = Made("go");
  EXPECT_GT(Seconds(go), Seconds(countdown) * 1.5) << "go holds longer than a countdown tick";
  EXPECT_GT(PitchHz(go, 0.02, 0.12), PitchHz(countdown, 0.02, 0.12) * 1.2) << "go sits above the ticks";

  auto& jump = Made("jump");
  EXPECT_GT(PitchHz(jump, 0.15, 0.2), PitchHz(jump, 0.01, 0.06) * 1.5) << "jump sweeps upwards";

  auto& coin = Made("coin");
  EXPECT_GT(PitchHz(coin, 0.1, 0.2), PitchHz(coin, 0.005, 0.06) * 1.2) << "coin's second note is higher";

  auto& purchase = Made("purchase");
  EXPECT_GT(PitchHz(purchase, 0.3, 0.4), PitchHz(purchase, 0.005, 0.06) * 1.6) << "purchase climbs";

  // The skid is band-passed noise whose band slides down, so its sign
  // flips less often towards the end.
  auto& skid = Made("skid");
  double a = PitchHz(skid, 0.02, 0.06), b = PitchHz(skid, 0.2, 0.24);
  EXPECT_GT(a, b) << "the scrub darkens as it fades";

  auto& tap = Made("tap");
  EXPECT_LT(Seconds(tap), 0.1) << "a tap is a blip";
}
