// The engine's promises to game code: frame order, routine timing, handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Harness.h"
#include "platform/engine.h"

namespace {

// Runs a real engine through whole frames and compares what happened, and in which order, with a
// written expectation. Recorder components append "name.event" lines to the vector behind gLog,
// which EngineTest points at its own log for the length of one test. Tests clear that log between
// phases, so a comparison covers just the calls since the last clear. Waiter notes frame numbers
// instead, for tests about when a routine wakes. Handles, scenes, lookups, maths and random draws
// are checked directly, without the log.
std::vector<std::string>* gLog = nullptr;
void Log(const std::string& s) { gLog->push_back(s); }

class Recorder : public fl::Behaviour {
 public:
  explicit Recorder(std::string n) : name(std::move(n)) {}
  std::string name;
  // The position seen inside Created(), kept so a test can tell whether the pose was already
  // applied when the callback ran.
  fl::Vec3 posAtCreation;
  void Created() override {
    posAtCreation = gameObject().position();
    Log(name + ".created");
  }
  void Started() override { Log(name + ".started"); }
  void Step() override { Log(name + ".step"); }
  void Frame() override { Log(name + ".frame"); }
  // Logs once in the call that starts it and once per resumption, and never finishes by itself. If
  // its lines stop, the engine dropped it.
  fl::Routine Every() {
    for (;;) {
      Log(name + ".routine");
      co_await fl::NextFrame{};
    }
  }
};

struct EngineTest : ::testing::Test {
  std::vector<std::string> log;
  test::World w;
  void SetUp() override { gLog = &log; }
  // TearDown runs before the members are destroyed, so gLog is already null while the world goes
  // away. A Recorder callback that logged at that point would dereference null.
  void TearDown() override { gLog = nullptr; }
};

TEST_F(EngineTest, FrameRunsStartedThenStepsThenFramesThenRoutines) {
  auto* a = w.e.NewObject("A");
  auto& ra = a->Add<Recorder>("a");
  w.e.NewObject("B")->Add<Recorder>("b");
  // No frame has run yet: for an active object Created() runs inside Add().
  EXPECT_EQ(log, (std::vector<std::string>{"a.created", "b.created"}));
  log.clear();
  ra.StartRoutine(ra.Every());  // first step runs inside the call
  EXPECT_EQ(log, (std::vector<std::string>{"a.routine"}));
  log.clear();
  w.e.RunFrame(0.02f);  // exactly one physics step
  // The order is by phase, not by object: both objects finish one phase before either enters the
  // next. The routine's line is its second, from resuming after NextFrame.
  EXPECT_EQ(
      log, (std::vector<std::string>{"a.started", "b.started", "a.step", "b.step", "a.frame", "b.frame", "a.routine"}));
}

TEST_F(EngineTest, PhysicsStepsFollowAccumulatedGameTime) {
  auto* a = w.e.NewObject("A");
  a->Add<Recorder>("a");
  w.Frames(1);  // 1/60 s: no step yet... or one, depending on accumulation
  int steps = 0;
  log.clear();
  // If the first frame's 1/60 s is carried over, 61/60 s = 1.0167 s holds 50 whole steps of 0.02 s
  // with 0.0167 s left, so the count doesn't sit on a rounding edge.
  for (int i = 0; i < 60; ++i) w.e.RunFrame(test::kFrame);
  for (auto& s : log) steps += s == "a.step";
  EXPECT_EQ(steps, 50);  // one second of 0.02 s steps
  log.clear();
  w.e.RunFrame(1.0f);  // a long frame is capped at 1/3 s
  steps = 0;
  for (auto& s : log) steps += s == "a.step";
  // 1/3 s over 0.02 s is 16.7 steps, so time left from earlier frames decides between 16 and 17.
  // Uncapped, the second would give about 50.
  EXPECT_NEAR(steps, 17, 1);
  EXPECT_FLOAT_EQ(w.e.time.unscaledDeltaTime, 1.0f / 3.0f);
}

TEST_F(EngineTest, CloneRunsCreatedAfterThePoseAndStartsNextFrame) {
  // The function fills in the root that Clone made. It reaches the engine through fl::E(), so it
  // builds into whichever engine is current.
  auto t = std::make_shared<fl::Template>(fl::Template{"T", fl::Quat{}, [](fl::GameObject& root) {
                                                         root.Add<Recorder>("root");
                                                         fl::E().NewObject("Child", &root)->Add<Recorder>("child");
                                                       }});
  fl::GameObject* c = w.e.Clone(*t, {3, 4, 5});
  // Created() had to wait until the clone was built and placed. Run inside Add(), as for a plain
  // object, it would have seen the position from before the pose. The child has no offset of its
  // own, so it reports the root's position.
  EXPECT_EQ(c->Get<Recorder>()->posAtCreation, (fl::Vec3{3, 4, 5}));
  EXPECT_EQ(c->Child(0)->Get<Recorder>()->posAtCreation, (fl::Vec3{3, 4, 5}));
  EXPECT_EQ(log, (std::vector<std::string>{"root.created", "child.created"}));
}

TEST_F(EngineTest, InactiveObjectsAreCreatedWhenFirstActivated) {
  auto* o = w.e.NewObject("O");
  o->SetActive(false);
  auto& r = o->Add<Recorder>("o");
  w.Frames(2);
  // Two whole frames pass without a callback, Created() included: adding to an inactive object
  // only stores the component.
  EXPECT_TRUE(log.empty());
  o->SetActive(true);
  // SetActive(true) runs the overdue Created() before it returns, while Started() still waits for
  // the next frame.
  EXPECT_EQ(log, (std::vector<std::string>{"o.created"}));
  EXPECT_FALSE(r.started());
  w.Frames(1);
  EXPECT_TRUE(r.started());
}

struct Waiter : fl::Behaviour {
  // Frame numbers in the order the waits ended, which need not be the order they were started.
  std::vector<int64_t> wokeAt;
  fl::Routine Wait(float s) {
    co_await fl::Seconds{s};
    wokeAt.push_back(fl::E().time.frameCount);
  }
};

TEST_F(EngineTest, SecondsResumeInTheFirstFrameTheTimeHasPassed) {
  auto& wt = w.e.NewObject("W")->Add<Waiter>();
  // The longer wait starts first, so the result {30, 60} shows that waking goes by time: 0.5 s is
  // 30 frames of 1/60 s, 1 s is 60.
  wt.StartRoutine(wt.Wait(1.0f));
  wt.StartRoutine(wt.Wait(0.5f));
  w.Frames(120);
  EXPECT_EQ(wt.wokeAt, (std::vector<int64_t>{30, 60}));
}

TEST_F(EngineTest, TimeScaleZeroFreezesRoutinesAndGameTime) {
  auto& wt = w.e.NewObject("W")->Add<Waiter>();
  wt.StartRoutine(wt.Wait(1.0f));
  w.Frames(30);
  w.e.time.timeScale = 0;
  w.Frames(300);
  EXPECT_TRUE(wt.wokeAt.empty());
  EXPECT_FLOAT_EQ(w.e.time.time, 0.5f);
  w.e.time.timeScale = 1;
  w.Frames(30);
  // frameCount runs on while game time is frozen: 30 frames to 0.5 s, 300 frozen, 30 more to reach
  // 1 s, so 360.
  EXPECT_EQ(wt.wokeAt, (std::vector<int64_t>{360}));
}

TEST_F(EngineTest, RoutinesEndWithTheirObjectOrItsDeactivation) {
  auto* a = w.e.NewObject("A");
  auto& ra = a->Add<Recorder>("a");
  auto* b = w.e.NewObject("B");
  auto& rb = b->Add<Recorder>("b");
  ra.StartRoutine(ra.Every());
  rb.StartRoutine(rb.Every());
  w.Frames(1);
  a->SetActive(false);
  w.e.Destroy(b);
  log.clear();
  w.Frames(3);
  // Not even a ".frame" line: the inactive object is skipped, and the destroyed one gets no
  // callbacks even in the frame at whose end it goes.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(w.e.routineCount(), 0u);
  a->SetActive(true);  // reactivation does not bring routines back
  w.Frames(3);
  EXPECT_EQ(std::count(log.begin(), log.end(), "a.routine"), 0);
  // Shows the object does run again, so the zero above means the routine is gone and not that the
  // object is idle.
  EXPECT_EQ(std::count(log.begin(), log.end(), "a.frame"), 3);
}

TEST_F(EngineTest, HandlesReadAsNoneOnceTheObjectIsGone) {
  auto* parent = w.e.NewObject("P");
  auto* child = w.e.NewObject("C", parent);
  auto& comp = child->Add<Recorder>("c");
  fl::ObjectRef pr(parent), cr(child);
  fl::Ref<Recorder> compRef(&comp);
  // Only the parent is named, yet the handles to the child and to the child's component must turn
  // to none as well.
  w.e.Destroy(parent);
  // Destruction takes effect at the end of the frame: still readable now.
  EXPECT_TRUE(pr);
  EXPECT_EQ(cr->name, "C");
  w.Frames(1);
  EXPECT_FALSE(pr);
  EXPECT_FALSE(cr);
  EXPECT_FALSE(compRef);
  // A new object may reuse the slot; old handles stay none.
  auto* fresh = w.e.NewObject("Fresh");
  EXPECT_FALSE(pr);
  EXPECT_FALSE(cr);
  EXPECT_TRUE(fl::ObjectRef(fresh));
}

// Two engines issue the same slots and generations, so a handle that asked
// whichever engine is current would read the other engine's object in its
// slot: here B's slot 1 is free at a newer generation than A's live object
// there, and B's slot 2 holds a live object where A's was destroyed.
TEST(EngineHandles, ReadTheirOwnEngineWhicheverIsCurrent) {
  fl::Engine a;
  fl::GameObject* kept = a.NewObject("kept");
  fl::GameObject* doomed = a.NewObject("doomed");
  const fl::ObjectRef keptRef(kept), doomedRef(doomed);
  // Read now, because the pointer is dead once the frame below has carried out the destruction.
  const uint32_t doomedSlot = doomed->slot();
  a.Destroy(doomed);
  a.RunFrame(test::kFrame);

  fl::Engine b;  // the newer engine is current from here on
  fl::GameObject* gone = b.NewObject("gone");
  fl::GameObject* live = b.NewObject("live");
  const fl::ObjectRef goneRef(gone), liveRef(live);
  // Asserted, not expected: if slots were handed out differently, the checks below would pass
  // without testing anything.
  ASSERT_EQ(gone->slot(), kept->slot()) << "the fixture needs the two engines' slots to coincide";
  ASSERT_EQ(live->slot(), doomedSlot);
  b.Destroy(gone);
  b.RunFrame(test::kFrame);
  ASSERT_EQ(fl::Engine::Current(), &b);

  EXPECT_EQ(keptRef.get(), kept) << "a live object of A read while B is current";
  EXPECT_FALSE(doomedRef) << "a destroyed object of A read as alive after B made one in its slot";
  EXPECT_TRUE(liveRef);
  EXPECT_FALSE(goneRef);
  {
    // Makes A current for this block. The same four handles must give the same answers as with B
    // current.
    fl::Engine::Scope inA(a);
    EXPECT_TRUE(liveRef) << "a live object of B read while A is current";
    EXPECT_FALSE(goneRef);
    EXPECT_TRUE(keptRef);
    EXPECT_FALSE(doomedRef);
  }
}

TEST_F(EngineTest, ScenesLoadAtTheEndOfTheFrame) {
  int built[2] = {0, 0};
  w.e.RegisterScene(0, [&](fl::Engine& e) {
    ++built[0];
    e.NewObject("Menu");
  });
  w.e.RegisterScene(1, [&](fl::Engine& e) {
    ++built[1];
    e.NewObject("Match");
  });
  // Takes effect at once, so "Menu" can be found without running a frame. LoadScene below only
  // asks, and the old scene stays alive until the frame ends.
  w.e.LoadSceneNow(0);
  fl::ObjectRef menu(w.e.FindObject("Menu"));
  w.e.LoadScene(1);
  EXPECT_TRUE(menu);
  w.Frames(1);
  EXPECT_FALSE(menu);
  EXPECT_NE(w.e.FindObject("Match"), nullptr);
  EXPECT_EQ(w.e.sceneIndex(), 1);
}

// Component lookups remember their answer per type: repeated asks, asks
// for a base, and types whose component part is not at their start (an
// extra base in front) must all find the right object, first match first.
struct Tagged {
  virtual ~Tagged() = default;
  int tag = 7;
};
struct Base : fl::Component {};
struct Derived : Base {};
// With Tagged in front, the Base part lies at another address than the Mixed object itself. A
// lookup that handed back the stored pointer without adjusting it would misread mine.
struct Mixed : Tagged, Base {
  int mine = 42;
};

TEST_F(EngineTest, ComponentLookupFindsTheFirstMatchOfEachTypeEveryTime) {
  auto* o = w.e.NewObject("O");
  auto& mixed = o->Add<Mixed>();
  auto& derived = o->Add<Derived>();
  auto* other = w.e.NewObject("Other");
  auto& rec = other->Add<Recorder>("r");
  // The first round works the answers out, later rounds may use remembered ones. Asking two
  // objects in turn shows that an answer found for one is not given for the other, "none"
  // included.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(o->Get<Base>(), static_cast<Base*>(&mixed));
    EXPECT_EQ(o->Get<Mixed>(), &mixed);
    EXPECT_EQ(o->Get<Mixed>()->mine, 42);
    EXPECT_EQ(o->Get<Derived>(), &derived);
    EXPECT_EQ(o->Get<Recorder>(), nullptr);
    EXPECT_EQ(other->Get<Base>(), nullptr);
    EXPECT_EQ(other->Get<fl::Behaviour>(), &rec);
    std::vector<Base*> all;
    o->GetAllInChildren<Base>(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], static_cast<Base*>(&mixed));
    EXPECT_EQ(all[1], static_cast<Base*>(&derived));
  }
}

