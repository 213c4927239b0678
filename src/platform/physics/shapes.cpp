#include "platform/physics/shapes.h"

#include <algorithm>
#include <cmath>

namespace fl::phys {

float Sdf(const ShapeEntry& s, const btVector3& p, btVector3& closest, btVector3& normal) {
  switch (s.kind) {
    case ShapeKind::Sphere: {
      float len = p.length();
      normal = len > 1e-9f ? p / len : btVector3(0, 1, 0);
      closest = normal * s.radius;
      return len - s.radius;
    }
    case ShapeKind::Capsule: {
      btVector3 c(0, Clamp(p.y(), -s.halfSeg, s.halfSeg), 0);
      btVector3 d = p - c;
      float len = d.length();
      normal = len > 1e-9f ? d / len : btVector3(1, 0, 0);
      closest = c + normal * s.radius;
      return len - s.radius;
    }
    case ShapeKind::Box: {
      btVector3 q(std::fabs(p.x()) - s.half.x(), std::fabs(p.y()) - s.half.y(), std::fabs(p.z()) - s.half.z());
      if (q.x() <= 0 && q.y() <= 0 && q.z() <= 0) {
        int i = q.maxAxis();
        normal.setValue(0, 0, 0);
        normal[i] = p[i] >= 0 ? 1.f : -1.f;
        closest = p;
        closest[i] = normal[i] * s.half[i];
        return q[i];
      }
      closest.setValue(Clamp(p.x(), -s.half.x(), s.half.x()), Clamp(p.y(), -s.half.y(), s.half.y()),
                       Clamp(p.z(), -s.half.z(), s.half.z()));
      btVector3 d = p - closest;
      float len = d.length();
      if (len > 1e-9f) {
        normal = d / len;
      } else {
        int i = q.maxAxis();
        normal.setValue(0, 0, 0);
        normal[i] = p[i] >= 0 ? 1.f : -1.f;
      }
      return len;
    }
    case ShapeKind::HexPrism: {
      const float px = p.x(), py = p.y();
      int best = 0;
      float side[6], maxS = -1e30f;
      for (int k = 0; k < 6; ++k) {
        side[k] = s.nx[k] * px + s.ny[k] * py - s.hd[k];
        if (side[k] > maxS) {
          maxS = side[k];
          best = k;
        }
      }
      float d2, cx, cy;
      if (maxS <= 0) {
        // Inside the hexagon: the nearest edge is the nearest edge line.
        d2 = maxS;
        cx = px - s.nx[best] * maxS;
        cy = py - s.ny[best] * maxS;
      } else {
        // Outside: the nearest boundary point lies on an edge facing p.
        float bestSq = 1e30f;
        cx = px;
        cy = py;
        for (int k = 0; k < 6; ++k) {
          if (side[k] <= 0) continue;
          int k1 = k == 5 ? 0 : k + 1;
          float ex = s.hx[k1] - s.hx[k], ey = s.hy[k1] - s.hy[k];
          float t = Clamp01(((px - s.hx[k]) * ex + (py - s.hy[k]) * ey) / (ex * ex + ey * ey));
          float qx = s.hx[k] + t * ex, qy = s.hy[k] + t * ey;
          float dd = (px - qx) * (px - qx) + (py - qy) * (py - qy);
          if (dd < bestSq) {
            bestSq = dd;
            cx = qx;
            cy = qy;
          }
        }
        d2 = std::sqrt(bestSq);
      }
      const float dz = std::fabs(p.z()) - s.halfH;
      const float sz = p.z() >= 0 ? 1.f : -1.f;
      if (d2 <= 0 && dz <= 0) {
        if (d2 > dz) {
          normal.setValue(s.nx[best], s.ny[best], 0);
          closest.setValue(cx, cy, p.z());
          return d2;
        }
        normal.setValue(0, 0, sz);
        closest.setValue(px, py, sz * s.halfH);
        return dz;
      }
      closest.setValue(d2 > 0 ? cx : px, d2 > 0 ? cy : py, Clamp(p.z(), -s.halfH, s.halfH));
      btVector3 d = p - closest;
      float len = d.length();
      if (len > 1e-9f) normal = d / len;
      else if (d2 > dz) normal.setValue(s.nx[best], s.ny[best], 0);
      else normal.setValue(0, 0, sz);
      return len;
    }
  }
  return 1e30f;
}

namespace {

// Closest points of segments p1q1 and p2q2.
void ClosestSegmentSegment(const btVector3& p1, const btVector3& q1, const btVector3& p2, const btVector3& q2, float& s,
                           float& t, btVector3& c1, btVector3& c2) {
  const float eps = 1e-12f;
  btVector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  float a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
  if (a <= eps && e <= eps) {
    s = t = 0;
  } else if (a <= eps) {
    s = 0;
    t = Clamp01(f / e);
  } else {
    float c = d1.dot(r);
    if (e <= eps) {
      t = 0;
      s = Clamp01(-c / a);
    } else {
      float b = d1.dot(d2), denom = a * e - b * b;
      s = denom > eps ? Clamp01((b * f - c * e) / denom) : 0.f;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = Clamp01(-c / a);
      } else if (t > 1) {
        t = 1;
        s = Clamp01((b - c) / a);
      }
    }
  }
  c1 = p1 + d1 * s;
  c2 = p2 + d2 * t;
}

}  // namespace

