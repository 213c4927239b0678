// What every character on foot shares: its tile stack, the tile contact that
// fills it (chunk expansion, touching, collecting) and the ground probe that
// spends it on bridge tiles over holes. The player and the bots differ only
// through the hooks below.
#pragma once

#include <vector>

#include "arena/HexLattice.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/physics.h"

namespace game {

class GridGenerator;

class TileRunner : public fl::Behaviour {
 public:
  // What every runner on foot shares: top speed on the battle floor, and
  // how fast it turns toward where it heads.
  static constexpr float kBattleSpeed = 4.5f;
  static constexpr float kLookRate = 10.f;

  int tileCount = 0;
  fl::ObjectRef holder;
  fl::TemplateRef death;  // the effect left where the runner falls out

  const std::vector<fl::ObjectRef>& stack() const { return tiles; }
  // Running totals: every tile lifted onto the stack, every tile laid as a
  // bridge. A stack always holds the difference.
  int tilesCollected() const { return collected_; }
  int bridgesLaid() const { return laid_; }
  // Moves this runner's stack onto `other`'s back as it stands (a bot
  // taking over a person's seat).
  void HandStackTo(TileRunner& other);

  void TriggerEnter(fl::Collider& other) override;
  void TriggerLeave(fl::Collider& other) override;

  // On the race track, whose top stands at 0: a runner more than half a
  // unit below it has sunk into a hole and is no longer driven, so that it
  // drops out instead of clinging to the hole's far rim.
  static constexpr float kSunkBelowTrack = -0.5f;
  bool SunkBelowTrack() const { return gameObject().position().y < kSunkBelowTrack; }
  // On the battle layers: a runner whose feet are more than half a unit
  // below a layer's top while its body still reaches up to that layer's rim
  // has sunk into a hole. Driven sideways into the rim, it would hang there
  // on contact friction instead of falling.
  static constexpr float kRimReach = 2.f;
  bool SunkIntoLayer() const;

  // Cell of the hex lattice whose row lies at or above `pos.z`.
  struct Cell {
    int x = 0, z = 0;
    float zWorld = 0, xWorld = 0;
  };
  Cell ProbeCell(fl::Vec3 pos) const;
  // The row beside `c` on the side of `charZ`, same column index.
  Cell NeighbourCell(Cell c, float charZ) const;
  // The layer height a character at height `y` is taken to stand on, over
  // a stack of `layers`.
  static float LayerHeightFor(float y, int layers = lattice::LayerCount);
  // Layers in this runner's arena, and the height below which it is out.
  int Layers() const;
  float FallOutHeight() const { return lattice::LayerHeight(Layers()); }

 protected:
  // Collecting and touching happen only while the runner is in play.
  virtual bool MayCollect() const { return levelStarted; }
  // Whether the ground probe may spend the stack on a hole.
  virtual bool MayBridge() const { return levelStarted; }
  // Called on stepping onto a floor tile, before the tile is marked.
  virtual void OnFloorTileEntered() {}
  // Called for every tile moved onto the stack.
  virtual void OnTileCollected() {}

  // Starts the ground probe; call once when the runner starts.
  void StartGroundProbe() { StartRoutine(IsGrounded()); }
  // Leaves the death effect where the runner is and reports `who` out.
  void LeaveDeathEffect(const std::string& who);

  bool levelStarted = false;
  std::vector<fl::ObjectRef> tiles;
  fl::Ref<GridGenerator> arena;

 private:
  void ExpandChunk(fl::GameObject& chunk);
  fl::Routine DelayedCollect(fl::ObjectRef tileCollected);
  void CollectTile(fl::GameObject& tileCollected);
  fl::Routine IsGrounded();
  bool GroundBelow(fl::Vec3 from, fl::QueryTriggers triggers) const;
  void PlaceBridge(fl::Vec3 p);
  int collected_ = 0, laid_ = 0;
};

}  // namespace game
