#include "hud/EmptyStackHint.h"

#include <map>
#include <utility>

#include "arena/GridGenerator.h"
#include "arena/HexLattice.h"
#include "arena/TileLayers.h"
#include "match/BattleController.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "player/PlayerController.h"

namespace game {

namespace {

constexpr float kStep = 0.1f;  // the look ahead's time step, seconds: under a row at full speed
// Over a hole with nothing to lay, this long without floor under the feet
// and the runner is falling: a narrower hole is crossed at speed.
constexpr float kFallTime = 0.25f;
constexpr const char* kWarning = "No tiles: you will drop!";
// More tiles than the probe can lay over `seconds` (two cells for each row
// a runner crosses, at half as fast again as its top speed): no need to look.
int MostLaid(float seconds) {
  return 2 * (static_cast<int>(seconds * 1.5f * TileRunner::kBattleSpeed / lattice::RowPitch) + 1);
}

// Whether floor that stays lies under (x, z) on the layer whose top is at `top`.
bool LastingFloor(float x, float z, float top) {
  constexpr uint32_t kLasting =
      layers::Bit(layers::FloorTile) | layers::Bit(layers::TouchedTile) | layers::Bit(layers::Chunk);
  // From above an unopened chunk's tall box: a ray that starts inside one misses it.
  constexpr float kAbove = 6;
  // This device's own hint: it looks at the world and takes no changes.
  fl::PhysicsWorld& world = *fl::E().physics;
  const fl::PhysicsWorld::LookOnly lookOnly(world);
  return world.Raycast({x, top + kAbove, z}, {0, -1, 0}, kAbove + 1, kLasting, fl::QueryTriggers::Collide);
}

// Whether a body standing at (p.x, p.z) still rests on floor that stays
// somewhere under its feet (a ray down the middle can pass between tiles).
bool Footing(fl::Vec3 p, float top) {
  constexpr float kFeet = 0.3f;
  constexpr fl::Vec2 kAround[] = {{1, 0},       {-1, 0},        {0, 1},        {0, -1},
                                  {0.7f, 0.7f}, {-0.7f, -0.7f}, {0.7f, -0.7f}, {-0.7f, 0.7f}};
  for (fl::Vec2 d : kAround)
    if (LastingFloor(p.x + kFeet * d.x, p.z + kFeet * d.y, top)) return true;
  return false;
}

}  // namespace

float EmptyStackHint::SecondsToDrop(const TileRunner& runner, fl::Vec3 velocity, float horizon, float bridgeHold) {
  const fl::Vec3 start = runner.gameObject().position();
  const float top = TileRunner::LayerHeightFor(start.y, runner.Layers());
  const fl::Vec3 across{velocity.x, 0, velocity.z};
  int tiles = runner.tileCount;
  std::map<std::pair<int, int>, float> laid;  // the cells it would bridge, and when
  auto bridged = [&laid, bridgeHold](const TileRunner::Cell& c, float t) {
    auto it = laid.find({c.x, c.z});
    return it != laid.end() && t - it->second < bridgeHold;
  };
  float unsupportedSince = -1;  // a runner crosses a hole a tile wide at speed
  for (float t = 0; t <= horizon; t += kStep) {
    const fl::Vec3 p = start + across * t;
    const TileRunner::Cell under = runner.ProbeCell(p);
    if (LastingFloor(p.x, p.z, top) || bridged(under, t)) {
      unsupportedSince = -1;
      continue;
    }
    // Nothing right under the feet: the probe fills this cell and the one
    // beside it, a tile each, while there are tiles.
    if (!LastingFloor(under.xWorld, under.zWorld, top)) {
      if (tiles > 0) {
        --tiles;
        laid[{under.x, under.z}] = t;
        unsupportedSince = -1;
      } else if (Footing(p, top)) {
        unsupportedSince = -1;
      } else {
        if (unsupportedSince < 0) unsupportedSince = t;
        if (t - unsupportedSince >= kFallTime) return t;
      }
    } else {
      unsupportedSince = -1;
    }
    const TileRunner::Cell beside = runner.NeighbourCell(under, p.z);
    if (tiles > 0 && !bridged(beside, t) && !LastingFloor(beside.xWorld, beside.zWorld, top)) {
      --tiles;
      laid[{beside.x, beside.z}] = t;
    }
  }
  return horizon + kStep;
}

void EmptyStackHint::Frame() {
  if (!group || done_) return;
  fl::Engine& e = fl::E();
  if (!controller_) controller_ = fl::Ref<BattleController>(e.FindBehaviour<BattleController>());
  if (!player_)
    player_ = fl::Ref<PlayerController>(
        e.FindBehaviour<PlayerController>([](const PlayerController& p) { return p.Local(); }));
  if (!arena_) arena_ = fl::Ref<GridGenerator>(e.FindBehaviour<GridGenerator>());
  if (!controller_ || !player_ || controller_->hasEnded()) return;
  if (controller_->level > 0) {
    done_ = true;  // not the first match
    return;
  }
  PlayerController& player = *player_;
  const bool onTop = player.gameObject().position().y > lattice::LayerHeight(0) - 1.f;
  sinceLook_ += e.time.deltaTime;
  if (!onTop) {
    done_ = true;  // it has dropped once: the warning has said what it had to
    warn_ = false;
  } else if (!player.inControl() || player.tileCount <= 0 || player.tileCount > MostLaid(ahead)) {
    warn_ = false;
  } else if (sinceLook_ >= lookEvery) {
    sinceLook_ = 0;
    auto* body = player.gameObject().Get<fl::Rigidbody>();
    warn_ =
        SecondsToDrop(player, body ? body->velocity() : fl::Vec3{}, ahead, arena_ ? arena_->bridgeHold : 0.5f) <= ahead;
  }
  if (warn_ && !showing_) {
    showing_ = true;
    if (text) text->SetText(kWarning);
  }
  if (warn_) since_ = 0;
  if (!showing_) return;
  since_ += e.time.deltaTime;
  group->alpha = fl::Clamp01((showFor + fade - since_) / fade);
  if (since_ >= showFor + fade || done_) {
    showing_ = false;
    group->alpha = 0;
    if (text) text->SetText("");
  }
}

}  // namespace game