float SegmentSdf(const ShapeEntry& s, const btVector3& a, const btVector3& b, float& t, btVector3& closest,
                 btVector3& normal) {
  if (s.round()) {
    btVector3 c1, c2;
    float u;
    ClosestSegmentSegment(a, b, btVector3(0, -s.halfSeg, 0), btVector3(0, s.halfSeg, 0), t, u, c1, c2);
    return Sdf(s, c1, closest, normal);
  }
  btVector3 d = b - a;
  float fa = Sdf(s, a, closest, normal);
  if (d.length2() < 1e-12f || normal.dot(d) >= 0) {
    t = 0;
    return fa;
  }
  btVector3 cb, nb;
  float fb = Sdf(s, b, cb, nb);
  if (nb.dot(d) <= 0) {
    t = 1;
    closest = cb;
    normal = nb;
    return fb;
  }
  // The distance to a convex body is convex along a line: bisect on the
  // sign of its slope.
  float lo = 0, hi = 1;
  for (int i = 0; i < 20; ++i) {
    float mid = 0.5f * (lo + hi);
    btVector3 c, n;
    Sdf(s, a + d * mid, c, n);
    if (n.dot(d) > 0) hi = mid;
    else lo = mid;
  }
  t = 0.5f * (lo + hi);
  return Sdf(s, a + d * t, closest, normal);
}

// Ray (shape frame, unit direction) against the shape. Rays that start inside
namespace {
// The ray against the shape's surface, wherever it starts.
bool RaySurface(const ShapeEntry& s, const btVector3& o, const btVector3& d, float maxT, float& tHit, btVector3& n) {
  switch (s.kind) {
    case ShapeKind::Sphere: {
      float b = o.dot(d), c = o.length2() - s.radius * s.radius, disc = b * b - c;
      if (disc < 0) return false;
      float t = -b - std::sqrt(disc);
      if (t < 0 || t > maxT) return false;
      tHit = t;
      n = (o + d * t).normalized();
      return true;
    }
    case ShapeKind::Capsule: {
      float best = 1e30f;
      float a = d.x() * d.x() + d.z() * d.z();
      if (a > 1e-12f) {
        float b = o.x() * d.x() + o.z() * d.z();
        float c = o.x() * o.x() + o.z() * o.z() - s.radius * s.radius;
        float disc = b * b - a * c;
        if (disc >= 0) {
          float t = (-b - std::sqrt(disc)) / a;
          float y = o.y() + t * d.y();
          if (t >= 0 && std::fabs(y) <= s.halfSeg) best = t;
        }
      }
      for (float sy : {-1.f, 1.f}) {
        btVector3 oc = o - btVector3(0, sy * s.halfSeg, 0);
        float b = oc.dot(d), c = oc.length2() - s.radius * s.radius, disc = b * b - c;
        if (disc < 0) continue;
        float t = -b - std::sqrt(disc);
        if (t >= 0 && t < best) best = t;
      }
      if (best > maxT) return false;
      tHit = best;
      btVector3 p = o + d * best;
      n = (p - btVector3(0, Clamp(p.y(), -s.halfSeg, s.halfSeg), 0)).normalized();
      return true;
    }
    case ShapeKind::Box:
    case ShapeKind::HexPrism: {
      // Intersection of slabs: three axes for a box; three edge pairs and the
      // caps for the (centrally symmetric) hex prism.
      btVector3 axes[4];
      float halfW[4];
      int count;
      if (s.kind == ShapeKind::Box) {
        axes[0].setValue(1, 0, 0);
        axes[1].setValue(0, 1, 0);
        axes[2].setValue(0, 0, 1);
        halfW[0] = s.half.x();
        halfW[1] = s.half.y();
        halfW[2] = s.half.z();
        count = 3;
      } else {
        for (int k = 0; k < 3; ++k) {
          axes[k].setValue(s.nx[k], s.ny[k], 0);
          halfW[k] = s.hd[k];
        }
        axes[3].setValue(0, 0, 1);
        halfW[3] = s.halfH;
        count = 4;
      }
      float tIn = -1e30f, tOut = 1e30f;
      btVector3 nIn(0, 1, 0);
      for (int i = 0; i < count; ++i) {
        float on = axes[i].dot(o), dn = axes[i].dot(d);
        if (std::fabs(dn) < 1e-12f) {
          if (std::fabs(on) > halfW[i]) return false;
          continue;
        }
        float t1 = (-halfW[i] - on) / dn, t2 = (halfW[i] - on) / dn;
        btVector3 n1 = -axes[i];
        if (t1 > t2) {
          std::swap(t1, t2);
          n1 = axes[i];
        }
        if (t1 > tIn) {
          tIn = t1;
          nIn = n1;
        }
        tOut = std::min(tOut, t2);
        if (tIn > tOut) return false;
      }
      if (tIn < 0 || tIn > maxT) return false;
      tHit = tIn;
      n = nIn;
      return true;
    }
  }
  return false;
}
}  // namespace

