// The player's car: placed near the middle of the top layer, taken over at
// the first touch after "GO!", driven by its driver's commands (the touch
// joystick unless something else is given before it starts). Releasing the
// joystick on the wheels jumps; the tiles it drives over fall a second later.
// From "GO!", in control or not, it is levelled while it falls from layer to
// layer (the held stick steering where it comes down), righted when it rests
// tipped over, loses the floor when it stands still, is pushed back when it
// leaves its layer's area and off other cars, and is out below the lowest
// layer.
#pragma once

#include <memory>
#include <vector>

#include "car/CarDriver.h"
#include "car/CarLayers.h"
#include "match/Match.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

class CarController;
class CarUserControl;
class Grid;
class GridGenerator;

class CarControllerMine : public fl::Behaviour, public Entrant {
 public:
  // The jump's puff and sound, on the car: set by the template that builds both.
  fl::ObjectRef jumpEffect;
  std::shared_ptr<CarDriver> driver;
  static constexpr float kJump = 7.f;
  // Out this far below the lowest layer (content sets the battle's).
  float fallOutBelowLowest = 55.f;
  static constexpr float kBandEnd = 5.f;  // the fall band ends this far above the next layer
  static constexpr float kPlaceRadius = 10.f;
  // A car that takes a seat over mid-match (a person back from a bot)
  // starts where it was put, not at a spawn place of its own.
  bool keepPlace = false;

  int curGrid = 0;
  fl::TemplateRef death;
  int futureGrid = 0;
  // Set back on its wheels after resting tipped over; the floor under it
  // falls once it has stood still a while; it marks nothing for a moment
  // after it comes down onto a layer (content sets how long).
  car::Righting righting;
  car::Standstill standstill;
  car::LandingGrace landing;
  // A car nobody has touched for `undrivenAfter` seconds (from "GO!" or the
  // last touch; 0: never) is undriven: it stands still only
  // `undrivenStandstill` seconds before its floor goes, as a bot's does, and
  // the bots no longer leave its floor alone.
  float undrivenAfter = 0;
  float undrivenStandstill = 0;
  float fallDrag = 0;  // per second, on the speed across while falling between layers
  float airSteer = 0;  // units a second squared across, the stick held full, falling toward a layer

  void Started() override;
  void Frame() override;
  void TriggerEnter(fl::Collider& other) override;
  void CollisionEnter(const fl::Collision& collision) override;

  bool inControl() const { return levelStarted_; }
  bool undriven() const { return undrivenAfter > 0 && untouchedFor_ >= undrivenAfter; }
  // Whether the bots leave the floor under this car alone: a first-timer's
  // first seconds, until it is first driven or found undriven.
  bool holdsFloor() const { return !levelStarted_ && !undriven(); }
  // Whether a frame in which the car's fall is in its band moves the layer
  // the player heads for on: at the band's first frame, so the bots below
  // and the low-detail tiles of the next layer are settled before the car
  // comes down on it.
  static bool AdvancesFutureGrid(bool levelling, int curGrid, int futureGrid, int layerCount = lattice::LayerCount) {
    return levelling && curGrid == futureGrid && futureGrid < layerCount - 1;
  }
  float fallOutHeight() const { return fallOutHeight_; }

 private:
  void Jump();

  fl::Rigidbody* body_ = nullptr;
  fl::Ref<GridGenerator> arena_;
  bool levelStarted_ = false;
  fl::Ref<CarController> vehicle_;
  fl::Ref<CarUserControl> driveStep_;
  std::vector<fl::Ref<Grid>> grids_;
  std::vector<float> heights_;  // the layers' heights, refilled each step
  float untouchedFor_ = 0;      // seconds since "GO!" or the last touch
  float drivenStandstill_ = 0;  // the standstill wait as content set it
  float fallOutHeight_ = car::BelowLowestLayer(lattice::LayerCount, fallOutBelowLowest);
};

}  // namespace game
