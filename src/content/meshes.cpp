#include "content/meshes.h"

#include <cmath>

namespace content {
using namespace fl;  // content builds on the engine's types

namespace {

// Collects vertices and triangles. Triangles are wound so that the plain
// cross product (b - a) x (c - a) points out of the surface; the renderer
// relies on that for back-face culling.
struct Builder {
  MeshRef m = std::make_shared<Mesh>();

  uint32_t V(Vec3 p, Vec3 n, Color c) {
    m->vertices.push_back({p, n.Normalized(), c});
    return static_cast<uint32_t>(m->vertices.size() - 1);
  }
  // Adds a triangle, flipping it if needed so that it faces along `out`.
  void Tri(uint32_t a, uint32_t b, uint32_t c, Vec3 out) {
    const Vec3& pa = m->vertices[a].position;
    Vec3 n = Cross(m->vertices[b].position - pa, m->vertices[c].position - pa);
    if (Dot(n, out) < 0) std::swap(b, c);
    m->indices.insert(m->indices.end(), {a, b, c});
  }
  // Triangle facing along its averaged vertex normals.
  void TriN(uint32_t a, uint32_t b, uint32_t c) {
    Vec3 out = m->vertices[a].normal + m->vertices[b].normal + m->vertices[c].normal;
    Tri(a, b, c, out);
  }
  void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, Vec3 out) {
    Tri(a, b, c, out);
    Tri(a, c, d, out);
  }
  MeshRef Done(const char* name) {
    m->name = name;
    m->ComputeBounds();
    return m;
  }
};

// A flat polygon fan (cap) in the plane through `centre` facing `n`.
void Fan(Builder& b, Vec3 centre, const std::vector<Vec3>& ring, Vec3 n, Color c) {
  uint32_t ci = b.V(centre, n, c);
  std::vector<uint32_t> idx;
  for (const Vec3& p : ring) idx.push_back(b.V(p, n, c));
  for (size_t i = 0; i < ring.size(); ++i) b.Tri(ci, idx[i], idx[(i + 1) % ring.size()], n);
}

// Surface of revolution about y from a profile of (radius, y) points with
// per-point normals in the (radial, y) plane.
void Lathe(Builder& b, const std::vector<Vec2>& profile, const std::vector<Vec2>& normals, int slices, Color c) {
  size_t rows = profile.size();
  uint32_t base = static_cast<uint32_t>(b.m->vertices.size());
  for (size_t i = 0; i < rows; ++i)
    for (int s = 0; s <= slices; ++s) {
      float a = 2 * kPi * s / slices;
      float ca = std::cos(a), sa = std::sin(a);
      Vec3 p{profile[i].x * ca, profile[i].y, profile[i].x * sa};
      Vec3 n{normals[i].x * ca, normals[i].y, normals[i].x * sa};
      b.V(p, n, c);
    }
  auto at = [&](size_t i, int s) { return base + static_cast<uint32_t>(i * (slices + 1) + s); };
  for (size_t i = 0; i + 1 < rows; ++i)
    for (int s = 0; s < slices; ++s) {
      uint32_t a = at(i, s), bb = at(i, s + 1), cc = at(i + 1, s + 1), d = at(i + 1, s);
      // Skip degenerate triangles at the poles.
      if (profile[i].x > 1e-6f) b.TriN(a, bb, cc);
      if (profile[i + 1].x > 1e-6f) b.TriN(a, cc, d);
    }
}

}  // namespace

MeshRef HexPrism(float r, float h, Color top, Color side) {
  Builder b;
  std::vector<Vec3> ringTop, ringBot;
  // A slight bevel: the top face is inset and the rim slopes down to the
  // full radius, so that neighbouring tiles read as separate hexes.
  float inset = r * 0.9f, bevel = std::min(h * 0.35f, r * 0.08f);
  for (int i = 0; i < 6; ++i) {
    float a = kPi / 3 * i;  // corner 0 on +x
    ringTop.push_back({inset * std::cos(a), inset * std::sin(a), 0});
  }
  Fan(b, {0, 0, 0}, ringTop, {0, 0, 1}, top);
  // Bevel band and side walls, flat shaded per hexagon edge.
  for (int i = 0; i < 6; ++i) {
    float a0 = kPi / 3 * i, a1 = kPi / 3 * (i + 1), am = (a0 + a1) * 0.5f;
    Vec3 out{std::cos(am), std::sin(am), 0};
    Vec3 t0{inset * std::cos(a0), inset * std::sin(a0), 0}, t1{inset * std::cos(a1), inset * std::sin(a1), 0};
    Vec3 m0{r * std::cos(a0), r * std::sin(a0), -bevel}, m1{r * std::cos(a1), r * std::sin(a1), -bevel};
    Vec3 b0{m0.x, m0.y, -h}, b1{m1.x, m1.y, -h};
    Vec3 bn = (out + Vec3{0, 0, 1.2f}).Normalized();
    b.Quad(b.V(t0, bn, top), b.V(t1, bn, top), b.V(m1, bn, side), b.V(m0, bn, side), bn);
    b.Quad(b.V(m0, out, side), b.V(m1, out, side), b.V(b1, out, side), b.V(b0, out, side), out);
    ringBot.push_back(b0);
  }
  Fan(b, {0, 0, -h}, ringBot, {0, 0, -1}, side);
  return b.Done("HexPrism");
}