bool RayShape(const ShapeEntry& s, const btVector3& o, const btVector3& d, float maxT, float& tHit, btVector3& n) {
  // A hit, and a start outside the shape: the surface test first, since
  // most rays miss most shapes they are tried on and it is the cheaper.
  float t;
  btVector3 nrm;
  if (!RaySurface(s, o, d, maxT, t, nrm)) return false;
  btVector3 c, nn;
  if (Sdf(s, o, c, nn) <= 0) return false;
  tHit = t;
  n = nrm;
  return true;
}

// ------------------------------------------------------------------ cache

void ShapeRef::Reset() {
  if (!e_) return;
  if (--e_->holders == 0) e_->cache->Drop(e_);
  e_ = nullptr;
}

ShapeCache::~ShapeCache() = default;

void ShapeCache::Drop(ShapeEntry* e) { entries_.erase(e->key); }

void ShapeCache::Acquire(const Collider& col, Vec3 scale, ShapeRef& ref) {
  Vec3 s{std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
  const float tiny = 1e-4f;
  ShapeKey key{};
  key.kind = static_cast<uint32_t>(col.kind());
  switch (col.kind()) {
    case ShapeKind::Box: {
      Vec3 size = static_cast<const BoxCollider&>(col).size;
      key.v[0] = std::max(std::fabs(size.x) * s.x * 0.5f, tiny);
      key.v[1] = std::max(std::fabs(size.y) * s.y * 0.5f, tiny);
      key.v[2] = std::max(std::fabs(size.z) * s.z * 0.5f, tiny);
      break;
    }
    case ShapeKind::Sphere:
      key.v[0] = std::max(std::fabs(static_cast<const SphereCollider&>(col).radius) * std::max({s.x, s.y, s.z}), tiny);
      break;
    case ShapeKind::Capsule: {
      const auto& cc = static_cast<const CapsuleCollider&>(col);
      float r = std::max(std::fabs(cc.radius) * std::max(s.x, s.z), tiny);
      float h = std::max(std::fabs(cc.height) * s.y, 2 * r);
      key.v[0] = r;
      key.v[1] = 0.5f * h - r;
      break;
    }
    case ShapeKind::HexPrism: {
      const auto& hc = static_cast<const HexPrismCollider&>(col);
      key.v[0] = std::max(std::fabs(hc.radius), tiny);
      key.v[1] = std::max(std::fabs(hc.height), tiny);
      key.v[2] = std::max(s.x, tiny);
      key.v[3] = std::max(s.y, tiny);
      key.v[4] = std::max(s.z, tiny);
      break;
    }
  }
  if (ref && ref->key == key) return;
  ref.Reset();
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    ref.e_ = it->second.get();
    ++ref.e_->holders;
    return;
  }
  auto owned = std::make_unique<ShapeEntry>();
  ShapeEntry* e = owned.get();
  e->key = key;
  e->kind = col.kind();
  switch (e->kind) {
    case ShapeKind::Box: {
      e->half.setValue(key.v[0], key.v[1], key.v[2]);
      auto* box = new btBoxShape(e->half);
      box->setMargin(std::min(0.04f, 0.2f * std::min({key.v[0], key.v[1], key.v[2]})));
      const btVector3& core = box->getHalfExtentsWithoutMargin();
      for (int i = 0; i < 3; ++i) e->coreHalf[i] = core[i];
      e->bt.reset(box);
      break;
    }
    case ShapeKind::Sphere:
      e->radius = key.v[0];
      e->bt.reset(new btSphereShape(e->radius));
      break;
    case ShapeKind::Capsule:
      e->radius = key.v[0];
      e->halfSeg = key.v[1];
      e->bt.reset(new btCapsuleShape(e->radius, 2 * e->halfSeg));
      break;
    case ShapeKind::HexPrism: {
      const float R = key.v[0];
      e->halfH = 0.5f * key.v[1] * key.v[4];
      for (int k = 0; k < 6; ++k) {
        float ang = float(k) * 60.f * kDeg2Rad;
        e->hx[k] = R * std::cos(ang) * key.v[2];
        e->hy[k] = R * std::sin(ang) * key.v[3];
      }
      float minOffset = 1e30f;
      for (int k = 0; k < 6; ++k) {
        int k1 = k == 5 ? 0 : k + 1;
        float ex = e->hx[k1] - e->hx[k], ey = e->hy[k1] - e->hy[k];
        float len = std::sqrt(ex * ex + ey * ey);
        e->nx[k] = ey / len;
        e->ny[k] = -ex / len;
        e->hd[k] = e->nx[k] * e->hx[k] + e->ny[k] * e->hy[k];
        minOffset = std::min(minOffset, e->hd[k]);
      }
      // Bullet rounds a hull by its margin: shrink the corners by the margin
      // so the rounded hull has the exact faces.
      const float m = std::min(0.04f, 0.2f * std::min(minOffset, e->halfH));
      btVector3 pts[12];
      for (int k = 0; k < 6; ++k) {
        int kp = k == 0 ? 5 : k - 1;
        float sx = e->nx[kp] + e->nx[k], sy = e->ny[kp] + e->ny[k];
        float dot = e->nx[kp] * e->nx[k] + e->ny[kp] * e->ny[k];
        float vx = e->hx[k] - m * sx / (1 + dot), vy = e->hy[k] - m * sy / (1 + dot);
        pts[k].setValue(vx, vy, e->halfH - m);
        pts[k + 6].setValue(vx, vy, -(e->halfH - m));
      }
      for (int k = 0; k < 3; ++k) {
        e->coreX[k] = pts[k].x();
        e->coreY[k] = pts[k].y();
      }
      e->coreHalf[2] = e->halfH - m;
      auto* hull = new btConvexHullShape(&pts[0][0], 12, sizeof(btVector3));
      hull->setMargin(m);
      hull->recalcLocalAabb();
      e->bt.reset(hull);
      break;
    }
  }
  switch (e->kind) {
    case ShapeKind::Box:
      e->bound = e->half.length();
      break;
    case ShapeKind::Sphere:
      e->bound = e->radius;
      break;
    case ShapeKind::Capsule:
      e->bound = e->halfSeg + e->radius;
      break;
    case ShapeKind::HexPrism: {
      float r2 = 0;
      for (int k = 0; k < 6; ++k) r2 = std::max(r2, e->hx[k] * e->hx[k] + e->hy[k] * e->hy[k]);
      e->bound = std::sqrt(r2 + e->halfH * e->halfH);
      e->boundXY = std::sqrt(r2);
      e->innerXY = *std::min_element(e->hd, e->hd + 6);
      break;
    }
  }
  e->bt->setUserPointer(e);
  e->cache = this;
  e->holders = 1;
  entries_.emplace(key, std::move(owned));
  ref.e_ = e;
}

