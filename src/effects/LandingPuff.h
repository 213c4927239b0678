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
    auto* rb = gameObject().Get<fl::Rigidbody>();
    if (!rb || !puff) return;
    float vy = rb->velocity().y;
    if (lastVy_ < -fallSpeed && vy > -1) fl::E().Clone(*puff, gameObject().position(), puff->rotation);
    lastVy_ = vy;
  }

 private:
  float lastVy_ = 0;
};

}  // namespace game
