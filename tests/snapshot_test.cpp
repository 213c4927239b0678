// Snapshots: the sealed bytes refuse what is not theirs, and restoring the
// state of a frame and playing on gives the very frames the straight run
// gave.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Harness.h"
#include "app/Autopilot.h"
#include "match/SavedProgress.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/snapshot.h"
#include "platform/wheel.h"

namespace {

// A frame's line of what the state hash reads: the random state, every
// body's pose, velocity and layer, in tree order.
std::string MatchLine(fl::Engine& e) {
  std::string line = std::to_string(e.time.frameCount) + " " + std::to_string(e.random.state());
  char buf[16];
  std::vector<const fl::GameObject*> todo(e.roots().rbegin(), e.roots().rend());
  while (!todo.empty()) {
    const fl::GameObject* o = todo.back();
    todo.pop_back();
    if (const auto* body = o->Get<fl::Rigidbody>()) {
      const fl::Vec3 p = o->position(), v = body->velocity();
      for (float f : {p.x, p.y, p.z, v.x, v.y, v.z}) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        std::snprintf(buf, sizeof buf, " %08x", b);
        line += buf;
      }
      line += " " + std::to_string(o->layer());
    }
    for (int i = o->childCount() - 1; i >= 0; --i) todo.push_back(o->Child(i));
  }
  return line;
}

std::vector<uint8_t> Payload(size_t n) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
  return p;
}

// Each way a snapshot can be wrong, and the line that refuses it.
struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);
  const char* says;
};

const Damage kDamages[] = {
    {"a flipped payload bit", [](std::vector<uint8_t>& b) { b[b.size() - 5] ^= 0x10; }, "damaged"},
    {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }, "cut short"},
    {"cut in the header", [](std::vector<uint8_t>& b) { b.resize(12); }, "cut short in its header"},
    {"bytes after the end", [](std::vector<uint8_t>& b) { b.push_back(0); }, "bytes after its end"},
    {"another format", [](std::vector<uint8_t>& b) { b[8] += 1; }, "format 2, this build reads format 1"},
    {"another build", [](std::vector<uint8_t>& b) { b[12] ^= 1; }, "made by another build"},
    {"not a snapshot", [](std::vector<uint8_t>& b) { b[0] = '{'; }, "not a snapshot"},
    {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "not a snapshot"},
    {"a huge length", [](std::vector<uint8_t>& b) { b[27] = 0x7f; }, "cut short"},
};

TEST(SnapshotEnvelope, OpensWhatItSealedAndRefusesEveryDamageInOneLine) {
  const std::vector<uint8_t> payload = Payload(300);
  const std::vector<uint8_t> sealed = fl::SealSnapshot(payload);
  std::span<const uint8_t> opened;
  std::string error;
  ASSERT_TRUE(fl::OpenSnapshot(sealed, opened, error)) << error;
  EXPECT_EQ(std::vector<uint8_t>(opened.begin(), opened.end()), payload);
  for (const Damage& d : kDamages) {
    std::vector<uint8_t> bytes = sealed;
    d.apply(bytes);
    error.clear();
    EXPECT_FALSE(fl::OpenSnapshot(bytes, opened, error)) << d.name;
    EXPECT_NE(error.find(d.says), std::string::npos) << d.name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << d.name;
  }
}

TEST(SnapshotReader, ReadsPastTheEndAndHugeCountsFailWithoutReadingFurther) {
  fl::SnapshotWriter w;
  w.U32(0xffffffffu);  // a count no payload of 8 bytes can hold
  w.F32(1.5f);
  fl::SnapshotReader r(w.bytes());
  EXPECT_EQ(r.Count(4), 0u);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.F32(), 0.f);  // failed: zeros from here on
  EXPECT_EQ(r.error(), "a count runs past the end");

  fl::SnapshotReader shortRead(std::span<const uint8_t>(w.bytes().data(), 3));
  EXPECT_EQ(shortRead.U32(), 0u);
  EXPECT_EQ(shortRead.error(), "the state ends early");
}