namespace {
// A box or a hex prism in the frame of the test: how far it reaches from
// its centre along a unit direction of its own frame (both are symmetric
// about their centre), exactly and as Bullet's core before its rounding.
[[gnu::always_inline]] inline void Reach(const ShapeEntry& s, const btVector3& u, float& exact, float& core) {
  const float ax = std::fabs(u.x()), ay = std::fabs(u.y()), az = std::fabs(u.z());
  if (s.kind == ShapeKind::Box) {
    exact = ax * s.half.x() + ay * s.half.y() + az * s.half.z();
    core = ax * s.coreHalf[0] + ay * s.coreHalf[1] + az * s.coreHalf[2];
    return;
  }
  float e = 0, c = 0;
  for (int k = 0; k < 3; ++k) {
    e = std::max(e, std::fabs(s.hx[k] * u.x() + s.hy[k] * u.y()));
    c = std::max(c, std::fabs(s.coreX[k] * u.x() + s.coreY[k] * u.y()));
  }
  exact = e + az * s.halfH;
  core = c + az * s.coreHalf[2];
}

// How far along `v` (shape frame) from the shape's centre the line stays
// inside the shape's core shrunk by `depth`, as a multiple of v.
float CoreSpan(const ShapeEntry& s, const btVector3& v, float depth) {
  float span = 1e30f;
  auto slab = [&](float half, float along) {
    if (half <= 0) span = 0;
    else if (along > 0) span = std::min(span, half / along);
  };
  slab(s.coreHalf[2] - depth, std::fabs(v.z()));
  if (s.kind == ShapeKind::Box) {
    slab(s.coreHalf[0] - depth, std::fabs(v.x()));
    slab(s.coreHalf[1] - depth, std::fabs(v.y()));
    return span;
  }
  // The core's sides lie the margin inside the prism's.
  const float m = s.bt->getMargin();
  for (int k = 0; k < 6; ++k) slab(s.hd[k] - m - depth, s.nx[k] * v.x() + s.ny[k] * v.y());
  return span;
}

// Face normals and edge directions in the shape's own frame.
int Faces(const ShapeEntry& s, btVector3 (&out)[4]) {
  if (s.kind == ShapeKind::Box) {
    out[0].setValue(1, 0, 0);
    out[1].setValue(0, 1, 0);
    out[2].setValue(0, 0, 1);
    return 3;
  }
  out[0].setValue(0, 0, 1);
  for (int k = 0; k < 3; ++k) out[k + 1].setValue(s.nx[k], s.ny[k], 0);
  return 4;
}
int Edges(const ShapeEntry& s, btVector3 (&out)[4]) {
  const int n = Faces(s, out);
  if (s.kind == ShapeKind::HexPrism)
    for (int k = 0; k < 3; ++k) out[k + 1].setValue(-s.ny[k], s.nx[k], 0);
  return n;
}
}  // namespace

