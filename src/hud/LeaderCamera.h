// With nobody in the player's seat, the chase camera follows the runner
// farthest down the track among those still in, so a match with the seat left empty shows
// the front of the field.
#pragma once

#include "platform/behaviour.h"

namespace game {

class Cam_Follow;

class LeaderCamera : public fl::Behaviour {
 public:
  fl::Ref<Cam_Follow> camera;
  float lookEvery = 0.5f;  // seconds between choices of whom to follow

  void Frame() override;

 private:
  float wait_ = 0;
};

}  // namespace game
