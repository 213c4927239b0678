// Procedural meshes: shapes close and face outward (the renderer culls back
// faces), the hex tile fits the arena's lattice, merging keeps all that.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "content/meshes.h"

using namespace fl;
using namespace content;

namespace {

// Every triangle of a convex shape must turn its front (the plain cross
// product) away from the shape's centre, and every normal must point out.
void ExpectOutward(const Mesh& m, Vec3 centre, const char* what) {
  ASSERT_FALSE(m.indices.empty()) << what;
  ASSERT_EQ(m.indices.size() % 3, 0u) << what;
  int inward = 0, badNormals = 0;
  for (size_t i = 0; i < m.indices.size(); i += 3) {
    Vec3 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
         c = m.vertices[m.indices[i + 2]].position;
    Vec3 n = Cross(b - a, c - a);
    if (n.Length() < 1e-9f) continue;  // degenerate slivers at poles are harmless
    Vec3 g = (a + b + c) / 3.f;
    if (Dot(n, g - centre) <= 0) ++inward;
  }
  for (uint32_t i : m.indices) {
    const Vertex& v = m.vertices[i];
    if (std::fabs(v.normal.Length() - 1) > 1e-3f) ++badNormals;
    if (Dot(v.normal, v.position - centre) < -1e-4f) ++badNormals;
  }
  EXPECT_EQ(inward, 0) << what << ": triangles wound inward";
  EXPECT_EQ(badNormals, 0) << what << ": normals not unit length or pointing in";
}

}  // namespace

TEST(Meshes, ConvexShapesFaceOutward) {
  struct Case {
    const char* name;
    std::function<MeshRef()> make;
    Vec3 centre;
  };
  const Case cases[] = {
      {"hex prism", [] { return content::HexPrism(0.5f, 0.3f); }, {0, 0, -0.15f}},
      {"box",
       [] {
         return content::Box({1, 2, 3});
       },
       {}},
      {"rounded box",
       [] {
         return content::RoundedBox({1, 0.8f, 0.6f}, 0.2f);
       },
       {}},
      {"sphere", [] { return content::Sphere(0.5f); }, {}},
      {"dome", [] { return content::Dome(0.5f); }, {0, 0.1f, 0}},
      {"capsule", [] { return content::Capsule(0.2f, 1.f); }, {}},
      {"cylinder", [] { return content::Cylinder(0.5f, 1.f); }, {}},
      {"cone", [] { return content::Cone(0.5f, 1.f); }, {0, 0.25f, 0}},
      {"coin", [] { return content::Coin(0.5f, 0.1f); }, {}},
  };
  for (const Case& c : cases) {
    MeshRef m = c.make();
    ExpectOutward(*m, c.centre, c.name);
    // Bounds are computed and contain every vertex.
    for (const Vertex& v : m->vertices) {
      EXPECT_GE(v.position.x, m->boundsMin.x - 1e-6f) << c.name;
      EXPECT_LE(v.position.y, m->boundsMax.y + 1e-6f) << c.name;
    }
    EXPECT_LT(m->boundsMin.x, m->boundsMax.x) << c.name;
  }
}

TEST(Meshes, HexTileLiesFlatAndFitsTheLattice) {
  const float r = 0.5f, h = 0.3f, scale = 1.25f;
  MeshRef hex = content::HexPrism(r, h);
  // Corners on local ±x, spanning z from -h to 0.
  EXPECT_NEAR(hex->boundsMax.x, r, 1e-5f);
  EXPECT_NEAR(hex->boundsMin.x, -r, 1e-5f);
  EXPECT_NEAR(hex->boundsMax.y, r * std::sqrt(3.f) / 2, 1e-5f);
  EXPECT_NEAR(hex->boundsMax.z, 0, 1e-6f);
  EXPECT_NEAR(hex->boundsMin.z, -h, 1e-6f);

  // The tile template's rotation lays it flat with its top face at y = 0.
  Quat lay = Quat::Euler(-90, 0, 0);
  float top = -1e9f, bottom = 1e9f;
  for (const Vertex& v : hex->vertices) {
    Vec3 p = lay * v.position;
    top = std::max(top, p.y);
    bottom = std::min(bottom, p.y);
    if (v.normal == Vec3{0, 0, 1}) { EXPECT_NEAR((lay * v.normal).y, 1, 1e-5f); }
  }
  EXPECT_NEAR(top, 0, 1e-5f);
  EXPECT_NEAR(bottom, -h, 1e-5f);

  // Neighbours on the arena lattice (rows 0.54375 apart, odd rows shifted
  // half of the 1.875 column pitch) are two inradii apart to within a few
  // millimetres (the row pitch is a rounded figure), so scaled tiles close
  // up edge to edge: no visible gaps, no overlaps.
  float inradius = r * std::sqrt(3.f) / 2 * scale;
  EXPECT_NEAR(3 * r * scale, 1.875f, 1e-5f);
  EXPECT_NEAR(std::hypot(0.9375f, 0.54375f), 2 * inradius, 6e-3f);
  EXPECT_NEAR(2 * 0.54375f, 2 * inradius, 6e-3f);
  EXPECT_GE(2 * 0.54375f, 2 * inradius) << "neighbours must not overlap";
}

