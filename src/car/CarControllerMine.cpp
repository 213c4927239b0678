/*
 * Runs a person's car frame by frame. Started finds the parts and leaves the drive step off; Frame
 * turns it on at the first touch after the match begins and off again when the match ends. In
 * between, Frame handles falling, layers, standing still and dropping out, driven or not. The
 * trigger handler opens chunks and marks tiles, the marking held back by the takeover flag and the
 * landing grace that Frame keeps up to date. Bots read futureGrid, the layer headed for, to decide
 * whether to lie dormant.
 */
#include "car/CarControllerMine.h"

#include "arena/Grid.h"
#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "car/CarController.h"
#include "car/CarUserControl.h"
#include "effects/ParticleBurst.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "player/Cam_Follow.h"

namespace game {

namespace {
constexpr float kPushOutX = 3.f, kPushOutZ = 4.f;
constexpr float kPushUp = 0.25f, kPushPerMass = 200.f;
constexpr float kAngularDamping = 0.98f;
constexpr float kDrift = 0.95f;
}  // namespace

void CarControllerMine::Started() {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();
  body_ = self.Get<fl::Rigidbody>();
  arena_ = fl::Ref<GridGenerator>(e.FindBehaviour<GridGenerator>());
  if (!driver) driver = std::make_shared<JoystickDriver>(e.input);
  vehicle_ = fl::Ref<CarController>(self.Get<CarController>());
  driveStep_ = fl::Ref<CarUserControl>(self.Get<CarUserControl>());
  if (driveStep_) {
    driveStep_->driver = driver;
    driveStep_->SetEnabled(false);
  }
  const int layerCount = car::LayerCount(arena_.get());
  grids_ = car::FindLayers(layerCount);
  fallOutHeight_ = car::BelowLowestLayer(layerCount, fallOutBelowLowest);
  // Kept aside because Frame overwrites standstill.after while the match runs.
  drivenStandstill_ = standstill.after;

  if (!keepPlace) {
    // The x and z of a point on the unit sphere lie at most 1 from the middle, so the car starts
    // inside a circle of kPlaceRadius.
    const fl::Vec3 place = e.random.OnUnitSphere();
    self.SetPosition({kPlaceRadius * place.x, 0, kPlaceRadius * place.z});
    self.SetEulerAngles({0, e.random.Range(-180.f, 180.f), 0});
  }

  if (auto* cam = e.FindBehaviour<Cam_Follow>(); cam && Local()) cam->SelectTarget(&self);
}

void CarControllerMine::Frame() {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();

  // The match is over: the car stops where it is, in mid-air too.
  if (MatchEnded() && driveStep_ && driveStep_->enabled()) {
    // Switching the drive step off also makes this branch run only once; later frames go to the
    // drift below.
    driveStep_->SetEnabled(false);
    levelStarted_ = false;
    car::SetMotorTorque(self, 0);
    std::vector<fl::AudioSource*> sounds;
    self.GetAllInChildren(sounds);
    for (fl::AudioSource* sound : sounds) sound->enabled = false;
    body_->SetUseGravity(false);
    return;
  }
  if (MatchEnded()) {
    // At 0.95 a frame, about half the speed is gone after 14 frames.
    body_->SetVelocity(body_->velocity() * kDrift);
    return;
  }

  if (!MatchBegun()) return;
  if (!levelStarted_ && driver->Touching()) {
    levelStarted_ = true;
    if (driveStep_) driveStep_->SetEnabled(true);
    ReportControl();
  }
  std::optional<CarCommand> command;
  if (levelStarted_) {
    command = driver->Command();
    if (command && command->jump && vehicle_ && vehicle_->isGrounded()) Jump();
  }

  // From here on the car plays its part whether the player drives it or not:
  // a car nobody drives still falls, drops out and lets the match end.
  const float dt = e.time.deltaTime;
  untouchedFor_ = driver->Touching() ? 0 : untouchedFor_ + dt;
  // Has to be set before Due is asked below. An undrivenStandstill of 0 or less leaves the driven
  // time in force.
  standstill.after = undriven() && undrivenStandstill > 0 ? undrivenStandstill : drivenStandstill_;
  righting.Step(self, *body_, dt);
  landing.Step(dt);
  const fl::Vec3 position = self.position();
  if (standstill.Due(position, dt)) car::DropFloorUnder(position, standstill.radius, arena_.get());
  const std::span<const float> heights = car::Heights(grids_, heights_);
  const int layerCount = static_cast<int>(grids_.size());
  if (car::FallingThrough(position.y, curGrid, heights)) {
    body_->SetVelocity(car::DampedAcross(body_->velocity(), fallDrag, dt));
    // Falling toward a layer, the held stick steers where the car comes down.
    if (command && command->held && curGrid <= layerCount - 2)
      body_->AddVelocityChange(car::AirSteer(command->steer, command->throttle, self.forward(), self.right()) *
                               (airSteer * dt));
  }
  // The last layer has none below it to track toward: with 4 layers, this and the air steering
  // above stop once curGrid is 3.
  if (curGrid <= layerCount - 2) {
    const car::FallStep fall = car::TrackLayer(position.y, curGrid, heights, kBandEnd);
    if (fall.levelling) {
      self.SetRotation(car::Levelled(self.rotation(), self.forward(), e.time.deltaTime));
      body_->SetAngularVelocity(body_->angularVelocity() * kAngularDamping);
    }
    if (AdvancesFutureGrid(fall.levelling, curGrid, futureGrid, layerCount)) {
      ++futureGrid;
      car::SetMotorTorque(self, 0);
      // Bots show the tiles they uncover on layers below futureGrid in low detail, so those of the
      // layer now headed for are restored here.
      if (arena_)
        if (auto* lowDetail = arena_->lowDetailTiles(futureGrid)) car::RestoreLowDetail(*lowDetail);
    }
    if (fall.curGrid != curGrid) {
      ReportLayer(fall.curGrid);
      landing.Landed();
    }
    curGrid = fall.curGrid;
  }

  if (position.y < fallOutHeight_) {
    if (death) e.Clone(*death, position, death->rotation);
    e.trace.Write("out", fl::JsonObject().Add("object", self.name));
    // The camera lets go of the car before it is destroyed below.
    if (auto* cam = e.FindBehaviour<Cam_Follow>(); cam && Local()) cam->target = nullptr;
    ReportOut();
    e.Destroy(&self);
  }

  // The nudge is 0.1 units a second per frame toward the middle, which is taken at the car's own
  // height so that the push is level.
  if (const Grid* grid = grids_[curGrid].get())
    if (car::OutOfBounds(position, grid->bottomLeft, grid->topRight, kPushOutX, kPushOutZ))
      body_->AddVelocityChange((fl::Vec3{0, position.y, 0} - position).Normalized() / 10.f);
}

void CarControllerMine::Jump() {
  body_->AddVelocityChange(gameObject().up() * kJump);
  if (!jumpEffect) return;
  if (auto* burst = jumpEffect->GetInChildren<ParticleBurst>()) burst->Play();
  if (auto* sound = jumpEffect->GetInChildren<fl::AudioSource>()) sound->Play();
}

void CarControllerMine::TriggerEnter(fl::Collider& other) {
  fl::GameObject& touched = other.gameObject();
  // Chunks open whether or not the player has taken the wheel; marking a tile and reporting it
  // also need the takeover and the end of the landing grace.
  if (touched.layer() == layers::Chunk) car::ExpandChunk(touched, [](fl::GameObject&) {});
  if (levelStarted_ && touched.layer() == layers::FloorTile && !landing.Holds()) {
    car::MarkTile(touched, arena_.get(), false);
    ReportHex();
  }
}

void CarControllerMine::CollisionEnter(const fl::Collision& collision) {
  if (body_)
    car::PushOffCar(gameObject(), *body_, collision, kPushUp, kPushPerMass);  // contacts can come before the start
}

}  // namespace game
