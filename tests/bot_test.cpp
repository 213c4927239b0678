// The battle bot: its speed ramp, its name panel and its choice of target.
#include <gtest/gtest.h>

#include "Harness.h"
#include "arena/TileLayers.h"
#include "bots/AIController.h"
#include "hud/PanelOnScreen.h"
#include "match/BattleController.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace {

namespace layers = game::layers;
using game::AIController;
using game::BattleController;

struct BotTest : ::testing::Test {
  test::World w;
  AIController* bot = nullptr;
  fl::GameObject* panel = nullptr;
  std::shared_ptr<game::Match> match = test::MatchIn(game::Phase::WaitingForTap);
  void SetUp() override {
    auto* floor = w.e.NewObject("Floor");
    floor->SetLayer(layers::Chunk);  // ground for the probe, not a target
    floor->SetPosition({0, -0.25f, 0});
    floor->Add<fl::BoxCollider>(fl::Vec3{80, 0.5f, 80});
    auto* o = w.e.NewObject("Bot");
    o->Add<fl::Rigidbody>().SetUseGravity(false);
    auto* canvas = w.e.NewObject("CanvasEnemy", o);
    panel = w.e.NewObject("Panel", canvas);
    bot = &o->Add<AIController>();
    bot->holder = fl::ObjectRef(w.e.NewObject("holder", o));
    bot->nameCanvas = fl::ObjectRef(canvas);
    bot->TakeSeat(match, match->Join("Bot"));
  }
  fl::GameObject* FloorTile(fl::Vec3 p) {
    auto* t = w.e.NewObject("Tile");
    t->SetLayer(layers::FloorTile);
    t->SetPosition(p);
    t->Add<fl::SphereCollider>(0.3f);
    return t;
  }
};

TEST_F(BotTest, StandsDuringTheCountdownThenRampsPerFrame) {
  w.Frames(30);
  EXPECT_FALSE(bot->active());
  EXPECT_EQ(bot->speedFactor(), 0);
  test::Begin(*match);
  std::vector<float> ramp;
  for (int i = 0; i < 18; ++i) {
    w.Frames(1);
    ramp.push_back(bot->speedFactor());
  }
  EXPECT_NEAR(ramp[0], 0.05f, 1e-6);
  EXPECT_NEAR(ramp[15], 0.80f, 1e-5);
  EXPECT_FLOAT_EQ(ramp[16], 0.85f);  // held from the 17th active frame on
  EXPECT_FLOAT_EQ(ramp[17], 0.85f);
  test::EndMatch(*match);
  w.Frames(1);
  EXPECT_FALSE(bot->active());
}

// The bot's brain leaves its panel alone: the panel lies flat to this
// device's camera (its own behaviour's work), however the bot turns and
// wherever the camera looks from.
TEST_F(BotTest, ThePanelLiesFlatToTheCameraHoweverTheBotTurns) {
  w.e.input.screenWidth = 540;
  w.e.input.screenHeight = 960;
  panel->parent()->Add<game::PanelOnScreen>();
  auto* eye = w.e.NewObject("Camera");
  eye->Add<fl::Camera>();
  for (const fl::Vec3 look : {fl::Vec3{35, 0, 0}, fl::Vec3{30, 110, 0}, fl::Vec3{60, -150, 0}}) {
    eye->SetEulerAngles(look);
    eye->SetPosition(panel->position() - eye->forward() * 10);
    bot->gameObject().SetEulerAngles({0, look.y + 73, 0});
    w.Frames(2);
    const fl::Quat want = eye->rotation() * fl::Quat::Euler(0, 180, 0);
    EXPECT_NEAR(std::fabs(fl::Dot(panel->rotation(), want)), 1, 1e-5) << look.y;
  }
}

TEST_F(BotTest, TargetsTheNearestTileAheadOnItsOwnLayer) {
  w.Frames(1);
  FloorTile({0, 0, 0.5f});  // too close: never chosen
  FloorTile({0, 0, 3.0f});  // in the first sphere
  FloorTile({0, 0, 4.5f});
  FloorTile({0.5f, -15, 2});  // another layer, nearer but not chosen
  bot->NewTarget(0);
  EXPECT_EQ(bot->center, (fl::Vec3{0, 0, 3.0f}));
}

TEST_F(BotTest, WidensTheSearchThenFallsBackToTheMiddle) {
  w.Frames(1);
  FloorTile({0, 0, 20});   // only the wider spheres reach it
  FloorTile({-19, 0, 0});  // nearer, but only the widest two reach it: the first sphere to find wins
  bot->NewTarget(0);
  EXPECT_EQ(bot->center, (fl::Vec3{0, 0, 20}));
  test::World empty;  // nothing anywhere: a point at most 10 from the arena's axis
  auto* o = empty.e.NewObject("Bot");
  o->SetPosition({30, 0, 30});
  auto& b = o->Add<AIController>();
  b.NewTarget(0);
  EXPECT_LE(std::hypot(b.center.x, b.center.z), 10.001f);
  EXPECT_EQ(b.center.y, 0);
}

}  // namespace

namespace {

TEST_F(BotTest, TheNamePanelRisesOverATallStack) {
  fl::GameObject* canvas = bot->gameObject().Find("CanvasEnemy");
  canvas->SetLocalPosition({0, 2, 0});
  test::Begin(*match);
  w.Frames(2);
  EXPECT_FLOAT_EQ(canvas->localPosition().y, 2);  // no stack: the panel's own height
  // Tiles walked over and collected: a stack 3 units tall on the bot's back.
  fl::GameObject* holder = bot->holder.get();
  holder->SetLocalPosition({0, 0.6f, -0.3f});
  for (int i = 0; i < 50; ++i) {
    fl::GameObject* t = FloorTile({0, -5, 0});
    t->SetLayer(layers::TouchedTile);
    bot->TriggerLeave(*t->Get<fl::Collider>());
  }
  ASSERT_EQ(bot->tileCount, 50);
  w.Frames(1);
  const float top = bot->stack().back()->position().y - bot->gameObject().position().y;
  EXPECT_GT(top, 2.5f);
  EXPECT_NEAR(canvas->localPosition().y, top + 0.7f, 1e-4f);
}

}  // namespace
