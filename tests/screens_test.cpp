// The match's screens as a player meets them: the warning before the stack
// runs out, PLAY AGAIN from the results, and what is drawn when (the
// countdown and the results never under the HUD's text).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Harness.h"
#include "arena/GridGenerator.h"
#include "car/CarControllerMine.h"
#include "content/Modes.h"
#include "content/Tuning.h"
#include "hud/EmptyStackHint.h"
#include "hud/LayerHud.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/render.h"
#include "player/PlayerController.h"

namespace {

using game::BattleController;

game::PlayerController* Player(test::World& w) {
  return w.e.FindBehaviour<game::PlayerController>([](const game::PlayerController& p) { return p.Local(); });
}

// A first launch goes straight into a battle; the tap, then "GO!".
void FirstMatchToGo(test::World& w, uint64_t seed) {
  w.e.random.Seed(seed);
  w.Game(0);
  w.Frames(5);
  w.Tap();
  w.Frames(200);
}

}  // namespace

// The runner holds a drag one way and runs on: over the floor, then over
// the holes others made or off the rim, laying tiles until none are left.
// The line comes at least 1.5 s before the runner drops.
TEST(Screens, TheEmptyStackWarningComesWellBeforeTheDrop) {
  struct Run {
    uint64_t seed;
    fl::Vec2 drag;  // from the press, held
  } runs[] = {{1, {0, 120}}, {2, {0, 120}}, {3, {120, 0}}, {4, {-90, 90}}, {5, {0, -120}}, {6, {90, 60}}};
  for (const Run& r : runs) {
    SCOPED_TRACE("seed " + std::to_string(r.seed));
    test::World w;
    FirstMatchToGo(w, r.seed);
    // The finger keeps going, as it must to keep the runner at full speed
    // (the drag's anchor follows a finger that stops).
    fl::Vec2 finger{270, 400};
    w.e.QueueInput({fl::InputEvent::Kind::Down, finger, {}});
    auto* hint = w.Find<game::EmptyStackHint>();
    ASSERT_NE(hint, nullptr);
    // The frames the line was up, and the one the runner left the top layer.
    std::vector<bool> shown;
    int droppedAt = -1;
    for (int frame = 0; frame < 60 * 40 && droppedAt < 0; ++frame) {
      finger = finger + r.drag * (4.f / r.drag.Length());
      w.e.QueueInput({fl::InputEvent::Kind::Move, finger, {}});
      w.Frames(1);
      game::PlayerController* p = Player(w);
      ASSERT_NE(p, nullptr);
      shown.push_back(hint->text && !hint->text->text().empty());
      if (p->gameObject().position().y < -1) droppedAt = frame;
    }
    ASSERT_GE(droppedAt, 0) << "the runner drops";
    // Up at the drop, and since how long without a break; and how often it
    // came up before that and went again (a warning the runner did not need).
    // (It goes as the runner leaves the layer: it has said what it had to.)
    const int last = droppedAt - 1;
    int since = last;
    while (since > 0 && shown[static_cast<size_t>(since - 1)]) --since;
    int needless = 0;
    for (int f = 1; f < since; ++f) needless += shown[static_cast<size_t>(f)] && !shown[static_cast<size_t>(f - 1)];
    std::printf("seed %d: warned %.2f s before the drop, %d needless\n", static_cast<int>(r.seed),
                (droppedAt - since) / 60.0, needless);
    ASSERT_GE(last, 0);
    EXPECT_TRUE(shown[static_cast<size_t>(last)]) << "the line is up as the runner drops";
    EXPECT_GE(droppedAt - since, 90) << "up from " << since << ", dropped at " << droppedAt;
  }
}

namespace {

struct Box {
  float x0, y0, x1, y1;
  bool Meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};
Box BoxOf(const fl::GameObject& o) {
  fl::Vec3 lo, hi;
  o.Get<fl::RectTransform>()->WorldCorners(lo, hi);
  return {lo.x, lo.y, hi.x, hi.y};
}
// Whatever draws under `root` (panels and texts) while active, with its name.
void Drawn(fl::GameObject& root, std::vector<std::pair<std::string, Box>>& out) {
  if (!root.activeInHierarchy()) return;
  if (root.Get<fl::RectTransform>() && (root.Get<fl::Image>() || root.Get<fl::Text>()))
    out.emplace_back(root.name, BoxOf(root));
  for (fl::GameObject* c : root.children()) Drawn(*c, out);
}

void OnIn(test::World& w, content::Mode mode) {
  w.e.prefs.Set(game::keys::First, game::keys::FirstRunDone);
  w.e.prefs.Set(game::keys::Level, 3);
  w.Game(1, mode);
  w.Frames(5);
  w.Tap();
}

// Frames until the match scene's controller says "GO!" (at most `limit`).
int FramesToGo(test::World& w, int limit) {
  for (int f = 0; f < limit; ++f) {
    auto* bc = w.Find<BattleController>();
    if (bc && bc->match() && bc->match()->phase() == game::Phase::Running) return f;
    w.Frames(1);
  }
  return limit;
}

const content::Mode kModes[] = {content::Mode::Battle, content::Mode::Race, content::Mode::Car};

}  // namespace