// A yard with what a battle's physics holds: hex tiles at rest, runners on
// them (locked capsules with a trigger feeler) pushed about and into each
// other, tumbling boxes (compound bodies) on the tiles, a kinematic paddle
// swept through on some frames (it joins the movers and rests again), and
// the tiles' states: touched (another layer), falling (dynamic, on a layer
// that meets nothing, shrinking), carried (taken under a runner), switched
// off and on, and spheres dropped in. Every frame's line holds the bits of
// every pose and velocity, and the contact events of the frame. The pusher
// decides from the engine's state (the frame, the random draws, the tiles'
// layers) and its own count of pushes, all of which a restore puts back.
constexpr int kResting = 9, kTouched = 10, kFalling = 11, kCarried = 12;

class Pusher : public fl::Behaviour {
 public:
  std::vector<fl::Rigidbody*> runners;
  std::vector<fl::GameObject*> tiles;
  std::vector<fl::WheelCollider*> wheels;
  fl::GameObject* paddle = nullptr;
  std::vector<std::string>* events = nullptr;
  // Its own state, kept through the component's snapshot hooks: the steps
  // it has pushed, which turn the runners.
  int64_t pushes = 0;
  void SaveState(fl::SnapshotWriter& out) const override { out.I64(pushes); }
  bool RestoreState(fl::SnapshotReader& in) override {
    pushes = in.I64();
    return true;
  }
  void Step() override {
    fl::Engine& e = fl::E();
    if (!runners.empty()) ++pushes;
    // The cart drives on and off, steering a little from side to side.
    for (size_t i = 0; i < wheels.size(); ++i) {
      wheels[i]->motorTorque = (pushes / 50) % 3 == 2 ? -30.f : 60.f;
      wheels[i]->brakeTorque = (pushes / 25) % 7 == 6 ? 200.f : 0.f;
      if (i < 2) wheels[i]->steerAngle = static_cast<float>((pushes / 20) % 5) * 6.f - 12.f;
    }
    for (size_t i = 0; i < runners.size(); ++i) {
      const int phase = static_cast<int>((pushes / 47 + static_cast<int64_t>(i)) % 4);
      const fl::Vec3 toward[4] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
      fl::Vec3 v = runners[i]->velocity();
      const fl::Vec3 want = toward[phase] * (2.f + e.random.Range(0.f, 1.f));
      runners[i]->SetVelocity({want.x, v.y, want.z});
    }
  }
  void Frame() override {
    fl::Engine& e = fl::E();
    if (!paddle) return;
    const int64_t frame = e.time.frameCount;
    if ((frame / 30) % 2 == 0) {
      const float t = static_cast<float>(frame % 30) / 30.f;
      paddle->SetPosition({-2.f + 8.f * t, 0.5f, 3.f});
    }
    const int n = static_cast<int>(tiles.size());
    auto pick = [&] { return tiles[e.random.Range(0, n)]; };
    if (frame % 2 == 0)
      if (fl::GameObject* t = pick(); t->layer() == kResting) t->SetLayer(kTouched);
    if (frame % 11 == 0)
      if (fl::GameObject* t = pick(); t->layer() == kTouched) {
        t->SetLayer(kFalling);
        t->Get<fl::Rigidbody>()->SetKinematic(false);
      }
    if (frame % 13 == 0)
      if (fl::GameObject* t = pick(); t->layer() == kTouched) {
        t->SetLayer(kCarried);
        t->SetParent(runners[frame % runners.size()]->owner(), false);
        t->SetLocalPosition({0, 1.5f, 0});
      }
    if (frame % 17 == 0)
      if (fl::GameObject* t = pick(); t->layer() == kResting) t->SetActive(!t->activeSelf());
    for (fl::GameObject* t : tiles)
      if (t->layer() == kFalling) t->SetLocalScale(t->localScale() * 0.975f);
    // Touched tiles sink a little after the steps: placed again at the next
    // step, on a layer that collides, so a snapshot meets them waiting.
    if (frame % 3 == 0)
      for (fl::GameObject* t : tiles)
        if (t->layer() == kTouched && t->localScale().z > 0.6f) t->SetLocalScale(t->localScale() * 0.98f);
    if (frame % 9 == 0) {
      // Newcomers: a restore to before them takes them away.
      fl::GameObject* d = e.NewObject("drop");
      d->SetPosition({e.random.Range(0.f, 9.f), 2.f, e.random.Range(0.f, 11.f)});
      d->Add<fl::SphereCollider>(0.2f);
      d->Add<fl::Rigidbody>();
    }
  }
  void TriggerEnter(fl::Collider& c) override { events->push_back("enter " + c.owner()->name); }
  void TriggerLeave(fl::Collider& c) override { events->push_back("leave " + c.owner()->name); }
  void CollisionEnter(const fl::Collision& c) override { events->push_back("hit " + c.gameObject->name); }
};