MeshRef Box(Vec3 s, Color c) {
  Builder b;
  Vec3 h = s * 0.5f;
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int ax = 0; ax < 3; ++ax)
    for (int sign = -1; sign <= 1; sign += 2) {
      Vec3 n = axes[ax] * static_cast<float>(sign);
      Vec3 u = axes[(ax + 1) % 3], v = axes[(ax + 2) % 3];
      Vec3 cen = Scale(n, h);
      Vec3 du = Scale(u, h), dv = Scale(v, h);
      b.Quad(b.V(cen - du - dv, n, c), b.V(cen + du - dv, n, c), b.V(cen + du + dv, n, c), b.V(cen - du + dv, n, c), n);
    }
  return b.Done("Box");
}

MeshRef RoundedBox(Vec3 s, float round, Color c, int seg) {
  // A sphere-like grid on each face, pushed out to a rounded box: each
  // vertex is the closest point of the inner box plus `round` along the
  // direction away from it.
  Builder b;
  round = std::min({round, s.x * 0.5f, s.y * 0.5f, s.z * 0.5f});
  Vec3 inner = s * 0.5f - Vec3{round, round, round};
  seg = std::max(1, seg);
  int n = 2 * seg + 2;  // grid cells per face edge
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int ax = 0; ax < 3; ++ax)
    for (int sign = -1; sign <= 1; sign += 2) {
      Vec3 fn = axes[ax] * static_cast<float>(sign);
      Vec3 u = axes[(ax + 1) % 3], v = axes[(ax + 2) % 3];
      Vec3 half = s * 0.5f;
      uint32_t base = static_cast<uint32_t>(b.m->vertices.size());
      for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
          // Points on the face of the full box, bunched toward the edges.
          // Face coordinate k: the outer `seg` steps at each end sweep the
          // rounded edge, the middle ones cross the flat part.
          auto coord = [&](int k, float in) {
            if (k <= seg) return -in - round * std::cos(kPi * 0.5f * k / seg);
            if (k >= n - seg) return in + round * std::cos(kPi * 0.5f * (n - k) / seg);
            return -in + 2 * in * (static_cast<float>(k - seg) / (n - 2 * seg));
          };
          float fu = coord(i, Dot(inner, u));
          float fv = coord(j, Dot(inner, v));
          Vec3 p = Scale(fn, half) + u * fu + v * fv;
          Vec3 q{std::clamp(p.x, -inner.x, inner.x), std::clamp(p.y, -inner.y, inner.y),
                 std::clamp(p.z, -inner.z, inner.z)};
          Vec3 d = (p - q).Normalized();
          if (d.SqrLength() < 1e-6f) d = fn;
          b.V(q + d * round, d, c);
        }
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          uint32_t a = base + i * (n + 1) + j, bb = a + 1, cc = a + n + 2, d = a + n + 1;
          b.Quad(a, bb, cc, d, fn);
        }
    }
  return b.Done("RoundedBox");
}

MeshRef Sphere(float r, int slices, int stacks, Color c) {
  Builder b;
  std::vector<Vec2> prof, nrm;
  for (int i = 0; i <= stacks; ++i) {
    float phi = kPi * i / stacks;  // 0 at the bottom pole
    float y = -std::cos(phi), x = std::sin(phi);
    prof.push_back({x * r, y * r});
    nrm.push_back({x, y});
  }
  Lathe(b, prof, nrm, slices, c);
  return b.Done("Sphere");
}

MeshRef Dome(float r, int slices, int stacks, Color c) {
  Builder b;
  std::vector<Vec2> prof, nrm;
  for (int i = 0; i <= stacks; ++i) {
    float phi = kPi * 0.5f * i / stacks;  // 0 at the rim
    prof.push_back({std::cos(phi) * r, std::sin(phi) * r});
    nrm.push_back({std::cos(phi), std::sin(phi)});
  }
  Lathe(b, prof, nrm, slices, c);
  std::vector<Vec3> ring;
  for (int s = 0; s < slices; ++s) {
    float a = 2 * kPi * s / slices;
    ring.push_back({r * std::cos(a), 0, r * std::sin(a)});
  }
  Fan(b, {0, 0, 0}, ring, {0, -1, 0}, c);
  return b.Done("Dome");
}