// "GO!" stands clear of every pill and line of the HUD; when the match ends,
// the HUD is gone before the results come in, frame by frame.
TEST(Screens, NothingOfTheHudIsDrawnOverGoOrOverTheResults) {
  for (content::Mode mode : kModes) {
    SCOPED_TRACE(content::ModeName(mode));
    test::World w;
    OnIn(w, mode);
    ASSERT_LT(FramesToGo(w, 400), 400);
    auto* bc = w.Find<BattleController>();
    ASSERT_TRUE(bc->count);
    EXPECT_EQ(bc->count->text(), "GO!");
    fl::GameObject* hud = w.e.FindObject("startScreen");
    ASSERT_NE(hud, nullptr);
    std::vector<std::pair<std::string, Box>> drawn;
    Drawn(*hud, drawn);
    const Box go = BoxOf(bc->count->gameObject());
    int others = 0;
    for (const auto& [name, box] : drawn) {
      if (name == "count") continue;
      ++others;
      EXPECT_FALSE(go.Meets(box)) << "\"GO!\" over " << name;
    }
    EXPECT_GE(others, 3) << "the HUD's pills are there";
    // The layer chips (the battle's and the car battle's) count everyone in.
    w.Frames(1);
    if (auto* layers = w.Find<game::LayerHud>()) {
      int in = 0;
      for (const auto& text : layers->counts) in += std::stoi(text->text().substr(text->text().find(' ') + 1));
      EXPECT_EQ(in, bc->match()->left()) << "everyone in is on a layer";
    }

    test::EndMatch(*bc->match());
    fl::GameObject* results = w.e.FindObject("endScreen", true);
    fl::GameObject* controls = w.e.FindObject("controls", true);
    ASSERT_NE(results, nullptr);
    bool resultsCame = false;
    for (int f = 0; f < 90; ++f) {
      w.Frames(1);
      if (!results->activeInHierarchy()) continue;
      resultsCame = true;
      ASSERT_FALSE(hud->activeInHierarchy()) << "frame " << f << " after the end: the HUD under the results";
      ASSERT_FALSE(controls && controls->activeInHierarchy()) << "frame " << f << ": the hint under the results";
    }
    EXPECT_TRUE(resultsCame);
  }
}

// From the results, PLAY AGAIN is the only tap: the next match of the same
// kind counts down at once and "GO!" comes in under 4 s, and the reward is
// banked as COLLECT banks it.
TEST(Screens, PlayAgainIsOneTapToGoInTheSameKindOfMatch) {
  for (content::Mode mode : kModes) {
    SCOPED_TRACE(content::ModeName(mode));
    test::World w;
    OnIn(w, mode);
    ASSERT_LT(FramesToGo(w, 400), 400);
    auto* bc = w.Find<BattleController>();
    const int before = w.e.prefs.Get(game::keys::Money);
    test::EndMatch(*bc->match());
    w.Frames(60);  // the results are up
    ASSERT_TRUE(bc->playAgainBtn && bc->playAgainBtn->activeInHierarchy());
    const int reward = bc->totalReward;
    const int loaded = w.e.scenesLoaded();
    w.Click("playAgainBtn");
    const int toGo = FramesToGo(w, 600) + 1;
    std::printf("%s: %d frames from PLAY AGAIN to \"GO!\"\n", content::ModeName(mode), toGo);
    EXPECT_GT(w.e.scenesLoaded(), loaded) << "a new match scene";
    EXPECT_LT(toGo, 240) << toGo << " frames from the tap to \"GO!\"";
    EXPECT_EQ(content::SavedMode(w.e.prefs), mode);
    auto* again = w.Find<BattleController>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->level, 4) << "the next match";
    EXPECT_EQ(w.e.prefs.Get(game::keys::Money), before + reward) << "the reward is kept";
    // The match is of the same kind: its arena and what the player drives.
    auto* arena = w.Find<game::GridGenerator>();
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(arena->isRace, mode == content::Mode::Race);
    EXPECT_EQ(w.Find<game::CarControllerMine>() != nullptr, mode == content::Mode::Car);
  }
}

// A runner carrying a long stack in a battle is still seen: the line from
// the camera to its head passes over every tile of the stack drawn on its
// back (the rest ride on unseen; the TILES pill counts them).
TEST(Screens, TheCameraSeesTheRunnersHeadOverItsOwnStack) {
  test::World w;
  FirstMatchToGo(w, 2);
  fl::Vec2 finger{270, 400};  // up the screen: the stack between the camera and the runner
  w.e.QueueInput({fl::InputEvent::Kind::Down, finger, {}});
  int most = 0, looked = 0;
  for (int frame = 0; frame < 60 * 8; ++frame) {
    finger = finger + fl::Vec2{0, 4};
    w.e.QueueInput({fl::InputEvent::Kind::Move, finger, {}});
    w.Frames(1);
    game::PlayerController* p = Player(w);
    ASSERT_NE(p, nullptr);
    if (p->gameObject().position().y < -1) break;
    most = std::max(most, p->tileCount);
    fl::Camera* cam = w.e.render->mainCamera();
    ASSERT_NE(cam, nullptr);
    const fl::Vec3 eye = cam->owner()->position();
    const fl::Vec3 head = p->gameObject().position() + fl::Vec3{0, content::tuning::BodyHeight - 0.2f, 0};
    for (const fl::ObjectRef& tile : p->stack()) {
      auto* r = tile ? tile->Get<fl::MeshRenderer>() : nullptr;
      if (!r || !r->enabled()) continue;
      ++looked;
      // Where the line passes over the tile, its height there and the tile's top.
      const fl::Vec3 t = tile->position(), d = head - eye;
      const float along = std::clamp(((t.x - eye.x) * d.x + (t.z - eye.z) * d.z) / (d.x * d.x + d.z * d.z), 0.f, 1.f);
      const fl::Vec3 over = eye + d * along;
      if (std::hypot(over.x - t.x, over.z - t.z) > 0.4f) continue;  // the line misses the tile
      EXPECT_GT(over.y, t.y + 0.03f) << p->tileCount << " tiles: the stack hides the head";
    }
  }
  EXPECT_GT(most, content::tuning::screens::BattleShownStack) << "a stack taller than is drawn";
  EXPECT_GT(looked, 0);
}
