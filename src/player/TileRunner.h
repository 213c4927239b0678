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
  // How many of the stack's tiles are drawn (0: all). The rest ride on
  // unseen, so a long stack never towers over the runner and the camera.
  int shownStack = 0;
  fl::TemplateRef death;  // the effect left where the runner falls out

  const std::vector<fl::ObjectRef>& stack() const { return tiles; }
  // Running totals: every tile lifted onto the stack, every tile it was
  // handed at the start, every tile laid as a bridge. A stack always holds
  // the first two less the third.
  int tilesCollected() const { return collected_; }
  int tilesHanded() const { return handed_; }
  int bridgesLaid() const { return laid_; }
  // A race runner sets off with the arena's `startStack` tiles on its back
  // (made from the track's tile; no hexes taken). Call once as it starts.
  void TakeStartStack();
  // Moves this runner's stack onto `other`'s back as it stands (a bot
  // taking over a person's seat).
  void HandStackTo(TileRunner& other);

  void TriggerEnter(fl::Collider& other) override;
  // Lifts a touched tile onto the stack (nothing else: a tile in another
  // state, or already taken, stays where it is).
  void CollectTile(fl::GameObject& tileCollected) { Lift(tileCollected, true); }
  void TriggerLeave(fl::Collider& other) override;

  // On the race track, whose top stands at 0: a runner more than half a
  // unit below it has sunk into a hole and is no longer driven, so that it
  // drops out instead of clinging to the hole's far rim.
  static constexpr float kSunkBelowTrack = -0.5f;
  bool SunkBelowTrack() const { return gameObject().position().y < kSunkBelowTrack; }
  // Out of the match: below the lowest floor (on the race track, the
  // track's fall depth under it: a runner off the edge or down a hole
  // drops past the track for a moment, then is out).
  bool FellOut() const { return gameObject().position().y < FallOutHeight(); }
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
  float FallOutHeight() const;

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
  void Lift(fl::GameObject& tile, bool taken);
  fl::Routine DelayedCollect(fl::ObjectRef tileCollected);
  fl::Routine IsGrounded();
  bool GroundBelow(fl::Vec3 from, fl::QueryTriggers triggers) const;
  void PlaceBridge(fl::Vec3 p);
  // Whether a bridge tile may go into cell `p`: on a race track only over
  // the track itself, by a runner still up on it.
  bool MayLayAt(fl::Vec3 p) const;
  int collected_ = 0, handed_ = 0, laid_ = 0;
};

}  // namespace game
