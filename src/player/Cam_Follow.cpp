#include "player/Cam_Follow.h"

#include "platform/engine.h"
#include "platform/render.h"

namespace game {

void Cam_Follow::Step() {
  if (b_Pause || !target) return;
  Follow(rotationDamping * fl::E().time.fixedDeltaTime);
}

void Cam_Follow::SelectTarget(fl::GameObject* t) {
  target = fl::ObjectRef(t);
  if (target) Follow(1);
}

void Cam_Follow::Follow(float headingFraction) {
  fl::GameObject& cam = gameObject();
  fl::Vec3 tp = target->position();
  float wantedYaw = target->eulerAngles().y;
  float wantedHeight = tp.y + height;
  float yaw = fl::LerpAngle(cam.eulerAngles().y, wantedYaw, headingFraction);
  fl::Vec3 back = fl::Quat::Euler(0, yaw, 0) * fl::Vec3::Forward();
  fl::Vec3 p = tp - back * distance;
  p.y = wantedHeight;
  cam.SetPose(p, fl::Quat::LookRotation(tp + fl::Vec3{0, lookHeight, 0} - p, fl::Vec3::Up()));
}

void Cam_Follow::InitCamera(fl::GameObject* car, bool b_Splitscreen) {
  target = fl::ObjectRef(car);
  if (b_Splitscreen)
    if (auto* c = gameObject().Get<fl::Camera>()) c->SetViewport(0, 0, 0.5f, 1);
}

void Cam_Follow::InitCameraHorizontal(fl::GameObject* car, bool b_Splitscreen, const std::string& PlayerName) {
  target = fl::ObjectRef(car);
  if (!b_Splitscreen) return;
  auto* c = gameObject().Get<fl::Camera>();
  if (!c) return;
  if (PlayerName == "P1") c->SetViewport(0, 0.5f, 1, 1);
  else if (PlayerName == "P2") c->SetViewport(0, -0.5f, 1, 1);
}

}  // namespace game
