#include "car/CarAI.h"

#include <cmath>

#include "arena/Grid.h"
#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "bots/FlagsAndNames.h"
#include "car/CarController.h"
#include "car/CarControllerMine.h"
#include "effects/ParticleBurst.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace game {

namespace {
constexpr float kRadiusShare = 0.95f;  // of the starting layer's half width
constexpr float kWanderShare = 0.85f;  // of the radius, before the pull back
constexpr float kPullBack = 1.5f;
constexpr float kPushOutX = 2.f, kPushOutZ = 5.f;
constexpr float kPushUp = 0.5f, kPushPerMass = 400.f;
constexpr float kAngularDamping = 0.95f;
constexpr float kLevelRate = 1.5f;
constexpr float kTargetAhead = 8.f, kTargetSpread = 10.f;
constexpr int kLastSearch = 5;
constexpr float kRayAbove = 5.f, kRayLength = 15.f;
// Floor that stays: untouched tiles and unopened chunks (triggers), seen by
// rays from above a chunk's tall box, which a ray from inside it misses.
constexpr uint32_t kStaysMask = layers::Bit(layers::FloorTile) | layers::Bit(layers::Chunk);
constexpr float kAboveChunks = 1.5f;
constexpr float kCarRayLength = 3.f;
constexpr float kHeadOn = 5.f;  // where a turn from the ground check aims
constexpr float kCheckEvery = 0.1f;
}  // namespace

void CarAI::Created() {
  vehicle_ = fl::Ref<CarController>(gameObject().Get<CarController>());
  arena_ = fl::Ref<GridGenerator>(fl::E().FindBehaviour<GridGenerator>());
  const int layerCount = car::LayerCount(arena_.get());
  grids_ = car::FindLayers(layerCount);
  dropOutHeight_ = car::BelowLowestLayer(layerCount, dropOutBelowLowest);
}

void CarAI::Started() {
  fl::Engine& e = fl::E();
  body_ = gameObject().Get<fl::Rigidbody>();
  // Every layer's radius, so that on the lower layers too a bot roams the
  // whole layer rather than always heading for the middle.
  wanderRadii_.assign(grids_.size(), 0.f);
  for (size_t i = 0; i < grids_.size(); ++i)
    if (grids_[i] && (wanderEveryLayer || static_cast<int>(i) == curGrid_))
      wanderRadii_[i] = std::fabs(grids_[i]->bottomLeft.x * kRadiusShare);
  if (vehicle_) fullSpeed_ = vehicle_->settings.topSpeed;
  SetCare(e.random.Range(careMin, careMax));
  StartRoutine(KeepRetargeting());
  StartRoutine(CheckGround());
  player_ = fl::Ref<CarControllerMine>(e.FindBehaviour<CarControllerMine>());
  if (flagImage && flags) flagImage->sprite = flags->SelectFlag(e.random);
}

fl::Routine CarAI::KeepRetargeting() {
  for (;;) {
    NewTarget(0);
    co_await fl::Seconds{fl::E().random.Range(0.25f, 0.75f) + 0.5f};
  }
}

void CarAI::SetCare(float care) {
  care_ = care;
  if (vehicle_) vehicle_->settings.topSpeed = fullSpeed_ * fl::Lerp(1.f, carefulPace, care_);
}

uint32_t CarAI::LookMask() { return care_ > 0 && fl::E().random.Value() < care_ ? kStaysMask : car::kGroundMask; }

bool CarAI::GroundRay(fl::Vec3 from, uint32_t mask) const {
  if (mask == car::kGroundMask) return fl::E().physics->Raycast(from, -gameObject().up(), kRayLength, mask);
  const fl::Vec3 down = -gameObject().up();
  return fl::E().physics->Raycast(from - down * kAboveChunks, down, kRayLength + kAboveChunks, mask,
                                  fl::QueryTriggers::Collide);
}

void CarAI::NewTarget(int attempt) {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();
  // Every try draws a new point of the layer's box and a new spread.
  if (const Grid* grid = grids_[curGrid_].get()) {
    const float x = e.random.Range(grid->bottomLeft.x, grid->topRight.x);  // x drawn first
    layerPoint_ = {x, 0, e.random.Range(grid->bottomLeft.z, grid->topRight.z)};
  }
  const fl::Vec3 spread = e.random.OnUnitSphere();
  const fl::Vec3 position = self.position();
  if (attempt < kLastSearch) {
    // A point ahead, spread sideways, with something other than a car
    // between 5 above and 10 below it (a careful look: floor that stays);
    // else the next try.
    const fl::Vec3 ahead =
        position + self.forward() * kTargetAhead + fl::Vec3{kTargetSpread * spread.x, 0, kTargetSpread * spread.z};
    if (GroundRay(ahead + self.up() * kRayAbove, LookMask())) target_ = ahead;
    else NewTarget(attempt + 1);
  } else {
    // No ground under any of the tries: any point of the layer's box will do.
    target_ = fl::Vec3{0, position.y, 0} + layerPoint_;
  }
}

float CarAI::SteeringToward(fl::Vec3 p, fl::Vec3 forward, fl::Vec3 target) {
  const float angle = fl::SignedAngle(forward, (target - p).Normalized(), fl::Vec3::Up());
  return fl::Clamp(angle * fl::kDeg2Rad, -1.f, 1.f);
}

