// The match's screens as a player meets them: the warning before the stack
// runs out, PLAY AGAIN from the results, and what is drawn when (the
// countdown and the results never under the HUD's text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "content/Modes.h"
#include "hud/EmptyStackHint.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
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
