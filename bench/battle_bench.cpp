// What a match costs: building the scene, one physics step with everything
// present, and whole battles and races frame by frame (headless: physics,
// behaviours, routines, visibility).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/Autopilot.h"
#include "arena/GridGenerator.h"
#include "bots/BotsSpawner.h"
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

// A bigger battle than the game plays: `contestants` in all (spawn points
// added to the roster on a ring inside the usual one) over `layers` layers.
void Enlarge(fl::Engine& e, int contestants, int layers) {
  if (auto* gen = e.FindBehaviour<game::GridGenerator>()) gen->layerCount = layers;
  e.RunFrame(kFrame);                                 // the arena generator lays the layers and keeps the roster
  auto* kept = e.FindBehaviour<game::BotsSpawner>();  // the other layers' copies are going
  if (!kept) return;
  fl::GameObject& roster = kept->gameObject();
  const int extra = contestants - 1 - roster.childCount();
  for (int i = 0; i < extra; ++i) {
    float a = 2 * fl::kPi * (i + 0.5f) / static_cast<float>(extra);
    e.NewObject("SpawnPoint", &roster)->SetLocalPosition({8.f * std::cos(a), 0.05f, 8.f * std::sin(a)});
  }
}

// Whole matches, first tap to the end, the player on autopilot; `bots_in`
// is how many contestants were still in, on average over those frames. The
// roster spawns a bot every 0.2 s, so a larger battle is timed from its last
// spawn on.
void MatchFrames(benchmark::State& state, content::Mode mode, int contestants = 16, int layers = 3) {
  const int spawning = contestants > 16 ? 12 * (contestants - 1) : 0;  // frames from the tap
  double total = 0, worst = 0, in = 0;
  int64_t frames = 0, matches = 0;
  for (auto _ : state) {
    fl::Engine e;
    Prepare(e, 1 + static_cast<uint64_t>(matches), mode);
    e.LoadSceneNow(1);
    if (contestants != 16 || layers != 3) Enlarge(e, contestants, layers);
    app::Autopilot pilot;
    int tapped = -1;
    auto* controller = e.FindBehaviour<game::BattleController>();
    for (int i = 0; i < 60 * 60 * 5 && !controller->hasEnded(); ++i) {
      pilot.Drive(e);
      auto t0 = std::chrono::steady_clock::now();
      e.RunFrame(kFrame);
      double dt = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (tapped < 0 && controller->countdownStarted()) tapped = i;
      if (tapped < 0 || i < tapped + spawning) continue;
      total += dt;
      worst = std::max(worst, dt);
      in += controller->match()->left();
      ++frames;
    }
    ++matches;
  }
  state.counters["avg_ms"] = frames ? total / frames : 0;
  state.counters["worst_ms"] = worst;
  state.counters["frames"] = static_cast<double>(frames) / std::max<int64_t>(matches, 1);
  state.counters["bots_in"] = frames ? in / frames : 0;
  state.counters["us_per_in"] = in > 0 ? 1000 * total / in : 0;
}
void BM_BattleFrame(benchmark::State& state) { MatchFrames(state, content::Mode::Battle); }
void BM_RaceFrame(benchmark::State& state) { MatchFrames(state, content::Mode::Race); }
void BM_CarFrame(benchmark::State& state) { MatchFrames(state, content::Mode::Car); }
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CarFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// The car battle like for like: the first three seconds from "GO!", counted
// only while all sixteen are in, so matches of any length or mix compare.
// Each counted frame runs through `WindowFrame`, which callgrind can collect
// alone (--toggle-collect='*WindowFrame*'): instructions per frame = Ir / calls.
[[gnu::noinline]] void WindowFrame(fl::Engine& e) { e.RunFrame(kFrame); }
void BM_CarFrameAllIn(benchmark::State& state) {
  constexpr int kWindow = 180;
  double total = 0;
  int64_t frames = 0, matches = 0;
  for (auto _ : state) {
    fl::Engine e;
    Prepare(e, 1 + static_cast<uint64_t>(matches), content::Mode::Car);
    e.LoadSceneNow(1);
    app::Autopilot pilot;
    auto* controller = e.FindBehaviour<game::BattleController>();
    int go = -1;
    for (int i = 0; i < 60 * 60 && !controller->hasEnded() && (go < 0 || i < go + kWindow); ++i) {
      pilot.Drive(e);
      const auto m = controller->match();
      if (go < 0 && m && m->phase() == game::Phase::Running) go = i;
      if (go < 0 || m->left() < 16) {
        e.RunFrame(kFrame);
        continue;
      }
      auto t0 = std::chrono::steady_clock::now();
      WindowFrame(e);
      total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      ++frames;
    }
    ++matches;
  }
  state.counters["avg_ms"] = frames ? total / frames : 0;
  state.counters["frames"] = static_cast<double>(frames) / std::max<int64_t>(matches, 1);
}
BENCHMARK(BM_CarFrameAllIn)->Unit(benchmark::kMillisecond)->Iterations(10);

// The load curve: frame cost of a battle with 16, 32 and 64 contestants on
// 3 and 6 layers. `us_per_in` (frame time per contestant still in) stays
// flat when the cost grows no faster than the number of contestants.
void BM_BattleLoad(benchmark::State& state) {
  MatchFrames(state, content::Mode::Battle, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_BattleLoad)
    ->ArgNames({"contestants", "layers"})
    ->ArgsProduct({{16, 32, 64}, {3, 6}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