struct Yard {
  fl::Engine engine;
  std::vector<fl::GameObject*> watched, tiles;
  std::vector<std::string> events;

  explicit Yard(uint64_t seed) {
    fl::Engine::Scope scope(engine);
    fl::Engine& e = engine;
    e.random.Seed(seed);
    for (int l = 0; l < 32; ++l) {
      e.physics->SetLayersCollide(kFalling, l, false);
      e.physics->SetLayersCollide(kCarried, l, false);
    }
    fl::GameObject* driver = e.NewObject("Driver");
    auto& pusher = driver->Add<Pusher>();
    pusher.events = &events;
    fl::GameObject* field = e.NewObject("Field");
    for (int row = 0; row < 14; ++row)
      for (int col = 0; col < 7; ++col) {
        fl::GameObject* t = e.NewObject("tile", field);
        t->SetLayer(kResting);
        t->SetLocalPosition({col * 1.5f + ((row & 1) ? 0.75f : 0.f), 0, row * 0.433f * 2});
        t->SetLocalEulerAngles({-90, 0, 0});
        t->Add<fl::HexPrismCollider>(0.5f, 0.2f);
        t->Add<fl::Rigidbody>().SetKinematic(true);
        pusher.tiles.push_back(t);
        tiles.push_back(t);
      }
    for (int i = 0; i < 6; ++i) {
      fl::GameObject* r = e.NewObject("runner" + std::to_string(i));
      r->SetPosition({1.f + 1.1f * static_cast<float>(i % 3) + e.random.Range(0.f, 0.3f), 0.12f,
                      2.f + 2.f * static_cast<float>(i / 3)});
      r->Add<fl::CapsuleCollider>(0.3f, 1.2f).center = {0, 0.6f, 0};
      auto& rb = r->Add<fl::Rigidbody>();
      rb.SetRotationLocks(true, true, true);
      fl::GameObject* feeler = e.NewObject("feeler" + std::to_string(i), r);
      feeler->SetLocalPosition({0, 0.1f, 0});
      feeler->Add<fl::SphereCollider>(0.35f).SetTrigger(true);
      feeler->Add<Pusher>().events = &events;
      pusher.runners.push_back(&rb);
      watched.push_back(r);
    }
    for (int i = 0; i < 2; ++i) {
      fl::GameObject* b = e.NewObject("box" + std::to_string(i));
      b->SetPosition({2.f + 5.f * static_cast<float>(i), 1.5f + 0.5f * static_cast<float>(i), 8.f});
      b->SetEulerAngles({20.f + e.random.Range(0.f, 30.f), 10, 35});
      b->Add<fl::BoxCollider>(fl::Vec3{0.8f, 0.5f, 1.2f});
      auto& rb = b->Add<fl::Rigidbody>();
      rb.SetCenterOfMass({0, -0.1f, 0.05f});
      rb.SetAngularVelocity({0.5f, 1.f, 0});
      watched.push_back(b);
    }
    // A cart on four wheels (a compound body, its wheels' step hooks).
    fl::GameObject* cart = e.NewObject("cart");
    cart->SetPosition({4.f, 0.5f, 5.f});
    cart->Add<fl::BoxCollider>(fl::Vec3{0.9f, 0.36f, 1.5f});
    auto& cartBody = cart->Add<fl::Rigidbody>();
    cartBody.SetMass(200);
    cartBody.SetCenterOfMass({0, -0.1f, 0});
    const fl::Vec3 wheelAt[4] = {
        {-0.46f, 0.32f, 0.52f}, {0.46f, 0.32f, 0.52f}, {-0.46f, 0.32f, -0.5f}, {0.46f, 0.32f, -0.5f}};
    for (const fl::Vec3& at : wheelAt) {
      fl::GameObject* w = e.NewObject("wheel", cart);
      w->SetLocalPosition(at);
      fl::WheelSettings ws;
      ws.radius = 0.22f;
      ws.suspensionDistance = 0.15f;
      ws.suspensionSpring = 8000;
      ws.suspensionDamper = 700;
      pusher.wheels.push_back(&w->Add<fl::WheelCollider>(ws));
    }
    watched.push_back(cart);
    pusher.paddle = e.NewObject("paddle");
    pusher.paddle->SetPosition({-2.f, 0.5f, 3.f});
    pusher.paddle->Add<fl::BoxCollider>(fl::Vec3{0.5f, 0.6f, 3.f});
    pusher.paddle->Add<fl::Rigidbody>().SetKinematic(true);
    fl::GameObject* wall = e.NewObject("wall");
    wall->SetPosition({5.f, 0.5f, -0.8f});
    wall->Add<fl::BoxCollider>(fl::Vec3{14.f, 1.f, 0.4f});
  }

