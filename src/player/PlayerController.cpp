#include "player/PlayerController.h"

#include "arena/GridGenerator.h"
#include "match/BattleController.h"
#include "player/Cam_Follow.h"

namespace game {

namespace {
constexpr float kDamping = 0.9f;
constexpr float kSpeedRamp = 4.f;
constexpr float kAnchorFollow = 1.5f;
constexpr float kRaceSpeed = 6.f;
constexpr float kRaceTurn = 2.f;
constexpr float kRaceBlend = 1.3f;
}  // namespace

void PlayerController::Started() {
  fl::Engine& e = fl::E();
  e.time.targetFrameRate = 60;
  w = static_cast<float>(e.input.screenWidth) / 5.f;
  a = gameObject().GetInChildren<fl::Animator>();
  RB = gameObject().Get<fl::Rigidbody>();
  BC = fl::Ref<BattleController>(e.FindBehaviour<BattleController>());
  GD = fl::Ref<GridGenerator>(e.FindBehaviour<GridGenerator>());
  isRace = GD && GD->isRace;
  StartGroundProbe();
  if (a) a->SetFloat("rnd", e.random.Value());
  if (auto* cam = e.FindBehaviour<Cam_Follow>()) cam->SelectTarget(&gameObject());
}

void PlayerController::Frame() {
  fl::Engine& e = fl::E();
  const fl::Input& in = e.input;
  const float dt = e.time.deltaTime;
  fl::GameObject& self = gameObject();

  fl::Vec3 v = RB->velocity();
  RB->SetVelocity({kDamping * v.x, v.y, kDamping * v.z});

  if (self.position().y < FallOutHeight()) {
    LeaveDeathEffect(self.name);
    if (auto* cam = e.FindBehaviour<Cam_Follow>()) cam->target = nullptr;
    if (BC) BC->EndGame();
    e.Destroy(&self);
  }

  if (BattleController::hasEnded) {
    levelStarted = false;
    speedUp = 0;
    RB->SetKinematic(true);
    if (a) a->SetFloat("Blend", dir.Length() * speedUp);
    return;
  }

  const bool held = in.mouseHeld || in.touchCount() > 0;
  if (!levelStarted) {
    if (!(BattleController::hasBegan && held)) return;
    levelStarted = true;
    if (BC) BC->DisableControls();
  }

  const bool pressed = in.mouseDown || (in.touchCount() > 0 && in.touches[0].phase == fl::TouchPhase::Began);
  if (pressed) startMousePosShooting = curMousePosShooting = in.mousePosition;

  if (held) {
    if (speedUp < 1) speedUp += kSpeedRamp * dt;
    curMousePosShooting = in.mousePosition;
    if (fl::Distance(curMousePosShooting, startMousePosShooting) > w)
      startMousePosShooting =
          curMousePosShooting + (startMousePosShooting - curMousePosShooting).Normalized() * w;
    dir = (curMousePosShooting - startMousePosShooting) / w;
    startMousePosShooting = fl::Lerp(startMousePosShooting, curMousePosShooting, kAnchorFollow * dt);
  } else if (speedUp > 0) {
    speedUp -= kSpeedRamp * dt;
  } else {
    speedUp = 0;
  }

  // Screen right is world +x, screen up is world +z.
  const fl::Vec3 look{4 * dir.x, 0, 4 * dir.y};
  if (isRace) {
    float vy = RB->velocity().y;
    fl::Vec3 nv = SunkBelowTrack() ? fl::Vec3{} : self.forward() * kRaceSpeed * speedUp;
    RB->SetVelocity({nv.x, vy, nv.z});
    self.SetRotation(fl::Quat::AngleAxis(speedUp * kRaceTurn * dir.x, fl::Vec3::Up()) * self.rotation());
    if (a) a->SetFloat("Blend", kRaceBlend * speedUp);
  } else {
    if (dir.Length() > treshold) {
      float vy = RB->velocity().y;
      // Sunk into a hole: drop through rather than press against the rim.
      fl::Vec3 nv = SunkIntoLayer() ? fl::Vec3{} : self.forward() * dir.Length() * kBattleSpeed * speedUp;
      RB->SetVelocity({nv.x, vy, nv.z});
      SmoothLook(self.position() + look * 10.f, kLookRate);
    }
    if (a) a->SetFloat("Blend", dir.Length() * speedUp);
  }

  const bool released = in.mouseUp || (in.touchCount() > 0 && in.touches[0].phase == fl::TouchPhase::Ended);
  if (released) RB->SetVelocity({0, RB->velocity().y, 0});

  RB->SetAngularVelocity({0, 0, 0});

  if (isRace && GD && GD->finishP && self.position().z > GD->finishP->position().z && BC) BC->EndRace();
}

void PlayerController::SmoothLook(fl::Vec3 lookPos, float k) {
  fl::GameObject& self = gameObject();
  fl::Quat r = fl::Quat::LookRotation(lookPos - self.position(), fl::Vec3::Up());
  self.SetRotation(fl::Lerp(self.rotation(), r, fl::E().time.deltaTime * k));
}

void PlayerController::OnTileCollected() {
  if (BC) BC->playerCells += 1;
}

}  // namespace game