MeshRef Capsule(float r, float height, int slices, int capStacks, Color c) {
  Builder b;
  float half = std::max(0.f, height * 0.5f - r);
  std::vector<Vec2> prof, nrm;
  for (int i = 0; i <= capStacks; ++i) {  // bottom cap
    float phi = kPi * 0.5f * i / capStacks;
    prof.push_back({std::sin(phi) * r, -half - std::cos(phi) * r});
    nrm.push_back({std::sin(phi), -std::cos(phi)});
  }
  for (int i = 0; i <= capStacks; ++i) {  // top cap
    float phi = kPi * 0.5f * i / capStacks;
    prof.push_back({std::cos(phi) * r, half + std::sin(phi) * r});
    nrm.push_back({std::cos(phi), std::sin(phi)});
  }
  Lathe(b, prof, nrm, slices, c);
  return b.Done("Capsule");
}

MeshRef Cylinder(float r, float h, int slices, Color c) {
  Builder b;
  Lathe(b, {{r, -h / 2}, {r, h / 2}}, {{1, 0}, {1, 0}}, slices, c);
  std::vector<Vec3> top, bot;
  for (int s = 0; s < slices; ++s) {
    float a = 2 * kPi * s / slices;
    top.push_back({r * std::cos(a), h / 2, r * std::sin(a)});
    bot.push_back({r * std::cos(a), -h / 2, r * std::sin(a)});
  }
  Fan(b, {0, h / 2, 0}, top, {0, 1, 0}, c);
  Fan(b, {0, -h / 2, 0}, bot, {0, -1, 0}, c);
  return b.Done("Cylinder");
}

MeshRef Cone(float r, float h, int slices, Color c) {
  Builder b;
  // Side normals tilt up by the cone's slope; the apex gets one ring of
  // vertices so that shading stays smooth around it.
  float len = std::sqrt(r * r + h * h);
  Vec2 n{h / len, r / len};
  Lathe(b, {{r, 0}, {0, h}}, {n, n}, slices, c);
  std::vector<Vec3> bot;
  for (int s = 0; s < slices; ++s) {
    float a = 2 * kPi * s / slices;
    bot.push_back({r * std::cos(a), 0, r * std::sin(a)});
  }
  Fan(b, {0, 0, 0}, bot, {0, -1, 0}, c);
  return b.Done("Cone");
}

MeshRef Torus(float R, float r, int ring, int tube, Color c, float sweepDeg) {
  Builder b;
  float sweep = std::clamp(sweepDeg, 1.f, 360.f) * kDeg2Rad;
  for (int i = 0; i <= ring; ++i) {
    float u = sweep * i / ring;
    Vec3 dir{std::cos(u), 0, std::sin(u)};
    for (int j = 0; j <= tube; ++j) {
      float v = 2 * kPi * j / tube;
      Vec3 n = dir * std::cos(v) + Vec3{0, std::sin(v), 0};
      b.V(dir * R + n * r, n, c);
    }
  }
  for (int i = 0; i < ring; ++i)
    for (int j = 0; j < tube; ++j) {
      uint32_t a = i * (tube + 1) + j, bb = a + 1, cc = a + tube + 2, d = a + tube + 1;
      b.TriN(a, bb, cc);
      b.TriN(a, cc, d);
    }
  if (sweepDeg < 360) {
    // Round caps on the open ends.
    for (float u : {0.f, sweep}) {
      Vec3 dir{std::cos(u), 0, std::sin(u)};
      MeshRef cap = Sphere(r, 10, 6, c);
      uint32_t base = static_cast<uint32_t>(b.m->vertices.size());
      for (const Vertex& v : cap->vertices) b.m->vertices.push_back({v.position + dir * R, v.normal, v.color});
      for (uint32_t i : cap->indices) b.m->indices.push_back(base + i);
    }
  }
  return b.Done("Torus");
}

MeshRef Coin(float r, float t, int slices, Color c) {
  MeshRef cyl = Cylinder(r, t, slices, c);
  // Stand the cylinder up so that its faces look along ±z.
  MeshRef m = MergeMeshes({{cyl, {}, Quat::Euler(90, 0, 0), {1, 1, 1}, {1, 1, 1, 1}}});
  m->name = "Coin";
  return m;
}

MeshRef Disc(float r, int slices, Color centre, Color rim) {
  Builder b;
  Vec3 up{0, 1, 0};
  uint32_t ci = b.V({0, 0, 0}, up, centre);
  std::vector<uint32_t> ring;
  for (int s = 0; s < slices; ++s) {
    float a = 2 * kPi * s / slices;
    ring.push_back(b.V({r * std::cos(a), 0, r * std::sin(a)}, up, rim));
  }
  for (int s = 0; s < slices; ++s) b.Tri(ci, ring[s], ring[(s + 1) % slices], up);
  return b.Done("Disc");
}

