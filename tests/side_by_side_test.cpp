// Engines side by side in one process: each keeps its own objects, handles,
// physics world and moved list, so two of them stepped in turn play exactly
// as each plays alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "platform/engine.h"
#include "platform/physics.h"

namespace {

namespace fs = std::filesystem;

// A small physics scene with everything an engine keeps per game: bodies
// falling onto a floor from seeded places, clones and destroys, a handle
// kept across frames, a routine and contacts.
class Rain : public fl::Behaviour {
 public:
  std::vector<std::string>* log = nullptr;
  std::vector<fl::ObjectRef> drops;
  int contacts = 0;
  void Frame() override {
    fl::Engine& e = fl::E();
    if (e.time.frameCount % 7 == 0) {
      fl::GameObject* d = e.NewObject("drop");
      d->SetPosition({e.random.Range(-3.f, 3.f), e.random.Range(2.f, 6.f), e.random.Range(-3.f, 3.f)});
      d->Add<fl::SphereCollider>(0.3f);
      d->Add<fl::Rigidbody>();
      drops.emplace_back(d);
    }
    std::ostringstream line;
    line << e.time.frameCount << " objects " << e.objectCount() << " contacts " << contacts;
    for (const fl::ObjectRef& d : drops) {
      if (!d) {
        line << " gone";
        continue;
      }
      const fl::Vec3 p = d->position();
      line << ' ' << p.x << ',' << p.y << ',' << p.z;
      if (e.random.Value() < 0.02f) e.Destroy(d.get());
    }
    log->push_back(line.str());
  }
  fl::Routine Counting() {
    for (;;) {
      co_await fl::Seconds{0.5f};
      log->push_back("tick " + std::to_string(fl::E().physics->stats().bodies));
    }
  }
  void Started() override { StartRoutine(Counting()); }
  void CollisionEnter(const fl::Collision&) override { ++contacts; }
};

struct RainWorld {
  std::vector<std::string> log;
  fl::Engine e;
  explicit RainWorld(uint64_t seed) {
    e.random.Seed(seed);
    e.RegisterScene(0, [this](fl::Engine& en) {
      fl::GameObject* floor = en.NewObject("floor");
      floor->SetPosition({0, -0.5f, 0});
      floor->Add<fl::BoxCollider>(fl::Vec3{10, 1, 10});
      floor->Add<Rain>().log = &log;
    });
    e.LoadSceneNow(0);
  }
};

TEST(SideBySide, TwoEnginesSteppedInTurnRunAsEachAlone) {
  constexpr int kFrames = 240;
  auto alone = [](uint64_t seed) {
    RainWorld w(seed);
    for (int i = 0; i < kFrames; ++i) w.e.RunFrame(1 / 60.f);
    return w.log;
  };
  const std::vector<std::string> soloA = alone(11), soloB = alone(12);
  ASSERT_NE(soloA, soloB) << "the seeds must give two different scenes";

  auto a = std::make_unique<RainWorld>(11);
  auto b = std::make_unique<RainWorld>(12);  // the newer engine is the current one
  for (int i = 0; i < kFrames; ++i) {
    a->e.RunFrame(1 / 60.f);
    b->e.RunFrame(1 / 60.f);
  }
  EXPECT_EQ(a->log, soloA);
  EXPECT_EQ(b->log, soloB);
  // The older engine may go first: the newer one is current again, whole.
  a.reset();
  EXPECT_EQ(fl::Engine::Current(), &b->e);
  EXPECT_EQ(fl::PhysicsWorld::Current(), b->e.physics.get());
  b->e.RunFrame(1 / 60.f);
  EXPECT_GT(b->log.size(), soloB.size());
  b.reset();
  EXPECT_EQ(fl::Engine::Current(), nullptr);
  EXPECT_EQ(fl::PhysicsWorld::Current(), nullptr);
}

// Whole seeded matches as the program plays them headless, autopilot and all:
// two runners ticked in turn write the traces each writes alone: nothing a
// match knows lives outside its engine and its scene.
struct Matches : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("floorless-side-by-side-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Run {
    std::string mode, seed, data, trace;
    std::vector<const char*> argv;
    app::Runner runner;
    bool Start() {
      argv = {"floorless", "--headless", "--autopilot", "--matches",  "1",       "--mode",     mode.c_str(),
              "--seed",    seed.c_str(), "--data-dir",  data.c_str(), "--trace", trace.c_str()};
      return runner.Start(static_cast<int>(argv.size()), argv.data());
    }
  };
  std::unique_ptr<Run> Make(const std::string& mode, int seed, const std::string& tag) {
    auto r = std::make_unique<Run>();
    r->mode = mode;
    r->seed = std::to_string(seed);
    r->data = (dir / (tag + "-data")).string();
    r->trace = (dir / (tag + ".jsonl")).string();
    return r;
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(Matches, TwoMatchesTickedInTurnTraceAsEachAlone) {
  struct Pair {
    const char* modeA;
    int seedA;
    const char* modeB;
    int seedB;
  };
  for (const Pair& p : {Pair{"battle", 3, "battle", 4}, Pair{"race", 5, "car", 6}}) {
    SCOPED_TRACE(std::string(p.modeA) + " " + std::to_string(p.seedA) + " beside " + p.modeB + " " +
                 std::to_string(p.seedB));
    auto soloA = Make(p.modeA, p.seedA, "soloA"), soloB = Make(p.modeB, p.seedB, "soloB");
    for (Run* r : {soloA.get(), soloB.get()}) {
      ASSERT_TRUE(r->Start());
      for (int frames = 0; r->runner.Tick(); ++frames) ASSERT_LT(frames, 60 * 60 * 5);
      ASSERT_EQ(r->runner.Finish(), 0);
    }
    soloA.reset();
    soloB.reset();

    auto a = Make(p.modeA, p.seedA, "a"), b = Make(p.modeB, p.seedB, "b");
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b->Start());
    bool moreA = true, moreB = true;
    for (int frames = 0; moreA || moreB; ++frames) {
      ASSERT_LT(frames, 60 * 60 * 5);
      if (moreA) moreA = a->runner.Tick();
      if (moreB) moreB = b->runner.Tick();
    }
    EXPECT_EQ(a->runner.Finish(), 0);
    EXPECT_EQ(b->runner.Finish(), 0);
    const std::string traceA = Read(a->trace), traceB = Read(b->trace);
    EXPECT_FALSE(traceA.empty());
    EXPECT_TRUE(traceA == Read((dir / "soloA.jsonl").string())) << "the first match changed beside the second";
    EXPECT_TRUE(traceB == Read((dir / "soloB.jsonl").string())) << "the second match changed beside the first";
  }
}

}  // namespace