void CarAI::Step() {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();

  const fl::Vec3 position = self.position();
  const bool running = MatchBegun() && !MatchEnded();
  // Below the drop-out height a bot is out, dormant or not: nothing it does
  // there could bring it back.
  if (running && position.y < dropOutHeight_) {
    if (death) e.Clone(*death, position, death->rotation);
    e.trace.Write("out", fl::JsonObject().Add("object", nameText ? nameText->text() : self.name));
    ReportOut();
    e.Destroy(&self);
    return;
  }
  // A bot that stands still (a dormant one too) loses the floor under it.
  if (running && standstill.Due(position, e.time.deltaTime))
    car::DropFloorUnder(position, standstill.radius, arena_.get());
  landing.Step(e.time.deltaTime);

  if (player_ && car::Dormant(player_->futureGrid, curGrid_)) {
    if (levelStarted_) {
      levelStarted_ = false;
      car::SetMotorTorque(self, 0);
    }
    TrackLayer(position);  // a dormant bot may still fall
    return;
  }
  if ((!MatchBegun() && !levelStarted_) || MatchEnded()) {
    levelStarted_ = false;
    return;
  }
  levelStarted_ = true;
  righting.Step(self, *body_, e.time.deltaTime);

  const fl::Vec3 middle{0, position.y, 0};
  if (fl::Distance(target_, position) < 1) NewTarget(0);
  if (fl::Distance(middle, position) > wanderRadii_[curGrid_] * kWanderShare)
    target_ = middle + layerPoint_ / kPullBack;

  if (const Grid* grid = grids_[curGrid_].get())
    if (car::OutOfBounds(position, grid->bottomLeft, grid->topRight, kPushOutX, kPushOutZ))
      body_->AddVelocityChange((target_ - position).Normalized() / 10.f);

  if (vehicle_) vehicle_->Move(SteeringToward(position, self.forward(), target_), kThrottle, kThrottle, 0);

  TrackLayer(position);
}

void CarAI::TrackLayer(fl::Vec3 position) {
  const std::span<const float> heights = car::Heights(grids_, heights_);
  if (car::FallingThrough(position.y, curGrid_, heights))
    body_->SetVelocity(car::DampedAcross(body_->velocity(), fallDrag, fl::E().time.deltaTime));
  if (curGrid_ > static_cast<int>(grids_.size()) - 2) return;
  fl::GameObject& self = gameObject();
  const car::FallStep fall = car::TrackLayer(position.y, curGrid_, heights, kBandEnd);
  if (fall.levelling) {
    self.SetRotation(car::Levelled(self.rotation(), self.forward(), fl::E().time.deltaTime * kLevelRate));
    body_->SetAngularVelocity(body_->angularVelocity() * kAngularDamping);
  }
  if (fall.curGrid != curGrid_) {
    ReportLayer(fall.curGrid);
    landing.Landed();
  }
  curGrid_ = fall.curGrid;
}

fl::Routine CarAI::CheckGround() {
  fl::Engine& e = fl::E();
  for (;;) {
    if (vehicle_ && vehicle_->isGrounded()) {
      fl::GameObject& self = gameObject();
      const fl::Vec3 position = self.position(), forward = self.forward(), right = self.right(), up = self.up();
      const uint32_t mask = LookMask();
      auto hits = [&](car::Ray ray) {
        const fl::Vec3 origin = car::RayOrigin(ray);
        const fl::Vec3 from = position + right * origin.x + up * origin.y + forward * origin.z;
        if (ray == car::Ray::CarAhead) return e.physics->Raycast(from, forward, kCarRayLength, car::kCarMask);
        return GroundRay(from, mask);
      };
      const car::GroundDecision decision = car::CheckGroundRays(
          hits, [&] { return e.random.Value(); }, mask == kStaysMask);
      if (decision.jumpOverCar) Jump();
      switch (decision.heading) {
        case car::Heading::Keep:
          break;
        case car::Heading::Straight:
          target_ = position + forward * kHeadOn;
          break;
        case car::Heading::Right:
          target_ = position + right * kHeadOn;
          break;
        case car::Heading::Left:
          target_ = position - right * kHeadOn;
          break;
      }
      if (decision.jumpOverGap) Jump();
    }
    co_await fl::Seconds{kCheckEvery};
  }
}

void CarAI::Jump() {
  body_->AddVelocityChange(gameObject().up() * kJump);
  if (jumpEffect)
    if (auto* burst = jumpEffect->GetInChildren<ParticleBurst>()) burst->Play();
}

void CarAI::TriggerEnter(fl::Collider& other) {
  fl::GameObject& touched = other.gameObject();
  if (touched.layer() == layers::Chunk) {
    const bool lowDetail =
        ShowsLowDetail(static_cast<bool>(player_), player_ ? player_->futureGrid : 0, curGrid_, levelStarted_);
    std::vector<fl::ObjectRef>* lowDetailTiles = arena_ ? arena_->lowDetailTiles(curGrid_) : nullptr;
    car::ExpandChunk(touched, [&](fl::GameObject& tile) {
      if (lowDetail && tile.layer() == layers::FloorTile && lowDetailTiles) car::ShowLowDetail(tile, *lowDetailTiles);
    });
  }
  if (levelStarted_ && touched.layer() == layers::FloorTile && !landing.Holds() && !UnderIdleCar(touched.position()))
    car::MarkTile(touched, arena_.get(), true);
}

bool CarAI::UnderIdleCar(fl::Vec3 p) const {
  // Every person's car, not only the one this bot watches for dormancy: in a
  // room each of them may still be finding the joystick.
  return fl::E().FindBehaviour<CarControllerMine>([&](const CarControllerMine& car) {
    if (!car.holdsFloor()) return false;
    const fl::Vec3 at = car.gameObject().position();
    const float dx = p.x - at.x, dz = p.z - at.z;
    return dx * dx + dz * dz < idlePlayerHold * idlePlayerHold && p.y < at.y + kBandEnd;
  }) != nullptr;
}

void CarAI::CollisionEnter(const fl::Collision& collision) {
  if (body_)
    car::PushOffCar(gameObject(), *body_, collision, kPushUp, kPushPerMass);  // contacts can come before the start
}

}  // namespace game
