// Opening a match: fade, sound, level, social service, tap and countdown.
#include <gtest/gtest.h>

#include "Harness.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/audio.h"

namespace {

using game::BattleController;
namespace keys = game::keys;

// Each test gets its own world, and bc stays null until Open has loaded the match scene and run
// one frame. After that a test drives the scene with taps and counted frames, and reads the
// outcome from the controller, the analytics history and the saved keys.
struct MatchTest : ::testing::Test {
  test::World w;
  BattleController* bc = nullptr;
  void Open(int level = 4, int sound = 0) {
    // The saved values go in before the scene loads, so that its start finds them. A sound of 0
    // leaves that key unwritten.
    w.e.prefs.Set(keys::First, 2);
    w.e.prefs.Set(keys::Level, level);
    if (sound) w.e.prefs.Set(keys::Sound, sound);
    w.Game(1);
    w.Frames(1);
    bc = w.Find<BattleController>();
    ASSERT_NE(bc, nullptr);
  }
};

TEST_F(MatchTest, FirstTapCountsDownAndTheMatchRunsFromGo) {
  Open(4);
  EXPECT_EQ(bc->match()->phase(), game::Phase::WaitingForTap);
  w.Frames(9);
  w.Tap();
  // Taken once the tap is in, so the offsets below don't depend on the frames Open and the idle
  // wait used.
  int64_t tapFrame = w.e.time.frameCount;
  ASSERT_EQ(w.e.analytics.history().size(), 1u);
  EXPECT_EQ(w.e.analytics.history()[0].name, "level_start");
  EXPECT_EQ(std::get<int>(w.e.analytics.history()[0].params[0].value), 4);
  EXPECT_EQ(bc->count->text(), "3");
  EXPECT_EQ(bc->match()->phase(), game::Phase::Countdown);
  // Each change of the text is kept with its distance from the tap. The 250 frames run 70 past
  // "GO!" at 180, enough to catch a stray fourth change.
  std::vector<std::pair<int64_t, std::string>> seen;
  std::string last = "3";
  for (int i = 0; i < 250; ++i) {
    w.Frames(1);
    if (bc->count->text() != last) {
      last = bc->count->text();
      seen.emplace_back(w.e.time.frameCount - tapFrame, last);
      EXPECT_EQ(bc->match()->phase(), last == "GO!" ? game::Phase::Running : game::Phase::Countdown);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, std::string>>{{60, "2"}, {120, "1"}, {180, "GO!"}}));
  // "GO!" fades out and goes.
  EXPECT_EQ(w.e.FindObject("count"), nullptr);
}

TEST_F(MatchTest, OnlyThePressOfTheFirstTapCounts) {
  Open();
  // A finger already down when the scene starts does not start it.
  w.e.QueueInput({fl::InputEvent::Kind::TouchBegin, {100, 100}, {}});
  w.Frames(1);
  // The finger is still down in this second frame, and that must not log a second start.
  w.Frames(1);
  EXPECT_EQ(w.e.analytics.history().size(), 1u);  // the press itself was a tap
  w.e.QueueInput({fl::InputEvent::Kind::TouchEnd, {100, 100}, {}});
  w.Frames(1);
  w.Tap();
  w.Tap();
  EXPECT_EQ(w.e.analytics.history().size(), 1u);
}

TEST_F(MatchTest, AHeldButtonIsNoTap) {
  Open();
  // Only the held state is set, with no press event queued, so thirty frames of it must not start
  // the countdown.
  w.e.input.mouseHeld = true;  // held from before this scene
  w.Frames(30);
  EXPECT_FALSE(bc->countdownStarted());
}

TEST_F(MatchTest, SceneStartFadesInAndAppliesTheSavedSound) {
  struct Case {
    int saved;
    float volume;
    int after;
    bool onShown;
  };
  // A saved 1 is silence and stays 1. A missing key (0 here) and the out-of-range 7 both turn the
  // sound on and are saved as 2.
  for (Case c : {Case{1, 0, 1, false}, Case{0, 1, 2, true}, Case{7, 1, 2, true}}) {
    test::World fresh;
    fresh.e.prefs.Set(keys::First, 2);
    if (c.saved) fresh.e.prefs.Set(keys::Sound, c.saved);
    fresh.Game(1);
    fresh.Frames(1);
    EXPECT_EQ(fresh.e.audio->listenerVolume, c.volume);
    EXPECT_EQ(fresh.e.prefs.Get(keys::Sound), c.after);
    EXPECT_EQ(fresh.e.FindObject("soundOn") != nullptr, c.onShown);
    EXPECT_EQ(fresh.e.FindObject("soundOff") != nullptr, !c.onShown);
    EXPECT_NE(fresh.e.FindObject("fadeIn"), nullptr);
    fresh.Frames(31);
    EXPECT_EQ(fresh.e.FindObject("fadeIn"), nullptr);  // faded away and deactivated
  }
}

TEST_F(MatchTest, SocialServiceInitialisesInALaterFrameOrLogsOneLine) {
  // Set before Open, because the attempt to initialise comes in the frames after the scene loads.
  w.e.social.failInit = true;
  testing::internal::CaptureStderr();
  Open();
  w.Frames(2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("social service failed to initialise"), std::string::npos);
  EXPECT_FALSE(w.e.social.IsInitialized());

  test::World ok;
  ok.e.prefs.Set(keys::First, 2);
  ok.Game(1);
  EXPECT_FALSE(ok.e.social.IsInitialized());
  ok.Frames(1);
  EXPECT_TRUE(ok.e.social.IsInitialized());
  EXPECT_EQ(ok.e.social.activations(), 1);
}

TEST_F(MatchTest, HidingTheGameFreezesTheCountdown) {
  Open();
  w.Tap();
  w.e.social.ReportShown(false);
  EXPECT_EQ(w.e.time.timeScale, 0);
  // Ten seconds' worth of frames, over three times the whole countdown. Once shown again, it still
  // needs a full 60 frames to reach "2".
  w.Frames(600);
  EXPECT_EQ(bc->count->text(), "3");
  w.e.social.ReportShown(true);
  w.Frames(60);
  EXPECT_EQ(bc->count->text(), "2");
}

TEST_F(MatchTest, TheTimerCountsWholeSecondsFromTheFirstInputAfterGo) {
  Open();
  w.Tap();
  w.Frames(180);
  ASSERT_TRUE(bc->match()->hasBegun());
  EXPECT_EQ(bc->playerTime, 0);
  // The 180 frames up to "GO!" add nothing to the timer; it starts from this call. 150 frames are
  // 2.5 seconds, which count as 2.
  bc->match()->TookControl(bc->match()->localSeat());
  w.Frames(150);
  EXPECT_EQ(bc->playerTime, 2);
  EXPECT_EQ(w.e.FindObject("controls"), nullptr);  // faded out over one second
}

}  // namespace
