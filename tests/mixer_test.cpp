// The mixer behind the audio device: voices handed over from the game, summed
// at their volumes and the listener's, resampled to the device rate, and
// retired when they end.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/mixer.h"

using namespace fl;

namespace {

AudioClipRef Clip(int rate, std::vector<float> samples) {
  auto c = std::make_shared<AudioClip>();
  c->sampleRate = rate;
  c->samples = std::move(samples);
  return c;
}

}  // namespace

TEST(Mixer, SumsVoicesAtTheirVolumesAndTheMaster) {
  struct Case {
    float volA, volB, master;
  };
  for (Case c : {Case{1, 1, 1}, Case{0.5f, 0.25f, 1}, Case{1, 0.5f, 0.5f}, Case{1, 1, 0}}) {
    Mixer mix(1000);
    std::vector<AudioSystem::Voice> started{{Clip(1000, {0.2f, 0.4f, -0.2f, 0.1f}), c.volA, 0},
                                            {Clip(1000, {0.1f, 0.1f}), c.volB, 0}};
    mix.Take(started, c.master);
    EXPECT_TRUE(started.empty()) << "the game's list is handed over";
    float out[8];
    mix.Mix(out, 4, 2);
    const float a[4] = {0.2f, 0.4f, -0.2f, 0.1f}, b[4] = {0.1f, 0.1f, 0, 0};
    for (int f = 0; f < 4; ++f) {
      float want = (a[f] * c.volA + b[f] * c.volB) * c.master;
      EXPECT_NEAR(out[2 * f], want, 1e-5f) << "frame " << f;
      EXPECT_EQ(out[2 * f], out[2 * f + 1]) << "mono on both channels";
    }
  }
}

TEST(Mixer, AdvancesCursorsAndRetiresFinishedVoices) {
  Mixer mix(1000);
  std::vector<AudioSystem::Voice> started{{Clip(1000, std::vector<float>(10, 0.1f)), 1, 0},
                                          {Clip(1000, std::vector<float>(3, 0.1f)), 1, 0}};
  mix.Take(started, 1);
  float out[4];
  mix.Mix(out, 4, 1);
  ASSERT_EQ(mix.voices().size(), 1u) << "the three-sample voice has ended";
  EXPECT_EQ(mix.voices()[0].cursor, 4u);
  mix.Mix(out, 4, 1);
  EXPECT_EQ(mix.voices()[0].cursor, 8u);
  mix.Mix(out, 4, 1);
  EXPECT_TRUE(mix.voices().empty());
  EXPECT_NEAR(out[1], 0.1f, 1e-6f);
  EXPECT_EQ(out[2], 0.f) << "silence after the end";
  // A muted listener still lets time pass: voices do not pile up.
  std::vector<AudioSystem::Voice> more{{Clip(1000, std::vector<float>(4, 1)), 1, 0}};
  mix.Take(more, 0);
  mix.Mix(out, 4, 1);
  EXPECT_TRUE(mix.voices().empty());
  EXPECT_EQ(out[0], 0.f);
}

TEST(Mixer, ResamplesClipsToTheDeviceRate) {
  // A ramp at half the device rate plays twice as long, interpolated.
  Mixer mix(2000);
  std::vector<AudioSystem::Voice> started{{Clip(1000, {0, 0.2f, 0.4f, 0.6f}), 1, 0}};
  mix.Take(started, 1);
  float out[6];
  mix.Mix(out, 6, 1);
  const float want[6] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  for (int f = 0; f < 6; ++f) EXPECT_NEAR(out[f], want[f], 1e-5f) << f;
  EXPECT_EQ(mix.voices()[0].cursor, 3u);
  // A clip at twice the rate skips every other sample.
  Mixer fast(1000);
  std::vector<AudioSystem::Voice> s2{{Clip(2000, {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}), 1, 0}};
  fast.Take(s2, 1);
  fast.Mix(out, 3, 1);
  EXPECT_NEAR(out[2], 0.4f, 1e-5f);
}

TEST(Mixer, LoudPileUpsStayInRange) {
  Mixer mix(1000);
  std::vector<AudioSystem::Voice> started;
  for (int i = 0; i < 8; ++i) started.push_back({Clip(1000, {0.9f, -0.9f}), 1, 0});
  mix.Take(started, 1);
  float out[2];
  mix.Mix(out, 2, 1);
  EXPECT_LE(out[0], 1.f);
  EXPECT_GT(out[0], 0.9f);
  EXPECT_GE(out[1], -1.f);
}