TEST(Maths, EulerAnglesRoundTripAndYawTurnsForwardTowardRight) {
  fl::Vec3 f = fl::Quat::Euler(0, 90, 0) * fl::Vec3::Forward();
  EXPECT_NEAR(f.x, 1, 1e-5);
  EXPECT_NEAR(f.z, 0, 1e-5);
  fl::Vec3 down = fl::Quat::Euler(90, 0, 0) * fl::Vec3::Forward();
  EXPECT_NEAR(down.y, -1, 1e-5);
  // (-90, 0, 0) lays a prism modelled along +z flat, its +z pointing up.
  EXPECT_NEAR((fl::Quat::Euler(-90, 0, 0) * fl::Vec3::Forward()).y, 1, 1e-5);
  // Different angles can describe one rotation, and q and -q are the same rotation. So the
  // quaternions are compared, by |dot| near 1, and not the angles.
  for (fl::Vec3 e : {fl::Vec3{10, 20, 30}, fl::Vec3{330, 180, 0}, fl::Vec3{0, 359, 45}, fl::Vec3{80, 10, 300}}) {
    fl::Vec3 back = fl::Quat::Euler(e).EulerAngles();
    fl::Quat a = fl::Quat::Euler(e), b = fl::Quat::Euler(back);
    EXPECT_NEAR(std::fabs(fl::Dot(a, b)), 1, 1e-4) << e.x << "," << e.y << "," << e.z;
  }
  // Goes the short way over the wrap: from 350 to 10 is +20, half of it gives 360. The result
  // isn't folded back to 0, and a plain average would give 180.
  EXPECT_FLOAT_EQ(fl::LerpAngle(350, 10, 0.5f), 360);
  EXPECT_NEAR(fl::SignedAngle({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), 90, 1e-4);
  // The direction has length sqrt(2), so this also checks that the input need not be normalised.
  fl::Quat look = fl::Quat::LookRotation({1, 0, 1});
  fl::Vec3 lf = look * fl::Vec3::Forward();
  EXPECT_NEAR(lf.x, std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(look.EulerAngles().y, 45, 1e-3);
}

TEST(RandomDraws, SameSeedSameDrawsAndRangesHold) {
  fl::Random a(7), b(7);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(a.NextU32(), b.NextU32());
    float v = a.Value();
    // b repeats each of a's draws and drops the result. Both must use up the same amount of state,
    // or the next NextU32 comparison fails.
    b.Value();
    ASSERT_GE(v, 0.f);
    ASSERT_LE(v, 1.f);
    int r = a.Range(3, 7);
    b.Range(3, 7);
    ASSERT_GE(r, 3);
    // Whole-number ranges leave out the upper end, while Value() above may reach 1.
    ASSERT_LT(r, 7);
    fl::Vec2 d = a.InsideUnitCircle();
    b.InsideUnitCircle();
    ASSERT_LE(d.Length(), 1.0001f);
    fl::Vec3 s = a.OnUnitSphere();
    b.OnUnitSphere();
    ASSERT_NEAR(s.Length(), 1, 1e-4);
  }
  // An empty range gives its lower end.
  EXPECT_EQ(a.Range(5, 5), 5);
}

}  // namespace
