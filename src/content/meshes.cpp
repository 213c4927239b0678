#include "content/meshes.h"

#include <cmath>

namespace content {

namespace {
void AddTri(fl::Mesh& m, fl::Vec3 a, fl::Vec3 b, fl::Vec3 c, fl::Color col) {
  fl::Vec3 n = fl::Cross(b - a, c - a).Normalized();
  uint32_t base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back({a, n, col});
  m.vertices.push_back({b, n, col});
  m.vertices.push_back({c, n, col});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
}
void AddQuad(fl::Mesh& m, fl::Vec3 a, fl::Vec3 b, fl::Vec3 c, fl::Vec3 d, fl::Color col) {
  AddTri(m, a, b, c, col);
  AddTri(m, a, c, d, col);
}
fl::MeshRef Finish(fl::Mesh&& m, const char* name) {
  m.name = name;
  m.ComputeBounds();
  return std::make_shared<fl::Mesh>(std::move(m));
}
}  // namespace

fl::MeshRef HexPrism(float r, float h, fl::Color c) {
  fl::Mesh m;
  fl::Vec3 top[6], bot[6];
  for (int i = 0; i < 6; ++i) {
    float a = fl::kPi / 3 * i;
    top[i] = {r * std::cos(a), r * std::sin(a), 0};
    bot[i] = {top[i].x, top[i].y, -h};
  }
  // Outward faces: the top face points along local +z.
  for (int i = 1; i < 5; ++i) AddTri(m, top[0], top[i], top[i + 1], c);
  for (int i = 1; i < 5; ++i) AddTri(m, bot[0], bot[i + 1], bot[i], c);
  for (int i = 0; i < 6; ++i) {
    int j = (i + 1) % 6;
    AddQuad(m, bot[i], bot[j], top[j], top[i], c);
  }
  return Finish(std::move(m), "hex");
}

fl::MeshRef Box(fl::Vec3 s, fl::Color c) {
  fl::Mesh m;
  fl::Vec3 h = s * 0.5f;
  fl::Vec3 p[8] = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z},
                   {-h.x, -h.y, h.z},  {h.x, -h.y, h.z},  {h.x, h.y, h.z},  {-h.x, h.y, h.z}};
  AddQuad(m, p[0], p[3], p[2], p[1], c);
  AddQuad(m, p[4], p[5], p[6], p[7], c);
  AddQuad(m, p[0], p[4], p[7], p[3], c);
  AddQuad(m, p[1], p[2], p[6], p[5], c);
  AddQuad(m, p[3], p[7], p[6], p[2], c);
  AddQuad(m, p[0], p[1], p[5], p[4], c);
  return Finish(std::move(m), "box");
}

fl::MeshRef Sphere(float r, int rings, int segs, fl::Color c) {
  fl::Mesh m;
  for (int i = 0; i <= rings; ++i) {
    float th = fl::kPi * i / rings;
    for (int j = 0; j <= segs; ++j) {
      float ph = 2 * fl::kPi * j / segs;
      fl::Vec3 n{std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
      m.vertices.push_back({n * r, n, c});
    }
  }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segs; ++j) {
      uint32_t a = i * (segs + 1) + j, b = a + segs + 1;
      m.indices.insert(m.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
  return Finish(std::move(m), "sphere");
}

fl::MeshRef Cylinder(float r, float h, int segs, fl::Color c) {
  fl::Mesh m;
  for (int i = 0; i < segs; ++i) {
    float a0 = 2 * fl::kPi * i / segs, a1 = 2 * fl::kPi * (i + 1) / segs;
    fl::Vec3 p0{r * std::cos(a0), 0, r * std::sin(a0)}, p1{r * std::cos(a1), 0, r * std::sin(a1)};
    fl::Vec3 up{0, h, 0};
    AddQuad(m, p0, p0 + up, p1 + up, p1, c);
    AddTri(m, up, p1 + up, p0 + up, c);
    AddTri(m, {}, p0, p1, c);
  }
  return Finish(std::move(m), "cylinder");
}

fl::MeshRef Cone(float r, float h, int segs, fl::Color c) {
  fl::Mesh m;
  for (int i = 0; i < segs; ++i) {
    float a0 = 2 * fl::kPi * i / segs, a1 = 2 * fl::kPi * (i + 1) / segs;
    fl::Vec3 p0{r * std::cos(a0), 0, r * std::sin(a0)}, p1{r * std::cos(a1), 0, r * std::sin(a1)};
    AddTri(m, p0, {0, h, 0}, p1, c);
    AddTri(m, {}, p0, p1, c);
  }
  return Finish(std::move(m), "cone");
}

fl::MeshRef MergeMeshes(const std::vector<MeshPart>& parts) {
  fl::Mesh m;
  for (const MeshPart& p : parts) {
    if (!p.mesh) continue;
    uint32_t base = static_cast<uint32_t>(m.vertices.size());
    for (const fl::Vertex& v : p.mesh->vertices) {
      fl::Vertex o = v;
      o.position = p.rotation * fl::Scale(p.scale, v.position) + p.position;
      o.normal = (p.rotation * v.normal).Normalized();
      o.color = {v.color.r * p.color.r, v.color.g * p.color.g, v.color.b * p.color.b, v.color.a * p.color.a};
      m.vertices.push_back(o);
    }
    for (uint32_t i : p.mesh->indices) m.indices.push_back(base + i);
  }
  return Finish(std::move(m), "merged");
}

}  // namespace content
