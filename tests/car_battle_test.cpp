// The car battle's decisions, as tables: the bot's ground check over ray
// outcomes, the fall bands and the layer the cars count as on, the jump and
// the push off another car, the layer the player heads for, the low-detail
// tiles, and the touch joystick under them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "car/CarAI.h"
#include "car/CarControllerMine.h"
#include "car/CarLayers.h"
#include "car/CarUserControl.h"
#include "car/GroundCheck.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace {

using game::car::Heading;
using game::car::Ray;

// ------------------------------------------------------------ ground check

struct GroundRow {
  const char* what;
  bool carAhead;
  float draw;
  // Ground under: ahead, flank right, flank left, ahead-right, ahead-left.
  bool A, R, L, R1, L1;
  bool jumpOverCar, jumpOverGap;
  Heading heading;
  const char* cast;  // the rays cast, in order: c A R L r l (r, l the ahead-side rays)
};

std::string RayLetter(Ray r) {
  switch (r) {
    case Ray::CarAhead:
      return "c";
    case Ray::Ahead:
      return "A";
    case Ray::FlankRight:
      return "R";
    case Ray::FlankLeft:
      return "L";
    case Ray::AheadRight:
      return "r";
    case Ray::AheadLeft:
      return "l";
  }
  return "?";
}

TEST(CarGroundCheck, DecidesFromTheRayOutcomes) {
  const GroundRow rows[] = {
      {"open floor", false, 0, true, true, true, true, true, false, false, Heading::Keep, "cARL"},
      {"a strip: ground ahead, none either side", false, 0, true, false, false, true, true, false, false,
       Heading::Straight, "cARL"},
      {"ground ahead, only the right flank", false, 0, true, true, false, false, false, false, false, Heading::Keep,
       "cARL"},
      {"ground ahead, only the left flank", false, 0, true, false, true, false, false, false, false, Heading::Keep,
       "cARL"},
      {"edge ahead, both ahead-sides and flanks", false, 0, false, true, true, true, true, false, false, Heading::Keep,
       "cArlRL"},
      {"edge ahead, both ahead-sides, right flank only", false, 0, false, true, false, true, true, false, false,
       Heading::Right, "cArlRL"},
      {"edge ahead, both ahead-sides, left flank only", false, 0, false, false, true, true, true, false, false,
       Heading::Left, "cArlRL"},
      {"edge ahead, both ahead-sides, no flank", false, 0, false, false, false, true, true, false, false,
       Heading::Straight, "cArlRL"},
      {"edge ahead, only the left ahead-side", false, 0, false, true, true, false, true, false, false, Heading::Left,
       "cArl"},
      {"edge ahead, only the right ahead-side", false, 0, false, true, true, true, false, false, false, Heading::Right,
       "cArl"},
      {"a gap: nothing ahead at all", false, 0, false, true, true, false, false, false, true, Heading::Keep, "cArl"},
      {"a car ahead, draw above 0.6", true, 0.61f, true, true, true, true, true, true, false, Heading::Keep, "cARL"},
      {"a car ahead, draw of 0.6", true, 0.6f, true, true, true, true, true, false, false, Heading::Keep, "cARL"},
      {"a car ahead and a gap: both jumps", true, 0.9f, false, false, false, false, false, true, true, Heading::Keep,
       "cArl"},
  };
  for (const GroundRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::string cast;
    int draws = 0;
    auto hits = [&](Ray r) {
      cast += RayLetter(r);
      switch (r) {
        case Ray::CarAhead:
          return row.carAhead;
        case Ray::Ahead:
          return row.A;
        case Ray::FlankRight:
          return row.R;
        case Ray::FlankLeft:
          return row.L;
        case Ray::AheadRight:
          return row.R1;
        case Ray::AheadLeft:
          return row.L1;
      }
      return false;
    };
    const auto d = game::car::CheckGroundRays(hits, [&] {
      ++draws;
      return row.draw;
    });
    EXPECT_EQ(d.jumpOverCar, row.jumpOverCar);
    EXPECT_EQ(d.jumpOverGap, row.jumpOverGap);
    EXPECT_EQ(d.heading, row.heading);
    EXPECT_EQ(cast, row.cast);
    EXPECT_EQ(draws, row.carAhead ? 1 : 0) << "a draw only when a car is ahead";
    EXPECT_LE(cast.size(), 6u);
  }
}

