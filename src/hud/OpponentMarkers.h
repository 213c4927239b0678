// In the last stretch of a battle, when few opponents are left, a marker at
// the screen's edge points toward each one the camera does not see.
#pragma once

#include <memory>
#include <vector>

#include "match/Match.h"
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

class OpponentMarkers : public fl::Behaviour {
 public:
  int fewLeft = 3;    // markers show once no more opponents than this are in
  float margin = 48;  // canvas units between a marker and the screen's edge
  float size = 46;
  fl::Color colour{1, 0.36f, 0.52f, 1};
  std::shared_ptr<const Match> match;

  void Frame() override;
  // Where on a screen of half-size `half` (centred at 0) the marker for a
  // point seen in camera space at `local` goes, and whether it is needed
  // (the point lies off the screen or behind the camera). `tanHalf` is the
  // tangent of half the vertical field of view; `aspect` width / height.
  static bool EdgePoint(fl::Vec3 local, float tanHalf, float aspect, fl::Vec2 half, fl::Vec2& at, float& angle);

 private:
  fl::GameObject* Marker(size_t i);
  std::vector<fl::ObjectRef> markers_;
};

}  // namespace game