  std::string Frame() {
    engine.RunFrame(1 / 60.f);
    fl::Engine::Scope scope(engine);
    std::string line = std::to_string(engine.time.frameCount);
    char buf[16];
    auto bits = [&](float v) {
      uint32_t b;
      std::memcpy(&b, &v, 4);
      std::snprintf(buf, sizeof buf, " %08x", b);
      line += buf;
    };
    for (fl::GameObject* o : watched) {
      for (int i = 0; i < o->childCount(); ++i)
        if (const auto* w = o->Child(i)->Get<fl::WheelCollider>()) {
          bits(w->rpm());
          bits(w->compression());
        }
      const fl::Vec3 p = o->position();
      const fl::Quat q = o->rotation();
      const fl::Vec3 v = o->Get<fl::Rigidbody>()->velocity();
      for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z}) bits(f);
    }
    // The tiles that left their rest, by state, and where each is.
    int inState[4] = {}, off = 0;
    for (fl::GameObject* t : tiles) {
      if (!t->activeSelf()) ++off;
      if (t->layer() == kResting) continue;
      ++inState[t->layer() - kResting];
      const fl::Vec3 p = t->position();
      for (float f : {p.x, p.y, p.z}) bits(f);
    }
    line += " touched " + std::to_string(inState[1]) + " falling " + std::to_string(inState[2]) + " carried " +
            std::to_string(inState[3]) + " off " + std::to_string(off);
    bits(engine.random.Value());
    line += " " + std::to_string(engine.objectCount()) + MatchLine(engine);
    for (const std::string& ev : events) line += " " + ev;
    events.clear();
    return line;
  }
  std::vector<std::string> Frames(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back(Frame());
    return lines;
  }
  std::vector<uint8_t> Save() {
    fl::Engine::Scope scope(engine);
    fl::SnapshotWriter w;
    engine.SaveState(w);
    return fl::SealSnapshot(w.bytes());
  }
  void Restore(const std::vector<uint8_t>& sealed) {
    std::span<const uint8_t> payload;
    std::string error;
    ASSERT_TRUE(fl::OpenSnapshot(sealed, payload, error)) << error;
    fl::SnapshotReader r(payload);
    ASSERT_TRUE(engine.RestoreState(r)) << r.error();
    EXPECT_TRUE(r.atEnd());
  }
};

struct InPlaceCase {
  uint64_t seed;
  int frame, frames;
};
void PrintTo(const InPlaceCase& c, std::ostream* os) {
  *os << "seed " << c.seed << " frame " << c.frame << " then " << c.frames;
}

class SnapshotInPlace : public ::testing::TestWithParam<InPlaceCase> {};