MeshRef Star(float outer, float inner, float depth, Color c) {
  Builder b;
  std::vector<Vec3> pts;
  for (int i = 0; i < 10; ++i) {
    float a = kPi * 0.5f + kPi * i / 5;
    float rr = (i % 2 == 0) ? outer : inner;
    pts.push_back({rr * std::cos(a), rr * std::sin(a), 0});
  }
  float hd = depth * 0.5f;
  std::vector<Vec3> front, back;
  for (const Vec3& p : pts) {
    front.push_back(p + Vec3{0, 0, -hd});
    back.push_back(p + Vec3{0, 0, hd});
  }
  Fan(b, {0, 0, -hd * 1.8f}, front, {0, 0, -1}, c);
  Fan(b, {0, 0, hd * 1.8f}, back, {0, 0, 1}, c);
  // Fans with a raised centre: give them proper per-face normals instead.
  for (auto& v : b.m->vertices) v.normal = (v.normal + v.position.Normalized() * 0.6f).Normalized();
  for (size_t i = 0; i < pts.size(); ++i) {
    Vec3 a = front[i], bb = front[(i + 1) % pts.size()], cc = back[(i + 1) % pts.size()], d = back[i];
    Vec3 mid = (pts[i] + pts[(i + 1) % pts.size()]) * 0.5f;
    Vec3 out = Cross(pts[(i + 1) % pts.size()] - pts[i], Vec3{0, 0, 1}).Normalized();
    if (Dot(out, mid) < 0) out = -out;
    b.Quad(b.V(a, out, c), b.V(bb, out, c), b.V(cc, out, c), b.V(d, out, c), out);
  }
  return b.Done("Star");
}

MeshRef MergeMeshes(const std::vector<MeshPart>& parts) {
  auto out = std::make_shared<Mesh>();
  out->name = "Merged";
  size_t nv = 0, ni = 0;
  for (const MeshPart& p : parts)
    if (p.mesh) {
      nv += p.mesh->vertices.size();
      ni += p.mesh->indices.size();
    }
  out->vertices.reserve(nv);
  out->indices.reserve(ni);
  for (const MeshPart& p : parts) {
    if (!p.mesh) continue;
    uint32_t base = static_cast<uint32_t>(out->vertices.size());
    // Normals go through the inverse scale; a mirroring scale flips the
    // winding, which must be undone to keep faces pointing outward.
    Vec3 inv{p.scale.x != 0 ? 1 / p.scale.x : 0, p.scale.y != 0 ? 1 / p.scale.y : 0,
             p.scale.z != 0 ? 1 / p.scale.z : 0};
    bool flip = p.scale.x * p.scale.y * p.scale.z < 0;
    for (const Vertex& v : p.mesh->vertices) {
      Vertex w;
      w.position = p.rotation * Scale(p.scale, v.position) + p.position;
      w.normal = (p.rotation * Scale(inv, v.normal)).Normalized();
      w.color = {v.color.r * p.color.r, v.color.g * p.color.g, v.color.b * p.color.b, v.color.a * p.color.a};
      out->vertices.push_back(w);
    }
    const auto& idx = p.mesh->indices;
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
      out->indices.push_back(base + idx[i]);
      out->indices.push_back(base + idx[flip ? i + 2 : i + 1]);
      out->indices.push_back(base + idx[flip ? i + 1 : i + 2]);
    }
  }
  out->ComputeBounds();
  return out;
}

void DropHiddenTileFaces(Mesh& m, const std::vector<Vec3>& centres, float apothem) {
  auto tileAt = [&](Vec3 p) {
    for (const Vec3& c : centres)
      if (std::hypot(c.x - p.x, c.z - p.z) < apothem * 0.5f) return true;
    return false;
  };
  std::vector<uint32_t> kept;
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const Vertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]], &c = m.vertices[m.indices[i + 2]];
    const Vec3 n = (a.normal + b.normal + c.normal).Normalized();
    const Vec3 mid = (a.position + b.position + c.position) * (1.f / 3);
    // A wall's middle lies on its hexagon's edge, at most a sixth of the
    // edge off the edge's middle: across it, a neighbour's centre is an
    // apothem away along the wall's normal.
    const bool underside = n.y < -0.9f;
    const bool innerWall = std::fabs(n.y) < 0.1f && tileAt(mid + Vec3{n.x, 0, n.z} * apothem);
    if (!underside && !innerWall) kept.insert(kept.end(), {m.indices[i], m.indices[i + 1], m.indices[i + 2]});
  }
  m.indices = std::move(kept);
}

}  // namespace content
