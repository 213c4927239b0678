#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"

using namespace fl;

namespace {

// Writes "<receiver> enter|leave|hit <other collider's object>" to a log.
struct Recorder : Behaviour {
  std::vector<std::string>* log = nullptr;
  Collision last;
  std::function<void(Collider&)> onEnter;
  void TriggerEnter(Collider& o) override {
    log->push_back(owner()->name + " enter " + o.owner()->name);
    if (onEnter) onEnter(o);
  }
  void TriggerLeave(Collider& o) override { log->push_back(owner()->name + " leave " + o.owner()->name); }
  void CollisionEnter(const Collision& c) override {
    log->push_back(owner()->name + " hit " + c.collider->owner()->name);
    last = c;
  }
};

class Physics : public ::testing::Test {
 public:
  std::vector<std::string> log;  // outlives the engine and its behaviours
  Engine e;

  PhysicsWorld& world() { return *e.physics; }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) e.StepPhysics(0.02f);
  }
  Recorder& Record(GameObject* o) {
    auto& r = o->Add<Recorder>();
    r.log = &log;
    return r;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

  // A floor tile: a kinematic hex prism lying in the xz plane, as the arena
  // builds them (prism axis turned to +y, scaled 1.25, so 0.625 across
  // corners and 0.25 thick).
  GameObject* Tile(const std::string& name, Vec3 pos, int layer = 9) {
    GameObject* o = e.NewObject(name);
    o->SetLayer(layer);
    o->SetPose(pos, Quat::Euler(-90, 0, 0));
    o->SetLocalScale({1.25f, 1.25f, 1.25f});
    o->Add<HexPrismCollider>(0.5f, 0.2f);
    o->Add<Rigidbody>().SetKinematic(true);
    return o;
  }
  // A character: dynamic capsule standing on its origin, rotation locked,
  // with a trigger sphere at its feet on a child object.
  GameObject* Runner(const std::string& name, Vec3 pos, bool gravity = false) {
    GameObject* o = e.NewObject(name);
    o->SetPosition(pos);
    auto& cap = o->Add<CapsuleCollider>(0.3f, 1.6f);
    cap.center = {0, 0.8f, 0};
    auto& rb = o->Add<Rigidbody>();
    rb.SetRotationLocks(true, true, true);
    rb.SetUseGravity(gravity);
    GameObject* feet = e.NewObject(name + ".feet", o);
    feet->Add<SphereCollider>(0.4f).SetTrigger(true);
    return o;
  }
  GameObject* Box(const std::string& name, Vec3 pos, Vec3 size, bool trigger, int layer = 0) {
    GameObject* o = e.NewObject(name);
    o->SetLayer(layer);
    o->SetPosition(pos);
    o->Add<BoxCollider>(size).SetTrigger(trigger);
    return o;
  }
  GameObject* KinematicSphere(const std::string& name, Vec3 pos, bool trigger) {
    GameObject* o = e.NewObject(name);
    o->SetPosition(pos);
    o->Add<SphereCollider>(0.5f).SetTrigger(trigger);
    o->Add<Rigidbody>().SetKinematic(true);
    return o;
  }
};

using Strings = std::vector<std::string>;

// The fixture's helpers outside a fixture, for tests that build scenes in turn.
struct Scene : Physics {
  void TestBody() override {}
};

// ------------------------------------------------------------------ triggers

struct PairCase {
  const char* name;
  std::function<GameObject*(Physics&)> mover;   // built away from the target, moved onto it
  std::function<GameObject*(Physics&)> target;  // at the origin
  Strings enter;                                // expected enter lines (leave mirrors them)
};

class TriggerPairs : public Physics, public ::testing::WithParamInterface<int> {};

const std::vector<PairCase>& Cases() {
  static const std::vector<PairCase> cases = {
      {"runner trigger on a kinematic tile",
       [](Physics& p) {
         return p.Runner("runner", {10, 0.2f, 0});
       },
       [](Physics& p) {
         return p.Tile("tile", {0, 0, 0});
       },
       // The feet's own object, the body's object, and the tile hear of it.
       {"runner.feet enter tile", "runner enter tile", "tile enter runner.feet"}},
      {"runner trigger in a static chunk box",
       [](Physics& p) {
         return p.Runner("runner", {10, 0.2f, 0});
       },
       [](Physics& p) {
         return p.Box("chunk", {0, 0, 0}, {4, 1, 4}, true, 12);
       },
       // The chunk box is a trigger too: both of the runner's colliders count.
       {"runner enter chunk", "chunk enter runner", "runner.feet enter chunk", "runner enter chunk",
        "chunk enter runner.feet"}},
      {"kinematic trigger on a kinematic tile",
       [](Physics& p) {
         return p.KinematicSphere("probe", {10, 0, 0}, true);
       },
       [](Physics& p) {
         return p.Tile("tile", {0, 0, 0});
       },
       {"probe enter tile", "tile enter probe"}},
      {"kinematic trigger on a static box",
       [](Physics& p) {
         return p.KinematicSphere("probe", {10, 0, 0}, true);
       },
       [](Physics& p) {
         return p.Box("wall", {0, 0, 0}, {1, 1, 1}, false);
       },
       {"probe enter wall", "wall enter probe"}},
      {"static chunk box around a kinematic tile",
       [](Physics& p) {
         return p.Tile("tile", {10, 0, 0});
       },
       [](Physics& p) {
         return p.Box("chunk", {0, 0, 0}, {4, 1, 4}, true, 12);
       },
       {"tile enter chunk", "chunk enter tile"}},
      {"kinematic trigger in a static zone spanning many grid cells",
       [](Physics& p) {
         return p.KinematicSphere("probe", {60, 0, 0}, true);
       },
       [](Physics& p) {
         return p.Box("zone", {0, 0, 0}, {40, 6, 40}, true);
       },
       {"probe enter zone", "zone enter probe"}},
      {"kinematic solids meet without a trigger: nothing",
       [](Physics& p) {
         return p.KinematicSphere("probe", {10, 0, 0}, false);
       },
       [](Physics& p) {
         return p.Tile("tile", {0, 0, 0});
       },
       {}},
      {"static trigger on a static solid: nothing",
       [](Physics& p) {
         return p.Box("box", {10, 0, 0}, {1, 1, 1}, false);
       },
       [](Physics& p) {
         return p.Box("chunk", {0, 0, 0}, {4, 1, 4}, true, 12);
       },
       {}},
  };
  return cases;
}

