// Rays and sphere overlaps: exact shapes, tested analytically, over the
// broad phase's grid (walked cell by cell along a ray), its big and moving
// nodes, and the ghosts on the query's layers.
#include <algorithm>
#include <cmath>

#include "platform/physics/world.h"

namespace fl {

using phys::Node;
using phys::ToBt;
using phys::ToFl;

namespace {
// Ghost nodes a query on `layerMask` may meet, their boxes brought up to date.
template <class F>
void ForGhosts(phys::BroadPhase& broad, uint32_t layerMask, F&& f) {
  if (!broad.GhostsOn(layerMask)) return;
  for (Node* n : broad.ghost) {
    broad.FreshenGhost(n);
    f(n);
  }
}
}  // namespace

bool PhysicsWorld::Raycast(Vec3 origin, Vec3 dir, float maxDistance, uint32_t layerMask, QueryTriggers triggers,
                           RaycastHit* hit) {
  Impl& w = *impl_;
  w.SyncForQuery(layerMask);
  const float len = dir.Length();
  if (len < 1e-8f || !(maxDistance > 0)) return false;
  const btVector3 o = ToBt(origin), d = ToBt(dir / len);
  const float maxT = std::isfinite(maxDistance) ? maxDistance : 1e7f;
  const bool withTriggers = w.QueryHitsTriggers(triggers);

  float best = maxT;
  Collider::Impl* bestC = nullptr;
  btVector3 bestN(0, 1, 0);
  const uint32_t stamp = w.broad.NextStamp();
  const btVector3 inv(std::fabs(d.x()) > 1e-12f ? 1 / d.x() : 1e30f, std::fabs(d.y()) > 1e-12f ? 1 / d.y() : 1e30f,
                      std::fabs(d.z()) > 1e-12f ? 1 / d.z() : 1e30f);
  // The box around the whole ray, a little larger than rounding could
  // make the exact test below reach: most nodes tested (the big ones, the
  // movers) are nowhere near the ray and fail this at the first compare.
  btVector3 rmn, rmx;
  {
    const btVector3 end = o + d * maxT;
    const float slack = 1e-4f * (maxT + o.length()) + 1e-4f;
    rmn = o;
    rmn.setMin(end);
    rmx = o;
    rmx.setMax(end);
    rmn -= btVector3(slack, slack, slack);
    rmx += btVector3(slack, slack, slack);
  }
  auto testNode = [&](Node* n) {
    if (!phys::BoxOverlap(n->mn, n->mx, rmn, rmx)) return;
    if (!(n->colliderLayers & layerMask) || (n->trigger && !withTriggers)) return;
    if (n->stamp == stamp) return;
    n->stamp = stamp;
    // Ray against the node's box first.
    float t0 = 0, t1 = best;
    for (int i = 0; i < 3; ++i) {
      float a = (n->mn[i] - o[i]) * inv[i], b = (n->mx[i] - o[i]) * inv[i];
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
      if (t0 > t1) return;
    }
    phys::ForColliders(n, [&](Collider::Impl* c) {
      if (!w.Accepts(c, layerMask, withTriggers)) return;
      float t;
      btVector3 nrm;
      if (!phys::RayShape(*c->shape, c->pose.invXform(o), c->pose.getBasis().transpose() * d, best, t, nrm)) return;
      if (t < best || (t == best && bestC && c->id < bestC->id)) {
        best = t;
        bestC = c;
        bestN = c->pose.getBasis() * nrm;
      }
    });
  };

  // Walk the grid cells along the ray, nearest first.
  using G = phys::Grid;
  const phys::Grid& grid = w.broad.grid;
  if (grid.bx1 >= grid.bx0) {
    const float C = phys::kCellSize;
    btVector3 gmn(grid.bx0 * C - phys::kCellOffset, grid.by0 * C - phys::kCellOffset, grid.bz0 * C - phys::kCellOffset);
    btVector3 gmx((grid.bx1 + 1) * C - phys::kCellOffset, (grid.by1 + 1) * C - phys::kCellOffset,
                  (grid.bz1 + 1) * C - phys::kCellOffset);
    float t0 = 0, t1 = maxT;
    bool inside = true;
    for (int i = 0; i < 3 && inside; ++i) {
      float a = (gmn[i] - o[i]) * inv[i], b = (gmx[i] - o[i]) * inv[i];
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
      if (t0 > t1) inside = false;
    }
    if (inside) {
      btVector3 start = o + d * t0;
      int cell[3] = {G::Coord(start.x()), G::Coord(start.y()), G::Coord(start.z())};
      const int lo[3] = {grid.bx0, grid.by0, grid.bz0}, hi[3] = {grid.bx1, grid.by1, grid.bz1};
      int stepDir[3];
      float tMax[3], tDelta[3];
      for (int i = 0; i < 3; ++i) {
        cell[i] = std::clamp(cell[i], lo[i], hi[i]);
        if (d[i] > 1e-12f) {
          stepDir[i] = 1;
          tMax[i] = ((cell[i] + 1) * C - phys::kCellOffset - o[i]) * inv[i];
          tDelta[i] = C * inv[i];
        } else if (d[i] < -1e-12f) {
          stepDir[i] = -1;
          tMax[i] = (cell[i] * C - phys::kCellOffset - o[i]) * inv[i];
          tDelta[i] = -C * inv[i];
        } else {
          stepDir[i] = 0;
          tMax[i] = 1e30f;
          tDelta[i] = 1e30f;
        }
      }
      for (int guard = 0; guard < 100000; ++guard) {
        int ci = grid.Find(cell[0], cell[1], cell[2]);
        if (ci >= 0)
          for (Node* n : grid.cells[ci].items) testNode(n);
        int axis = tMax[0] < tMax[1] ? (tMax[0] < tMax[2] ? 0 : 2) : (tMax[1] < tMax[2] ? 1 : 2);
        const float exitT = tMax[axis];
        if (exitT >= best || exitT > t1) break;
        cell[axis] += stepDir[axis];
        if (cell[axis] < lo[axis] || cell[axis] > hi[axis]) break;
        tMax[axis] += tDelta[axis];
      }
    }
  }
  w.broad.ForBigNear(rmn.x(), rmx.x(), testNode);
  w.broad.ForMoversNear(rmn.x(), rmx.x(), testNode);
  ForGhosts(w.broad, layerMask, testNode);
  if (!bestC) return false;
  if (hit) {
    hit->collider = bestC->self;
    hit->distance = best;
    hit->point = ToFl(o + d * best);
    hit->normal = ToFl(bestN.normalized());
  }
  return true;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vec3 center, float radius, uint32_t layerMask,
                                                   QueryTriggers triggers) {
  Impl& w = *impl_;
  w.SyncForQuery(layerMask);
  // (id, collider): sorting on the id held here spares a trip to each
  // collider per comparison.
  auto& found = w.overlapScratch;
  found.clear();
  const bool withTriggers = w.QueryHitsTriggers(triggers);
  const btVector3 c = ToBt(center);
  const btVector3 r(radius, radius, radius);
  const float slack = 1e-3f * (1 + radius + c.length());
  auto test = [&](Node* n) {
    if (!(n->colliderLayers & layerMask) || (n->trigger && !withTriggers)) return;
    phys::ForColliders(n, [&](Collider::Impl* col) {
      if (!w.Accepts(col, layerMask, withTriggers)) return;
      // A shape holds its frame's origin and lies within `bound` of it, so
      // its distance from the centre is at most the origin's and at least
      // that less `bound`. Away from the sphere's surface by more than
      // rounding could matter, that settles it; near it, the exact test does.
      const float dist = (col->pose.getOrigin() - c).length();
      if (dist <= radius - slack) {
        found.emplace_back(col->id, col);
        return;
      }
      if (dist - col->shape->bound > radius + slack) return;
      btVector3 cp, nrm;
      if (phys::Sdf(*col->shape, col->pose.invXform(c), cp, nrm) <= radius) found.emplace_back(col->id, col);
    });
  };
  const btVector3 mn = c - r, mx = c + r;
  w.broad.QueryAabb(mn, mx, test, true);  // the found colliders are sorted below
  auto inBox = [&](const Node* n) {
    return n->mn.x() <= mx.x() && n->mx.x() >= mn.x() && n->mn.y() <= mx.y() && n->mx.y() >= mn.y() &&
           n->mn.z() <= mx.z() && n->mx.z() >= mn.z();
  };
  w.broad.ForMoversNear(mn.x(), mx.x(), [&](Node* n) {
    if (inBox(n)) test(n);
  });
  ForGhosts(w.broad, layerMask, [&](Node* n) {
    if (inBox(n)) test(n);
  });
  std::sort(found.begin(), found.end(),
            [](const std::pair<uint32_t, Collider::Impl*>& a, const std::pair<uint32_t, Collider::Impl*>& b) {
              return a.first < b.first;
            });
  std::vector<Collider*> out;
  out.reserve(found.size());
  for (const auto& [id, col] : found) out.push_back(col->self);
  return out;
}

}  // namespace fl
