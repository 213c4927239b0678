// Layer bounds: the chunks of one layer and its extent over the ground plane,
// measured once when the layer is created.
#pragma once

#include <vector>

#include "platform/behaviour.h"

namespace game {

class Grid : public fl::Behaviour {
 public:
  fl::Vec3 bottomLeft;
  fl::Vec3 topRight;
  // Direct children at creation (its chunks); an expanded chunk leaves it.
  std::vector<fl::ObjectRef> children;

  void Created() override { GetBorders(); }

 private:
  void GetBorders();
};

}  // namespace game
