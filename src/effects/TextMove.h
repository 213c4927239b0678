// Press feedback: while pressed the element sits 10 units below its rest
// place. The shift is an offset on top of the layout, so the layout keeps
// the element's place and a second press does not push it further.
#pragma once

#include "platform/behaviour.h"
#include "platform/math.h"

namespace game {

class TextMove : public fl::Behaviour {
 public:
  static constexpr float kPressDrop = 10;
  void Started() override;
  void MouseDown();
  void MouseUp();

 private:
  void MoveBy(fl::Vec2 shift);
  fl::Vec3 restPosition_;  // local, for an element no layout places
};

}  // namespace game
