// Procedural meshes: the tiles, the characters' parts and their props are all
// built from these few shapes. Every mesh carries normals and vertex colours
// and has its bounds computed.
#pragma once

#include <vector>

#include "platform/render.h"

namespace content {
using namespace fl;  // content builds on the engine's types

// Regular hexagonal prism with corners on local ±x, circumradius `r`,
// spanning local z from -h to 0, so that a rotation of (-90, 0, 0) lays it
// flat with its top face at the origin. The top face can take its own colour
// (the rim keeps `side`), which gives tiles a bevelled, two-tone look.
MeshRef HexPrism(float r, float h, Color top = {1, 1, 1, 1}, Color side = {1, 1, 1, 1});

// Axis-aligned box centred on the origin.
MeshRef Box(Vec3 size, Color c = {1, 1, 1, 1});
// Box with rounded edges (radius `round`), centred on the origin.
MeshRef RoundedBox(Vec3 size, float round, Color c = {1, 1, 1, 1}, int segments = 3);
// UV sphere of radius r centred on the origin.
MeshRef Sphere(float r, int slices = 24, int stacks = 16, Color c = {1, 1, 1, 1});
// Upper half of a sphere (y >= 0), closed at the bottom.
MeshRef Dome(float r, int slices = 24, int stacks = 8, Color c = {1, 1, 1, 1});
// Capsule along local y, total height `height` (caps included), centred.
MeshRef Capsule(float r, float height, int slices = 20, int capStacks = 6, Color c = {1, 1, 1, 1});
// Cylinder along local y from -h/2 to h/2, capped.
MeshRef Cylinder(float r, float h, int slices = 24, Color c = {1, 1, 1, 1});
// Cone along local y, base (radius r) at y = 0, apex at y = h.
MeshRef Cone(float r, float h, int slices = 24, Color c = {1, 1, 1, 1});
// Torus in the local xz plane: ring radius R, tube radius r. `sweepDeg`
// below 360 gives an arc from +x turning toward +z (open ends, for bands).
MeshRef Torus(float R, float r, int ringSegments = 32, int tubeSegments = 12, Color c = {1, 1, 1, 1},
              float sweepDeg = 360);
// Coin: a short cylinder lying in the xy plane (faces along ±z), radius r.
MeshRef Coin(float r, float thickness, int slices = 32, Color c = {1, 1, 1, 1});
// Flat disc in the xz plane facing +y, with a colour fading from `centre`
// to `rim` (a soft blob when the rim is transparent).
MeshRef Disc(float r, int slices, Color centre, Color rim);
// Five-pointed star, extruded along z.
MeshRef Star(float outer, float inner, float depth, Color c = {1, 1, 1, 1});

// One part of a merged mesh: a mesh placed by a local pose, its vertex colours
// multiplied by `color`.
struct MeshPart {
  MeshRef mesh;
  Vec3 position{};
  Quat rotation{};
  Vec3 scale{1, 1, 1};
  Color color{1, 1, 1, 1};
};
// Bakes the parts into one mesh (a chunk of tiles drawn as one).
MeshRef MergeMeshes(const std::vector<MeshPart>& parts);
// Of flat hex tiles merged into one mesh (their centres given, `apothem`
// from centre to edge), leaves out the faces nobody looking down sees: the
// undersides and each wall against a neighbour's. The vertices, and so the
// bounds, stay as merged.
void DropHiddenTileFaces(Mesh& m, const std::vector<Vec3>& centres, float apothem);

}  // namespace content
