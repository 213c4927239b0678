#include "player/PlayerController.h"

#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "platform/physics.h"
#include "player/Cam_Follow.h"

namespace game {

namespace {
constexpr float kDamping = 0.9f;
constexpr float kSpeedRamp = 4.f;
constexpr float kRaceSpeed = 6.f;
constexpr float kRaceTurn = 2.f;
constexpr float kRaceBlend = 1.3f;
constexpr float kUnderfoot = 0.5f;      // the tiles a runner left alone stands on
constexpr float kStandingSpeed = 0.5f;  // units a second across: slower is standing
}  // namespace

void PlayerController::Started() {
  fl::Engine& e = fl::E();
  e.time.targetFrameRate = 60;
  if (!driver) driver = std::make_shared<TouchDrag>(e.input, static_cast<float>(e.input.screenWidth));
  animator = gameObject().GetInChildren<fl::Animator>();
  body = gameObject().Get<fl::Rigidbody>();
  arena = fl::Ref<GridGenerator>(e.FindBehaviour<GridGenerator>());
  isRace = arena && arena->isRace;
  StartGroundProbe();
  TakeStartStack();
  if (animator) animator->SetFloat("rnd", e.random.Value());
  // Only the player on this device has the camera; a person playing from
  // elsewhere is followed by nobody here.
  if (auto* cam = e.FindBehaviour<Cam_Follow>(); cam && Local()) cam->SelectTarget(&gameObject());
}

fl::Vec2 PlayerController::dragAnchor() const {
  auto* touch = dynamic_cast<const TouchDrag*>(driver.get());
  return touch ? touch->anchor() : fl::Vec2{};
}

void PlayerController::Frame() {
  fl::Engine& e = fl::E();
  const float dt = e.time.deltaTime;
  fl::GameObject& self = gameObject();

  fl::Vec3 v = body->velocity();
  body->SetVelocity({kDamping * v.x, v.y, kDamping * v.z});

  if (FellOut()) {
    LeaveDeathEffect(self.name);
    if (auto* cam = e.FindBehaviour<Cam_Follow>(); cam && Local()) cam->target = nullptr;
    ReportOut();
    e.Destroy(&self);
  }

  // A runner still on its way at the race's time limit places by this.
  if (isRace && arena && arena->finishMarker) ReportToGo(arena->finishMarker->position().z - self.position().z);

  if (MatchEnded()) {
    levelStarted = false;
    speedUp = 0;
    body->SetKinematic(true);
    if (animator) animator->SetFloat("Blend", dir.Length() * speedUp);
    return;
  }

  // Standing still (never steered since "GO!", or stopped in play): after
  // idleAfter seconds the tiles underfoot go as they would under a runner
  // that runs over them, so standing is never safer than playing. The feet
  // alone would miss tiles a runner stands between (its feeler in the gap).
  if (MatchBegun() && idleAfter > 0) {
    const bool standing = fl::Vec2{v.x, v.z}.Length() < kStandingSpeed;
    idleFor_ = standing ? idleFor_ + dt : 0;
    if (idleFor_ >= idleAfter && (levelStarted || !driver->Holding())) {
      if (!levelStarted) leftAlone_ = true;
      for (fl::Collider* under : e.physics->OverlapSphere(self.position(), kUnderfoot, layers::FloorMask))
        TriggerEnter(*under);
    }
  }
  if (!levelStarted) {
    if (!(MatchBegun() && driver->Holding())) return;
    levelStarted = true;
    ReportControl();
  }

  const RunCommand command = driver->Command(dt);
  if (command.run) {
    if (speedUp < 1) speedUp += kSpeedRamp * dt;
    dir = command.steer;
  } else if (speedUp > 0) {
    speedUp -= kSpeedRamp * dt;
  } else {
    speedUp = 0;
  }

  // Screen right is world +x, screen up is world +z.
  const fl::Vec3 look{4 * dir.x, 0, 4 * dir.y};
  if (isRace) {
    float vy = body->velocity().y;
    fl::Vec3 nv = SunkBelowTrack() ? fl::Vec3{} : self.forward() * kRaceSpeed * speedUp;
    body->SetVelocity({nv.x, vy, nv.z});
    self.SetRotation(fl::Quat::AngleAxis(speedUp * kRaceTurn * dir.x, fl::Vec3::Up()) * self.rotation());
    if (animator) animator->SetFloat("Blend", kRaceBlend * speedUp);
  } else {
    if (dir.Length() > steerThreshold) {
      float vy = body->velocity().y;
      // Sunk into a hole: drop through rather than press against the rim.
      fl::Vec3 nv = SunkIntoLayer() ? fl::Vec3{} : self.forward() * dir.Length() * kBattleSpeed * speedUp;
      body->SetVelocity({nv.x, vy, nv.z});
      SmoothLook(self.position() + look * 10.f, kLookRate);
    }
    if (animator) animator->SetFloat("Blend", dir.Length() * speedUp);
  }

  if (command.stop) body->SetVelocity({0, body->velocity().y, 0});

  body->SetAngularVelocity({0, 0, 0});

  if (isRace && arena && arena->finishMarker && self.position().z > arena->finishMarker->position().z) ReportFinished();
}

void PlayerController::SmoothLook(fl::Vec3 lookPos, float k) {
  fl::GameObject& self = gameObject();
  const fl::Quat toward = fl::Quat::LookRotation(lookPos - self.position(), fl::Vec3::Up());
  self.SetRotation(fl::Lerp(self.rotation(), toward, fl::E().time.deltaTime * k));
}

}  // namespace game