TEST_P(TriggerPairs, EnterAndLeaveReachBothSides) {
  const PairCase& c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  GameObject* mover = c.mover(*this);
  GameObject* target = c.target(*this);
  for (GameObject* o : {mover, target}) {
    Record(o);
    for (GameObject* ch : o->children()) Record(ch);
  }
  Step();
  EXPECT_EQ(Take(), Strings{});

  const Vec3 away = mover->position();
  mover->SetPosition({0, away.y, 0});
  Step();
  EXPECT_EQ(Take(), c.enter);
  Step(3);
  EXPECT_EQ(Take(), Strings{}) << "staying inside reports nothing";

  mover->SetPosition(away);
  Step();
  Strings leave;
  for (const std::string& s : c.enter)
    leave.push_back(s.substr(0, s.find(" enter ")) + " leave " + s.substr(s.find(" enter ") + 7));
  EXPECT_EQ(Take(), leave);
}

INSTANTIATE_TEST_SUITE_P(Cases, TriggerPairs, ::testing::Range(0, 8));

// A box trigger (a car's feeler, 0.3 by 0.3 by 0.5) against a car battle's
// floor tile (0.625 to a corner along x, 0.541 to a side along z, 0.5
// thick): it enters where their faces meet and not a few millimetres short,
// turned or not, above, beside, at a corner and under the rim.
TEST(PhysicsShapes, BoxTriggerMeetsTileWhereTheirFacesMeet) {
  struct Case {
    const char* name;
    Vec3 at;
    Quat turn;
    bool enters;
  };
  const float top = 0.25f + 0.15f, side = 0.5413f + 0.25f;
  const float cornerReach = 0.625f + 0.4f * std::sqrt(0.5f);  // turned 45°: both half sides
  const Case cases[] = {
      {"above, 4 mm apart", {0.2f, top + 0.004f, 0}, {}, false},
      {"above, 4 mm in", {0.2f, top - 0.004f, 0}, {}, true},
      {"beside a side, 4 mm apart", {0, 0, side + 0.004f}, {}, false},
      {"beside a side, 4 mm in", {0, 0, -(side - 0.004f)}, {}, true},
      {"turned at a corner, 5 cm apart", {cornerReach + 0.05f, 0, 0}, Quat::Euler({0, 45, 0}), false},
      {"turned at a corner, 10 cm in", {cornerReach - 0.1f, 0, 0}, Quat::Euler({0, 45, 0}), true},
      {"tilted across the rim", {0.55f, 0.2f, 0.2f}, Quat::Euler({30, 20, 40}), true},
      {"tilted, clear of the rim", {0.9f, 0.3f, 0.5f}, Quat::Euler({30, 20, 40}), false},
      // Apart by 1.5 cm, along no face of either: only across an edge of each.
      {"under the rim, parted across edges",
       {-0.0135f, -0.3556f, -0.7098f},
       {-0.07216f, -0.50688f, 0.73525f, -0.44414f},
       false},
      {"inside", {0.1f, 0, -0.1f}, Quat::Euler({10, 70, 5}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    GameObject* tile = s.e.NewObject("tile");
    tile->SetPose({0, 0, 0}, Quat::Euler({-90, 0, 0}));
    tile->SetLocalScale({1.25f, 1.25f, 1.25f});
    tile->Add<HexPrismCollider>(0.5f, 0.4f);
    tile->Add<Rigidbody>().SetKinematic(true);
    GameObject* box = s.e.NewObject("feeler");
    box->SetPose(c.at, c.turn);
    box->Add<BoxCollider>(Vec3{0.3f, 0.3f, 0.5f}).SetTrigger(true);
    box->Add<Rigidbody>().SetKinematic(true);
    s.Record(box);
    s.Step(2);
    EXPECT_EQ(s.Take(), c.enters ? Strings{"feeler enter tile"} : Strings{});
  }
}

// Contact ends for reasons other than motion; a layer change that still
// collides keeps it.
struct EndCase {
  const char* name;
  std::function<void(Physics&, GameObject* runner, GameObject* tile)> act;
  bool leaves;
};

class ContactEnds : public Physics, public ::testing::WithParamInterface<int> {};

const std::vector<EndCase>& EndCases() {
  static const std::vector<EndCase> cases = {
      {"tile collider switched off",
       [](Physics&, GameObject*, GameObject* t) { t->Get<Collider>()->SetEnabled(false); }, true},
      {"runner trigger switched off",
       [](Physics&, GameObject* r, GameObject*) { r->Find("runner.feet")->Get<Collider>()->SetEnabled(false); }, true},
      {"tile moved to a layer that collides with nothing",
       [](Physics&, GameObject*, GameObject* t) { t->SetLayer(14); }, true},
      {"tile moved to a layer that still collides", [](Physics&, GameObject*, GameObject* t) { t->SetLayer(13); },
       false},
      {"tile deactivated", [](Physics&, GameObject*, GameObject* t) { t->SetActive(false); }, true},
      {"tile's parent deactivated",
       [](Physics& p, GameObject*, GameObject* t) {
         GameObject* chunk = p.e.NewObject("chunk");
         t->SetParent(chunk);
         p.Step();
         chunk->SetActive(false);
       },
       true},
  };
  return cases;
}

TEST_P(ContactEnds, LeaveIsReported) {
  const EndCase& c = EndCases()[GetParam()];
  SCOPED_TRACE(c.name);
  for (int l = 0; l < 32; ++l) world().SetLayersCollide(14, l, false);
  GameObject* runner = Runner("runner", {0, 0.2f, 0});
  GameObject* tile = Tile("tile", {0, 0, 0});
  Record(runner);
  Step();
  ASSERT_EQ(Take(), Strings{"runner enter tile"});
  c.act(*this, runner, tile);
  Step(2);
  EXPECT_EQ(Take(), c.leaves ? Strings{"runner leave tile"} : Strings{});
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactEnds, ::testing::Range(0, 6));

TEST_F(Physics, DestroyedTileReportsLeaveWhenItGoes) {
  GameObject* runner = Runner("runner", {0, 0.2f, 0});
  GameObject* tile = Tile("tile", {0, 0, 0});
  Record(runner);
  Record(tile);
  Step();
  ASSERT_EQ(Take(), (Strings{"runner enter tile", "tile enter runner.feet"}));
  e.Destroy(tile);
  e.RunFrame(1 / 60.f);  // removal at the end of the frame
  EXPECT_EQ(Take(), Strings{"runner leave tile"});
  Step();
  EXPECT_EQ(Take(), Strings{});
  EXPECT_EQ(world().stats().contacts, 0);
}

TEST_F(Physics, EntersArriveInCreationOrderAndCallbacksMayChangeTheScene) {
  // Three tiles under one trigger, made in the order c, a, b; each entry
  // deactivates the tile it reports, so each then leaves.
  GameObject* tc = Tile("c", {0.9375f, 0, 0.54375f});
  GameObject* ta = Tile("a", {0, 0, 0});
  GameObject* tb = Tile("b", {-0.9375f, 0, 0.54375f});
  GameObject* probe = e.NewObject("probe");
  probe->SetPosition({0, 0, 0.3f});
  probe->Add<BoxCollider>(Vec3{2.5f, 1, 1}).SetTrigger(true);
  probe->Add<Rigidbody>().SetKinematic(true);
  Recorder& r = Record(probe);
  r.onEnter = [](Collider& o) { o.owner()->SetActive(false); };
  Step();
  EXPECT_EQ(Take(), (Strings{"probe enter c", "probe enter a", "probe enter b"}));
  Step();
  EXPECT_EQ(Take(), (Strings{"probe leave c", "probe leave a", "probe leave b"}));
  (void)tc;
  (void)ta;
  (void)tb;
}

TEST_F(Physics, KinematicBodyMovedEveryStepAndThenAtRest) {
  // A kinematic probe swept along a row of tiles by game code, one step at a
  // time, reports each tile in turn; once it rests, a tile moved onto it is
  // still found.
  for (int i = 0; i < 4; ++i) Tile("t" + std::to_string(i), {i * 3.f, 0, 0});
  GameObject* probe = KinematicSphere("probe", {-2, 0, 0}, true);
  Record(probe);
  for (int i = 0; i <= 100; ++i) {  // from x = -2 to 13
    probe->SetPosition({-2 + i * 0.15f, 0, 0});
    Step();
  }
  EXPECT_EQ(Take(), (Strings{"probe enter t0", "probe leave t0", "probe enter t1", "probe leave t1", "probe enter t2",
                             "probe leave t2", "probe enter t3", "probe leave t3"}));
  Step(20);
  GameObject* late = Tile("late", {30, 0, 0});
  Step();
  late->SetPosition(probe->position());
  Step();
  EXPECT_EQ(Take(), Strings{"probe enter late"});
}

TEST_F(Physics, MoversMeetEachOtherWhileOthersComeAndGo) {
  // Movers pair up by a sweep along x; runners leaving and arriving in the
  // middle of that order must not lose a meeting or invent one.
  std::vector<GameObject*> row;
  for (int i = 0; i < 6; ++i) row.push_back(Runner("r" + std::to_string(i), {i * 3.f, 0, 0}));
  for (GameObject* r : row) Record(r);
  Step();
  ASSERT_EQ(Take(), Strings{});
  row[1]->SetActive(false);
  e.Destroy(row[2]);
  e.RunFrame(1 / 60.f);
  GameObject* late = Runner("late", {9.5f, 0, 0});  // beside r3, sorted in before r4 and r5
  Record(late);
  Step();
  // The contact, then the triggers (the feet, and each body hearing of its
  // own feet).
  EXPECT_EQ(Take(), (Strings{"r3 hit late", "late hit r3", "r3 enter late.feet", "late enter r3", "r3 enter late",
                             "late enter r3.feet", "r3 enter late.feet", "late enter r3.feet"}));
  row[0]->SetPosition({15.5f, 0, 0});  // from the low end of the order to beside r5
  Step();
  EXPECT_EQ(Take(), (Strings{"r0 hit r5", "r5 hit r0", "r0 enter r5.feet", "r5 enter r0", "r0 enter r5",
                             "r5 enter r0.feet", "r0 enter r5.feet", "r5 enter r0.feet"}));
}

TEST_F(Physics, ColliderSwitchedOffByACallbackIsNotReportedAgain) {
  // Both the capsule and the feet of a runner enter a chunk box; the first
  // report switches the box off, as chunk expansion does. The second is not
  // delivered; the first is followed by its leave.
  GameObject* runner = Runner("runner", {10, 0.2f, 0});
  GameObject* chunk = Box("chunk", {0, 0, 0}, {4, 1, 4}, true, 12);
  Recorder& rec = Record(runner);
  rec.onEnter = [](Collider& o) { o.SetEnabled(false); };
  Step();
  runner->SetPosition({0, 0.2f, 0});
  Step();
  EXPECT_EQ(Take(), Strings{"runner enter chunk"});
  Step(3);
  EXPECT_EQ(Take(), Strings{"runner leave chunk"});
  rec.onEnter = nullptr;
  chunk->Get<Collider>()->SetEnabled(true);
  Step();
  EXPECT_EQ(Take(), (Strings{"runner enter chunk", "runner enter chunk"}));
}

TEST_F(Physics, TeardownTellsNobody) {
  GameObject* runner = Runner("runner", {0, 0.2f, 0});
  Tile("tile", {0, 0, 0});
  Record(runner);
  Step();
  ASSERT_EQ(Take(), Strings{"runner enter tile"});
  e.LoadSceneNow(0);  // no scene registered: the scene just goes
  EXPECT_EQ(Take(), Strings{});
  EXPECT_EQ(world().stats().contacts, 0);
  EXPECT_EQ(world().stats().colliders, 0);
}

// ------------------------------------------------------------------ collisions

TEST_F(Physics, FallingSphereHitsStaticBoxAndRestsOnIt) {
  GameObject* ground = Box("ground", {0, -0.5f, 0}, {10, 1, 10}, false);
  GameObject* ball = e.NewObject("ball");
  ball->SetPosition({0, 2, 0});
  ball->Add<SphereCollider>(0.5f);
  ball->Add<Rigidbody>();
  Recorder& rb = Record(ball);
  Recorder& rg = Record(ground);
  Step(100);
  EXPECT_EQ(Take(), (Strings{"ground hit ball", "ball hit ground"}));
  EXPECT_NEAR(ball->position().y, 0.5f, 0.02f);
  EXPECT_NEAR(rb.last.normal.y, 1, 1e-3f) << "normal points toward the receiver";
  EXPECT_NEAR(rg.last.normal.y, -1, 1e-3f);
  EXPECT_GT(rb.last.relativeVelocity.y, 4.f) << "ground minus ball, just before impact";
  EXPECT_EQ(rb.last.gameObject, ground);
  EXPECT_EQ(rb.last.rigidbody, nullptr);
  EXPECT_EQ(rg.last.rigidbody, ball->Get<Rigidbody>());
  EXPECT_NEAR(rb.last.point.y, 0, 0.05f);
}

TEST_F(Physics, RunnerStandsAndRunsOnHexTiles) {
  // A strip of tiles along x; the runner falls onto it, then runs along it.
  for (int i = 0; i < 6; ++i) Tile("t" + std::to_string(i), {i * 1.875f, 0, 0});
  for (int i = 0; i < 5; ++i) Tile("u" + std::to_string(i), {0.9375f + i * 1.875f, 0, 0.54375f});
  GameObject* runner = Runner("runner", {0, 1, 0}, true);
  Step(60);
  EXPECT_NEAR(runner->position().y, 0.125f, 0.02f) << "capsule bottom rests on the tile top";
  auto* rb = runner->Get<Rigidbody>();
  for (int i = 0; i < 50; ++i) {
    rb->SetVelocity({4, rb->velocity().y, 0});
    Step();
  }
  EXPECT_NEAR(runner->position().y, 0.125f, 0.03f);
  EXPECT_GT(runner->position().x, 3.f);
  EXPECT_NEAR(runner->up().y, 1, 1e-6f) << "rotation locked";
  EXPECT_NEAR(runner->forward().z, 1, 1e-6f);
}

// ------------------------------------------------------------------ queries

class Queries : public Physics {
 protected:
  // A solid floor on layer 1 with its top at y = 0 and a trigger slab on
  // layer 2 floating between y = 2 and y = 3.
  void SetUp() override {
    floor_ = Box("floor", {0, -0.5f, 0}, {10, 1, 10}, false, 1);
    slab_ = Box("slab", {0, 2.5f, 0}, {10, 1, 10}, true, 2);
  }
  GameObject* floor_;
  GameObject* slab_;
};

TEST_F(Queries, RayMaskAndTriggerRule) {
  struct Row {
    uint32_t mask;
    QueryTriggers rule;
    bool global;
    const char* hit;  // nullptr: no hit
  };
  const Row rows[] = {
      {~0u, QueryTriggers::UseGlobal, true, "slab"},    {~0u, QueryTriggers::UseGlobal, false, "floor"},
      {~0u, QueryTriggers::Ignore, true, "floor"},      {~0u, QueryTriggers::Collide, false, "slab"},
      {1u << 1, QueryTriggers::Collide, true, "floor"}, {1u << 2, QueryTriggers::Ignore, true, nullptr},
      {1u << 3, QueryTriggers::Collide, true, nullptr},
  };
  for (const Row& r : rows) {
    world().queriesHitTriggers = r.global;
    RaycastHit hit;
    bool got = world().Raycast({1, 10, 1}, {0, -1, 0}, 20, r.mask, r.rule, &hit);
    SCOPED_TRACE(::testing::Message() << "mask " << r.mask << " rule " << int(r.rule) << " global " << r.global);
    ASSERT_EQ(got, r.hit != nullptr);
    if (!got) continue;
    EXPECT_EQ(hit.collider->owner()->name, r.hit);
    float top = std::string(r.hit) == "slab" ? 3.f : 0.f;
    EXPECT_NEAR(hit.distance, 10 - top, 1e-4f);
    EXPECT_NEAR(hit.point.y, top, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-5f);
  }
}

TEST_F(Queries, OverlapMaskAndTriggerRule) {
  struct Row {
    uint32_t mask;
    QueryTriggers rule;
    bool global;
    Strings found;
  };
  const Row rows[] = {
      {~0u, QueryTriggers::UseGlobal, true, {"floor", "slab"}},
      {~0u, QueryTriggers::UseGlobal, false, {"floor"}},
      {~0u, QueryTriggers::Ignore, true, {"floor"}},
      {~0u, QueryTriggers::Collide, false, {"floor", "slab"}},
      {1u << 2, QueryTriggers::Collide, true, {"slab"}},
      {1u << 5, QueryTriggers::Collide, true, {}},
  };
  for (const Row& r : rows) {
    world().queriesHitTriggers = r.global;
    Strings names;
    for (Collider* c : world().OverlapSphere({0, 1, 0}, 1.2f, r.mask, r.rule)) names.push_back(c->owner()->name);
    EXPECT_EQ(names, r.found) << "mask " << r.mask << " rule " << int(r.rule) << " global " << r.global;
  }
  // Just short of both.
  EXPECT_TRUE(world().OverlapSphere({0, 1, 0}, 0.9f, ~0u, QueryTriggers::Collide).empty());
}

TEST_F(Queries, SwitchedOffAndInactiveAreNeverFound) {
  slab_->Get<Collider>()->SetEnabled(false);
  floor_->SetActive(false);
  EXPECT_FALSE(world().Raycast({0, 10, 0}, {0, -1, 0}, 20, ~0u, QueryTriggers::Collide));
  EXPECT_TRUE(world().OverlapSphere({0, 1, 0}, 5, ~0u, QueryTriggers::Collide).empty());
  slab_->Get<Collider>()->SetEnabled(true);
  floor_->SetActive(true);
  EXPECT_EQ(world().OverlapSphere({0, 1, 0}, 5, ~0u, QueryTriggers::Collide).size(), 2u);
}

TEST_F(Queries, SeeWhatWasJustMoved) {
  // No step in between: a static box, a kinematic tile, and a child that
  // moves with its parent.
  GameObject* tile = Tile("tile", {50, 0, 0});
  GameObject* parent = e.NewObject("parent");
  GameObject* child = Box("child", {0, 0, 0}, {1, 1, 1}, false, 4);
  child->SetParent(parent);
  RaycastHit hit;
  ASSERT_TRUE(world().Raycast({50, 5, 0}, {0, -1, 0}, 10, 1u << 9, QueryTriggers::Ignore, &hit));
  floor_->SetPosition({100, -0.5f, 0});
  tile->SetPosition({20, 0, 0});
  parent->SetPosition({-30, 0, 0});
  EXPECT_FALSE(world().Raycast({50, 5, 0}, {0, -1, 0}, 10, 1u << 9, QueryTriggers::Ignore));
  ASSERT_TRUE(world().Raycast({20, 5, 0}, {0, -1, 0}, 10, 1u << 9, QueryTriggers::Ignore, &hit));
  EXPECT_NEAR(hit.point.y, 0.125f, 1e-4f);
  ASSERT_TRUE(world().Raycast({100, 5, 0}, {0, -1, 0}, 10, 1u << 1, QueryTriggers::Ignore, &hit));
  EXPECT_EQ(hit.collider->owner(), floor_);
  ASSERT_TRUE(world().Raycast({-30, 5, 0}, {0, -1, 0}, 10, 1u << 4, QueryTriggers::Ignore, &hit));
  EXPECT_NEAR(hit.point.y, 0.5f, 1e-4f);
  EXPECT_EQ(world().OverlapSphere({-30, 0, 0}, 0.1f, 1u << 4).size(), 1u);
}

TEST_F(Physics, RaysHitEachShapeExactlyAndNotFromInside) {
  Tile("tile", {0, 0, 0});  // corners on ±x at 0.625, flats on ±z at 0.5413, top at 0.125
  GameObject* cap = e.NewObject("capsule");
  cap->SetPosition({10, 0, 0});
  cap->Add<CapsuleCollider>(0.5f, 3);  // core from y = -1 to 1
  GameObject* ball = e.NewObject("ball");
  ball->SetPosition({20, 0, 0});
  ball->Add<SphereCollider>(1);
  Box("box", {30, 0, 0}, {2, 2, 2}, false);
  struct Row {
    Vec3 from, dir;
    bool hits;
    float dist;
    Vec3 normal;
  };
  const Row rows[] = {
      {{0.6f, 5, 0}, {0, -1, 0}, true, 5 - 0.125f, {0, 1, 0}},
      {{0.64f, 5, 0}, {0, -1, 0}, false, 0, {}},
      {{5, 0, 0}, {-1, 0, 0}, true, 5 - 0.625f, {0.866f, 0, 0.5f}},  // onto the corner
      {{0, 0, -5}, {0, 0, 1}, true, 5 - 0.5413f, {0, 0, -1}},
      {{0, 0, 0}, {0, -1, 0}, false, 0, {}},                // starts inside
      {{10, 5, 0}, {0, -1, 0}, true, 5 - 1.5f, {0, 1, 0}},  // capsule cap
      {{5, 0.5f, 0}, {1, 0, 0}, true, 4.5f, {-1, 0, 0}},    // capsule side
      {{10.3f, 5, 0.3f}, {0, -1, 0}, true, 5 - 1 - std::sqrt(0.25f - 0.18f), {0.6f, 0.5292f, 0.6f}},
      {{10, 0, 0}, {0, 1, 0}, false, 0, {}},  // inside, along the core
      {{20, 0, -5}, {0, 0, 1}, true, 4, {0, 0, -1}},
      {{20, 0.5f, 0}, {0, 0, 1}, false, 0, {}},  // inside the ball
      {{30, 5, 0.5f}, {0, -1, 0}, true, 4, {0, 1, 0}},
      {{30, 0, 0}, {1, 0, 0}, false, 0, {}},  // inside the box
  };
  for (const Row& r : rows) {
    RaycastHit hit;
    bool got = world().Raycast(r.from, r.dir, 10, ~0u, QueryTriggers::UseGlobal, &hit);
    SCOPED_TRACE(::testing::Message() << "from " << r.from.x << "," << r.from.y << "," << r.from.z);
    ASSERT_EQ(got, r.hits);
    if (!got) continue;
    EXPECT_NEAR(hit.distance, r.dist, 1e-3f);
    Vec3 n = r.normal.Normalized();
    EXPECT_NEAR(hit.normal.x, n.x, 0.02f);
    EXPECT_NEAR(hit.normal.y, n.y, 0.02f);
    EXPECT_NEAR(std::fabs(hit.normal.z), std::fabs(n.z), 0.02f);
    EXPECT_NEAR(Distance(hit.point, r.from + r.dir * hit.distance), 0, 1e-4f);
  }
}

// ------------------------------------------------------------------ bodies

TEST_F(Physics, KinematicTileSwitchedToDynamicFallsFromWhereItIs) {
  GameObject* tile = Tile("tile", {0, 5, 0});
  Step(10);
  tile->SetPosition({3, 6, 0});  // moved while kinematic, then released
  auto* rb = tile->Get<Rigidbody>();
  rb->SetKinematic(false);
  Step(25);  // half a second
  EXPECT_NEAR(tile->position().x, 3, 1e-4f);
  EXPECT_NEAR(tile->position().y, 6 - 0.5f * 9.81f * 0.25f, 0.1f);
  EXPECT_NEAR(rb->velocity().y, -9.81f * 0.5f, 0.05f);
  rb->SetKinematic(true);
  const float y = tile->position().y;
  Step(5);
  EXPECT_EQ(tile->position().y, y);
  EXPECT_EQ(rb->velocity(), Vec3{});
}

TEST_F(Physics, GravitySwitchAndVelocityChange) {
  GameObject* o = e.NewObject("o");
  o->Add<SphereCollider>();
  auto& rb = o->Add<Rigidbody>();
  rb.SetUseGravity(false);
  rb.SetMass(4);
  rb.AddVelocityChange({1, 0, 0});
  Step(50);
  EXPECT_NEAR(o->position().x, 1, 1e-3f);
  EXPECT_NEAR(o->position().y, 0, 1e-6f);
  rb.AddForce({0, 40, 0});  // one step of 10 m/s² on 4 kg
  Step();
  EXPECT_NEAR(rb.velocity().y, 10 * 0.02f, 1e-4f);
}

TEST_F(Physics, RotationLocks) {
  GameObject* o = e.NewObject("o");
  o->Add<BoxCollider>();
  auto& rb = o->Add<Rigidbody>();
  rb.SetUseGravity(false);
  rb.SetRotationLocks(true, false, true);
  for (int i = 0; i < 20; ++i) {
    rb.AddTorque({1, 1, 1});
    Step();
  }
  EXPECT_EQ(rb.angularVelocity().x, 0);
  EXPECT_EQ(rb.angularVelocity().z, 0);
  EXPECT_GT(rb.angularVelocity().y, 0.1f);
  Vec3 up = o->up();
  EXPECT_NEAR(up.y, 1, 1e-5f) << "turned about y only";
}

// ------------------------------------------------------------------ forces at a point

// A free body (no gravity, no drag) whose centre of mass sits off its
// origin, on a turned object far from everything else.
struct OffCentreBody {
  GameObject* o;
  Rigidbody* rb;
  static constexpr Vec3 kCom{0, 0.5f, 0.25f};
  OffCentreBody(Engine& e, Vec3 pos) {
    o = e.NewObject("body");
    o->SetPose(pos, Quat::Euler(30, 0, 90));
    o->Add<SphereCollider>(0.5f);
    rb = &o->Add<Rigidbody>();
    rb->SetMass(2);
    rb->SetUseGravity(false);
    rb->angularDrag = 0;
    rb->SetCenterOfMass(kCom);
  }
  Vec3 com() const { return o->TransformPoint(kCom); }
};

void ExpectNear(Vec3 a, Vec3 b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST_F(Physics, ForceAtAPointIsTheForceAndItsMomentAboutTheCentreOfMass) {
  // Each force goes on one body at a point `offset` from its centre of mass,
  // and on a twin as the force through the centre plus the expected torque:
  // both must come out of the step alike.
  struct Row {
    Vec3 offset, force, torque;
  };
  const Row rows[] = {
      {{0, 0, 0}, {0, 0, 4}, {0, 0, 0}},  // through the centre: no turning
      {{1, 0, 0}, {0, 4, 0}, {0, 0, 4}},  // r × f
      {{0, 0, -2}, {3, 0, 0}, {0, -6, 0}},
      {{0.5f, 1, 0}, {0, 0, 2}, {2, -1, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "force " << r.force.x << "," << r.force.y << "," << r.force.z);
    OffCentreBody a(e, {40, 5, 0}), b(e, {-40, 5, 0});
    world().SyncTransforms();
    ExpectNear(a.rb->worldCenterOfMass(), a.com(), 1e-5f);
    a.rb->AddForceAtPosition(r.force, a.rb->worldCenterOfMass() + r.offset);
    b.rb->AddForce(r.force);
    b.rb->AddTorque(r.torque);
    Step();
    ExpectNear(a.rb->velocity(), r.force * (0.02f / 2), 1e-6f);
    ExpectNear(a.rb->velocity(), b.rb->velocity(), 1e-6f);
    ExpectNear(a.rb->angularVelocity(), b.rb->angularVelocity(), 1e-5f);
    if (r.torque == Vec3{}) EXPECT_EQ(a.rb->angularVelocity(), Vec3{});
    else EXPECT_GT(a.rb->angularVelocity().Length(), 1e-3f);
    e.Destroy(a.o);
    e.Destroy(b.o);
    e.RunFrame(0);  // removal at the end of the frame
  }
}

TEST_F(Physics, PointVelocityIsLinearPlusAngularCrossOffsetFromTheCentreOfMass) {
  struct Row {
    Vec3 v, w, offset, expected;
  };
  const Row rows[] = {
      {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
      {{0, 0, 0}, {0, 0, 2}, {1, 0, 0}, {0, 2, 0}},
      {{1, 0, 0}, {0, 3, 0}, {0, 0, 1}, {4, 0, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}},  // at the centre: its velocity
      {{0, 0, -1}, {1, 2, 0}, {0, 0, 1}, {2, -1, -1}},
  };
  OffCentreBody body(e, {40, 5, 0});
  world().SyncTransforms();
  for (const Row& r : rows) {
    body.rb->SetVelocity(r.v);
    body.rb->SetAngularVelocity(r.w);
    ExpectNear(body.rb->PointVelocity(body.com() + r.offset), r.expected, 1e-5f);
  }
  // Kinematic bodies are moved by game code: no velocity of their own.
  body.rb->SetKinematic(true);
  EXPECT_EQ(body.rb->PointVelocity(body.com() + Vec3{1, 0, 0}), Vec3{});
}

// ------------------------------------------------------------------ step hooks

struct LogHook : StepHook {
  std::string name;
  std::vector<std::string>* log;
  std::function<void(PhysicsWorld&)> act;
  LogHook(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  void BeforeSolve(PhysicsWorld& w, float dt) override {
    log->push_back(name);
    if (act) act(w);
  }
};

TEST_F(Physics, StepHooksActAfterTheSyncAndBeforeTheSolver) {
  GameObject* ball = e.NewObject("ball");
  ball->SetPosition({0, 5, 0});
  ball->Add<SphereCollider>(0.5f);
  auto& rb = ball->Add<Rigidbody>();
  rb.SetMass(2);
  rb.SetUseGravity(false);
  GameObject* tile = Tile("tile", {0, 0, 0});
  GameObject* off = e.NewObject("off");
  std::vector<std::string> calls;
  LogHook first("first", &calls), second("second", &calls), skipped("skipped", &calls);
  float groundY = -1;
  first.act = [&](PhysicsWorld& w) {
    // The ray sees the tile where game code just put it, and the force
    // counts in this very step.
    RaycastHit hit;
    if (w.Raycast(ball->position(), {0, -1, 0}, 10, 1u << 9, QueryTriggers::Ignore, &hit)) groundY = hit.point.y;
    rb.AddForce({4, 0, 0});
  };
  world().AddStepHook(&first, ball);
  world().AddStepHook(&skipped, off);
  world().AddStepHook(&second, ball);
  off->SetActive(false);
  tile->SetPosition({0, 1, 0});
  Step();
  EXPECT_EQ(calls, (Strings{"first", "second"}));
  EXPECT_NEAR(groundY, 1.125f, 1e-4f);
  EXPECT_NEAR(rb.velocity().x, 4.f / 2 * 0.02f, 1e-6f);
  world().RemoveStepHook(&first);
  calls.clear();
  Step();
  EXPECT_EQ(calls, Strings{"second"});
  EXPECT_NEAR(rb.velocity().x, 4.f / 2 * 0.02f, 1e-6f);
  world().RemoveStepHook(&second);
  world().RemoveStepHook(&skipped);
}

TEST_F(Physics, WriteBackDoesNotQueueAndMovesAreRead) {
  GameObject* ball = e.NewObject("ball");
  ball->Add<SphereCollider>();
  auto& rb = ball->Add<Rigidbody>();
  rb.SetVelocity({1, 0, 0});
  Step(5);
  EXPECT_TRUE(e.physics->movedObjects().empty());
  EXPECT_FALSE(ball->movedQueued);
  // A move by game code teleports the body and keeps its velocity.
  ball->SetPosition({10, 10, 10});
  const float vy = rb.velocity().y;
  Step();
  EXPECT_NEAR(ball->position().x, 10.02f, 1e-4f);
  EXPECT_NEAR(rb.velocity().y, vy - 9.81f * 0.02f, 1e-4f);
}

TEST_F(Physics, CollidersBelowABodyFormOneBody) {
  GameObject* ground = Box("ground", {0, -0.5f, 0}, {20, 1, 20}, false);
  (void)ground;
  GameObject* cart = e.NewObject("cart");
  cart->SetPosition({0, 3, 0});
  cart->Add<BoxCollider>(Vec3{2, 0.5f, 1});
  auto& rb = cart->Add<Rigidbody>();
  rb.SetRotationLocks(true, true, true);
  GameObject* wheel = e.NewObject("wheel", cart);
  wheel->SetLocalPosition({0, -0.5f, 0});
  wheel->Add<SphereCollider>(0.25f);
  Step(100);
  // It rests on the child's sphere, whose bottom is 0.75 below the cart.
  EXPECT_NEAR(cart->position().y, 0.75f, 0.03f);
  EXPECT_EQ(wheel->Get<Collider>()->attachedRigidbody(), &rb);
  EXPECT_EQ(world().stats().bodies, 1);
  RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 0.25f, 3}, {0, 0, -1}, 5, ~0u, QueryTriggers::UseGlobal, &hit));
  EXPECT_EQ(hit.collider->owner(), wheel);
}

TEST_F(Physics, CarriedTilesFollowTheirBody) {
  // A tile stacked on a running character: kinematic, under the character's
  // dynamic body, on a layer that collides with nothing.
  for (int l = 0; l < 32; ++l) world().SetLayersCollide(14, l, false);
  GameObject* runner = Runner("runner", {0, 0.2f, 0});
  GameObject* holder = e.NewObject("holder", runner);
  holder->SetLocalPosition({0, 1.8f, 0});
  GameObject* carried = Tile("carried", {}, 14);
  carried->SetParent(holder, false);
  carried->SetLocalScale({0.75f, 0.75f, 0.75f});
  runner->Get<Rigidbody>()->SetVelocity({2, 0, 0});
  Step(50);
  const Vec3 p = carried->position();
  EXPECT_NEAR(p.x, 2, 0.01f);
  RaycastHit hit;
  ASSERT_TRUE(world().Raycast({p.x, 5, 0}, {0, -1, 0}, 10, 1u << 14, QueryTriggers::Ignore, &hit));
  EXPECT_EQ(hit.collider->owner(), carried);
  EXPECT_NEAR(hit.point.y, p.y + 0.1f * 0.75f, 1e-3f) << "at its stacked scale";
  EXPECT_FALSE(world().Raycast({p.x - 3, 5, 0}, {0, -1, 0}, 10, 1u << 14, QueryTriggers::Ignore));
}

TEST_F(Physics, CarriedStackIsFollowedAtOnceWhenPartOfItCanCollide) {
  // The holder's subtree may wait for queries only while everything in it
  // collides with nothing. A tile switched to the floor layer, or a layer
  // table that starts letting the stack meet something, must be followed
  // at every step.
  for (int l = 0; l < 32; ++l) {
    world().SetLayersCollide(14, l, false);
    world().SetLayersCollide(20, l, false);
  }
  GameObject* runner = Runner("runner", {0, 0.2f, 0});
  GameObject* holder = e.NewObject("holder", runner);
  holder->SetLocalPosition({0, 1.8f, 0});
  GameObject* low = Tile("low", {}, 14);
  low->SetParent(holder, false);
  GameObject* high = Tile("high", {}, 14);
  high->SetParent(holder, false);
  high->SetLocalPosition({0, 0.5f, 0});
  GameObject* zone = Box("zone", {3, 2, 0}, {1, 0.5f, 1}, true, 20);
  Record(zone);
  runner->Get<Rigidbody>()->SetVelocity({2, 0, 0});
  Step(25);
  high->SetLayer(9);
  Step(25);
  const float x = runner->position().x;
  ASSERT_NEAR(x, 2, 0.05f);
  RaycastHit hit;
  ASSERT_TRUE(world().Raycast({x, 5, 0}, {0, -1, 0}, 10, 1u << 9, QueryTriggers::Ignore, &hit));
  EXPECT_EQ(hit.collider->owner(), high);
  EXPECT_NEAR(hit.point.y, high->position().y + 0.125f, 1e-3f);
  world().SetLayersCollide(14, 20, true);
  Step(25);
  ASSERT_NEAR(runner->position().x, 3, 0.05f);
  EXPECT_EQ(Take(), (Strings{"zone enter low"}));
}

TEST_F(Physics, ShapeChangesAreSeenByQueries) {
  GameObject* box = Box("box", {0, 0, 0}, {1, 1, 1}, false);
  RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 5, 0}, {0, -1, 0}, 10, ~0u, QueryTriggers::Ignore, &hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
  box->SetLocalScale({1, 3, 1});
  ASSERT_TRUE(world().Raycast({0, 5, 0}, {0, -1, 0}, 10, ~0u, QueryTriggers::Ignore, &hit));
  EXPECT_NEAR(hit.distance, 3.5f, 1e-4f);
  auto* col = static_cast<BoxCollider*>(box->Get<Collider>());
  col->size = {1, 1, 1};
  col->center = {0, 1, 0};
  col->Refresh();
  ASSERT_TRUE(world().Raycast({0, 5, 0}, {0, -1, 0}, 10, ~0u, QueryTriggers::Ignore, &hit));
  EXPECT_NEAR(hit.distance, 5 - 4.5f, 1e-4f);
}

TEST(PhysicsRuns, RepeatExactly) {
  // The same scene twice gives the same trajectories and the same events.
  auto run = [](std::vector<Vec3>& path, Strings& events) {
    Scene p;
    for (int i = 0; i < 5; ++i) p.Tile("t" + std::to_string(i), {i * 1.875f, 0, 0});
    GameObject* a = p.Runner("a", {0, 1, 0}, true);
    GameObject* b = p.Runner("b", {7.5f, 1, 0}, true);
    p.Record(a);
    p.Record(b);
    GameObject* ball = p.e.NewObject("ball");
    ball->SetPosition({3, 3, 0.1f});
    ball->Add<SphereCollider>(0.4f);
    ball->Add<Rigidbody>();
    for (int i = 0; i < 150; ++i) {
      a->Get<Rigidbody>()->SetVelocity({3, a->Get<Rigidbody>()->velocity().y, 0});
      b->Get<Rigidbody>()->SetVelocity({-3, b->Get<Rigidbody>()->velocity().y, 0});
      p.Step();
      path.push_back(a->position());
      path.push_back(b->position());
      path.push_back(ball->position());
    }
    events = p.Take();
  };
  std::vector<Vec3> p1, p2;
  Strings e1, e2;
  run(p1, e1);
  run(p2, e2);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(e1, e2);
  EXPECT_GT(e1.size(), 10u);
}

TEST_F(Physics, LayerTableChangedWithObjectsPresent) {
  Box("ground", {0, -0.5f, 0}, {10, 1, 10}, false);
  GameObject* ball = e.NewObject("ball");
  ball->SetLayer(3);
  ball->SetPosition({0, 1, 0});
  ball->Add<SphereCollider>(0.5f);
  ball->Add<Rigidbody>();
  Step(50);
  EXPECT_NEAR(ball->position().y, 0.5f, 0.02f);
  world().SetLayersCollide(3, 0, false);
  Step(25);
  EXPECT_LT(ball->position().y, -0.5f);
  EXPECT_FALSE(world().LayersCollide(0, 3));
}

// ------------------------------------------------------------------ layer table

TEST_F(Physics, LayerTableGovernsContactsAndTriggers) {
  struct Row {
    int ballLayer;
    bool collide;
    bool rests;
  };
  const Row rows[] = {{3, true, true}, {3, false, false}, {10, false, false}};
  for (const Row& r : rows) {
    Engine local;
    PhysicsWorld& w = *local.physics;
    w.SetLayersCollide(3, 0, r.collide);
    for (int l = 0; l < 32; ++l) w.SetLayersCollide(10, l, false);
    GameObject* ground = local.NewObject("ground");
    ground->SetPosition({0, -0.5f, 0});
    ground->Add<BoxCollider>(Vec3{10, 1, 10});
    GameObject* zone = local.NewObject("zone");
    zone->SetPosition({0, 3, 0});
    zone->Add<BoxCollider>(Vec3{4, 1, 4}).SetTrigger(true);
    auto& rec = zone->Add<Recorder>();
    std::vector<std::string> lines;
    rec.log = &lines;
    GameObject* ball = local.NewObject("ball");
    ball->SetLayer(r.ballLayer);
    ball->SetPosition({0, 5, 0});
    ball->Add<SphereCollider>(0.5f);
    ball->Add<Rigidbody>();
    for (int i = 0; i < 60; ++i) local.StepPhysics(0.02f);
    SCOPED_TRACE(::testing::Message() << "layer " << r.ballLayer << " collide " << r.collide);
    EXPECT_EQ(ball->position().y > 0.4f, r.rests);
    // The zone is on layer 0 like the ground: the table decides for both.
    EXPECT_EQ(lines, r.collide ? (Strings{"zone enter ball", "zone leave ball"}) : Strings{});
  }
}

// ------------------------------------------------------------------ without an engine

TEST(PhysicsAlone, AWorldStepsObjectsWithNoEngine) {
  ASSERT_EQ(Engine::Current(), nullptr);
  PhysicsWorld w;
  ASSERT_EQ(PhysicsWorld::Current(), &w);
  auto ground = std::make_unique<GameObject>("ground");
  ground->SetPosition({0, -0.5f, 0});
  auto& floor = ground->Add<BoxCollider>(Vec3{10, 1, 10});
  auto ball = std::make_unique<GameObject>("ball");
  ball->SetPosition({0, 2, 0});
  auto& sphere = ball->Add<SphereCollider>(0.5f);
  ball->Add<Rigidbody>();
  std::vector<ContactEvent> events;
  for (int i = 0; i < 100; ++i) {
    w.Simulate(0.02f);
    for (ContactEvent ev; w.NextEvent(ev);) events.push_back(ev);
  }
  EXPECT_NEAR(ball->position().y, 0.5f, 0.02f);
  ASSERT_EQ(events.size(), 1u);
  const ContactEvent& hit = events[0];
  EXPECT_EQ(hit.kind, ContactEvent::Kind::Collision);
  const int ballSide = hit.a == &sphere ? 0 : 1;
  EXPECT_EQ((ballSide == 0 ? hit.b : hit.a).get(), &floor);
  const Collision seen = hit.CollisionFor(ballSide);
  EXPECT_EQ(seen.collider, &floor);
  EXPECT_GT(seen.normal.y, 0.9f);         // toward the ball
  EXPECT_GT(seen.relativeVelocity.y, 4);  // the ground met it coming down
  // Moves are read without an engine too.
  ball->SetPosition({3, 0.5f, 0});
  RaycastHit ray;
  ASSERT_TRUE(w.Raycast({3, 5, 0}, {0, -1, 0}, 10, ~0u, QueryTriggers::Ignore, &ray));
  EXPECT_EQ(ray.collider, &sphere);
  ball.reset();
  ground.reset();
  EXPECT_EQ(w.stats().colliders, 0);
}

}  // namespace
