// The chase camera: behind and above one target, turning with its heading.
#pragma once

#include <string>

#include "platform/behaviour.h"

namespace game {

class Cam_Follow : public fl::Behaviour {
 public:
  fl::ObjectRef target;
  float distance = 10;
  float height = 5;
  float rotationDamping = 0;  // the height follows at once, undamped
  float lookHeight = 0;       // the camera looks this far above the target's feet
  bool paused = false;        // toggled by Pause: the follow step does nothing
  // When the player wins first place, swing round to its front and come
  // closer: the winner's moment.
  bool faceWinner = false;
  // While the target drops from one layer to the next, the floor it left
  // dissolves around the camera instead of filling the screen. The band of
  // world height under and over a layer's top that counts as its floor.
  bool fadeLayerAbove = false;
  float layerBelowTop = 0.4f, layerOverTop = 0.12f;
  float targetHeight = 2.2f;  // the target's head and hat, which never dissolve
  // A new target taken by SwingTo: the point the camera looks at eases over
  // from the last one at this share of the remaining way a second.
  float swingRate = 2.5f;

  void Step() override;
  void SelectTarget(fl::GameObject* t);
  // Takes `t` without a cut: the camera travels over from where it looked
  // last (where the old target was when it went).
  void SwingTo(fl::GameObject* t);
  void Pause() { paused = !paused; }
  // Two players on one screen: side by side, or "P1" above "P2".
  void InitCamera(fl::GameObject* car, bool splitScreen);
  void InitCameraHorizontal(fl::GameObject* car, bool splitScreen, const std::string& playerName);

 private:
  void Follow(float headingFraction);
  void FadeLayerAbove();
  bool Celebrating();
  float yawOffset_ = 0, closer_ = 0;
  fl::Vec3 focus_{};  // the point looked at last
  fl::Vec3 swing_{};  // still to travel toward the target's own point
  bool swinging_ = false;
};

}  // namespace game
