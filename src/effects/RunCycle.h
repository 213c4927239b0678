// The characters' procedural animation: legs and arms swing and the body
// bobs with the animator's "Blend" (0 standing ... about 1.3 full run); when
// standing the body breathes, its pace varied by "rnd" so that a crowd does
// not breathe in step.
#pragma once

#include "platform/behaviour.h"
#include "platform/render.h"

namespace game {

class RunCycle : public fl::Behaviour {
 public:
  // Parts found by name under the model root when created.
  fl::ObjectRef body, head, legL, legR, armL, armR;
  float stepsPerSecond = 2.6f;  // leg cycles per second at Blend 1
  float legSwing = 42;          // degrees at full run
  float armSwing = 48;

  void Created() override;
  void Frame() override;
  // One pose for the given blend, phase and time (what Frame applies).
  void Pose(float blend, float phase, float time, float rnd);

 private:
  struct Rest {
    fl::Vec3 pos{};
    fl::Quat rot{};
    fl::Vec3 scale{1, 1, 1};
  };
  Rest rest_[6];
  bool haveRest_ = false;
  // A renderer of the model: while no camera sees it, the pose waits.
  fl::Ref<fl::MeshRenderer> probe_;
};

}  // namespace game
