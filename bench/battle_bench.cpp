// What a match costs: building the scene, one physics step with everything
// present, and whole battles and races frame by frame (headless: physics,
// behaviours, routines, visibility).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "app/Autopilot.h"
#include "content/Content.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/resources.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

void Prepare(fl::Engine& e, uint64_t seed, content::Mode mode = content::Mode::Battle) {
  fl::Resources::SetRoot(std::string(FLOORLESS_SOURCE_ASSETS) + "/");
  e.random.Seed(seed);
  e.prefs.Set(game::keys::First, 2);
  e.prefs.Set(game::keys::Money, 100);
  content::ChooseMode(e.prefs, mode);
  content::RegisterScenes(e);
}

// Loading the match scene and its first frame, in which the arena generator
// clones the three layers (a battle) or lays the track (a race) and the player.
void BuildScene(benchmark::State& state, content::Mode mode) {
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<fl::Engine>();
    Prepare(*e, 1, mode);
    state.ResumeTiming();
    e->LoadSceneNow(1);
    e->RunFrame(kFrame);
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
}
void BM_BuildBattleScene(benchmark::State& state) { BuildScene(state, content::Mode::Battle); }
void BM_BuildRaceScene(benchmark::State& state) { BuildScene(state, content::Mode::Race); }
void BM_BuildCarScene(benchmark::State& state) { BuildScene(state, content::Mode::Car); }
BENCHMARK(BM_BuildBattleScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRaceScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCarScene)->Unit(benchmark::kMillisecond);

// One 0.02 s physics step in a running battle, sixteen runners on the arena.
void BM_PhysicsStepInBattle(benchmark::State& state) {
  fl::Engine e;
  Prepare(e, 2);
  e.LoadSceneNow(1);
  app::Autopilot pilot;
  // Into the running battle: tap, countdown, a few seconds of play.
  for (int i = 0; i < 60 * 8; ++i) {
    pilot.Drive(e);
    e.RunFrame(kFrame);
  }
  for (auto _ : state) e.StepPhysics(0.02f);
}
BENCHMARK(BM_PhysicsStepInBattle)->Unit(benchmark::kMicrosecond);

// Whole matches, first tap to the end, the player on autopilot.
void MatchFrames(benchmark::State& state, content::Mode mode) {
  double total = 0, worst = 0;
  int64_t frames = 0, matches = 0;
  for (auto _ : state) {
    fl::Engine e;
    Prepare(e, 1 + static_cast<uint64_t>(matches), mode);
    e.LoadSceneNow(1);
    game::BattleController::hasEnded = false;  // class-wide: still set by the last match
    app::Autopilot pilot;
    bool tapped = false;
    for (int i = 0; i < 60 * 60 * 5 && !game::BattleController::hasEnded; ++i) {
      pilot.Drive(e);
      auto t0 = std::chrono::steady_clock::now();
      e.RunFrame(kFrame);
      double dt = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      auto* bc = e.FindBehaviour<game::BattleController>();
      tapped = tapped || (bc && bc->countdownStarted);
      if (!tapped) continue;
      total += dt;
      worst = std::max(worst, dt);
      ++frames;
    }
    ++matches;
  }
  state.counters["avg_ms"] = frames ? total / frames : 0;
  state.counters["worst_ms"] = worst;
  state.counters["frames"] = static_cast<double>(frames) / std::max<int64_t>(matches, 1);
}
void BM_BattleFrame(benchmark::State& state) { MatchFrames(state, content::Mode::Battle); }
void BM_RaceFrame(benchmark::State& state) { MatchFrames(state, content::Mode::Race); }
void BM_CarFrame(benchmark::State& state) { MatchFrames(state, content::Mode::Car); }
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CarFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace


