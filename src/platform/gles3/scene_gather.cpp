// What the 3D pass draws for one camera: the visible mesh renderers sorted
// into instance lists by mesh, blend mode and whether the camera's dissolve
// can reach them, and the blob shadows under the casters.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/engine.h"
#include "platform/gles3/gfx.h"

namespace fl::gfx {

bool SceneRenderer::Dissolve::Reaches(Vec3 c, float r) const {
  // The shader dissolves nothing at or beyond the outer edges.
  if (nearOut > 0 && (c - eye).Length() - r < nearOut) return true;
  if (bandLow >= bandHigh || c.y + r <= bandLow || c.y - r >= bandHigh) return false;
  const float dx = c.x - eye.x, dz = c.z - eye.z;
  return std::sqrt(dx * dx + dz * dz) - r < bandOut;
}

// ---------------------------------------------------------------- gathering

void SceneRenderer::Gather(Engine& e, const Camera& cam, int w, int h, bool cull) {
  for (auto& [m, g] : groups_)
    for (Lists* l : {&g.solid, &g.dissolving}) {
      l->opaque.clear();
      l->covered.clear();
      l->transparent.clear();
    }
  for (MeshRenderer* r : e.render->renderers()) {
    if (!r->enabled() || !r->mesh || r->mesh->indices.empty()) continue;
    GameObject* o = r->owner();
    if (!o->activeInHierarchy()) continue;
    if (cull) {
      // In this camera's view is enough: asking whether any camera sees it
      // too would cost every camera a pass over all the others.
      Vec3 c;
      float rad;
      r->WorldBounds(c, rad);
      if (!SphereInCamera(cam, w, h, c, rad)) continue;
    } else if (!e.render->TestVisible(*r)) {
      continue;
    }
    const Material* mat = r->material().get();
    Color col = mat ? mat->color : Color{1, 1, 1, 1};
    bool transparent = mat && mat->transparent;
    if (col.a <= 0.001f && transparent) continue;
    Vec3 p, s;
    Quat q;
    WorldTRS(o, p, q, s);
    Instance in{{p.x, p.y, p.z, mat && mat->unlit ? 1.f : 0.f},
                {q.x, q.y, q.z, q.w},
                {s.x, s.y, s.z, 0},
                {col.r, col.g, col.b, transparent ? col.a : 1.f}};
    const Mesh& m = *r->mesh;
    const float ms = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    const Vec3 centre = q * Scale(s, (m.boundsMin + m.boundsMax) * 0.5f) + p;
    const float radius = (m.boundsMax - m.boundsMin).Length() * 0.5f * ms;
    // (What shows through cover, the player, is always near: kept whole.)
    const MeshRef& drawn = m.coarse && !r->showsThroughCover &&
                                   2 * radius * pixelsAtOne_ < m.coarseBelow * (centre - dissolve_.eye).Length()
                               ? m.coarse
                               : r->mesh;
    Group& g = groups_[drawn.get()];
    if (g.mesh != drawn) g.mesh = drawn;
    Lists& l = dissolve_.Reaches(centre, radius) ? g.dissolving : g.solid;
    (transparent ? l.transparent : r->showsThroughCover ? l.covered : l.opaque).push_back(in);
  }
}

// Blob shadows: each caster looks for the highest surface below it among
// the other renderers (tiles, chunks, props), through a coarse grid of their
// world boxes, and gets a soft dark disc there.
void SceneRenderer::BuildShadows(Engine& e) {
  shadows_.clear();
  const auto& all = e.render->renderers();
  std::vector<MeshRenderer*> casters;
  std::unordered_set<const GameObject*> casterRoots;
  for (MeshRenderer* r : all)
    if (r->castsShadow && r->enabled() && r->owner()->activeInHierarchy() && e.render->TestVisible(*r)) {
      casters.push_back(r);
      casterRoots.insert(r->owner()->root());
    }
  if (casters.empty()) return;

  struct Box {
    float minX, minZ, maxX, maxZ, top;
  };
  constexpr float kCell = 2.f;
  std::unordered_map<int64_t, std::vector<Box>> grid;
  std::vector<Box> large;
  auto key = [](int x, int z) { return (static_cast<int64_t>(x) << 32) ^ static_cast<uint32_t>(z); };
  for (MeshRenderer* r : all) {
    if (r->castsShadow || !r->enabled() || !r->mesh) continue;
    GameObject* o = r->owner();
    if (!o->activeInHierarchy() || casterRoots.count(o->root())) continue;
    const Material* mat = r->material().get();
    if (mat && (mat->transparent || mat->unlit)) continue;
    Vec3 p, s;
    Quat q;
    WorldTRS(o, p, q, s);
    Vec3 lc = (r->mesh->boundsMin + r->mesh->boundsMax) * 0.5f;
    Vec3 le = Scale((r->mesh->boundsMax - r->mesh->boundsMin) * 0.5f, s);
    le = {std::fabs(le.x), std::fabs(le.y), std::fabs(le.z)};
    Vec3 wc = q * Scale(s, lc) + p;
    Vec3 ax = q * Vec3{1, 0, 0}, ay = q * Vec3{0, 1, 0}, az = q * Vec3{0, 0, 1};
    Vec3 we{std::fabs(ax.x) * le.x + std::fabs(ay.x) * le.y + std::fabs(az.x) * le.z,
            std::fabs(ax.y) * le.x + std::fabs(ay.y) * le.y + std::fabs(az.y) * le.z,
            std::fabs(ax.z) * le.x + std::fabs(ay.z) * le.y + std::fabs(az.z) * le.z};
    // Only roughly flat things make a floor.
    if (we.y > 2.f || we.y > std::max(we.x, we.z)) continue;
    Box b{wc.x - we.x, wc.z - we.z, wc.x + we.x, wc.z + we.z, wc.y + we.y};
    int x0 = static_cast<int>(std::floor(b.minX / kCell)), x1 = static_cast<int>(std::floor(b.maxX / kCell));
    int z0 = static_cast<int>(std::floor(b.minZ / kCell)), z1 = static_cast<int>(std::floor(b.maxZ / kCell));
    if ((x1 - x0 + 1) * (z1 - z0 + 1) > 64) {
      large.push_back(b);
      continue;
    }
    for (int x = x0; x <= x1; ++x)
      for (int z = z0; z <= z1; ++z) grid[key(x, z)].push_back(b);
  }

  for (MeshRenderer* r : casters) {
    Vec3 c;
    float rad;
    r->WorldBounds(c, rad);
    float best = -kInfinity;
    auto consider = [&](const Box& b) {
      // Slightly inside the box, so that the seams between tiles do not drop
      // the shadow into the layer below.
      if (c.x < b.minX - 0.05f || c.x > b.maxX + 0.05f || c.z < b.minZ - 0.05f || c.z > b.maxZ + 0.05f) return;
      if (b.top <= c.y && b.top > best) best = b.top;
    };
    auto it = grid.find(key(static_cast<int>(std::floor(c.x / kCell)), static_cast<int>(std::floor(c.z / kCell))));
    if (it != grid.end())
      for (const Box& b : it->second) consider(b);
    for (const Box& b : large) consider(b);
    if (best == -kInfinity) continue;
    float height = c.y - best;
    float fade = Clamp01(1.f - (height - rad) / 8.f);
    if (fade <= 0.01f) continue;
    float size = rad * (1.0f + 0.15f * Clamp01(height / 8.f));
    shadows_.push_back(
        {{c.x, best + 0.03f, c.z, 1.f}, {0, 0, 0, 1}, {size, 1, size, 0}, {0.06f, 0.07f, 0.2f, 0.55f * fade}});
  }
}

}  // namespace fl::gfx
