// A puff of dust where a character lands after a fall between layers.
#pragma once

#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/physics.h"

namespace game {

class LandingPuff : public fl::Behaviour {
 public:
  fl::TemplateRef puff;
  float fallSpeed = 6;  // falling faster than this, then stopping, is a landing

  void Frame() override {
    auto* body = gameObject().Get<fl::Rigidbody>();
    if (!body || !puff) return;
    const float verticalSpeed = body->velocity().y;
    if (lastVerticalSpeed_ < -fallSpeed && verticalSpeed > -1)
      fl::E().Clone(*puff, gameObject().position(), puff->rotation);
    lastVerticalSpeed_ = verticalSpeed;
  }

 private:
  float lastVerticalSpeed_ = 0;
};

}  // namespace game