// Play to F, save, play N more; restore F and play N again: every line the
// same, the snapshot taken again at F the same bytes, and a second restore
// from the far end back to F too.
TEST_P(SnapshotInPlace, PhysicsYardReplaysTheSameFramesFromARestoredFrame) {
  const InPlaceCase c = GetParam();
  Yard yard(c.seed);
  yard.Frames(c.frame);
  const std::vector<uint8_t> atF = yard.Save();
  const std::vector<std::string> straight = yard.Frames(c.frames);
  const std::vector<uint8_t> atEnd = yard.Save();
  yard.Restore(atF);
  EXPECT_TRUE(yard.Save() == atF);
  EXPECT_EQ(yard.Frames(c.frames), straight);
  EXPECT_TRUE(yard.Save() == atEnd);
  yard.Restore(atF);
  EXPECT_EQ(yard.Frames(c.frames), straight);
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapshotInPlace,
                         ::testing::Values(InPlaceCase{1, 2, 30}, InPlaceCase{2, 25, 60}, InPlaceCase{3, 61, 90},
                                           InPlaceCase{4, 150, 40}, InPlaceCase{5, 300, 120}));

// Another world's snapshot fits where its objects are all there (restoring
// a into b plays on as a would); where one of them is gone it is refused,
// and the engine is left as it was.
TEST(SnapshotInPlace, ASnapshotWhoseObjectIsGoneIsRefusedAndChangesNothing) {
  Yard a(1), b(1);
  a.Frames(12);
  b.Frames(12);
  const std::vector<uint8_t> sealed = a.Save();
  {
    fl::Engine::Scope scope(b.engine);
    b.engine.Destroy(b.engine.FindObject("drop"));
  }
  b.Frames(1);
  const std::vector<uint8_t> before = b.Save();
  std::span<const uint8_t> payload;
  std::string error;
  ASSERT_TRUE(fl::OpenSnapshot(sealed, payload, error));
  fl::SnapshotReader r(payload);
  EXPECT_FALSE(b.engine.RestoreState(r));
  EXPECT_EQ(r.error(), "an object of the snapshot is gone");
  EXPECT_TRUE(b.Save() == before);
}

}  // namespace

namespace {

struct MatchCase {
  content::Mode mode;
  uint64_t seed;
  int frame, frames;
};
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "mode " << static_cast<int>(c.mode) << " seed " << c.seed << " frame " << c.frame << " then " << c.frames;
}

// Restoring the very state an engine is in must change nothing: whatever
// the restore does through the engine's own calls on the way (re-placing
// colliders, emptying and refilling the pair cache, making contact
// generators again) is wholly written over. On the game's scenes, with
// their cars (compound bodies, wheels), tiles and runners.
class SnapshotOfAMatch : public ::testing::TestWithParam<MatchCase> {};

std::vector<std::string> PlayMatch(const MatchCase& c, bool restoreAtFrame) {
  test::World w;
  w.e.random.Seed(c.seed);
  w.e.prefs.Set(game::keys::First, 2);
  w.Game(1, c.mode);
  app::Autopilot pilot;
  std::vector<std::string> lines;
  for (int frame = 0; frame < c.frame + c.frames; ++frame) {
    if (frame == c.frame && restoreAtFrame) {
      fl::Engine::Scope scope(w.e);
      fl::SnapshotWriter out;
      w.e.SaveState(out);
      fl::SnapshotReader in(out.bytes());
      EXPECT_TRUE(w.e.RestoreState(in)) << in.error();
    }
    pilot.Drive(w.e);
    w.Frames(1);
    if (frame >= c.frame) lines.push_back(MatchLine(w.e));
  }
  return lines;
}

TEST_P(SnapshotOfAMatch, RestoringTheStateItIsInChangesNoFrame) {
  const MatchCase c = GetParam();
  EXPECT_EQ(PlayMatch(c, true), PlayMatch(c, false));
}

INSTANTIATE_TEST_SUITE_P(Modes, SnapshotOfAMatch,
                         ::testing::Values(MatchCase{content::Mode::Battle, 3, 400, 240},
                                           MatchCase{content::Mode::Battle, 8, 900, 120},
                                           MatchCase{content::Mode::Race, 4, 500, 240},
                                           MatchCase{content::Mode::Car, 5, 450, 240},
                                           MatchCase{content::Mode::Car, 9, 1000, 120}));

}  // namespace
