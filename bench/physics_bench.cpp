// Physics on a full battle arena: three layers of 737 kinematic hex tiles
// (2,211 bodies) with 16 runners on the top layer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"

using namespace fl;

namespace {

constexpr int kLayers = 3, kRows = 67, kCols = 11;
constexpr float kRowStep = 0.54375f, kColStep = 1.875f, kRowShift = 0.9375f, kLayerStep = 15.f;
constexpr float kTileScale = 1.25f;
// Corners on ±x, columns 3 circumradii apart: 1.875 / 3 / 1.25.
constexpr float kHexRadius = kColStep / 3 / kTileScale;
constexpr float kTileTop = 0.1f * kTileScale;  // half of the 0.2 prism height, scaled

void BuildArena(Engine& e) {
  for (int layer = 0; layer < kLayers; ++layer) {
    GameObject* grid = e.NewObject("Grid");
    grid->SetPosition({0, -layer * kLayerStep, 0});
    for (int row = 0; row < kRows; ++row)
      for (int col = 0; col < kCols; ++col) {
        GameObject* t = e.NewObject("tile", grid);
        t->SetLayer(9);
        t->SetLocalPosition({col * kColStep + ((row & 1) ? kRowShift : 0.f), 0, row * kRowStep});
        t->SetLocalEulerAngles({-90, 0, 0});
        t->SetLocalScale({kTileScale, kTileScale, kTileScale});
        t->Add<HexPrismCollider>(kHexRadius, 0.2f);
        t->Add<Rigidbody>().SetKinematic(true);
      }
  }
}

struct TriggerCounter : Behaviour {
  int64_t* count = nullptr;
  void TriggerEnter(Collider&) override { ++*count; }
  void TriggerLeave(Collider&) override { ++*count; }
};

struct Runner {
  Rigidbody* body;
  Vec3 dir;
};

std::vector<Runner> AddRunners(Engine& e, int64_t* events) {
  std::vector<Runner> out;
  const float width = (kCols - 1) * kColStep, depth = (kRows - 1) * kRowStep;
  for (int i = 0; i < 16; ++i) {
    GameObject* o = e.NewObject("runner");
    o->SetLayer(0);
    o->SetPosition(
        {width * (0.15f + 0.7f * float(i % 4) / 3), kTileTop + 0.01f, depth * (0.15f + 0.7f * float(i / 4) / 3)});
    o->Add<CapsuleCollider>(0.3f, 1.6f).center = {0, 0.8f, 0};
    auto& rb = o->Add<Rigidbody>();
    rb.SetMass(60);
    rb.SetRotationLocks(true, true, true);
    GameObject* feet = e.NewObject("feet", o);
    feet->Add<SphereCollider>(0.45f).SetTrigger(true);
    o->Add<TriggerCounter>().count = events;
    float a = float(i) * 2.39996f;  // golden angle: every runner its own heading
    out.push_back({&rb, {std::cos(a), 0, std::sin(a)}});
  }
  return out;
}

// Steers like a bot would in its physics step: run at 5 m/s, turn back at
// the arena's edge.
void Steer(std::vector<Runner>& runners) {
  const float width = (kCols - 1) * kColStep, depth = (kRows - 1) * kRowStep;
  for (Runner& r : runners) {
    Vec3 p = r.body->owner()->position();
    if ((p.x < 1 && r.dir.x < 0) || (p.x > width - 1 && r.dir.x > 0)) r.dir.x = -r.dir.x;
    if ((p.z < 1 && r.dir.z < 0) || (p.z > depth - 1 && r.dir.z > 0)) r.dir.z = -r.dir.z;
    Vec3 v = r.body->velocity();
    r.body->SetVelocity({r.dir.x * 5, v.y, r.dir.z * 5});
  }
}

// (a) Creating the 2,211 tile objects with their components and the first
// sync that puts them into the simulation.
void BM_BuildArena(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<Engine>();
    state.ResumeTiming();
    BuildArena(*e);
    e->physics->SyncTransforms();
    state.PauseTiming();
    if (e->physics->stats().bodies != kLayers * kRows * kCols) state.SkipWithError("tiles missing");
    e.reset();
    state.ResumeTiming();
  }
  state.counters["tiles"] = kLayers * kRows * kCols;
}
BENCHMARK(BM_BuildArena)->Unit(benchmark::kMillisecond);

// (b) One 0.02 s step with the whole arena present and 16 runners moving
// over it, their trigger spheres touching tiles all the time.
void BM_StepWithRunners(benchmark::State& state) {
  Engine e;
  BuildArena(e);
  int64_t events = 0;
  std::vector<Runner> runners = AddRunners(e, &events);
  for (int i = 0; i < 100; ++i) {
    Steer(runners);
    e.StepPhysics(0.02f);
  }
  events = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    Steer(runners);
    e.StepPhysics(0.02f);
    ++steps;
  }
  auto s = e.physics->stats();
  state.counters["pairs"] = s.pairs;
  state.counters["contacts"] = s.contacts;
  state.counters["events/step"] = double(events) / double(std::max<int64_t>(steps, 1));
  float lowest = 1e9f;
  for (Runner& r : runners) lowest = std::min(lowest, r.body->owner()->position().y);
  if (std::fabs(lowest - kTileTop) > 0.05f) state.SkipWithError("a runner left the floor");
}
BENCHMARK(BM_StepWithRunners)->Unit(benchmark::kMicrosecond);

// The ground probe of one character: a 10 unit ray straight down onto the
// floor layers' mask.
void BM_GroundProbeRay(benchmark::State& state) {
  Engine e;
  BuildArena(e);
  e.physics->SyncTransforms();
  int i = 0;
  for (auto _ : state) {
    float x = float(i % 97) * 0.2f, z = float(i % 89) * 0.4f;
    ++i;
    RaycastHit hit;
    benchmark::DoNotOptimize(e.physics->Raycast({x, 1, z}, {0, -1, 0}, 10, 0x3a00, QueryTriggers::UseGlobal, &hit));
  }
}
BENCHMARK(BM_GroundProbeRay)->Unit(benchmark::kMicrosecond);

// A bot's retargeting query: the floor tiles within a few units.
void BM_OverlapSphere(benchmark::State& state) {
  Engine e;
  BuildArena(e);
  e.physics->SyncTransforms();
  size_t found = 0;
  for (auto _ : state) found += e.physics->OverlapSphere({10, 0, 18}, 4, 1u << 9).size();
  state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_OverlapSphere)->Unit(benchmark::kMicrosecond);

}  // namespace
