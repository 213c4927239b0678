// What a snapshot costs in a running battle: its size, taking one, and
// restoring one in place (the part of a rollback that the engine and the
// physics world do), alone and followed by the nine physics steps a
// rollback would run after it.
#include <benchmark/benchmark.h>

#include "app/Autopilot.h"
#include "content/Content.h"
#include "match/SavedProgress.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/resources.h"
#include "platform/snapshot.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A battle some seconds in: sixteen runners on the three layers.
void IntoBattle(fl::Engine& e, content::Mode mode) {
  fl::Resources::SetRoot(std::string(FLOORLESS_SOURCE_ASSETS) + "/");
  e.random.Seed(2);
  e.prefs.Set(game::keys::First, 2);
  e.prefs.Set(game::keys::Money, 100);
  content::ChooseMode(e.prefs, mode);
  content::RegisterScenes(e);
  e.LoadSceneNow(1);
  app::Autopilot pilot;
  for (int i = 0; i < 60 * 8; ++i) {
    pilot.Drive(e);
    e.RunFrame(kFrame);
  }
}

void Save(benchmark::State& state, content::Mode mode) {
  fl::Engine e;
  IntoBattle(e, mode);
  fl::SnapshotWriter w;
  for (auto _ : state) {
    w.Clear();
    e.SaveState(w);
    benchmark::DoNotOptimize(w.bytes().data());
  }
  state.counters["bytes"] = static_cast<double>(w.size());
  state.counters["sealed+check"] = static_cast<double>(fl::SealSnapshot(w.bytes()).size());
}
void BM_SnapshotSaveBattle(benchmark::State& state) { Save(state, content::Mode::Battle); }
void BM_SnapshotSaveRace(benchmark::State& state) { Save(state, content::Mode::Race); }
void BM_SnapshotSaveCar(benchmark::State& state) { Save(state, content::Mode::Car); }
BENCHMARK(BM_SnapshotSaveBattle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotSaveRace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotSaveCar)->Unit(benchmark::kMicrosecond);

// Restoring the state the engine is in (so it always fits), then `steps`
// physics steps.
void Restore(benchmark::State& state, int steps) {
  fl::Engine e;
  IntoBattle(e, content::Mode::Battle);
  fl::SnapshotWriter w;
  e.SaveState(w);
  for (auto _ : state) {
    fl::SnapshotReader r(w.bytes());
    if (!e.RestoreState(r)) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    for (int i = 0; i < steps; ++i) e.StepPhysics(0.02f);
  }
}
void BM_SnapshotRestoreBattle(benchmark::State& state) { Restore(state, 0); }
void BM_SnapshotRestoreAndNineStepsBattle(benchmark::State& state) { Restore(state, 9); }
BENCHMARK(BM_SnapshotRestoreBattle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotRestoreAndNineStepsBattle)->Unit(benchmark::kMicrosecond);

}  // namespace
