// Removes its object after a while: one-shot effects clean up after themselves.
#pragma once

#include "platform/behaviour.h"
#include "platform/engine.h"

namespace game {

class TimedLife : public fl::Behaviour {
 public:
  explicit TimedLife(float seconds = 2) : lifetime(seconds) {}
  float lifetime;
  void Started() override { StartRoutine(Expire()); }

 private:
  fl::Routine Expire() {
    co_await fl::Seconds{lifetime};
    fl::E().Destroy(&gameObject());
  }
};

}  // namespace game