// A careful look takes the same floor decision and then, with a car close
// ahead, turns aside from it (a jump over it still drawn, a gap still jumped).
TEST(CarGroundCheck, ACarefulLookTurnsAsideFromACarAhead) {
  struct Row {
    const char* what;
    bool carAhead, A, R1, L1;
    Heading heading;
    bool jumpOverGap;
  };
  const Row rows[] = {
      {"a car ahead on open floor", true, true, true, true, Heading::Right, false},
      {"a car ahead over a gap", true, false, false, false, Heading::Right, true},
      {"no car: the edge decides, as for any look", false, false, false, true, Heading::Left, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int draws = 0;
    auto hits = [&](Ray r) {
      switch (r) {
        case Ray::CarAhead:
          return row.carAhead;
        case Ray::Ahead:
          return row.A;
        case Ray::AheadRight:
          return row.R1;
        case Ray::AheadLeft:
          return row.L1;
        default:
          return true;
      }
    };
    const auto d = game::car::CheckGroundRays(
        hits,
        [&] {
          ++draws;
          return 0.9f;
        },
        true);
    EXPECT_EQ(d.heading, row.heading);
    EXPECT_EQ(d.jumpOverGap, row.jumpOverGap);
    EXPECT_EQ(d.jumpOverCar, row.carAhead);
    EXPECT_EQ(draws, row.carAhead ? 1 : 0);
  }
}

// The decisions above trust each ray to look where its name says: a right
// ray on the right, its left twin mirrored, the ahead rays past the flanks,
// the ground rays from above the car and the car ray ahead of it at its height.
TEST(CarGroundCheck, EachRayStartsWhereItsNameSays) {
  using game::car::RayOrigin;
  for (auto [right, left] : {std::pair{Ray::FlankRight, Ray::FlankLeft}, {Ray::AheadRight, Ray::AheadLeft}}) {
    SCOPED_TRACE(RayLetter(right));
    EXPECT_GT(RayOrigin(right).x, 0) << "on the bot's right";
    EXPECT_EQ(RayOrigin(left), (fl::Vec3{-RayOrigin(right).x, RayOrigin(right).y, RayOrigin(right).z}))
        << "the left one mirrors it";
  }
  EXPECT_EQ(RayOrigin(Ray::Ahead).x, 0) << "straight ahead";
  EXPECT_GT(RayOrigin(Ray::Ahead).z, RayOrigin(Ray::AheadRight).z) << "the ahead ray looks furthest";
  EXPECT_GT(RayOrigin(Ray::AheadRight).z, RayOrigin(Ray::FlankRight).z) << "the ahead-sides look past the flanks";
  EXPECT_GT(RayOrigin(Ray::FlankRight).x, RayOrigin(Ray::AheadRight).x) << "the flanks look wider";
  for (Ray r : {Ray::Ahead, Ray::FlankRight, Ray::AheadRight}) EXPECT_GT(RayOrigin(r).y, 0) << "down from above";
  EXPECT_EQ(RayOrigin(Ray::CarAhead).x, 0);
  EXPECT_EQ(RayOrigin(Ray::CarAhead).y, 0) << "at the height of the cars it looks for";
  EXPECT_GT(RayOrigin(Ray::CarAhead).z, 0);
}

// ------------------------------------------------------------ fall bands

TEST(CarFall, BandsAndTheLayerCountedForThePlayerAndTheBot) {
  const std::array<float, 3> h{0, -15, -30};
  struct Row {
    const char* who;
    float bandEnd;
    int curGrid;
    float y;
    bool levelling;
    int after;
  };
  const float player = game::CarControllerMine::kBandEnd, bot = game::CarAI::kBandEnd;
  const Row rows[] = {
      {"player on its layer", player, 0, 0.3f, false, 0},
      {"player 5 below: not yet in the band", player, 0, -5, false, 0},
      {"player just into the band", player, 0, -5.01f, true, 0},
      {"player 9.99 below: still in the band", player, 0, -9.99f, true, 0},
      {"player 10 below: the next layer's", player, 0, -10, false, 1},
      {"player far below the middle layer, one step a frame", player, 0, -40, false, 1},
      {"player from the middle layer", player, 1, -22, true, 1},
      {"player reaching the bottom layer", player, 1, -25, false, 2},
      {"player on the bottom layer: no more tracking", player, 2, -60, false, 2},
      {"bot 10 below: still in its band", bot, 0, -10, true, 0},
      {"bot 11.99 below", bot, 0, -11.99f, true, 0},
      {"bot 12 below: the next layer's", bot, 0, -12, false, 1},
      {"bot from the middle layer", bot, 1, -26.9f, true, 1},
      {"bot reaching the bottom layer", bot, 1, -27, false, 2},
      {"bot on the bottom layer", bot, 2, -90, false, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.who);
    const auto s = game::car::TrackLayer(r.y, r.curGrid, h, r.bandEnd);
    EXPECT_EQ(s.levelling, r.levelling);
    EXPECT_EQ(s.curGrid, r.after);
  }
}

TEST(CarFall, TheLayerThePlayerHeadsForMovesOnAtTheBandsFirstFrameOnce) {
  using game::CarControllerMine;
  struct Row {
    bool levelling;
    int curGrid, futureGrid;
    bool advances;
  };
  const Row rows[] = {
      {false, 0, 0, false},                       // on the layer or not yet 5 below
      {true, 0, 0, true},                         // into the band: heads for the middle layer
      {true, 0, 1, false},                        // later frames of the same fall
      {false, 1, 1, false},                       // landed on the middle layer
      {true, 1, 1, true},                         // the next fall
      {true, 1, 2, false},  {true, 2, 2, false},  // never past the bottom layer
  };
  for (const Row& r : rows)
    EXPECT_EQ(CarControllerMine::AdvancesFutureGrid(r.levelling, r.curGrid, r.futureGrid), r.advances)
        << r.levelling << " " << r.curGrid << " " << r.futureGrid;
  // Dormant: more than one layer below the layer the player heads for.
  EXPECT_FALSE(game::car::Dormant(0, 0));
  EXPECT_FALSE(game::car::Dormant(0, 1));
  EXPECT_TRUE(game::car::Dormant(0, 2));
  EXPECT_FALSE(game::car::Dormant(1, 2));
  // Low detail: a bot in play below the layer the player heads for.
  EXPECT_TRUE(game::CarAI::ShowsLowDetail(true, 0, 1, true));
  EXPECT_FALSE(game::CarAI::ShowsLowDetail(true, 1, 1, true));
  EXPECT_FALSE(game::CarAI::ShowsLowDetail(true, 0, 1, false));
  EXPECT_FALSE(game::CarAI::ShowsLowDetail(false, 0, 2, true));
}

// Where the held stick pushes a falling car: across its facing, tilt and
// all, never harder than the stick held full.
TEST(CarFall, TheStickPushesAFallingCarAcrossItsFacingAtMostFull) {
  const fl::Vec3 forward{0, 0, 1}, right{1, 0, 0};
  const fl::Vec3 nose = fl::Vec3{0, -1, 1}.Normalized();  // nose down, as a car tipping into a hole
  struct Row {
    const char* what;
    float steer, throttle;
    fl::Vec3 forward;
    fl::Vec3 push;
  };
  const float d = std::sqrt(0.5f);
  const Row rows[] = {
      {"centred", 0, 0, forward, {0, 0, 0}},
      {"forward", 0, 1, forward, {0, 0, 1}},
      {"back, half", 0, -0.5f, forward, {0, 0, -0.5f}},
      {"right", 1, 0, forward, {1, 0, 0}},
      {"full into a corner: no more than full", 1, 1, forward, {d, 0, d}},
      {"nose down: still level, across", 0, 1, nose, {0, 0, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const fl::Vec3 push = game::car::AirSteer(r.steer, r.throttle, r.forward, right);
    EXPECT_NEAR(push.x, r.push.x, 1e-4f);
    EXPECT_NEAR(push.y, r.push.y, 1e-4f);
    EXPECT_NEAR(push.z, r.push.z, 1e-4f);
  }
}

// ------------------------------------------------------------ pushes

TEST(CarPush, AwayFromTheOtherCarByItsMassAndBackIntoTheLayer) {
  // Player: 0.25 up, per 200 of the other's mass; bot: 0.5 up, per 400.
  fl::Vec3 v = game::car::CollisionPush({0, 0, 0}, {3, 1, 0}, 0.25f, 400, 200);
  EXPECT_NEAR(v.x, -2 * 3 / std::sqrt(10.f), 1e-5);
  EXPECT_NEAR(v.y, 0.5f, 1e-6) << "the up share is not normalised with the rest";
  EXPECT_NEAR(v.z, 0, 1e-6);
  v = game::car::CollisionPush({0, 0, 5}, {0, 0, 1}, 0.5f, 400, 400);
  EXPECT_NEAR(v.z, 1, 1e-6);
  EXPECT_NEAR(v.y, 0.5f, 1e-6);

  const fl::Vec3 bl{-18, 0, -18}, tr{18, 0, 18};
  struct Row {
    fl::Vec3 p;
    float mx, mz;
    bool out;
  };
  const Row rows[] = {
      {{21, 0, 0}, 3, 4, false},    {{21.1f, 0, 0}, 3, 4, true},  {{-21.1f, 0, 0}, 3, 4, true},
      {{0, 0, 22}, 3, 4, false},    {{0, 0, -22.1f}, 3, 4, true}, {{20.1f, 0, 0}, 2, 5, true},
      {{0, 0, 22.9f}, 2, 5, false}, {{0, 0, 23.1f}, 2, 5, true},
  };
  for (const Row& r : rows) EXPECT_EQ(game::car::OutOfBounds(r.p, bl, tr, r.mx, r.mz), r.out) << r.p.x << "," << r.p.z;
}

TEST(CarPush, OnlyAnotherCarsBodyPushesAndThenTheCarStopsTurning) {
  test::World w;
  fl::GameObject* self = w.e.NewObject("Self");
  self->SetLayer(game::layers::CarBody);
  auto& rb = self->Add<fl::Rigidbody>();
  rb.SetUseGravity(false);
  struct Row {
    const char* what;
    int layer;
    bool body;
    bool pushed;
  };
  const Row rows[] = {
      {"another car", game::layers::CarBody, true, true},
      {"a car-layer object without a body", game::layers::CarBody, false, false},
      {"a body on another layer", game::layers::FloorTile, true, false},
  };
  const fl::Vec3 at{3, 1, 4};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fl::GameObject* other = w.e.NewObject("Other");
    other->SetLayer(r.layer);
    other->SetPosition(at);
    if (r.body) other->Add<fl::Rigidbody>().SetMass(400);
    rb.SetVelocity({});
    rb.SetAngularVelocity({0, 2, 0});
    fl::Collision c;
    c.gameObject = other;
    game::car::PushOffCar(*self, rb, c, 0.25f, 200);
    const fl::Vec3 want = r.pushed ? game::car::CollisionPush(self->position(), at, 0.25f, 400, 200) : fl::Vec3{};
    EXPECT_NEAR(fl::Distance(rb.velocity(), want), 0, 1e-5f);
    EXPECT_EQ(rb.angularVelocity().y, r.pushed ? 0.f : 2.f);
    w.e.Destroy(other);
    w.Frames(1);
  }
}

TEST(CarPush, LevellingTurnsTowardUprightAlongTheHeading) {
  const fl::Quat tilted = fl::Quat::Euler(40, 30, 20);
  const fl::Quat q = game::car::Levelled(tilted, tilted * fl::Vec3::Forward(), 1);
  EXPECT_NEAR((q * fl::Vec3::Up()).y, 1, 1e-5);
  const fl::Vec3 f = tilted * fl::Vec3::Forward(), g = q * fl::Vec3::Forward();
  EXPECT_NEAR(fl::SignedAngle({f.x, 0, f.z}, g, fl::Vec3::Up()), 0, 1e-3);
  const fl::Quat half = game::car::Levelled(tilted, f, 0.5f);
  EXPECT_GT((half * fl::Vec3::Up()).y, (tilted * fl::Vec3::Up()).y);
}

// ------------------------------------------------------------ the joystick's drive

TEST(CarUserControl, HeldDrivesCreepingForwardAndLetGoStops) {
  using game::CarUserControl;
  struct Row {
    float h, v;
    bool pressed;
    float steering, drive;
  };
  const Row rows[] = {
      {0, 0, true, 0, 0.2f},         // held centred: creeps forward
      {0.5f, 1, true, 0.5f, 1},      // clamped to full
      {-1, -0.2f, true, -1, 0},      // pulled back to the creep: nothing
      {0, -1, true, 0, -0.8f},       // pulled back: brakes, then reverses
      {0.7f, 0.9f, false, 0.7f, 0},  // let go: no throttle, no brake
  };
  for (const Row& r : rows) {
    const auto d = CarUserControl::FromJoystick(r.h, r.v, r.pressed);
    EXPECT_FLOAT_EQ(d.steering, r.steering);
    EXPECT_NEAR(d.accel, r.drive, 1e-6);
    EXPECT_NEAR(d.footbrake, r.drive, 1e-6);
    EXPECT_EQ(d.handbrake, 0);
  }
  EXPECT_NEAR(game::CarAI::SteeringToward({0, 0, 0}, {0, 0, 1}, {1, 0, 1}), 45 * fl::kDeg2Rad, 1e-5);
  EXPECT_EQ(game::CarAI::SteeringToward({0, 0, 0}, {0, 0, 1}, {-5, 0, 0.1f}), -1) << "saturates past about 57 degrees";
}

// ------------------------------------------------------------ low detail

TEST(CarLowDetail, ShownBelowThePlayerAndRestoredInListOrder) {
  test::World w;
  std::vector<fl::GameObject*> tiles;
  for (int i = 0; i < 3; ++i) {
    auto* t = w.e.NewObject("Tile");
    t->Add<fl::MeshRenderer>();
    w.e.NewObject("LowDetail", t)->Add<fl::MeshRenderer>().SetEnabled(false);
    tiles.push_back(t);
  }
  std::vector<fl::ObjectRef> list;
  for (fl::GameObject* t : tiles) game::car::ShowLowDetail(*t, list);
  ASSERT_EQ(list.size(), 3u);
  for (fl::GameObject* t : tiles) {
    EXPECT_FALSE(t->Get<fl::MeshRenderer>()->enabled());
    EXPECT_TRUE(t->Child(0)->Get<fl::MeshRenderer>()->enabled());
  }
  w.e.Destroy(tiles[1]);  // fell meanwhile
  w.Frames(1);
  game::car::RestoreLowDetail(list);
  EXPECT_TRUE(list.empty());
  for (int i : {0, 2}) {
    EXPECT_TRUE(tiles[i]->Get<fl::MeshRenderer>()->enabled());
    EXPECT_FALSE(tiles[i]->Child(0)->activeSelf());
  }
}

// ------------------------------------------------------------ the touch joystick

struct JoystickTest : ::testing::Test {
  test::World w;
  fl::Joystick* J = nullptr;
  fl::GameObject* pad = nullptr;
  bool clicked = false;
  void SetUp() override {
    auto* canvas = w.e.NewObject("Canvas");
    canvas->Add<fl::Canvas>();
    canvas->Add<fl::RectTransform>();
    auto* zone = w.e.NewObject("Joystick", canvas);
    zone->Add<fl::RectTransform>().Set({0, 0}, {1, 0.5f}, {}, {0, 0});
    J = &zone->Add<fl::Joystick>();
    J->radius = 100;
    pad = w.e.NewObject("Pad", zone);
    pad->Add<fl::RectTransform>().Set({0.5f, 0}, {0.5f, 0}, {0, 200}, {220, 220});
    pad->Add<fl::CanvasGroup>();
    auto* knob = w.e.NewObject("Knob", pad);
    knob->Add<fl::RectTransform>().drivesPosition = false;
    J->pad = fl::ObjectRef(pad);
    J->knob = fl::ObjectRef(knob);
    auto* button = w.e.NewObject("Button", canvas);
    button->Add<fl::RectTransform>().Set({0, 0}, {0, 0}, {50, 50}, {100, 100});
    button->Add<fl::Button>().onClick = [this] { clicked = true; };
    w.Frames(1);  // laid out: a 540 x 960 screen at scale 1
  }
  void Event(fl::InputEvent::Kind k, fl::Vec2 p = {}) { w.e.QueueInput({k, p, {}}); }
};

TEST_F(JoystickTest, ThePadComesUnderTheThumbAndTheAxesFollowTheDrag) {
  using K = fl::InputEvent::Kind;
  EXPECT_FALSE(J->pressed());
  Event(K::Down, {300, 300});
  w.Frames(1);
  EXPECT_TRUE(J->pressed());
  EXPECT_EQ(pad->position().x, 300);
  EXPECT_EQ(pad->position().y, 300);
  EXPECT_EQ(J->GetAxis("Horizontal"), 0);
  Event(K::Move, {350, 300});
  w.Frames(1);
  EXPECT_FLOAT_EQ(J->GetAxis("Horizontal"), 0.5f);
  EXPECT_FLOAT_EQ(J->GetAxis("Vertical"), 0);
  Event(K::Move, {300, 500});  // beyond the reach: held to the rim
  w.Frames(1);
  EXPECT_FLOAT_EQ(J->GetAxis("Vertical"), 1);
  EXPECT_EQ(J->GetAxis("Jump"), 0);
  EXPECT_FALSE(J->released());
  Event(K::Up, {300, 500});
  w.Frames(1);
  EXPECT_TRUE(J->released());
  EXPECT_FALSE(J->pressed());
  EXPECT_EQ(J->GetAxis("Vertical"), 0);
  w.Frames(1);
  EXPECT_FALSE(J->released()) << "released is for one frame";
  EXPECT_EQ(pad->position().x, 270) << "back at rest";
  EXPECT_EQ(pad->position().y, 200);
}

TEST_F(JoystickTest, TouchesDriveItAndButtonsAndTheUpperScreenDoNot) {
  using K = fl::InputEvent::Kind;
  Event(K::TouchBegin, {200, 100});
  Event(K::TouchMove, {200, 80});
  w.Frames(1);
  EXPECT_TRUE(J->pressed());
  EXPECT_FLOAT_EQ(J->GetAxis("Vertical"), -0.2f);
  Event(K::TouchEnd);
  w.Frames(1);
  EXPECT_TRUE(J->released());

  Event(K::Down, {60, 60});  // on the button
  w.Frames(1);
  EXPECT_FALSE(J->pressed());
  Event(K::Up, {60, 60});
  w.Frames(1);
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(J->released());

  Event(K::Down, {270, 700});  // above the joystick's zone
  w.Frames(1);
  EXPECT_FALSE(J->pressed());
  Event(K::Up, {270, 700});
  w.Frames(1);
  EXPECT_FALSE(J->released());

  Event(K::Down, {270, 300});  // a tap: pressed and released in one frame
  Event(K::Up, {270, 300});
  w.Frames(1);
  EXPECT_TRUE(J->released());
  EXPECT_FALSE(J->pressed());
}

}  // namespace

// ------------------------------------------------------------ the player car in the car scene

#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "car/CarController.h"
#include "content/Tuning.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"

namespace {

using game::BattleController;
using game::CarControllerMine;

struct CarScene : ::testing::Test {
  test::World w;
  CarControllerMine* car = nullptr;
  fl::Rigidbody* body = nullptr;
  const fl::Vec2 thumb{270, 200};
  void SetUp() override {
    w.e.random.Seed(5);
    w.e.prefs.Set(game::keys::First, 2);
    w.Game(1, content::Mode::Car);
    w.Frames(2);
    car = w.Find<CarControllerMine>();
    ASSERT_NE(car, nullptr);
    body = car->gameObject().Get<fl::Rigidbody>();
  }
  game::Match& match() { return *w.Find<BattleController>()->match(); }
  int Hexes() { return match().contestant(match().localSeat()).hexes; }
  void Event(fl::InputEvent::Kind k, fl::Vec2 p) { w.e.QueueInput({k, p, {}}); }
  // Tap to start and wait for "GO!".
  void ToGo() {
    w.Tap({270, 600});
    while (!match().hasBegun()) w.Frames(1);
  }
  // The first car bot in the scene, within a second (they spawn in turn).
  game::CarAI* FirstBot() {
    game::CarAI* bot = nullptr;
    for (int i = 0; i < 60 && !bot; ++i) {
      w.Frames(1);
      bot = w.Find<game::CarAI>();
    }
    return bot;
  }
  bool Grounded() { return car->gameObject().Get<game::CarController>()->isGrounded(); }
};

TEST_F(CarScene, TakesControlAtTheFirstTouchAfterGoAndJumpsOnlyOnTheWheels) {
  auto* bc = w.Find<BattleController>();
  w.Frames(60);
  ASSERT_TRUE(Grounded());
  // A tap during the countdown neither starts the car nor jumps it.
  w.Tap({270, 600});
  w.Frames(30);
  Event(fl::InputEvent::Kind::Down, thumb);
  w.Frames(1);
  Event(fl::InputEvent::Kind::Up, thumb);
  w.Frames(1);
  EXPECT_FALSE(car->inControl());
  EXPECT_LT(std::fabs(body->velocity().y), 1.f);
  while (!match().hasBegun()) w.Frames(1);
  EXPECT_EQ(bc->playerTime, 0);

  // The first touch after "GO!" takes control; held centred, it creeps on.
  const fl::Vec3 start = car->gameObject().position();
  Event(fl::InputEvent::Kind::Down, thumb);
  w.Frames(1);
  EXPECT_TRUE(car->inControl());
  w.Frames(60);
  EXPECT_GT(fl::Distance(car->gameObject().position(), start), 0.5f);
  ASSERT_TRUE(Grounded());

  // Let go on the wheels: a jump of 7 along the car's up.
  const float before = body->velocity().y;
  Event(fl::InputEvent::Kind::Up, thumb);
  w.Frames(1);
  EXPECT_GT(body->velocity().y - before, 5.f);
  w.Frames(6);
  EXPECT_FALSE(Grounded());
  // A second release in the air does nothing.
  const float rising = body->velocity().y;
  Event(fl::InputEvent::Kind::Down, thumb);
  w.Frames(1);
  Event(fl::InputEvent::Kind::Up, thumb);
  w.Frames(1);
  EXPECT_LT(body->velocity().y, rising);
}

TEST_F(CarScene, MarkedTilesCountOnceAndFallASecondLater) {
  ToGo();
  Event(fl::InputEvent::Kind::Down, thumb);
  Event(fl::InputEvent::Kind::Move, thumb + fl::Vec2{0, 60});
  // Drive until the first tile is marked; it still lies there 0.9 s on and
  // falls by 1.1 s.
  fl::ObjectRef first;
  for (int i = 0; i < 300 && !first; ++i) {
    w.Frames(1);
    if (Hexes() == 0) continue;
    for (fl::Collider* c :
         w.e.physics->OverlapSphere(car->gameObject().position(), 1.5f, game::layers::Bit(game::layers::BridgeTile)))
      first = fl::ObjectRef(&c->gameObject());
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(first->layer(), game::layers::BridgeTile);
  w.Frames(50);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->layer(), game::layers::BridgeTile);
  w.Frames(16);
  EXPECT_TRUE(!first || first->layer() == game::layers::FallingTile);

  // A floor tile entered twice counts once: after the first it is no floor.
  fl::Collider* floor = nullptr;
  for (fl::Collider* c : w.e.physics->OverlapSphere(car->gameObject().position(), 6.f, game::layers::FloorMask))
    floor = c;
  ASSERT_NE(floor, nullptr);
  const int hexes = Hexes();
  car->TriggerEnter(*floor);
  car->TriggerEnter(*floor);
  EXPECT_EQ(Hexes(), hexes + 1);
  EXPECT_EQ(floor->gameObject().layer(), game::layers::BridgeTile);
  EXPECT_EQ(floor->gameObject().Get<fl::MeshRenderer>()->color(), game::car::kMarkedColour);
}

TEST_F(CarScene, FallsThroughTheLayersHeadingForEachOnceAndGoesOutBelowTheLast) {
  auto* bc = w.Find<BattleController>();
  ToGo();
  Event(fl::InputEvent::Kind::Down, thumb);
  w.Frames(2);
  ASSERT_TRUE(car->inControl());
  // Out beyond the layers' edge nothing stands in its way down (driven, it
  // falls no faster than its top speed).
  fl::ObjectRef self(&car->gameObject());
  std::vector<std::pair<float, int>> future, cur;
  int lastF = 0, lastC = 0;
  for (int i = 0; i < 60 * 30 && self; ++i) {
    self->SetPosition({0, self->position().y, 30});
    w.Frames(1);
    if (!self) break;
    const float y = self->position().y;
    if (car->futureGrid != lastF) future.push_back({y, lastF = car->futureGrid});
    if (car->curGrid != lastC) cur.push_back({y, lastC = car->curGrid});
  }
  EXPECT_FALSE(self) << "out below -85";
  EXPECT_TRUE(match().hasEnded());
  ASSERT_EQ(future.size(), 2u);
  ASSERT_EQ(cur.size(), 2u);
  // Heads for the next layer on entering the band 5 below, and counts as on
  // it from 10 below.
  EXPECT_LT(future[0].first, -5.f);
  EXPECT_GT(future[0].first, -6.f);
  EXPECT_LE(cur[0].first, -10.f);
  EXPECT_GT(cur[0].first, -11.5f);
  EXPECT_LT(future[1].first, -20.f);
  EXPECT_GT(future[1].first, -21.5f);
  EXPECT_LE(cur[1].first, -25.f);
  EXPECT_EQ(bc->pRank->text(), "#16");
}

}  // namespace

namespace {

TEST_F(CarScene, BotsBelowThePlayerShowLowDetailTilesTheyRestoreAndTwoLayersBelowStop) {
  ToGo();
  Event(fl::InputEvent::Kind::Down, thumb);
  w.Frames(2);
  auto* gd = w.Find<game::GridGenerator>();
  std::vector<game::CarAI*> bots;
  for (int i = 0; i < 120 && bots.size() < 3; ++i) {
    w.Frames(1);
    bots.clear();
    for (fl::GameObject* r : w.e.roots())
      if (auto* b = r->Get<game::CarAI>()) bots.push_back(b);
  }
  ASSERT_GE(bots.size(), 3u);
  ASSERT_EQ(car->futureGrid, 0);

  // One bot comes down onto an unopened chunk of the middle layer, at its
  // middle: it opens it in low-detail form and lists the tiles for the player.
  fl::GameObject* chunk = nullptr;
  for (fl::GameObject* r : w.e.roots())
    if (r->name == "Map1")
      for (fl::GameObject* c : r->children())
        if (c->name == "Chunk" && c->childCount() > 0 && !c->Child(0)->activeSelf() &&
            std::hypot(c->position().x, c->position().z) < 6)
          chunk = c;
  ASSERT_NE(chunk, nullptr);
  fl::GameObject& b = bots[0]->gameObject();
  b.SetPose(chunk->position() + fl::Vec3{0, 2, 0}, fl::Quat{});
  for (int i = 0; i < 30 && gd->lowDetailByLayer[1]->empty(); ++i) w.Frames(1);
  EXPECT_EQ(bots[0]->layer(), 1);
  ASSERT_FALSE(gd->lowDetailByLayer[1]->empty());
  for (const fl::ObjectRef& t : *gd->lowDetailByLayer[1]) {
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->Get<fl::MeshRenderer>()->enabled());
    EXPECT_TRUE(t->Child(0)->Get<fl::MeshRenderer>()->enabled());
  }
  const std::vector<fl::ObjectRef> shown = *gd->lowDetailByLayer[1];

  // The other bot drops toward the bottom layer: two below the player, it stops.
  fl::GameObject& d = bots[1]->gameObject();
  d.SetPose({0, -28, 40}, fl::Quat{});
  w.Frames(3);
  EXPECT_EQ(bots[1]->layer(), 2);
  EXPECT_FALSE(bots[1]->active());
  for (const auto& wc : d.Get<game::CarController>()->wheelColliders) EXPECT_EQ(wc->motorTorque, 0);
  // Dormant too, a bot below the drop-out height is counted out.
  fl::GameObject& gone = bots[2]->gameObject();
  gone.SetPose({0, -28, 35}, fl::Quat{});
  w.Frames(5);
  ASSERT_EQ(bots[2]->layer(), 2);
  ASSERT_FALSE(bots[2]->active());
  const int left = match().left();
  const fl::ObjectRef dormant(&gone);
  gone.SetPose({0, bots[2]->dropOutHeight() - 1, 35}, fl::Quat{});
  w.Frames(2);
  EXPECT_FALSE(dormant);
  EXPECT_EQ(match().left(), left - 1);
  EXPECT_EQ(match().leftOn(2), 1) << "the other dormant bot";

  // The player falls 5 below its layer: it heads for the middle one and
  // restores its tiles; the bottom bot wakes.
  car->gameObject().SetPose({0, -5.5f, 40}, fl::Quat{});
  w.Frames(1);
  EXPECT_EQ(car->futureGrid, 1);
  EXPECT_TRUE(gd->lowDetailByLayer[1]->empty());
  for (const fl::ObjectRef& t : shown) {
    if (!t) continue;
    EXPECT_TRUE(t->Get<fl::MeshRenderer>()->enabled());
    EXPECT_FALSE(t->Child(0)->activeSelf());
  }
  w.Frames(2);
  EXPECT_TRUE(bots[1]->active());
}

}  // namespace

