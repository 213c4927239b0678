// The player's steering, the shared tile contact and the ground probe's arithmetic.
#include <gtest/gtest.h>

#include "Harness.h"
#include "arena/TileLayers.h"
#include "bots/AIController.h"
#include "match/BattleController.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "player/PlayerController.h"

namespace {

namespace layers = game::layers;
using game::BattleController;
using game::PlayerController;
using game::TileRunner;

struct Runner : ::testing::Test {
  test::World w;
  PlayerController* pc = nullptr;
  std::shared_ptr<game::Match> match = test::MatchIn(game::Phase::Running);
  void SetUp() override {
    w.e.input.screenWidth = 500;  // drag radius 100 px
    // Solid floor under the runners, so the ground probe lays no bridges.
    auto* floor = w.e.NewObject("Floor");
    floor->SetLayer(layers::FloorTile);
    floor->SetPosition({0, -0.25f, 0});
    floor->Add<fl::BoxCollider>(fl::Vec3{50, 0.5f, 50});
    auto* o = w.e.NewObject("Player");
    o->Add<fl::Rigidbody>().SetUseGravity(false);
    fl::GameObject* holder = w.e.NewObject("holder", o);
    pc = &o->Add<PlayerController>();
    pc->holder = fl::ObjectRef(holder);
    pc->TakeSeat(match, match->Join("Player", true));
    w.Frames(1);
  }
  // Seats the player in a match still counting down.
  std::shared_ptr<game::Match> BeforeGo() {
    auto waiting = test::MatchIn(game::Phase::Countdown);
    pc->TakeSeat(waiting, waiting->Join("Player", true));
    return waiting;
  }
  void Down(fl::Vec2 p) { w.e.QueueInput({fl::InputEvent::Kind::Down, p, {}}); }
  void Move(fl::Vec2 p) { w.e.QueueInput({fl::InputEvent::Kind::Move, p, {}}); }
  fl::GameObject* Tile(int layer = layers::FloorTile) {
    auto* t = w.e.NewObject("Tile");
    t->SetLayer(layer);
    t->Add<fl::MeshRenderer>();
    return t;
  }
  fl::Collider& ColliderOf(fl::GameObject* t) {
    if (auto* c = t->Get<fl::Collider>()) return *c;
    return t->Add<fl::SphereCollider>();
  }
};

TEST_F(Runner, ControlStartsAtThePressAfterGoAndTheAnchorFollows) {
  Down({200, 200});
  w.Frames(1);
  EXPECT_TRUE(pc->inControl());
  EXPECT_EQ(pc->dragAnchor(), (fl::Vec2{200, 200}));  // then eased toward the finger (no offset yet)
  Move({400, 200});                                   // 200 px away: the anchor is pulled to within 100 px
  w.Frames(1);
  EXPECT_NEAR(pc->dir.x, 1, 1e-4);
  EXPECT_NEAR(pc->dir.y, 0, 1e-4);
  // Reversing the drag reverses the steering at once.
  Move({200, 200});
  w.Frames(1);
  EXPECT_LT(pc->dir.x, -0.9f);
  // A finger holding still loses its steering gradually.
  w.Frames(60);
  EXPECT_NEAR(pc->dir.Length(), std::pow(1 - 1.5f / 60, 61), 0.02f);
}

TEST_F(Runner, SpeedRampsUpWhileHeldAndDownAfterRelease) {
  Down({250, 250});
  for (int i = 0; i < 15; ++i) w.Frames(1);
  EXPECT_GE(pc->speedFactor(), 1.f);
  EXPECT_LT(pc->speedFactor(), 1.07f);
  w.e.QueueInput({fl::InputEvent::Kind::Up, {250, 250}, {}});
  w.Frames(1);
  EXPECT_EQ(pc->gameObject().Get<fl::Rigidbody>()->velocity().x, 0);
  w.Frames(16);
  EXPECT_EQ(pc->speedFactor(), 0);
}

TEST_F(Runner, NothingHappensBeforeGoEvenWithAFingerDown) {
  auto waiting = BeforeGo();
  Down({250, 250});
  w.Frames(10);
  EXPECT_FALSE(pc->inControl());
  waiting->Go();  // a finger already down takes control at "GO!"
  w.Frames(1);
  EXPECT_TRUE(pc->inControl());
}

// A runner standing keeps its tile only for a few seconds: never steered
// that long after "GO!", or pressed but standing still, the tile underfoot
// goes as under a runner in play (touched, then lifted), so it sinks
// instead of outlasting the field where it stands. Running, it keeps it.
TEST_F(Runner, ARunnerLeftAloneAfterGoLosesTheTileUnderfoot) {
  struct Case {
    const char* story;
    int pressAt;  // frame of a press after "GO!", -1 for none
    bool runs;    // dragged after the press: the runner runs
    bool leftAlone, tileGoes;
  };
  for (Case c : {Case{"never steered", -1, false, true, true},
                 Case{"pressed within the wait, standing still", 60, false, false, true},
                 Case{"steered within the wait, running", 60, true, false, false}}) {
    SCOPED_TRACE(c.story);
    auto* o = w.e.NewObject("Runner");
    o->SetPosition({5, 0.05f, 5});
    o->Add<fl::Rigidbody>().SetUseGravity(false);
    auto& runner = o->Add<PlayerController>();
    runner.holder = fl::ObjectRef(w.e.NewObject("holder", o));
    runner.idleAfter = 1.5f;
    auto waiting = test::MatchIn(game::Phase::Countdown);
    runner.TakeSeat(waiting, waiting->Join("Runner", true));
    fl::GameObject* tile = Tile();
    tile->Add<fl::BoxCollider>(fl::Vec3{1, 0.2f, 1});
    tile->SetPosition({5, -0.05f, 5});
    w.Frames(1);
    waiting->Go();
    for (int frame = 0; frame < 80; ++frame) {
      if (frame == c.pressAt) Down({250, 250});
      if (c.runs && frame == c.pressAt + 1) Move({320, 250});
      w.Frames(1);
      EXPECT_EQ(tile->layer(), layers::FloorTile) << "held within the wait, frame " << frame;
    }
    w.Frames(20);
    EXPECT_EQ(runner.leftAlone(), c.leftAlone);
    EXPECT_EQ(tile->layer() != layers::FloorTile, c.tileGoes) << "the tile underfoot goes only under one standing";
    w.e.QueueInput({fl::InputEvent::Kind::Up, {250, 250}, {}});
    w.e.Destroy(tile);
    w.e.Destroy(o);
    w.Frames(1);
  }
}

TEST(ProbeCell, WorkedExampleAndNeighbourSide) {
  test::World w;
  auto& r = w.e.NewObject("R")->Add<PlayerController>();
  TileRunner::Cell c = r.ProbeCell({1.0f, 0.0f, 2.0f});
  EXPECT_EQ(c.x, 1);
  EXPECT_EQ(c.z, 4);
  EXPECT_FLOAT_EQ(c.zWorld, 2.175f);
  EXPECT_FLOAT_EQ(c.xWorld, 1.315f);
  TileRunner::Cell n = r.NeighbourCell(c, 2.0f);  // the character is below the probed row
  EXPECT_EQ(n.z, 3);
  EXPECT_FLOAT_EQ(n.zWorld, 1.63125f);
  EXPECT_FLOAT_EQ(n.xWorld, 0.3775f);
  EXPECT_EQ(r.NeighbourCell(c, 2.3f).z, 5);
  EXPECT_EQ(r.NeighbourCell(c, 2.175f).z, 3);  // exactly on the row takes the previous one
  TileRunner::Cell neg = r.ProbeCell({-1.0f, 0, -1.0f});
  EXPECT_EQ(neg.x, 0);
  EXPECT_EQ(neg.z, -1);
  EXPECT_FLOAT_EQ(neg.xWorld, -0.5f * 1.875f - 0.56f);  // an odd row, negative index
}

TEST(ProbeCell, HeightBands) {
  struct Row {
    float y, layer;
  };
  for (Row r : {Row{0, 0}, Row{-0.49f, 0}, Row{0.24f, 0}, Row{0.25f, -30}, Row{-0.5f, -30}, Row{-15, -15},
                Row{-14.75f, -30}, Row{-15.5f, -30}, Row{-7, -30}, Row{-30, -30}, Row{5, -30}})
    EXPECT_EQ(TileRunner::LayerHeightFor(r.y), r.layer) << r.y;
}

TEST_F(Runner, TouchedTilesAreCollectedOnLeavingOrAfterHalfASecond) {
  Down({250, 250});
  w.Frames(1);
  fl::GameObject* a = Tile();
  fl::GameObject* b = Tile();
  pc->TriggerEnter(ColliderOf(a));
  pc->TriggerEnter(ColliderOf(b));
  EXPECT_EQ(a->layer(), layers::TouchedTile);
  EXPECT_EQ(a->Get<fl::MeshRenderer>()->color(), (fl::Color{0.9f, 0.9f, 1, 1}));
  pc->TriggerLeave(ColliderOf(a));  // leaving collects at once
  EXPECT_EQ(a->layer(), layers::CarriedTile);
  EXPECT_EQ(pc->tileCount, 1);
  w.Frames(28);
  EXPECT_EQ(b->layer(), layers::TouchedTile);
  w.Frames(2);
  EXPECT_EQ(b->layer(), layers::CarriedTile);
  EXPECT_EQ(pc->tileCount, 2);
  EXPECT_EQ(b->parent(), pc->holder.get());
  EXPECT_NEAR(b->localPosition().y, 0.06f, 1e-6);  // the second tile sits one step up
  EXPECT_NEAR(b->localScale().x, 0.75f, 1e-6);
}

TEST_F(Runner, TheFirstCharacterToCollectATouchedTileTakesIt) {
  Down({250, 250});
  w.Frames(1);
  auto* botObj = w.e.NewObject("Bot");
  botObj->Add<fl::Rigidbody>().SetUseGravity(false);
  auto* bot = &botObj->Add<game::AIController>();
  bot->holder = fl::ObjectRef(w.e.NewObject("holder", botObj));
  bot->TakeSeat(match, match->Join("Bot"));
  w.Frames(1);  // the bot is active once "GO!" has been seen
  fl::GameObject* t = Tile();
  pc->TriggerEnter(ColliderOf(t));   // the player touches it...
  bot->TriggerLeave(ColliderOf(t));  // ...a bot leaves it first
  EXPECT_EQ(bot->tileCount, 1);
  w.Frames(40);  // the player's pending collect does nothing
  EXPECT_EQ(pc->tileCount, 0);
  EXPECT_EQ(t->parent(), bot->holder.get());
  // A tile already carried is no floor for anyone.
  pc->TriggerEnter(ColliderOf(t));
  EXPECT_EQ(t->layer(), layers::CarriedTile);
}

TEST_F(Runner, ChunksOpenForAnyoneTilesOnlyOnceInPlay) {
  auto waiting = BeforeGo();
  w.Frames(1);
  auto* chunk = w.e.NewObject("Chunk");
  chunk->SetLayer(layers::Chunk);
  chunk->Add<fl::MeshRenderer>();
  auto& box = chunk->Add<fl::BoxCollider>();
  box.SetTrigger(true);
  auto* inner = w.e.NewObject("Tile", chunk);
  inner->SetLayer(layers::FloorTile);
  inner->SetActive(false);
  pc->TriggerEnter(box);
  EXPECT_TRUE(inner->activeSelf());
  EXPECT_FALSE(box.enabled());
  EXPECT_FALSE(chunk->Get<fl::MeshRenderer>()->enabled());
  fl::GameObject* t = Tile();
  pc->TriggerEnter(ColliderOf(t));  // not in control: touching does nothing
  EXPECT_EQ(t->layer(), layers::FloorTile);
}

}  // namespace