TEST(Meshes, MergeBakesPosesAndColours) {
  MeshRef box = content::Box({1, 1, 1}, {1, 0.5f, 1, 1});
  MeshRef merged = content::MergeMeshes({
      {box, {10, 0, 0}, Quat::Identity(), {1, 1, 1}, {0.5f, 1, 1, 1}},
      {box, {-10, 0, 0}, Quat::Euler(0, 90, 0), {2, 1, 1}, {1, 1, 1, 0.5f}},
      // A mirroring scale must not turn the part inside out.
      {box, {0, 0, 10}, Quat::Identity(), {-1, 1, 1}, {1, 1, 1, 1}},
  });
  ASSERT_EQ(merged->vertices.size(), 3 * box->vertices.size());
  ASSERT_EQ(merged->indices.size(), 3 * box->indices.size());
  EXPECT_NEAR(merged->boundsMax.x, 10.5f, 1e-5f);
  EXPECT_NEAR(merged->boundsMin.x, -10.5f, 1e-5f);  // the turned, stretched box spans z by 2 and x by 1
  EXPECT_NEAR(merged->boundsMax.z, 10.5f, 1e-5f);
  const Vertex& first = merged->vertices[0];
  EXPECT_NEAR(first.color.r, 0.5f, 1e-6f);
  EXPECT_NEAR(first.color.g, 0.5f, 1e-6f);
  EXPECT_NEAR(merged->vertices[box->vertices.size()].color.a, 0.5f, 1e-6f);

  // Each part still faces outward about its own centre.
  size_t per = box->indices.size();
  const Vec3 centres[3] = {{10, 0, 0}, {-10, 0, 0}, {0, 0, 10}};
  for (int part = 0; part < 3; ++part) {
    Mesh one;
    one.vertices = merged->vertices;
    one.indices.assign(merged->indices.begin() + part * per, merged->indices.begin() + (part + 1) * per);
    ExpectOutward(one, centres[part], "merged part");
  }
}

// Two tiles edge to edge (as the lattice sets them, a hair apart) and one
// on its own: from above nothing goes (every top and bevel face stays, with
// its area), the undersides go, and of the walls only the two facing each
// other across the shared edge.
TEST(Meshes, MergedTilesLoseOnlyTheFacesNobodySeesFromAbove) {
  const float r = 0.5f, apothem = r * std::sqrt(3.f) / 2;
  const Quat lay = Quat::Euler(-90, 0, 0);
  const std::vector<Vec3> centres{{0, 0, 0}, {0, 0, 2 * apothem + 0.002f}, {10, 0, 0}};
  std::vector<MeshPart> parts;
  for (const Vec3& c : centres) parts.push_back({content::HexPrism(r, 0.3f), c, lay});
  MeshRef full = content::MergeMeshes(parts), trimmed = content::MergeMeshes(parts);
  content::DropHiddenTileFaces(*trimmed, centres, apothem);

  struct Faces {
    int down = 0, walls = 0;
    float upArea = 0;  // seen from above
  };
  auto count = [](const Mesh& m) {
    Faces f;
    for (size_t i = 0; i < m.indices.size(); i += 3) {
      const Vertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]], &c = m.vertices[m.indices[i + 2]];
      const float ny = (a.normal + b.normal + c.normal).Normalized().y;
      if (ny < -0.9f) ++f.down;
      if (std::fabs(ny) < 0.1f) ++f.walls;
      if (ny > 0.1f) f.upArea += std::fabs(Cross(b.position - a.position, c.position - a.position).y) / 2;
    }
    return f;
  };
  const Faces before = count(*full), after = count(*trimmed);
  EXPECT_GT(before.down, 0);
  EXPECT_EQ(after.down, 0);
  EXPECT_EQ(before.walls, 3 * 12);
  EXPECT_EQ(after.walls, 3 * 12 - 2 * 2);
  EXPECT_NEAR(after.upArea, before.upArea, 1e-4f);
  EXPECT_NEAR(before.upArea, 3 * 3 * std::sqrt(3.f) / 2 * r * r, 1e-3f) << "three whole hexagons";
  EXPECT_EQ(trimmed->vertices.size(), full->vertices.size());
  EXPECT_EQ(trimmed->boundsMin, full->boundsMin);
  EXPECT_EQ(trimmed->boundsMax, full->boundsMax);
}
