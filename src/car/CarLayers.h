// What both kinds of car share on the stacked layers: the layers found by
// name, the fall from one layer to the next (the band in which a car is
// levelled, the point at which it counts as on the next layer), the box it
// is pushed back into, the push away from another car, tile contact, and the
// low-detail form of the tiles below the player.
#pragma once

#include <span>
#include <vector>

#include "arena/HexLattice.h"
#include "arena/TileLayers.h"
#include "platform/engine.h"
#include "platform/physics.h"

namespace game {

class Grid;
class GridGenerator;

namespace car {

// The number of layers the cars fall through: the arena generator's, or the
// lattice's default where there is none.
int LayerCount(const GridGenerator* arena);
// The height `margin` below the lowest of `layerCount` layers (where a car
// counts as out).
inline float BelowLowestLayer(int layerCount, float margin) { return lattice::LayerHeight(layerCount - 1) - margin; }

// Cars' bodies lie on this object layer; cars' ground rays see everything else.
inline constexpr uint32_t kCarMask = layers::Bit(layers::CarBody);
inline constexpr uint32_t kGroundMask = ~kCarMask;
// The colour of a tile a car has driven over.
inline constexpr fl::Color kMarkedColour = layers::AboutToGoColour;  // a tile about to fall
inline constexpr float kMarkedFallDelay = 1.f;

// The layer bounds behaviours of the scene, slot i of `layerCount` holding
// the one named "Map<i>" (top first).
std::vector<fl::Ref<Grid>> FindLayers(int layerCount);

// One frame (or step) of the fall from layer `curGrid` to the next: whether
// the car is in the band where it is levelled (more than 5 below its layer,
// more than `bandEnd` above the next) and the layer it counts as on after.
// On the bottom layer nothing changes.
struct FallStep {
  bool levelling = false;
  int curGrid = 0;
};
// `heights` holds every layer's height, top first.
FallStep TrackLayer(float y, int curGrid, std::span<const float> heights, float bandEnd);
// The layers' heights into `heights` (a buffer the car keeps, so the
// per-step call allocates nothing): where each layer stands, or where the
// lattice puts it.
std::span<const float> Heights(const std::vector<fl::Ref<Grid>>& grids, std::vector<float>& heights);

// A car that has dropped below the layer it counts as on is falling between
// layers: the air takes its speed across at `drag` per second, so it comes
// down near where it fell, not over the next layer's rim.
inline bool FallingThrough(float y, int curGrid, std::span<const float> heights) {
  return curGrid >= 0 && curGrid < static_cast<int>(heights.size()) && y < heights[curGrid] - 1;
}
fl::Vec3 DampedAcross(fl::Vec3 velocity, float drag, float dt);
// Where the stick pushes a falling car across: forward and right of its
// facing by the stick's throttle and steering, at most one unit long.
fl::Vec3 AirSteer(float steer, float throttle, fl::Vec3 forward, fl::Vec3 right);

// Outside a layer's box by more than `marginX` across or `marginZ` along.
bool OutOfBounds(fl::Vec3 p, fl::Vec3 bottomLeft, fl::Vec3 topRight, float marginX, float marginZ);

// The velocity change a car at `self` gets from touching a car at `other`
// whose body weighs `otherMass`: away from it, a little upward, in
// proportion to that mass over `perMass`.
fl::Vec3 CollisionPush(fl::Vec3 self, fl::Vec3 other, float up, float otherMass, float perMass);
// On a collision: a car touching another car's body is pushed off it by
// that push and stops turning; anything else, or a car without a body,
// gives no push.
void PushOffCar(fl::GameObject& self, fl::Rigidbody& body, const fl::Collision& collision, float up, float perMass);

// The rotation `fraction` of the way from `current` toward upright along
// its own heading (the levelling of a falling car).
fl::Quat Levelled(fl::Quat current, fl::Vec3 forward, float fraction);

// Motor torque of every wheel on the car and its active descendants.
void SetMotorTorque(fl::GameObject& car, float torque);

// A car that rests upside down or on its side for a while is set back on
// its wheels: a hop, and a quick turn upright along its heading while it is
// in the air. One per car, stepped with the car's own time step.
struct Righting {
  float tilt = 0.5f;     // resting means up.y below this (tipped more than 60 degrees)...
  float speed = 1.5f;    // ...and slower than this, units a second
  float after = 1.f;     // for this long, seconds
  float hop = 4.f;       // velocity change upward
  float turnFor = 0.5f;  // seconds of turning upright after the hop
  float turnRate = 12.f;

  float restingFor = 0;
  float turning = 0;
  // Whether the car, with up direction `up` and speed `speed`, is due to be
  // righted now (once, after it has rested tipped over `after` seconds).
  bool Due(fl::Vec3 up, float carSpeed, float dt);
  // One step of it: the hop when due, then the turn. True while turning.
  bool Step(fl::GameObject& car, fl::Rigidbody& body, float dt);
};
// The rotation upright along the car's heading, with a heading even when it
// points straight up or down (then the roof's way is ahead).
fl::Quat Upright(fl::Quat current, fl::Vec3 forward, fl::Vec3 up, float fraction);

// A car that stands still loses the floor under it: after `after` seconds
// within `radius` of where it stopped, every floor tile within `radius` of
// it is marked and falls as a driven-over tile does. It starts over, so a
// car that still stands (held up by a neighbour tile) loses the next ones.
struct Standstill {
  float after = 0;  // 0: never
  float radius = 1.f;

  fl::Vec3 anchor{};
  float stillFor = 0;
  bool anchored = false;
  // Whether the car at `p` has now stood still for `after` seconds.
  bool Due(fl::Vec3 p, float dt);
};
// A car that has just come down onto a layer marks no tiles for `seconds`
// (it lands with no speed across: marked at once, its landing would fall
// before it could drive off). `Landed` at the layer change, `Step` every step.
struct LandingGrace {
  float seconds = 0;  // 0: none
  float left = 0;
  void Landed() { left = seconds; }
  void Step(float dt) { left = left > dt ? left - dt : 0; }
  bool Holds() const { return left > 0; }
};
// Marks the floor tiles within `radius` of `p`; how many.
int DropFloorUnder(fl::Vec3 p, float radius, GridGenerator* arena);

// A car bot more than one layer below the layer the player heads for stops.
inline bool Dormant(int futureGrid, int curGrid) { return futureGrid < curGrid - 1; }

// Low-detail form of a floor tile: its child at index 0 shown instead of
// its own renderer; the tile goes onto `list` for the player to restore.
void ShowLowDetail(fl::GameObject& tile, std::vector<fl::ObjectRef>& list);
// Every listed tile that still exists back in its full form, in list order;
// the list is emptied.
void RestoreLowDetail(std::vector<fl::ObjectRef>& list);

// Opens a chunk: its tiles come alive in child order (`each` is called
// with every one right after), then it leaves its layer's list and stops
// drawing and colliding.
template <class Each>
void ExpandChunk(fl::GameObject& chunk, Each&& each);
void CloseChunk(fl::GameObject& chunk);

// Marks a floor tile a car drove over and lets it fall a second later.
// `withLowDetail` colours the tile's low-detail child too.
void MarkTile(fl::GameObject& tile, GridGenerator* arena, bool withLowDetail);

template <class Each>
void ExpandChunk(fl::GameObject& chunk, Each&& each) {
  std::vector<fl::GameObject*> tiles = chunk.children();
  for (fl::GameObject* tile : tiles) {
    tile->SetActive(true);
    each(*tile);
  }
  CloseChunk(chunk);
}

}  // namespace car
}  // namespace game
