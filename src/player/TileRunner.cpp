/*
 * Moves floor tiles onto a runner's back and down again as bridges, with the tile's layer as its
 * state: floor, touched, carried, bridge. Contact marks a tile, then a timer or the runner's
 * leaving lifts it. A coroutine looks for holes below the runner and spends the newest tile on
 * them. The hooks MayCollect and MayBridge gate the two sides, and the height helpers tell which
 * layer a runner stands on and when it is out.
 */
#include "player/TileRunner.h"

#include <cmath>

#include "arena/Grid.h"
#include "arena/GridGenerator.h"
#include "arena/HexLattice.h"
#include "arena/TileLayers.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace game {

namespace {
constexpr float kCarriedScale = 0.75f;
constexpr float kStackStep = 0.06f;
constexpr float kCollectDelay = 0.5f;
constexpr float kProbeLength = 10.f;
constexpr fl::Color kTouchedColour = layers::AboutToGoColour;
constexpr fl::Color kBridgeColour = layers::BridgeColour;
const fl::Vec3 kFlatTile{-90, 0, 0};
}  // namespace

// ------------------------------------------------------------ tile contact

void TileRunner::TriggerEnter(fl::Collider& other) {
  fl::GameObject& o = other.gameObject();
  // Chunks open for anyone, in play or not.
  if (o.layer() == layers::Chunk) ExpandChunk(o);
  if (!MayCollect() || o.layer() != layers::FloorTile) return;
  OnFloorTileEntered();
  if (o.layer() != layers::FloorTile) return;  // the hook may have changed the tile's fate
  // The mark comes before the timer starts, since Lift takes tiles on this layer alone. It also
  // keeps a second entry from starting another timer.
  o.SetLayer(layers::TouchedTile);
  if (auto* renderer = o.Get<fl::MeshRenderer>()) renderer->SetColor(kTouchedColour);
  StartRoutine(DelayedCollect(fl::ObjectRef(&o)));
}

void TileRunner::TriggerLeave(fl::Collider& other) {
  fl::GameObject& o = other.gameObject();
  // Leaving lifts the tile without waiting out the half second; the timer then finds it on another
  // layer and does nothing.
  if (MayCollect() && o.layer() == layers::TouchedTile) CollectTile(o);
}

void TileRunner::ExpandChunk(fl::GameObject& chunk) {
  std::vector<fl::GameObject*> kids = chunk.children();
  for (fl::GameObject* t : kids) t->SetActive(true);
  if (auto* grid = chunk.root()->Get<Grid>()) std::erase(grid->children, fl::ObjectRef(&chunk));
  if (auto* renderer = chunk.Get<fl::MeshRenderer>()) renderer->SetEnabled(false);
  if (auto* box = chunk.Get<fl::BoxCollider>()) box->SetEnabled(false);
}

fl::Routine TileRunner::DelayedCollect(fl::ObjectRef tileCollected) {
  float t = kCollectDelay;
  while (t > 0) {
    t -= fl::E().time.deltaTime;
    co_await fl::NextFrame{};
  }
  if (tileCollected) CollectTile(*tileCollected);
}

void TileRunner::TakeStartStack() {
  if (!arena || !arena->isRace || !arena->tile) return;
  fl::Engine& e = fl::E();
  for (int k = 0; k < arena->startStack; ++k) {
    fl::GameObject* t = e.Clone(*arena->tile, gameObject().position(), arena->tile->rotation);
    if (auto* r = t->Get<fl::MeshRenderer>(); r && !arena->layerMaterials().empty())
      r->SetMaterial(arena->layerMaterials()[0]);
    // Lift refuses a tile on any other layer, so a fresh clone is marked as touched first. Passing
    // false counts it as handed and skips OnTileCollected.
    t->SetLayer(layers::TouchedTile);
    Lift(*t, false);
  }
}

void TileRunner::Lift(fl::GameObject& tile, bool taken) {
  if (tile.layer() != layers::TouchedTile) return;  // someone else was first
  tile.SetLayer(layers::CarriedTile);
  tile.SetParent(holder.get(), true);
  tile.SetLocalEulerAngles(kFlatTile);
  tile.SetLocalScale(fl::Vec3::One() * kCarriedScale);
  // The count before this tile sets its height: the third tile finds tileCount at 2 and sits at
  // 0.12. With shownStack at 3, the fourth tile is the first one hidden.
  tile.SetLocalPosition({0, kStackStep * tileCount, 0});
  if (shownStack > 0 && tileCount >= shownStack)
    if (auto* renderer = tile.Get<fl::MeshRenderer>()) renderer->SetEnabled(false);
  ++tileCount;
  ++(taken ? collected_ : handed_);
  tiles.emplace_back(&tile);
  if (taken) OnTileCollected();
}

void TileRunner::HandStackTo(TileRunner& other) {
  if (!other.holder) return;
  for (fl::ObjectRef& tile : tiles) {
    if (!tile) continue;
    tile->SetParent(other.holder.get(), false);
    other.tiles.push_back(tile);
  }
  other.tileCount += tileCount;
  tiles.clear();
  tileCount = 0;
}

void TileRunner::LeaveDeathEffect(const std::string& who) {
  fl::Engine& e = fl::E();
  if (death) e.Clone(*death, gameObject().position(), death->rotation);
  e.trace.Write("out", fl::JsonObject().Add("object", who));
}

