// One physics step with sixteen cars driving on a battle-sized layer of hex
// tiles: 64 suspension rays, the tyre forces, the drive step of each car.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "arena/HexLattice.h"
#include "car/CarController.h"
#include "content/CarTemplate.h"
#include "content/Content.h"
#include "content/Tuning.h"
#include "platform/engine.h"
#include "platform/physics.h"

namespace {

namespace lattice = game::lattice;

// A disc of tiles as wide as a battle layer.
int BuildLayer(fl::Engine& e) {
  const float r = content::tuning::ArenaRadius;
  const fl::Quat flat = fl::Quat::Euler(-90, 0, 0);
  int tiles = 0;
  for (int row = -40; row <= 40; ++row)
    for (int col = -12; col <= 12; ++col) {
      const fl::Vec3 p{lattice::ColumnX(col, row), 0, lattice::RowZ(row)};
      if (p.x * p.x + p.z * p.z > r * r) continue;
      e.Clone(*content::TileTemplate(), p, flat);
      ++tiles;
    }
  return tiles;
}

void BM_PhysicsStepSixteenCars(benchmark::State& state) {
  const int cars = static_cast<int>(state.range(0));
  fl::Engine e;
  content::ConfigurePhysics(*e.physics);
  e.time.deltaTime = e.time.fixedDeltaTime;
  const int tiles = BuildLayer(e);
  std::vector<game::CarController*> cc;
  auto startOf = [&](int i) {
    const float a = 2 * fl::kPi * i / cars;
    return fl::Vec3{9 * std::cos(a), 0.05f, 9 * std::sin(a)};
  };
  for (int i = 0; i < cars; ++i)
    cc.push_back(
        e.Clone(*content::CarTemplate(), startOf(i), fl::Quat::Euler(0, i * 37.f, 0))->Get<game::CarController>());
  // Settle, then drive in circles (half throttle, a lock either way).
  auto step = [&] {
    for (int i = 0; i < cars; ++i) cc[i]->Move(i % 2 ? 0.6f : -0.8f, 0.5f, 0, 0);
    e.StepPhysics(e.time.fixedDeltaTime);
  };
  for (int i = 0; i < 100; ++i) step();
  int64_t n = 0, returned = 0;
  for (auto _ : state) {
    step();
    if (++n % 256 == 0) {
      // A car that wandered toward the rim goes back to its start, untimed.
      state.PauseTiming();
      for (int i = 0; i < cars; ++i) {
        fl::GameObject& o = cc[i]->gameObject();
        const fl::Vec3 p = o.position();
        if (p.x * p.x + p.z * p.z > 14 * 14 || p.y < -1) {
          o.SetPose(startOf(i), fl::Quat::Euler(0, i * 37.f, 0));
          cc[i]->rigidbody()->SetVelocity({});
          cc[i]->rigidbody()->SetAngularVelocity({});
          ++returned;
        }
      }
      state.ResumeTiming();
    }
  }
  int grounded = 0;
  for (auto* c : cc) grounded += c->isGrounded();
  state.counters["returned"] = static_cast<double>(returned);
  state.counters["tiles"] = tiles;
  state.counters["grounded"] = grounded;
}
BENCHMARK(BM_PhysicsStepSixteenCars)->Arg(16)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
