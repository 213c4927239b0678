/*
 * Rebuilds the child list and takes the corners from the children's lowest and highest x and z, at
 * the object's own height; with no children the corners stay infinite and inverted.
 */
#include "arena/Grid.h"

namespace game {

void Grid::GetBorders() {
  children.clear();
  float minX = fl::kInfinity, minZ = fl::kInfinity, maxX = -fl::kInfinity, maxZ = -fl::kInfinity;
  for (fl::GameObject* c : gameObject().children()) {
    children.emplace_back(c);
    fl::Vec3 p = c->position();
    minX = std::min(minX, p.x);
    minZ = std::min(minZ, p.z);
    maxX = std::max(maxX, p.x);
    maxZ = std::max(maxZ, p.z);
  }
  float h = gameObject().position().y;
  bottomLeft = {minX, h, minZ};
  topRight = {maxX, h, maxZ};
}

}  // namespace game
