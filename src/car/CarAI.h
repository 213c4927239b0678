// The car bot: drives at a steady throttle toward a target point a little
// ahead of itself on ground, renewed about once a second; a ground check
// ten times a second turns it from edges and makes it jump gaps and cars.
// Each bot has a care of its own: the more careful, the slower it drives
// and the more often its looks take tiles about to fall for holes and turn
// it aside from a car ahead.
// It marks the tiles it drives over (not those under a person's car before
// that person first takes the wheel, nor for a moment after it comes
// down onto a layer), falls through the layers, stops while more than one
// layer below the layer the player heads for (showing the
// tiles it uncovers below the player in low-detail form), is righted when
// it rests tipped over, loses the floor when it stands still (dormant too),
// and counts itself out below the lowest layer, dormant or not.
#pragma once

#include <vector>

#include "bots/BotsSpawner.h"
#include "car/CarLayers.h"
#include "car/GroundCheck.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

class CarController;
class CarControllerMine;
class Grid;
class GridGenerator;

class CarAI : public fl::Behaviour, public RosterBot {
 public:
  static constexpr float kJump = 5.f;
  // Out this far below the lowest layer (content sets the battle's).
  float dropOutBelowLowest = 50.f;
  static constexpr float kBandEnd = 3.f;
  static constexpr float kThrottle = 0.9f;

  fl::TemplateRef death;
  fl::Ref<fl::Image> flagImage;
  // The name panel's canvas over the car (its panel the first child), set by
  // the template that builds both.
  fl::ObjectRef nameCanvas;
  // The jump's puff, on the car: set by the template that builds both.
  fl::ObjectRef jumpEffect;
  // Set back on its wheels after resting tipped over; the floor under it
  // falls once it has stood still a while, dormant or not; it marks nothing
  // for a moment after it comes down onto a layer (content sets how long).
  car::Righting righting;
  car::Standstill standstill;
  car::LandingGrace landing;
  float fallDrag = 0;  // per second, on the speed across while falling between layers
  // Whether the wander radius holds on every layer (else only on the one
  // the bot starts on: below it, it always heads for the middle).
  bool wanderEveryLayer = false;
  // How carefully the bot drives, drawn once per bot between these (0: as
  // fast and as blind to driven-over tiles as ever; 1: at `carefulPace` of
  // its top speed, and noticing every time that a tile already driven over
  // is about to fall): each look at the floor notices with this chance.
  float careMin = 0, careMax = 0;
  float carefulPace = 1;
  // Tiles within `idlePlayerHold` of a person's car, across, on its layer
  // and below, stay unmarked by the bot while that car holds its floor (a
  // first-timer's first seconds: `CarControllerMine::holdsFloor`).
  float idlePlayerHold = 0;

  void Created() override;
  void Started() override;
  void Step() override;
  void TriggerEnter(fl::Collider& other) override;
  void CollisionEnter(const fl::Collision& collision) override;

  // Chooses the target point; `attempt` is the search step, 0 to 5.
  void NewTarget(int attempt);
  // Steering toward `target` from a bot at `p` facing `forward`: the
  // signed angle about up, in radians, clamped to one either way.
  static float SteeringToward(fl::Vec3 p, fl::Vec3 forward, fl::Vec3 target);

  int layer() const { return curGrid_; }
  float care() const { return care_; }
  // Sets this bot's care (and with it its top speed); drawn at the start.
  void SetCare(float care);
  bool active() const { return levelStarted_; }
  fl::Vec3 target() const { return target_; }
  float dropOutHeight() const { return dropOutHeight_; }
  // Whether a tile uncovered by this bot is shown in low-detail form.
  static bool ShowsLowDetail(bool playerExists, int futureGrid, int curGrid, bool levelStarted) {
    return playerExists && futureGrid < curGrid && levelStarted;
  }

 private:
  fl::Routine KeepRetargeting();
  fl::Routine CheckGround();
  void Jump();
  void TrackLayer(fl::Vec3 position);  // the fall from layer to layer
  bool GroundRay(fl::Vec3 from, uint32_t mask) const;
  // The ground mask of one look: with the bot's care, only floor that stays.
  uint32_t LookMask();
  // Whether the tile at `p` lies under a person's car that nobody has driven yet.
  bool UnderIdleCar(fl::Vec3 p) const;

  fl::Rigidbody* body_ = nullptr;
  fl::Ref<GridGenerator> arena_;
  fl::Ref<CarController> vehicle_;
  int curGrid_ = 0;
  std::vector<fl::Ref<Grid>> grids_;
  std::vector<float> heights_;  // the layers' heights, refilled each step
  float dropOutHeight_ = car::BelowLowestLayer(lattice::LayerCount, dropOutBelowLowest);
  std::vector<float> wanderRadii_;  // per layer: beyond this from the middle the bot is pulled back
  fl::Vec3 layerPoint_;             // a point of the layer's box, drawn at every retarget
  fl::Vec3 target_;
  float care_ = 0;
  float fullSpeed_ = 0;  // the car's top speed before the bot's care
  fl::Ref<CarControllerMine> player_;
  bool levelStarted_ = false;
};

}  // namespace game
