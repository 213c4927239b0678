// The player's tile count, for a stack drawn capped on the runner's back
// (the rest ride on unseen): the race's and the battle's TILES pill.
#pragma once

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

class PlayerController;

class StackHud : public fl::Behaviour {
 public:
  fl::Ref<fl::Text> count;  // "143"

  void Frame() override;

 private:
  fl::Ref<PlayerController> player;
  int shown_ = -1;
};

}  // namespace game