int ClearOverlap(const ShapeEntry& a, const btTransform& ta, const ShapeEntry& b, const btTransform& tb, float slack) {
  // The separating-axis test in a's frame, over the face normals of both
  // and the cross products of their edges: the exact shapes apart along
  // one of them are apart; Bullet's cores overlapping along every one of
  // them overlap, and so do their rounded shapes.
  const btVector3 t = ta.invXform(tb.getOrigin());
  // Most pairs that meet (a feeler over its tile, a body inside a chunk's
  // box) share a point of the line between their centres, deep inside both
  // cores: then the cores overlap.
  if (CoreSpan(a, t, slack) + CoreSpan(b, tb.invXform(ta.getOrigin()), slack) > 1 + 1e-4f) return 1;
  const btMatrix3x3 rel = ta.getBasis().transposeTimes(tb.getBasis());  // b's axes in a's frame
  float minCore = 1e30f;
  bool sure = true;  // every axis the cores need was tried
  auto apart = [&](const btVector3& u) {
    const float d = std::fabs(t.dot(u));
    float ea, ca, eb, cb;
    Reach(a, u, ea, ca);
    Reach(b, u * rel, eb, cb);
    minCore = std::min(minCore, ca + cb - d);
    return d - ea - eb > slack;
  };
  btVector3 fa[4], fb[4];
  const int na = Faces(a, fa), nb = Faces(b, fb);
  for (int i = 0; i < na; ++i)
    if (apart(fa[i])) return 0;
  for (int j = 0; j < nb; ++j)
    if (apart(rel * fb[j])) return 0;
  Edges(a, fa);
  Edges(b, fb);
  for (int j = 0; j < nb; ++j) {
    const btVector3 eb = rel * fb[j];
    for (int i = 0; i < na; ++i) {
      const btVector3 u = fa[i].cross(eb);
      const float len2 = u.length2();
      // Edges parallel to within rounding add no axis; nearly parallel ones
      // give one too blurred to vouch for the cores.
      if (len2 < 1e-12f) continue;
      if (len2 < 1e-6f) sure = false;
      if (apart(u / std::sqrt(len2))) return 0;
    }
  }
  return sure && minCore > slack ? 1 : -1;
}

}  // namespace fl::phys
