// A behaviour with nothing to do when it starts or in any frame; scenes may
// carry it as a marker.
#pragma once

#include "platform/behaviour.h"

namespace game {

class LevelManager : public fl::Behaviour {
 public:
  void Started() override {}
  void Frame() override {}
};

}  // namespace game