namespace {

TEST_F(CarScene, CreepsWhenHeldCentredCutsOnLettingGoAndHangsInTheAirAtTheEnd) {
  auto* bc = w.Find<BattleController>();
  auto* cc = car->gameObject().Get<game::CarController>();
  ToGo();
  Event(fl::InputEvent::Kind::Down, thumb);
  w.Frames(30);
  EXPECT_NEAR(cc->accelInput, 0.2f, 1e-6) << "held centred: throttle 0.2";
  Event(fl::InputEvent::Kind::Up, thumb);  // and a jump
  w.Frames(1);
  w.Frames(1);
  EXPECT_EQ(cc->accelInput, 0);
  EXPECT_EQ(cc->brakeInput, 0);
  w.Frames(8);
  ASSERT_FALSE(Grounded());
  test::EndMatch(*bc->match());
  w.Frames(1);
  EXPECT_FALSE(body->useGravity());
  for (const auto& wc : cc->wheelColliders) EXPECT_EQ(wc->motorTorque, 0);
  const fl::Vec3 v = body->velocity();
  w.Frames(1);
  EXPECT_NEAR(body->velocity().Length(), v.Length() * 0.95f, 0.02f * v.Length() + 1e-4f);
  const float y = car->gameObject().position().y;
  const float rise = std::max(0.f, body->velocity().y) / (60 * (1 - 0.95f));  // the drift's whole sum
  w.Frames(120);
  EXPECT_GT(car->gameObject().position().y, y - 0.1f) << "stays up where the match ended";
  EXPECT_LT(car->gameObject().position().y, y + rise + 0.1f);
  EXPECT_FALSE(Grounded());
}

}  // namespace

