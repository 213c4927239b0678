// Procedural meshes for the game's content.
#pragma once

#include <vector>

#include "platform/render.h"

namespace content {

// Regular hexagonal prism: corners on local ±x, circumradius `r`, spanning
// local z from -h to 0, so that the rotation (-90, 0, 0) lays it flat with
// its top face at the origin.
fl::MeshRef HexPrism(float r, float h, fl::Color c = {1, 1, 1, 1});
fl::MeshRef Box(fl::Vec3 size, fl::Color c = {1, 1, 1, 1});
fl::MeshRef Sphere(float r, int rings = 10, int segments = 16, fl::Color c = {1, 1, 1, 1});
fl::MeshRef Cylinder(float r, float h, int segments = 16, fl::Color c = {1, 1, 1, 1});
fl::MeshRef Cone(float r, float h, int segments = 16, fl::Color c = {1, 1, 1, 1});

struct MeshPart {
  fl::MeshRef mesh;
  fl::Vec3 position;
  fl::Quat rotation;
  fl::Vec3 scale{1, 1, 1};
  fl::Color color{1, 1, 1, 1};
};
// Bakes parts into one mesh (a chunk of tiles is drawn as one mesh).
fl::MeshRef MergeMeshes(const std::vector<MeshPart>& parts);

}  // namespace content
