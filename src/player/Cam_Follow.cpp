#include "player/Cam_Follow.h"

#include <algorithm>
#include <cmath>

#include "arena/HexLattice.h"
#include "match/BattleController.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace game {

namespace {
constexpr float kTurnRate = 1.6f;  // of the remaining turn per second
constexpr float kCloser = 0.45f;   // share of the distance the camera comes in
}  // namespace

void Cam_Follow::Step() {
  if (paused || !target) return;
  const float dt = fl::E().time.fixedDeltaTime;
  if (swinging_) swing_ = swing_ * (1 - fl::Clamp01(swingRate * dt));
  if (Celebrating()) {
    // Round to the winner's front: the offset grows toward the turn that
    // puts the camera ahead of the face, wherever the camera began.
    const float front = fl::DeltaAngle(gameObject().eulerAngles().y - yawOffset_, target->eulerAngles().y + 180);
    yawOffset_ += (front - yawOffset_) * fl::Clamp01(kTurnRate * dt);
    closer_ += (kCloser - closer_) * fl::Clamp01(kTurnRate * dt);
  }
  Follow(rotationDamping * dt);
}

bool Cam_Follow::Celebrating() {
  if (!faceWinner) return false;
  auto* controller = fl::E().FindBehaviour<BattleController>();
  return controller && controller->hasEnded() && controller->won && controller->playerRank == 1;
}

void Cam_Follow::SelectTarget(fl::GameObject* t) {
  target = fl::ObjectRef(t);
  swinging_ = false;
  swing_ = {};
  if (target) Follow(1);
}

void Cam_Follow::SwingTo(fl::GameObject* t) {
  target = fl::ObjectRef(t);
  if (!target) return;
  swing_ = focus_ - target->position();
  swinging_ = true;
}

void Cam_Follow::Follow(float headingFraction) {
  fl::GameObject& cam = gameObject();
  fl::Vec3 tp = target->position();
  if (swinging_) tp = tp + swing_;
  focus_ = tp;
  float wantedYaw = target->eulerAngles().y;
  float wantedHeight = tp.y + height;
  // The heading the camera keeps is its own yaw less any celebration turn.
  float yaw = fl::LerpAngle(cam.eulerAngles().y - yawOffset_, wantedYaw, headingFraction);
  fl::Vec3 back = fl::Quat::Euler(0, yaw + yawOffset_, 0) * fl::Vec3::Forward();
  const float near = 1 - closer_;
  fl::Vec3 p = tp - back * (distance * near);
  p.y = closer_ > 0 ? tp.y + height * near : wantedHeight;
  const float look = lookHeight + closer_ * 1.5f;
  cam.SetPose(p, fl::Quat::LookRotation(tp + fl::Vec3{0, look, 0} - p, fl::Vec3::Up()));
  if (fadeLayerAbove) FadeLayerAbove();
}

void Cam_Follow::FadeLayerAbove() {
  auto* lens = gameObject().Get<fl::Camera>();
  if (!lens) return;
  // The lowest layer whose floor is above the target's feet: the one it
  // dropped through, if any.
  const float feet = focus_.y;
  bool above = false;
  float top = 0;
  for (int i = 0; game::lattice::LayerHeight(i) > feet + layerOverTop; ++i) {
    top = game::lattice::LayerHeight(i);
    above = true;
  }
  // Never so low that the target's own head would dissolve with it.
  const float low = std::max(top - layerBelowTop, feet + targetHeight);
  lens->fadeBand = above ? fl::Vec2{low, top + layerOverTop} : fl::Vec2{0, 0};
}

void Cam_Follow::InitCamera(fl::GameObject* car, bool splitScreen) {
  target = fl::ObjectRef(car);
  if (splitScreen)
    if (auto* c = gameObject().Get<fl::Camera>()) c->SetViewport(0, 0, 0.5f, 1);
}

void Cam_Follow::InitCameraHorizontal(fl::GameObject* car, bool splitScreen, const std::string& playerName) {
  target = fl::ObjectRef(car);
  if (!splitScreen) return;
  auto* c = gameObject().Get<fl::Camera>();
  if (!c) return;
  if (playerName == "P1") c->SetViewport(0, 0.5f, 1, 1);
  else if (playerName == "P2") c->SetViewport(0, -0.5f, 1, 1);
}

}  // namespace game
