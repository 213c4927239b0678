// What an online match's screen says of the network: the line under the
// match's pills, driven through the lockstep as the bundles drive it, and
// where that line sits on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Harness.h"
#include "OnlineWorld.h"
#include "app/Online.h"
#include "app/RunCore.h"
#include "content/Modes.h"
#include "content/Online.h"
#include "content/Tuning.h"
#include "hud/WatchCamera.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "menu/Lobby.h"
#include "platform/ui.h"
#include "player/Cam_Follow.h"

using test::OnlineWorld;

// The line as the player reads it frame by frame: who left (by name, or by
// seat for a person with no name) and who came back, a slow connection, a
// lost one, one tried again, a device far behind, and each gone after its
// count of frames but the lost one, the one tried again and the far behind.
TEST(NetLine, SaysWhoLeftASlowOrLostConnectionAndClearsAfterItsCount) {
  const int kShow = content::tuning::NetLineFrames, kLate = content::tuning::NetLateFrames;
  struct Event {
    int frame;
    uint16_t gone = 0;  // seats gone from this frame's bundle
    int late = -1;      // the frame came this late
    bool lost = false;
    int reconnecting = -1;  // 1: the connection is tried again; 0: it is in again
    int behind = -1;        // seconds this device runs behind
  };
  struct Look {
    int frame;
    const char* says;
  };
  const struct {
    const char* what;
    std::vector<Event> events;
    std::vector<Look> looks;
  } rows[] = {
      {"a named person leaves",
       {{30, 1u << 2}},
       {{29, ""}, {30, "Zed left: a bot plays on"}, {30 + kShow - 1, "Zed left: a bot plays on"}, {30 + kShow, ""}}},
      {"a person with no name leaves", {{10, 1u << 1}}, {{10, "Player 2 left: a bot plays on"}}},
      {"the gone bit stays on in later bundles: said once",
       {{10, 1u << 2}, {11, 1u << 2}, {100, 1u << 2}},
       {{10 + kShow, ""}}},
      {"two leave; the later one is said, for its own count",
       {{10, 1u << 1}, {50, (1u << 1) | (1u << 2)}},
       {{49, "Player 2 left: a bot plays on"},
        {50, "Zed left: a bot plays on"},
        {50 + kShow - 1, "Zed left: a bot plays on"},
        {50 + kShow, ""}}},
      {"two leave in one frame: counted, not one named",
       {{10, (1u << 1) | (1u << 2)}},
       {{10, "2 people left: bots play on"}, {11, "2 people left: bots play on"}}},
      {"late up to the allowance says nothing", {{20, 0, kLate}, {21, 0, 0}}, {{20, ""}, {21, ""}}},
      {"later than that is a slow connection, said again while it lasts",
       {{20, 0, kLate + 1}, {100, 0, kLate + 4}},
       {{20, "Slow connection"}, {100 + kShow - 1, "Slow connection"}, {100 + kShow, ""}}},
      {"this device's own seat dropped by the room", {{15, 1u << 0}}, {{15, "Dropped: a bot plays for you"}}},
      {"a person back in its seat", {{10, 1u << 2}, {50, 0}}, {{49, "Zed left: a bot plays on"}, {50, "Zed is back"}}},
      {"this device tries again, gets in and is back in its seat",
       {{10, 1u << 0},
        {20, 1u << 0, -1, false, 1},
        {30, (1u << 0) | (1u << 1)},
        {300, (1u << 0) | (1u << 1), -1, false, 0},
        {310, 1u << 1}},
       {{10, "Dropped: a bot plays for you"},
        {20, "Reconnecting\u2026"},
        {30, "Reconnecting\u2026"},
        {299, "Reconnecting\u2026"},
        {300, "Reconnected"},
        {310, "Back in"},
        {310 + kShow, ""}}},
      {"far behind: said while it lasts, under what happens meanwhile",
       {{10, 0, -1, false, -1, 5}, {20, 1u << 1}, {400, 1u << 1, -1, false, -1, 0}},
       {{10, "Catching up: 5 s behind"},
        {20, "Player 2 left: a bot plays on"},
        {20 + kShow, "Catching up: 5 s behind"},
        {400, ""}}},
      {"lost: said until the end, over the others turning bots",
       {{40, 0, -1, true}, {41, (1u << 1) | (1u << 2)}, {60, (1u << 1) | (1u << 2), kLate + 9}},
       {{40, "Connection lost: bots play on"},
        {41, "Connection lost: bots play on"},
        {41 + 3 * kShow, "Connection lost: bots play on"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    OnlineWorld w;
    int last = 0;
    for (const Look& l : r.looks) last = std::max(last, l.frame);
    auto look = r.looks.begin();
    uint16_t gone = 0;
    for (int f = 1; f <= last; ++f) {
      for (const Event& ev : r.events)
        if (ev.frame == f) {
          gone = ev.gone;
          if (ev.late >= 0) w.lockstep.Late(ev.late);
          if (ev.lost) w.lockstep.Lost();
          if (ev.reconnecting >= 0) w.lockstep.Reconnecting(ev.reconnecting == 1);
          if (ev.behind >= 0) w.lockstep.Behind(ev.behind);
        }
      w.Step(gone);
      for (; look != r.looks.end() && look->frame == f; ++look) EXPECT_EQ(w.Line(), look->says) << "frame " << f;
    }
  }
}

// Who left one match has not left the next one played on this device: the
// same seat leaving again is said again, and turns bot again.
TEST(NetLine, ASecondMatchStartsWithNobodyGone) {
  OnlineWorld w;
  w.Step(1u << 2);
  ASSERT_EQ(w.Line(), "Zed left: a bot plays on");
  net::Begin begin{8, static_cast<uint8_t>(content::WireValue(content::Mode::Battle)), 4, 0, {0, 3, 5}};
  w.lockstep.Begin(w.e, begin, content::Mode::Battle, {{0, 0, "Mia"}, {3, 0, ""}, {5, 2, "Zed"}}, 0, false);
  w.frame = 0;
  w.Step();
  EXPECT_EQ(w.Line(), "");
  w.Step(1u << 2);
  EXPECT_EQ(w.Line(), "Zed left: a bot plays on");
}

// A lost connection is said on the results too, in the place the list of
// people takes when others played on.
TEST(NetLine, ALostConnectionIsSaidOnTheResults) {
  OnlineWorld w;
  w.Step();
  w.lockstep.Lost();
  w.Step(0b110);
  fl::GameObject* said = w.e.FindObject("netResult", true);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->Get<fl::Text>()->text(), "Connection lost: the others played on as bots");
  EXPECT_EQ(said->parent()->name, "endScreen");
}

// The line keeps off every pill, chip and button of the match's screen, in
// each mode and on tall and short phones, and stays on the screen.
TEST(NetLine, SitsClearOfTheMatchsPillsAndTheSoundButtonInEveryMode) {
  const struct {
    content::Mode mode;
    int w, h;
  } cases[] = {{content::Mode::Battle, 540, 960}, {content::Mode::Battle, 390, 844}, {content::Mode::Battle, 360, 640},
               {content::Mode::Race, 540, 960},   {content::Mode::Race, 390, 844},   {content::Mode::Race, 360, 640},
               {content::Mode::Car, 540, 960},    {content::Mode::Car, 390, 844},    {content::Mode::Car, 360, 640}};
  struct Box {
    float x0, y0, x1, y1;
  };
  auto box = [](const fl::GameObject& o) {
    fl::Vec3 lo, hi;
    o.Get<fl::RectTransform>()->WorldCorners(lo, hi);
    return Box{lo.x, lo.y, hi.x, hi.y};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(content::ModeName(c.mode)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    OnlineWorld w(c.mode, c.w, c.h);
    w.lockstep.Late(99);
    w.Step();
    fl::GameObject* pill = w.e.FindObject("NetPill", true);
    ASSERT_TRUE(pill && pill->activeInHierarchy()) << "the line is up";
    const Box line = box(*pill);
    EXPECT_GE(line.x0, 0);
    EXPECT_LE(line.x1, static_cast<float>(c.w));
    EXPECT_GE(line.y0, 0);
    EXPECT_LE(line.y1, static_cast<float>(c.h));
    // Everything drawn as a panel on the match's screen, and the sound button.
    std::vector<fl::GameObject*> others;
    fl::GameObject* screen = w.e.FindObject("startScreen", true);
    ASSERT_TRUE(screen);
    for (fl::GameObject* o : screen->children())
      if (o != pill && o->Get<fl::Image>()) others.push_back(o);
    for (const char* name : {"soundOn", "soundOff"}) others.push_back(w.e.FindObject(name, true));
    EXPECT_GE(others.size(), 3u);
    for (fl::GameObject* o : others) {
      ASSERT_TRUE(o);
      const Box b = box(*o);
      const bool apart = b.x1 <= line.x0 || line.x1 <= b.x0 || b.y1 <= line.y0 || line.y1 <= b.y0;
      EXPECT_TRUE(apart) << o->name << " (" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1
                         << ") under the line (" << line.x0 << "," << line.y0 << ")-(" << line.x1 << "," << line.y1
                         << ")";
    }
  }
}

// Whom the camera watches once this device's player is out.
TEST(Watching, APersonFirstThenTheBestPlacedBotAndTheSameOneUntilItGoes) {
  using game::Watchable;
  const struct {
    const char* what;
    std::vector<Watchable> in;
    game::Seat watching;
    game::Seat want;
  } rows[] = {
      {"nobody left to watch", {}, game::kNoSeat, game::kNoSeat},
      {"a person over a bot further on", {{3, false, 9}, {5, true, 1}, {7, false, 4}}, game::kNoSeat, 5},
      {"the person further on", {{1, true, 2}, {2, true, 6}}, game::kNoSeat, 2},
      {"no person: the bot furthest on", {{3, false, 2}, {4, false, 8}, {6, false, 5}}, game::kNoSeat, 4},
      {"a tie: the lower seat", {{6, false, 5}, {4, false, 5}}, game::kNoSeat, 4},
      {"the one watched stays though another is now ahead", {{1, true, 2}, {2, true, 6}}, 1, 1},
      {"a bot watched stays while no person plays", {{3, false, 2}, {4, false, 8}}, 3, 3},
      {"a person who left, a bot now, gives way to a person", {{1, false, 9}, {2, true, 1}}, 1, 2},
      {"the one watched went: the next best", {{2, true, 1}, {3, false, 4}}, 1, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(game::ChooseWatched(r.in, r.watching), r.want);
  }
}

// Out of an online match while the others play on, the camera goes over to
// one of them (not a cut) and the line names whom; when that person leaves,
// the camera goes on to the other person, named once the leaving is said.
TEST(Watching, OutOfAnOnlineMatchTheCameraFollowsAnotherPersonAndTheLineSaysWhom) {
  OnlineWorld w;
  for (int f = 0; f < 300; ++f) w.Step();
  fl::GameObject* mine = w.e.FindObject("Player1");
  fl::GameObject* other[] = {w.e.FindObject("Player2"), w.e.FindObject("Player3")};
  ASSERT_TRUE(mine && other[0] && other[1]);
  auto* cam = w.e.FindBehaviour<game::Cam_Follow>();
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->target.get(), mine);
  EXPECT_EQ(w.Line(), "");

  mine->SetPosition({0, -500, 0});
  for (int f = 0; f < 5; ++f) w.Step();
  ASSERT_TRUE(cam->target);
  const int first = cam->target.get() == other[0] ? 0 : 1;
  ASSERT_EQ(cam->target.get(), other[first]);
  const char* called[] = {"Player 2", "Zed"};
  EXPECT_EQ(w.Line(), std::string("You're out: watching ") + called[first]);

  // Settled behind the one watched, then its person leaves.
  for (int f = 0; f < 240; ++f) w.Step();
  const fl::Vec3 settled = cam->gameObject().position();
  const float apart = (other[0]->position() - other[1]->position()).Length();
  ASSERT_GT(apart, 2.f) << "the two people stand apart enough to see a cut";
  const uint16_t gone = static_cast<uint16_t>(1u << (first + 1));
  w.Step(gone);
  ASSERT_TRUE(cam->target);
  EXPECT_EQ(cam->target.get(), other[1 - first]);
  EXPECT_LT((cam->gameObject().position() - settled).Length(), apart / 4) << "a swing, not a cut";
  EXPECT_EQ(w.Line(), std::string(called[first]) + " left: a bot plays on");
  for (int f = 0; f < content::tuning::NetLineFrames; ++f) w.Step(gone);
  EXPECT_EQ(w.Line(), std::string("You're out: watching ") + called[1 - first]);
}

// The results' time is this person's own: from taking control to their
// fall, however long the others play on after it.
TEST(OnlineResults, TheTimeIsThePersonsOwnNotTheWholeMatchs) {
  OnlineWorld w;
  auto step = [&w](net::Command mine, uint16_t gone = 0) {
    w.lockstep.Apply(w.e, net::Bundle{++w.frame, gone, {mine, {}, {}}});
    w.e.RunFrame(test::kFrame);
  };
  for (int f = 0; f < 240; ++f) step({});  // past "GO!"
  for (int f = 0; f < 5 * 60; ++f) step({0, 0.2f, net::kHoldBit});
  fl::GameObject* mine = w.e.FindObject("Player1");
  ASSERT_TRUE(mine);
  mine->SetPosition({0, -500, 0});
  for (int f = 0; f < 30 * 60; ++f) step({});
  step({}, 0b110);  // the others leave: nobody is left to play
  for (int f = 0; f < 60; ++f) step({}, 0b110);
  auto* bc = w.e.FindBehaviour<game::BattleController>();
  ASSERT_TRUE(bc && bc->pTime);
  EXPECT_GE(bc->playerTime, 4);
  EXPECT_LE(bc->playerTime, 6) << "counted on to the match's end";
  EXPECT_EQ(bc->pTime->text(), std::to_string(bc->playerTime) + " seconds");
}

// Who never chose a flag shows one drawn from their seat, the same on every
// device and not everyone the same; a chosen flag is shown as it is.
TEST(OnlineFlags, ANeverChosenFlagIsDrawnFromTheSeat) {
  test::World w;  // the assets' root, for the flags
  const int count = content::FlagCount();
  ASSERT_GT(count, 2);
  std::vector<int> drawn;
  for (int seat = 0; seat < net::kMaxSeats; ++seat) {
    const int f = game::PersonFlag(net::kFlags - 1, seat, count);
    EXPECT_EQ(game::PersonFlag(-1, seat, count), f) << "any number past the last flag is none chosen";
    EXPECT_GE(f, 0);
    EXPECT_LT(f, count);
    drawn.push_back(f);
  }
  std::sort(drawn.begin(), drawn.end());
  EXPECT_GE(std::unique(drawn.begin(), drawn.end()) - drawn.begin(), 8) << "sixteen seats, few flags";
  EXPECT_EQ(game::PersonFlag(5, 3, count), 5);

  fl::Prefs prefs;
  EXPECT_EQ(app::SavedProfile(prefs).flag, net::kFlags - 1) << "none chosen goes as such";
  prefs.Set(game::keys::PlayerFlag, 6);
  EXPECT_EQ(app::SavedProfile(prefs).flag, 5);

  // Two people who never chose, on the panels over them.
  app::Lockstep lockstep;
  const uint8_t none = net::kFlags - 1;
  net::Begin begin{7, static_cast<uint8_t>(content::WireValue(content::Mode::Battle)), 4, 0, {0, 3, 5}};
  lockstep.Begin(w.e, begin, content::Mode::Battle, {{0, none, "Mia"}, {3, none, "Ann"}, {5, none, "Zed"}}, 0, false);
  for (uint32_t f = 1; f <= 240; ++f) {
    lockstep.Apply(w.e, net::Bundle{f, 0, std::vector<net::Command>(3)});
    w.e.RunFrame(test::kFrame);
  }
  for (int seat = 1; seat < 3; ++seat) {
    fl::GameObject* person = w.e.FindObject("Player" + std::to_string(seat + 1));
    ASSERT_TRUE(person);
    fl::GameObject* flag = person;
    for (const char* step : {"CanvasEnemy", "Panel", "Face", "Flag"}) flag = flag ? flag->Find(step) : nullptr;
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->Get<fl::Image>()->sprite, content::FlagImage(game::PersonFlag(none, seat, count))) << seat;
  }
  EXPECT_NE(game::PersonFlag(none, 1, count), game::PersonFlag(none, 2, count));
}