namespace {

// When a car counts as resting tipped over: on its roof or its side (up
// more than 60 degrees from the sky), slow, for a second; then it hops.
TEST(CarRighting, DueAfterASecondTippedOverAndAtRest) {
  struct Case {
    const char* what;
    fl::Vec3 up;
    float speed;
    bool due;
  };
  for (const Case c : {Case{"on its roof", {0, -1, 0}, 0, true}, Case{"on its side", {1, 0, 0}, 0.5f, true},
                       Case{"leaning on two wheels", {0.7f, 0.7f, 0}, 0, false}, Case{"upright", {0, 1, 0}, 0, false},
                       Case{"tumbling past", {0, -1, 0}, 4, false}}) {
    game::car::Righting r;
    int dueAt = -1;
    for (int i = 1; i <= 100 && dueAt < 0; ++i)
      if (r.Due(c.up, c.speed, 0.02f)) dueAt = i;
    EXPECT_EQ(dueAt > 0, c.due) << c.what;
    if (c.due) { EXPECT_NEAR(dueAt, 50, 1) << c.what << ": a second of 0.02 s steps"; }
  }
}

// A car left on its roof, the player's and a bot alike, is set back on its
// wheels after resting so about a second, and not before.
TEST_F(CarScene, ACarOnItsRoofOrSideIsSetBackOnItsWheels) {
  ToGo();
  game::CarAI* bot = FirstBot();
  ASSERT_NE(bot, nullptr);
  struct Case {
    const char* what;
    bool player;
    float roll;
  };
  // (The car's weight sits so low that on its side it mostly tips back by
  // itself; the rule for a car held on its side is the table below.)
  for (const Case c : {Case{"player on its roof", true, 180}, Case{"bot on its roof", false, 180}}) {
    fl::GameObject& o = c.player ? car->gameObject() : bot->gameObject();
    const fl::Vec3 at = car->gameObject().position();
    o.SetPose({at.x, 0.8f, at.z}, fl::Quat::Euler(0, 40, c.roll));
    auto* rb = o.Get<fl::Rigidbody>();
    rb->SetVelocity({});
    rb->SetAngularVelocity({});
    float uprightAt = -1;
    float tipped = 1;
    for (int i = 1; i <= 60 * 3 && uprightAt < 0; ++i) {
      w.Frames(1);
      if (i == 40) tipped = o.up().y;
      if (o.up().y > 0.95f) uprightAt = static_cast<float>(i) / 60;
    }
    EXPECT_LT(tipped, 0.5f) << c.what << ": it came to rest tipped over";
    EXPECT_GT(uprightAt, 0.9f) << c.what << ": it rests about a second first";
    EXPECT_LT(uprightAt, 2.f) << c.what;
    w.Frames(60);
    EXPECT_GT(o.up().y, 0.9f) << c.what << ": and lands on its wheels";
  }
}

// A bot's care: a careful one drives at its careful share of the top speed
// and takes a band of tiles about to fall for a hole (it jumps it); a
// careless one drives at full speed onto the band.
TEST_F(CarScene, ACarefulBotTakesTilesAboutToFallForAHoleACarelessOneDoesNot) {
  ToGo();
  game::CarAI* bot = FirstBot();
  ASSERT_NE(bot, nullptr);
  auto* vehicle = bot->gameObject().Get<game::CarController>();
  auto* gd = w.Find<game::GridGenerator>();
  fl::GameObject* top = nullptr;
  for (fl::GameObject* r : w.e.roots())
    if (r->name == "Map0") top = r;
  ASSERT_NE(top, nullptr);
  bot->SetCare(0);
  const float full = vehicle->settings.topSpeed;
  for (float care : {0.f, 1.f}) {
    SCOPED_TRACE(care);
    const fl::Vec3 spot{care > 0 ? -14.f : 14.f, 0, -8};  // fresh floor each, away from the start
    bot->SetCare(care);
    EXPECT_FLOAT_EQ(vehicle->settings.topSpeed, full * (care > 0 ? bot->carefulPace : 1.f));
    // The floor ahead of the spot opened, and a band 1.5 to 4.5 ahead marked.
    std::vector<fl::GameObject*> chunks;
    for (fl::GameObject* c : top->children())
      if (c->name == "Chunk" && c->childCount() > 0 && fl::Distance(c->position(), spot) < 9) chunks.push_back(c);
    for (fl::GameObject* c : chunks) game::car::ExpandChunk(*c, [](fl::GameObject&) {});
    for (fl::GameObject* c : chunks)
      for (fl::GameObject* t : c->children()) {
        const fl::Vec3 d = t->position() - spot;
        if (t->layer() == game::layers::FloorTile && d.z > 1.5f && d.z < 4.5f && std::fabs(d.x) < 3)
          game::car::MarkTile(*t, gd, true);
      }
    fl::GameObject& o = bot->gameObject();
    o.SetPose(spot + fl::Vec3{0, 0.1f, 0}, fl::Quat{});
    o.Get<fl::Rigidbody>()->SetVelocity({});
    o.Get<fl::Rigidbody>()->SetAngularVelocity({});
    float rise = 0;
    for (int i = 0; i < 20; ++i) {
      w.Frames(1);
      rise = std::max(rise, o.Get<fl::Rigidbody>()->velocity().y);
    }
    if (care > 0) EXPECT_GT(rise, 3.f) << "it jumps the band";
    else EXPECT_LT(rise, 1.f) << "it drives on";
  }
}

// Bots driving by leave the tiles under a car nobody has driven yet alone,
// on its layer and on the layers below, until the player takes the wheel;
// tiles farther off they mark as ever.
TEST_F(CarScene, BotsLeaveTheFloorUnderACarNobodyDrivesYet) {
  ToGo();
  game::CarAI* bot = FirstBot();
  ASSERT_NE(bot, nullptr);
  w.Frames(2);
  ASSERT_TRUE(bot->active());
  fl::Vec3 at = car->gameObject().position();
  // Floor tiles of layer `layer` between `from` and `to` across from `at`,
  // its chunks there opened first.
  auto tiles = [&](int layer, float from, float to) {
    std::vector<fl::GameObject*> found;
    for (fl::GameObject* r : w.e.roots()) {
      if (r->name != "Map" + std::to_string(layer)) continue;
      for (fl::GameObject* c : r->children()) {
        const fl::Vec3 d = c->position() - at;
        if (c->name == "Chunk" && c->childCount() > 0 && std::hypot(d.x, d.z) < to + 4)
          game::car::ExpandChunk(*c, [](fl::GameObject&) {});
      }
      for (fl::GameObject* c : r->children())
        for (fl::GameObject* t : c->children()) {
          const float across = std::hypot(t->position().x - at.x, t->position().z - at.z);
          if (t->layer() == game::layers::FloorTile && across >= from && across < to) found.push_back(t);
        }
    }
    return found;
  };
  struct Case {
    int layer;
    float from, to;
    bool heldWhileIdle;
  };
  for (const Case& c : {Case{0, 0, 1, true}, Case{1, 0, 1, true}, Case{0, 3, 5, false}}) {
    SCOPED_TRACE(c.layer);
    const std::vector<fl::GameObject*> found = tiles(c.layer, c.from, c.to);
    ASSERT_FALSE(found.empty());
    bot->TriggerEnter(*found[0]->Get<fl::Collider>());
    EXPECT_EQ(found[0]->layer(), c.heldWhileIdle ? game::layers::FloorTile : game::layers::BridgeTile);
  }
  // Once the player drives, the tiles under the car are marked like any.
  auto marksUnder = [&] {
    const std::vector<fl::GameObject*> under = tiles(0, 0, 1.5f);
    EXPECT_FALSE(under.empty());
    if (under.empty()) return false;
    bot->TriggerEnter(*under[0]->Get<fl::Collider>());
    return under[0]->layer() == game::layers::BridgeTile;
  };
  EXPECT_FALSE(marksUnder()) << "idle";
  // In a room every person's car is held alike, not only the first.
  const fl::Vec3 first = at;
  fl::GameObject* other = w.e.Clone(*content::CarSkinTemplate(3), at + fl::Vec3{0, 1, -6});
  w.Frames(30);
  at = other->position();
  EXPECT_FALSE(marksUnder()) << "a second person's idle car";
  at = first;
  Event(fl::InputEvent::Kind::Down, thumb);
  w.Frames(1);
  ASSERT_TRUE(car->inControl());
  EXPECT_TRUE(marksUnder()) << "driven";
}

// A car nobody touches holds its floor against the bots only for its first
// seconds: then it is undriven, the bots mark the tiles under it as any, and
// its floor goes after a bot's standstill time, not the driven car's. A
// touch makes it driven again until it is left alone as long once more.
TEST_F(CarScene, ACarLeftUndrivenLosesItsFloorAsABotsWould) {
  ToGo();
  const int undrivenFrames = static_cast<int>(content::tuning::car::UndrivenAfter * 60);
  int frames = 0;
  while (!car->undriven() && frames < 60 * 10) {
    EXPECT_TRUE(car->holdsFloor());
    w.Frames(1);
    ++frames;
  }
  EXPECT_NEAR(frames, undrivenFrames, 2);
  EXPECT_FALSE(car->holdsFloor()) << "undriven: the bots may take its floor";
  // Its own floor goes after the bot's wait and a second's fall: it is below
  // the top layer long before the driven car's wait (6 s) has even run out.
  const fl::ObjectRef self(&car->gameObject());
  while (self && self->position().y > -1 && frames < 60 * 10) {
    w.Frames(1);
    ++frames;
  }
  ASSERT_TRUE(self);
  EXPECT_LT(frames, 60 * (content::tuning::car::UndrivenAfter + content::tuning::car::FloorFallsUnderStillBot + 1.5f));
  Event(fl::InputEvent::Kind::Down, thumb);
  w.Frames(1);
  Event(fl::InputEvent::Kind::Up, thumb);
  w.Frames(1);
  ASSERT_TRUE(car->inControl());
  EXPECT_FALSE(car->undriven()) << "a touch drives it";
  EXPECT_FALSE(car->holdsFloor()) << "driven once, it never holds its floor again";
  w.Frames(undrivenFrames - 5);
  EXPECT_FALSE(car->undriven());
  w.Frames(10);
  EXPECT_TRUE(car->undriven()) << "left alone again";
}

// A car that comes down onto a layer marks nothing for a moment (it lands
// with no speed across: the floor marked under it at once would drop it
// straight through), then marks as ever.
TEST_F(CarScene, ACarComingDownOntoALayerMarksNothingForAMoment) {
  ToGo();
  Event(fl::InputEvent::Kind::Down, thumb);  // held centred: it creeps on
  w.Frames(2);
  ASSERT_TRUE(car->inControl());
  // From under the top layer's middle onto the middle layer's, untouched.
  car->gameObject().SetPosition({0, -7, 0});
  body->SetVelocity({});
  int frames = 0;
  while (car->curGrid != 1 && ++frames < 120) w.Frames(1);
  ASSERT_EQ(car->curGrid, 1);
  const int before = Hexes();
  while (!Grounded() && ++frames < 240) w.Frames(1);
  ASSERT_TRUE(Grounded());
  w.Frames(20);
  ASSERT_TRUE(car->landing.Holds());
  EXPECT_EQ(Hexes(), before) << "landed and rolling on";
  for (fl::Collider* c : w.e.physics->OverlapSphere(car->gameObject().position(), 0.6f, game::layers::FloorMask))
    EXPECT_EQ(c->gameObject().layer(), game::layers::FloorTile);
  while (car->landing.Holds()) w.Frames(1);
  w.Frames(60);
  EXPECT_GT(Hexes(), before) << "after the grace";
}

// Falling toward a layer, the stick held forward carries the car across
// toward where it points; held centred, the car comes straight down.
TEST_F(CarScene, TheHeldStickSteersWhereAFallingCarComesDown) {
  ToGo();
  Event(fl::InputEvent::Kind::Down, thumb);
  w.Frames(2);
  ASSERT_TRUE(car->inControl());
  fl::GameObject& self = car->gameObject();
  auto fallTo = [&](int layer, fl::Vec3 from) {
    self.SetPosition(from);
    body->SetVelocity({});
    for (int i = 0; i < 180 && car->curGrid != layer; ++i) w.Frames(1);
    EXPECT_EQ(car->curGrid, layer);
    const fl::Vec3 at = self.position();
    return fl::Vec3{at.x - from.x, 0, at.z - from.z};
  };
  // Centred, from under the top layer's middle to the middle layer.
  EXPECT_LT(fallTo(1, {0, -3, 0}).Length(), 0.3f) << "straight down";
  // Pushed forward, from under the middle layer to the bottom one.
  const fl::Vec3 facing = fl::Vec3{self.forward().x, 0, self.forward().z}.Normalized();
  Event(fl::InputEvent::Kind::Move, thumb + fl::Vec2{0, 60});
  const fl::Vec3 moved = fallTo(2, {0, -18, 0});
  EXPECT_GT(fl::Dot(moved, facing), 2.f) << "carried forward";
  EXPECT_LT(moved.Length(), 7.f) << "the air still holds it";
}

// A player who taps to start and then touches nothing: the car is never
// driven, yet the floor goes from under it, layer by layer, and the match
// ends with the player out or, the bots all out first, the last car left.
TEST_F(CarScene, AMatchThePlayerSitsOutStillEnds) {
  ToGo();
  const fl::ObjectRef self(&car->gameObject());
  int frames = 0;
  while (!match().hasEnded() && frames < 60 * 120) {
    w.Frames(1);
    ++frames;
  }
  EXPECT_TRUE(match().hasEnded());
  EXPECT_FALSE(car->inControl());
  EXPECT_TRUE(!self || match().left() == 1) << "the idle car went out or outlasted every bot";
  if (self) { EXPECT_EQ(match().contestant(match().localSeat()).standing, game::Standing::In); }
}

}  // namespace