namespace {

// A runner whose stack the test fills directly, as collecting would.
template <class R>
struct Stacked : R {
  void Give(fl::GameObject& t) {
    t.SetLayer(layers::CarriedTile);
    t.SetParent(this->holder.get(), false);
    this->tiles.emplace_back(&t);
    ++this->tileCount;
  }
};

// Over a hole (no floor anywhere), at the worked example's place, with two
// tiles on the stack: who lays bridge tiles, where, and what they become.
TEST(Bridging, WhoLaysBridgesOverAHoleInALiveScene) {
  struct Row {
    const char* who;
    bool bot, began, pressed;
    int laid;
  } rows[] = {{"player in control", false, true, true, 2},
              {"player not yet in control", false, true, false, 0},
              {"bot before the match runs", true, false, false, 2},
              {"bot in the match", true, true, false, 2}};
  const fl::Vec3 cells[2] = {{1.315f, -0.01f, 2.175f}, {0.3775f, -0.01f, 1.63125f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.who);
    test::World w;
    auto match = test::MatchIn(row.began ? game::Phase::Running : game::Phase::Countdown);
    w.e.input.screenWidth = 500;
    auto* o = w.e.NewObject(row.bot ? "Bot" : "Player");
    o->SetPosition({1.0f, 0.0f, 2.0f});
    auto& rb = o->Add<fl::Rigidbody>();
    rb.SetUseGravity(false);
    rb.SetKinematic(true);  // stays over the hole while the probe works
    fl::GameObject* holder = w.e.NewObject("holder", o);
    TileRunner* runner = nullptr;
    std::vector<fl::GameObject*> given;
    auto give = [&](auto& r) {
      r.TakeSeat(match, match->Join(o->name, !row.bot));
      r.holder = fl::ObjectRef(holder);
      for (int i = 0; i < 2; ++i) {
        auto* t = w.e.NewObject("Tile");
        t->Add<fl::MeshRenderer>();
        r.Give(*t);
        given.push_back(t);
      }
      runner = &r;
    };
    if (row.bot) give(o->Add<Stacked<game::AIController>>());
    else give(o->Add<Stacked<PlayerController>>());
    if (row.pressed) w.e.QueueInput({fl::InputEvent::Kind::Down, {250, 250}, {}});
    w.Frames(6);
    EXPECT_EQ(runner->bridgesLaid(), row.laid);
    EXPECT_EQ(runner->tileCount, 2 - row.laid);
    // The top tile goes first, to the probe cell, then the next to the row beside it.
    for (int i = 0; i < row.laid; ++i) {
      fl::GameObject* t = given[1 - i];
      EXPECT_EQ(t->parent(), nullptr);
      EXPECT_EQ(t->layer(), layers::BridgeTile);
      EXPECT_NEAR(t->position().x, cells[i].x, 1e-4f);
      EXPECT_NEAR(t->position().y, cells[i].y, 1e-4f);
      EXPECT_NEAR(t->position().z, cells[i].z, 1e-4f);
      EXPECT_EQ(t->Get<fl::MeshRenderer>()->color(), (fl::Color{1, 0.15f, 0.35f, 1}));
    }
    for (int i = row.laid; i < 2; ++i) EXPECT_EQ(given[1 - i]->layer(), layers::CarriedTile);
  }
}

// A player who keeps dragging while sunk into a one-tile hole must not be held
// up by pressing into its rim: sunk, the drag no longer moves it sideways.
TEST(Sinking, ADragDoesNotPressASunkPlayerIntoTheRim) {
  struct Row {
    const char* where;
    float y;
    bool runs;
  } rows[] = {{"on the top layer", 0.f, true},
              {"sunk into a hole of the top layer", -1.f, false},
              {"fallen clear of the top layer", -3.f, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.where);
    test::World w;
    auto match = test::MatchIn(game::Phase::Running);
    w.e.input.screenWidth = 500;
    auto* o = w.e.NewObject("Player");
    o->SetPosition({1.0f, row.y, 2.0f});
    auto& rb = o->Add<fl::Rigidbody>();
    rb.SetUseGravity(false);
    auto& pc = o->Add<PlayerController>();
    pc.TakeSeat(match, match->Join("Player", true));
    pc.holder = fl::ObjectRef(w.e.NewObject("holder", o));
    w.e.QueueInput({fl::InputEvent::Kind::Down, {250, 250}, {}});
    w.Frames(2);
    for (int i = 0; i < 20; ++i) {
      w.e.QueueInput({fl::InputEvent::Kind::Move, {250.f + 10 * i, 250}, {}});
      w.Frames(1);
    }
    const fl::Vec3 v = rb.velocity();
    EXPECT_EQ(std::hypot(v.x, v.z) > 0.5f, row.runs);
  }
}

}  // namespace
