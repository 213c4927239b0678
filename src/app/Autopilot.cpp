#include "app/Autopilot.h"

namespace app {

void Autopilot::Drive(fl::Engine& e) {
  if (e.sceneIndex() != sceneSeen_) {
    sceneSeen_ = e.sceneIndex();
    sceneFrame_ = e.time.frameCount;
  }
  if (e.sceneIndex() == 0)
    DriveMenu(e);
  else
    DriveMatch(e);
}

void Autopilot::Click(fl::Engine& e, const std::string& name) {
  fl::InputEvent ev;
  ev.kind = fl::InputEvent::Kind::Click;
  ev.name = name;
  e.QueueInput(ev);
}

void Autopilot::Press(fl::Engine& e, fl::Vec2 at) {
  e.QueueInput({fl::InputEvent::Kind::Down, at, {}});
  holding_ = true;
  finger_ = at;
}

void Autopilot::Release(fl::Engine& e) {
  e.QueueInput({fl::InputEvent::Kind::Up, finger_, {}});
  holding_ = false;
}

void Autopilot::DriveMenu(fl::Engine& e) {
  if (e.time.frameCount - sceneFrame_ == 40) Click(e, "StartGame");
}

void Autopilot::DriveMatch(fl::Engine& e) {
  // Filled in with the player's steering.
  (void)e;
}

}  // namespace app
