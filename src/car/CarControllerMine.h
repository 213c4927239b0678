// The player's car: placed near the middle of the top layer, taken over at
// the first touch after "GO!", driven by its driver's commands (the touch
// joystick unless something else is given before it starts). Releasing the joystick on the wheels jumps; the tiles it drives
// over fall a second later; it is levelled while it falls from layer to
// layer, pushed back when it leaves its layer's area, pushed off other cars,
// and out below the lowest layer.
#pragma once

#include <array>
#include <memory>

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
  std::shared_ptr<CarDriver> driver;
  static constexpr float kJump = 7.f;
  static constexpr float kFallOutHeight = -85.f;
  static constexpr float kBandEnd = 5.f;  // the fall band ends this far above the next layer
  static constexpr float kPlaceRadius = 10.f;

  int curGrid = 0;
  fl::TemplateRef death;
  int futureGrid = 0;

  void Started() override;
  void Frame() override;
  void TriggerEnter(fl::Collider& other) override;
  void CollisionEnter(const fl::Collision& collision) override;

  bool inControl() const { return levelStarted; }
  // Whether a frame in which the car's fall is in its band moves the layer
  // the player heads for on: at the band's first frame, so the bots below
  // and the low-detail tiles of the next layer are settled before the car
  // comes down on it.
  static bool AdvancesFutureGrid(bool levelling, int curGrid, int futureGrid) {
    return levelling && curGrid == futureGrid && futureGrid < car::kLayers - 1;
  }

 private:
  void Jump();

  fl::Rigidbody* body = nullptr;
  fl::Ref<GridGenerator> GD;
  bool levelStarted = false;
  fl::Ref<CarController> vehicle;
  fl::Ref<CarUserControl> driveStep;
  fl::ObjectRef explosion;
  std::array<fl::Ref<Grid>, car::kLayers> grids{};
};

}  // namespace game
