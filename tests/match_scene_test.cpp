// The match scene as each mode's layout builds it from its parts: what each
// mode's screen holds, what the contestants' name panels keep clear of, the
// people's panels online, and the rows of mode chips for any count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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
#include "platform/render.h"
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

// Online, every person's contestant carries the name its person gave; this
// device's own stays hidden, and a person who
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
    std::vector<fl::Text*> texts;
    zed->GetAllInChildren(texts, true);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text(), "Zed");
  }
}

void EachNamePanel(fl::GameObject& o, const std::function<void(fl::GameObject&)>& f) {
  if (o.name == "CanvasEnemy") f(o);
  for (int i = 0; i < o.childCount(); ++i) EachNamePanel(*o.Child(i), f);
}

// Every name panel on the screen, on every device of an online match (the
// host's and the others', whose cameras look other ways) and alone, in every
// mode while everyone runs and turns: its face lies flat to this device's
// camera and upright on its screen (not edge-on, not rolled), and inside
// the screen (no name cut at an edge).
TEST(MatchScene, NamePanelsFaceEachDevicesCameraAndStayOnTheScreen) {
  constexpr float kW = 540, kH = 960;
  for (Mode mode : {Mode::Battle, Mode::Race, Mode::Car})
    for (int seat = -1; seat < 3; ++seat) {  // -1: a match alone
      SCOPED_TRACE(std::string(content::ModeName(mode)) + " seat " + std::to_string(seat));
      test::World w;
      w.e.input.screenWidth = static_cast<int>(kW);
      w.e.input.screenHeight = static_cast<int>(kH);
      app::Lockstep lockstep;
      if (seat < 0) {
        w.e.prefs.Set("First", 2);
        w.Game(1, mode);
        w.Frames(5);
        w.Tap();
      } else {
        net::Begin begin{7, static_cast<uint8_t>(content::WireValue(mode)), 4, static_cast<uint8_t>(seat), {0, 3, 5}};
        lockstep.Begin(w.e, begin, mode, {{0, 0, "Mia"}, {3, 1, "Bob"}, {5, 2, "Zed"}}, seat, false);
      }
      int looked = 0, bad = 0;
      for (uint32_t f = 1; f <= 720; ++f) {
        // Everyone runs and turns from a while after "GO!".
        const net::Command run{0.8f, 0.6f, static_cast<uint8_t>(net::kHoldBit | net::kTouchBit)};
        if (seat >= 0)
          lockstep.Apply(w.e, net::Bundle{f, 0, std::vector<net::Command>(3, f > 240 ? run : net::Command{})});
        w.Frames(1);
        if (f % 6 != 0) continue;
        fl::Camera* cam = w.e.render->mainCamera();
        ASSERT_TRUE(cam);
        fl::Vec3 eye, eyeScale;
        fl::Quat eyeRot;
        cam->owner()->WorldTRS(eye, eyeRot, eyeScale);
        const float tanY = cam->TanHalfVertical(kW / kH), tanX = tanY * kW / kH;
        for (fl::GameObject* root : w.e.roots()) {
          if (!root || root->destroyed()) continue;
          EachNamePanel(*root, [&](fl::GameObject& canvas) {
            if (!canvas.activeInHierarchy() || canvas.childCount() == 0 || canvas.Child(0)->childCount() == 0) return;
            // Where its contestant's panel hangs: on the screen, or not looked at.
            const fl::Vec3 hang = eyeRot.Inverse() * (canvas.position() - eye);
            if (hang.z < 1 || std::fabs(hang.x / hang.z) > tanX || std::fabs(hang.y / hang.z) > tanY) return;
            fl::GameObject& face = *canvas.Child(0)->Child(0);
            fl::Vec3 at, scale;
            fl::Quat rot;
            face.WorldTRS(at, rot, scale);
            const fl::Vec3 normal = eyeRot.Inverse() * (rot * fl::Vec3{0, 0, 1});
            const fl::Vec3 up = eyeRot.Inverse() * (rot * fl::Vec3{0, 1, 0});
            const fl::Vec3 c = eyeRot.Inverse() * (at - eye);
            const float ppu = 0.5f * kH / (c.z * tanY);
            const fl::Vec2 mid{(c.x / (c.z * tanX) * 0.5f + 0.5f) * kW, (c.y / (c.z * tanY) * 0.5f + 0.5f) * kH};
            const float halfW = 0.5f * 220 * std::fabs(canvas.lossyScale().x) * ppu;
            ++looked;
            const bool flat = normal.z > 0.95f && std::fabs(up.x) < 0.2f && up.y > 0;  // its readable side
            // A camera still swinging after the panels were placed (the
            // results' turn) leaves them a frame behind: a few pixels.
            constexpr float kLate = 8;
            const bool inside = mid.x - halfW >= -kLate && mid.x + halfW <= kW + kLate;
            if ((!flat || !inside) && ++bad <= 3)
              ADD_FAILURE() << canvas.parent()->name << " at frame " << f << ": normal z " << normal.z << ", up x "
                            << up.x << ", face from " << mid.x - halfW << " to " << mid.x + halfW << " px";
          });
        }
      }
      EXPECT_GT(looked, 20) << "panels on the screen to look at";
      EXPECT_EQ(bad, 0);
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
