// The match scene as each mode's layout builds it from its parts: what each
// mode's screen holds, what the contestants' name panels keep clear of, the
// people's panels online, and the rows of mode chips for any count.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Harness.h"
#include "OnlineWorld.h"
#include "app/Online.h"
#include "content/Content.h"
#include "content/Modes.h"
#include "content/UiKit.h"
#include "hud/PanelOnScreen.h"
#include "platform/ui.h"

namespace {

using content::Mode;

using test::OnlineWorld;

std::set<std::string> ChildrenOf(fl::Engine& e, const char* parent) {
  std::set<std::string> names;
  if (fl::GameObject* p = e.FindObject(parent, true))
    for (fl::GameObject* c : p->children()) names.insert(c->name);
  return names;
}

// Each mode's screens hold its own parts and none of another's; the name
// panels fade before every pill and layer chip on the match's screen and the sound switch,
// and before nothing else.
TEST(MatchScene, EachModeHasItsOwnPartsAndThePanelsKeepClearOfItsPills) {
  const struct {
    Mode mode;
    bool online;
    std::vector<std::string> hud, notOnHud;  // on the match's screen, or not
    bool fingerHint;                         // the figure eight over the controls hint
  } cases[] = {
      {Mode::Battle,
       false,
       {"OpponentMarkers", "EmptyStackLine", "LayerChips", "StackPill"},
       {"PlacePill", "FinishPill", "Joystick", "NetPill"},
       true},
      {Mode::Race,
       false,
       {"PlacePill", "StackPill", "FinishPill"},
       {"EmptyStackLine", "OpponentMarkers", "Joystick"},
       true},
      {Mode::Car,
       false,
       {"LayerChips", "Joystick"},
       {"EmptyStackLine", "PlacePill", "StackPill", "OpponentMarkers"},
       false},
      {Mode::Battle, true, {"EmptyStackLine", "NetPill"}, {"Joystick"}, true},
      {Mode::Race, true, {"FinishPill", "NetPill"}, {"EmptyStackLine"}, true},
      {Mode::Car, true, {"Joystick", "NetPill"}, {"HintKnob"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(content::ModeName(c.mode)) + (c.online ? " online" : ""));
    auto check = [&c](test::World& w) {
      w.Frames(1);
      const std::set<std::string> hud = ChildrenOf(w.e, "startScreen");
      for (const std::string& name : c.hud) EXPECT_TRUE(hud.count(name)) << name;
      for (const std::string& name : c.notOnHud) EXPECT_FALSE(hud.count(name)) << name;
      EXPECT_EQ(ChildrenOf(w.e, "controls").count("HintKnob"), c.fingerHint ? 1u : 0u);
      EXPECT_TRUE(ChildrenOf(w.e, "controls").count("HintText"));

      auto* clear = w.e.FindBehaviour<game::HudClearance>();
      ASSERT_TRUE(clear);
      std::vector<std::string> kept;
      for (const auto& r : clear->rects) kept.push_back(r ? r->owner()->name : "(gone)");
      std::vector<std::string> expected;
      for (fl::GameObject* o : w.e.FindObject("startScreen", true)->children())
        if (o->name.ends_with("Pill") || o->name == "LayerChips") expected.push_back(o->name);
      expected.insert(expected.end(), {"soundOn", "soundOff"});
      EXPECT_EQ(kept, expected);
    };
    if (c.online) {
      OnlineWorld w(c.mode);
      check(w);
    } else {
      test::World w;
      w.Game(1, c.mode);
      check(w);
    }
  }
}

// Online, every person's contestant carries the name its person gave, turned
// to this device's camera; this device's own stays hidden, and a person who
// gave no name has no panel.
TEST(MatchScene, OnlineThePeoplesNamePanelsShowTheirNamesButNotOnesOwn) {
  for (Mode mode : {Mode::Battle, Mode::Car}) {
    SCOPED_TRACE(content::ModeName(mode));
    OnlineWorld w(mode);
    w.Steps(120);
    fl::GameObject* people[] = {w.e.FindObject("Player1"), w.e.FindObject("Player2"), w.e.FindObject("Player3")};
    for (fl::GameObject* p : people) ASSERT_TRUE(p);
    fl::GameObject* mine = people[0]->Find("CanvasEnemy");
    ASSERT_TRUE(mine);
    EXPECT_FALSE(mine->activeSelf());
    EXPECT_EQ(people[1]->Find("CanvasEnemy"), nullptr);
    fl::GameObject* zed = people[2]->Find("CanvasEnemy");
    ASSERT_TRUE(zed);
    EXPECT_TRUE(zed->activeSelf());
    ASSERT_TRUE(zed->Get<game::PanelOnScreen>());
    EXPECT_TRUE(zed->Get<game::PanelOnScreen>()->faceCamera);
    std::vector<fl::Text*> texts;
    zed->GetAllInChildren(texts, true);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text(), "Zed");
  }
}

// A row of chips for any count: the three modes' row and the menu's four
// (with FRIENDS) keep the sizes they were drawn at; every count up to six
// fits the screen inside its margins, the chips apart, the captions no
// larger than a narrower chip holds.
TEST(ChipRow, AnyCountFitsTheScreenAndThreeAndFourKeepTheirSizes) {
  using content::ui::RowOfChips;
  EXPECT_EQ(RowOfChips(3).step, 160);
  EXPECT_EQ(RowOfChips(3).width, 140);
  EXPECT_EQ(RowOfChips(3).CaptionSize(30), 30);
  EXPECT_EQ(RowOfChips(4).step, 128);
  EXPECT_EQ(RowOfChips(4).width, 118);
  EXPECT_EQ(RowOfChips(4).CaptionSize(30), 27);
  EXPECT_EQ(RowOfChips(4).CaptionSize(24), 24);
  float caption = 30;
  for (size_t n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const content::ui::ChipRow row = RowOfChips(n);
    const float half = content::ui::kReferenceWidth / 2;
    float lastRight = -half;
    for (size_t i = 0; i < n; ++i) {
      const content::ui::Rect chip = row.Chip(i, 74);
      const float left = chip.pos.x - chip.size.x / 2, right = chip.pos.x + chip.size.x / 2;
      EXPECT_GE(left, -half + content::ui::kChipRowMargin);
      EXPECT_LE(right, half - content::ui::kChipRowMargin);
      EXPECT_GT(left, lastRight) << "chip " << i << " clear of the one before";
      lastRight = right;
    }
    EXPECT_NEAR(row.Chip(0, 74).pos.x, -row.Chip(n - 1, 74).pos.x, 1e-3f) << "centred";
    EXPECT_LE(row.CaptionSize(30), caption);
    caption = row.CaptionSize(30);
  }
}

}  // namespace