// ------------------------------------------------------------ ground probe

float TileRunner::LayerHeightFor(float y, int layers) {
  // A character counts as standing on a layer from half a unit below its
  // top to a quarter above; anywhere else, in the air too, the lowest.
  for (int i = 0; i + 1 < layers; ++i) {
    const float h = lattice::LayerHeight(i);
    if (h - 0.5f < y && y < h + 0.25f) return h;
  }
  return lattice::LayerHeight(layers - 1);
}

bool TileRunner::SunkIntoLayer() const {
  const float y = gameObject().position().y;
  for (int i = 0; i < Layers(); ++i) {
    const float h = lattice::LayerHeight(i);
    // For a top at 0, a height of -1 counts as sunk, while -0.3 is still standing and -2.5 is
    // already clear of the rim.
    if (h - kRimReach < y && y < h + kSunkBelowTrack) return true;
  }
  return false;
}

bool TileRunner::MayLayAt(fl::Vec3 p) const {
  // The count is tested here because PlaceBridge pops the stack without a check of its own.
  if (!MayBridge() || tileCount < 1) return false;
  return !arena || !arena->isRace || (arena->OnTrack(p) && !SunkBelowTrack());
}

int TileRunner::Layers() const { return arena ? arena->layerCount : lattice::LayerCount; }

float TileRunner::FallOutHeight() const {
  // Layer indices end at Layers() - 1, so in battle this is the height one step past the lowest
  // layer. In a race, a fallDepth of 5 gives -5.
  return arena && arena->isRace ? -arena->fallDepth : lattice::LayerHeight(Layers());
}

TileRunner::Cell TileRunner::ProbeCell(fl::Vec3 pos) const {
  Cell c;
  // Rounding up means 2.3 pitches gives index 3 and -0.4 gives 0. The row is settled before the
  // world x, which depends on both indices.
  c.x = static_cast<int>(std::ceil(pos.x / lattice::ColPitch));
  c.z = static_cast<int>(std::ceil(pos.z / lattice::RowPitch));
  c.zWorld = lattice::RowZ(c.z);
  c.xWorld = lattice::ColumnX(c.x, c.z);
  return c;
}

TileRunner::Cell TileRunner::NeighbourCell(Cell c, float charZ) const {
  c.z += c.zWorld < charZ ? 1 : -1;
  c.zWorld = lattice::RowZ(c.z);
  c.xWorld = lattice::ColumnX(c.x, c.z);
  return c;
}

bool TileRunner::GroundBelow(fl::Vec3 from, fl::QueryTriggers triggers) const {
  return fl::E().physics->Raycast(from, {0, -1, 0}, kProbeLength, layers::GroundMask, triggers);
}

fl::Routine TileRunner::IsGrounded() {
  co_await fl::NextFrame{};
  for (;;) {
    // Probe step: straight down from just above the character.
    fl::Vec3 pos = gameObject().position();
    float yShift = LayerHeightFor(pos.y, Layers());
    if (GroundBelow(pos + fl::Vec3{0, 1, 0}, fl::QueryTriggers::UseGlobal)) {
      // Even with ground underfoot a frame must pass, or this endless loop would never give
      // control back.
      co_await fl::NextFrame{};
      continue;
    }
    Cell cell = ProbeCell(pos);
    if (!GroundBelow({cell.xWorld, pos.y + 1, cell.zWorld}, fl::QueryTriggers::Collide) &&
        MayLayAt({cell.xWorld, yShift, cell.zWorld}))
      PlaceBridge({cell.xWorld, yShift - 0.01f, cell.zWorld});
    co_await fl::NextFrame{};

    // Neighbour step: the row beside the probed one, on the character's side.
    pos = gameObject().position();
    // The runner may have moved during the wait, so its position is read again; yShift is kept, so
    // both tiles lie at one height.
    cell = NeighbourCell(cell, pos.z);
    if (!GroundBelow({cell.xWorld, pos.y + 1, cell.zWorld}, fl::QueryTriggers::UseGlobal) &&
        MayLayAt({cell.xWorld, yShift, cell.zWorld}))
      PlaceBridge({cell.xWorld, yShift - 0.01f, cell.zWorld});
    co_await fl::NextFrame{};
  }
}

void TileRunner::PlaceBridge(fl::Vec3 p) {
  fl::GameObject* tile = tiles.back().get();
  tiles.pop_back();
  --tileCount;
  ++laid_;
  if (!tile) return;
  // Detached first, so that the scale and angles set below are no longer relative to the holder.
  tile->SetParent(nullptr, true);
  tile->SetPosition(p);
  tile->SetLocalScale(fl::Vec3::One() * lattice::TileScale);
  tile->SetLayer(layers::BridgeTile);
  tile->SetLocalEulerAngles(kFlatTile);
  if (auto* renderer = tile->Get<fl::MeshRenderer>()) {
    // Lift may have hidden this tile as one past shownStack, so it has to be drawn again.
    renderer->SetEnabled(true);
    renderer->SetColor(kBridgeColour);
  }
  if (arena) arena->DelayedFall(tile, arena->bridgeHold);
}

}  // namespace game
