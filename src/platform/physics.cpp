// Rigid-body physics on Bullet.
//
// Bullet supplies the contact generation between solid shapes, the contact
// solver and the integrator. Around it sits our own bookkeeping, shaped for
// what the game does: an arena of thousands of resting tiles with a few dozen
// things running over it.
//
//  - Every collision object is a Node in our broad phase: a hashed uniform
//    grid for resting things (static colliders, kinematic bodies that are not
//    being moved) and a short list for moving things (dynamic bodies and the
//    triggers riding on them). A resting tile costs nothing per step; only
//    the movers query the grid.
//  - Nodes whose object layer collides with no layer at all (falling and
//    carried tiles) stay out of the broad phase; queries still see them.
//  - Trigger volumes are tested by us (exact tests for rounded shapes, GJK
//    otherwise) and never reach the solver. Sphere and capsule against hex
//    prism, the hot solid pair, has its own contact generator.
//  - Ray casts and sphere overlaps test the exact shapes analytically.
//  - Components only mark themselves dirty when they change; the sync before
//    each step and each query builds or rebuilds what changed, lazily.
#include "platform/physics.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/behaviour.h"
#include "platform/engine.h"

namespace fl {
namespace phys {

constexpr float kAabbMargin = 0.02f;    // grows boxes so near contacts get a pair
constexpr float kCellSize = 2.0f;       // broad-phase grid cell
constexpr float kCellOffset = 0.37f;    // keeps cell borders off round coordinates
constexpr int kMaxCellsPerNode = 64;    // bigger nodes go to a list of their own
constexpr int kRestSteps = 8;           // steps unmoved before a mover rests again
constexpr float kFatMargin = 0.25f;     // a mover re-queries the grid once it leaves this

inline btVector3 ToBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 ToFl(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat ToFl(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

// World position, rotation and lossy scale in one walk up the tree.
void WorldTRS(const GameObject* o, Vec3& p, Quat& r, Vec3& s) {
  p = o->localPosition();
  r = o->localRotation();
  s = o->localScale();
  for (const GameObject* a = o->parent(); a; a = a->parent()) {
    Quat ar = a->localRotation();
    p = ar * Scale(a->localScale(), p) + a->localPosition();
    r = ar * r;
    s = Scale(a->localScale(), s);
  }
}

// Equal up to float noise (positions far from the origin carry ulps of a few
// micrometres); a real move is larger.
bool NearlySame(const btTransform& a, const btTransform& b) {
  const float ep = 1e-4f, er = 1e-5f;
  if ((a.getOrigin() - b.getOrigin()).length2() > ep * ep) return false;
  for (int i = 0; i < 3; ++i)
    if ((a.getBasis()[i] - b.getBasis()[i]).length2() > er * er) return false;
  return true;
}

bool IsIdentity(const btTransform& t) { return NearlySame(t, btTransform::getIdentity()); }

// What the solver does to a dynamic body that no contact involves: its
// velocities take the step's external impulses, added as the solver adds
// them (velocity plus a zero correction, plus force over mass times the
// step; the torque and the gyroscopic term likewise), and its pose stays.
// Bit for bit: build with -DFL_CHECK_FREE_BODIES to have every step
// compare it with the solver.
void FreeVelocities(const btRigidBody& body, float dt, btVector3& v, btVector3& w) {
  const btVector3 zero(0, 0, 0);
  const btVector3 forceImpulse = body.getTotalForce() * body.getInvMass() * dt;
  btVector3 torqueImpulse = body.getTotalTorque() * body.getInvInertiaTensorWorld() * dt;
  if (body.getFlags() & BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY)
    torqueImpulse += body.computeGyroscopicImpulseImplicit_Body(dt);
  v = body.getLinearVelocity();
  v += zero;
  w = body.getAngularVelocity();
  w += zero;
  v = v + forceImpulse;
  w = w + torqueImpulse;
}

void FreeBody(btRigidBody& body, float dt) {
  btVector3 v, w;
  FreeVelocities(body, dt, v, w);
  body.setLinearVelocity(v);
  body.setAngularVelocity(w);
}

// All three components +0 (not -0).
bool IsPlusZero(const btVector3& v) {
  for (int i = 0; i < 3; ++i)
    if (v[i] != 0 || std::signbit(v[i])) return false;
  return true;
}

// ------------------------------------------------------------------ shapes

// Exact dimensions of a collider's shape in its own frame (scale applied),
// shared by every collider with the same dimensions, with the Bullet shape
// made from them.
struct ShapeKey {
  uint32_t kind;
  float v[5];
  bool operator==(const ShapeKey& o) const {
    return kind == o.kind && std::memcmp(v, o.v, sizeof v) == 0;
  }
};
struct ShapeKeyHash {
  size_t operator()(const ShapeKey& k) const {
    uint64_t h = 1469598103934665603ull ^ k.kind;
    const auto* b = reinterpret_cast<const unsigned char*>(k.v);
    for (size_t i = 0; i < sizeof k.v; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

struct ShapeEntry {
  ShapeKey key{};
  ShapeKind kind = ShapeKind::Box;
  btVector3 half{0, 0, 0};       // box half extents
  float radius = 0;              // sphere and capsule
  float halfSeg = 0;             // capsule: half the length of its core segment (along y)
  float halfH = 0;               // hex prism: half height (along z)
  float hx[6], hy[6];            // hex prism: corners in the xy plane, counter-clockwise
  float nx[6], ny[6], hd[6];     // hex prism: outward edge normals and offsets
  float bound = 0;               // radius of a sphere about the origin holding the shape
  float boundXY = 0, innerXY = 0; // hex prism: circumradius and inradius of its hexagon
  btConvexShape* bt = nullptr;
  int refs = 0;
  bool round() const { return kind == ShapeKind::Sphere || kind == ShapeKind::Capsule; }
};

inline const ShapeEntry& EntryOf(const btCollisionShape* s) {
  return *static_cast<const ShapeEntry*>(s->getUserPointer());
}

// Signed distance from point p (shape frame) to the surface, with the nearest
// surface point and the outward normal there.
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
      btVector3 q(std::fabs(p.x()) - s.half.x(), std::fabs(p.y()) - s.half.y(),
                  std::fabs(p.z()) - s.half.z());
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
        if (side[k] > maxS) { maxS = side[k]; best = k; }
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
          if (dd < bestSq) { bestSq = dd; cx = qx; cy = qy; }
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
      if (len > 1e-9f)
        normal = d / len;
      else if (d2 > dz)
        normal.setValue(s.nx[best], s.ny[best], 0);
      else
        normal.setValue(0, 0, sz);
      return len;
    }
  }
  return 1e30f;
}

// Closest points of segments p1q1 and p2q2.
void ClosestSegmentSegment(const btVector3& p1, const btVector3& q1, const btVector3& p2,
                           const btVector3& q2, float& s, float& t, btVector3& c1, btVector3& c2) {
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

// Signed distance from segment ab (shape frame) to the shape: the minimum of
// the shape's distance function along the segment, at parameter t.
float SegmentSdf(const ShapeEntry& s, const btVector3& a, const btVector3& b, float& t,
                 btVector3& closest, btVector3& normal) {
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
    if (n.dot(d) > 0)
      hi = mid;
    else
      lo = mid;
  }
  t = 0.5f * (lo + hi);
  return Sdf(s, a + d * t, closest, normal);
}

// Ray (shape frame, unit direction) against the shape. Rays that start inside
// a shape do not hit it.
bool RayShape(const ShapeEntry& s, const btVector3& o, const btVector3& d, float maxT, float& tHit,
              btVector3& n) {
  {
    btVector3 c, nn;
    if (Sdf(s, o, c, nn) <= 0) return false;
  }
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
        axes[0].setValue(1, 0, 0); axes[1].setValue(0, 1, 0); axes[2].setValue(0, 0, 1);
        halfW[0] = s.half.x(); halfW[1] = s.half.y(); halfW[2] = s.half.z();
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

// ------------------------------------------------------------------ contact generator

// Sphere or capsule against a hex prism: the closest point of the rounded
// shape's core segment, plus the segment's ends when they also touch, so a
// capsule lying on a tile rests on two points.
class RoundHexAlgorithm : public btActivatingCollisionAlgorithm {
 public:
  RoundHexAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                    const btCollisionObjectWrapper* w1, bool swapped)
      : btActivatingCollisionAlgorithm(ci, w0, w1), swapped_(swapped) {
    manifold_ = ci.m_manifold;
    if (!manifold_) {
      manifold_ = m_dispatcher->getNewManifold((swapped ? w1 : w0)->getCollisionObject(),
                                               (swapped ? w0 : w1)->getCollisionObject());
      own_ = true;
    }
  }
  ~RoundHexAlgorithm() override {
    if (own_ && manifold_) m_dispatcher->releaseManifold(manifold_);
  }

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo&, btManifoldResult* out) override {
    const btCollisionObjectWrapper* rw = swapped_ ? w1 : w0;
    const btCollisionObjectWrapper* hw = swapped_ ? w0 : w1;
    const ShapeEntry& rs = EntryOf(rw->getCollisionShape());
    const ShapeEntry& hs = EntryOf(hw->getCollisionShape());
    out->setPersistentManifold(manifold_);
    // Fresh points each step: a rounded shape sliding over tiles gains
    // nothing from stale ones.
    if (own_) manifold_->clearManifold();
    const btTransform& rt = rw->getWorldTransform();
    const btTransform& ht = hw->getWorldTransform();
    btVector3 a = ht.invXform(rt * btVector3(0, -rs.halfSeg, 0));
    btVector3 b = ht.invXform(rt * btVector3(0, rs.halfSeg, 0));
    const float limit = manifold_->getContactBreakingThreshold() + out->m_closestPointDistanceThreshold;
    {
      // Far from the prism's bounding sphere: nothing to do.
      const btVector3 ab = b - a;
      const float len2 = ab.length2();
      const float u = len2 > 1e-12f ? Clamp01(-a.dot(ab) / len2) : 0.f;
      const float reach = hs.bound + rs.radius + limit;
      if ((a + ab * u).length2() > reach * reach) return;
    }
    float t;
    btVector3 c, n;
    float dist = SegmentSdf(hs, a, b, t, c, n) - rs.radius;
    if (dist < limit) out->addContactPoint(ht.getBasis() * n, ht * c, dist);
    if (rs.halfSeg > 0) {
      const float reach = hs.bound + rs.radius + limit;
      for (int e = 0; e < 2; ++e) {
        if (std::fabs(float(e) - t) < 0.25f || (e ? b : a).length2() > reach * reach) continue;
        btVector3 ce, ne;
        float de = Sdf(hs, e ? b : a, ce, ne) - rs.radius;
        if (de < limit) out->addContactPoint(ht.getBasis() * ne, ht * ce, de);
      }
    }
    // The points were all made just now: no refresh needed.
  }

  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray& arr) override {
    if (manifold_ && own_) arr.push_back(manifold_);
  }

  struct CreateFunc : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* w0,
                                                   const btCollisionObjectWrapper* w1) override {
      void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(RoundHexAlgorithm));
      return new (mem) RoundHexAlgorithm(ci, w0, w1, m_swapped);
    }
  };

 private:
  btPersistentManifold* manifold_ = nullptr;
  bool own_ = false;
  bool swapped_;
};

// ------------------------------------------------------------------ broad phase

// One entry of the broad phase: a body's solid colliders, or a single
// collider of its own (a trigger, or a collider without a body).
struct Node {
  enum class Where : uint8_t { Out, Grid, Big, Moving, Ghost };
  btBroadphaseProxy proxy;           // the pair cache's handle; m_clientObject is this node
  btVector3 mn{0, 0, 0}, mx{0, 0, 0};
  btVector3 fmn{0, 0, 0}, fmx{0, 0, 0};  // movers: the box last used to query the grid
  bool fat = false;
  btCollisionObject* co = nullptr;   // for the contact generator; null for triggers
  Rigidbody::Impl* bodyOf = nullptr; // set on a body's own node
  Collider::Impl* single = nullptr;  // set on a collider's own node
  int layer = 0;
  bool trigger = false, dynamic = false, isStatic = false;
  Where where = Where::Out;
  int listIndex = -1;                // in the moving / big / ghost list
  int pendingIndex = -1;             // in the list of resting nodes to pair up
  int cx0 = 0, cy0 = 0, cz0 = 0, cx1 = -1, cy1 = -1, cz1 = -1;  // grid cells covered
  uint32_t stamp = 0;                // query de-duplication
  uint32_t ghostLayers = 0;          // layers a ghost node answers queries for
  // Object layers of the node's colliders, for queries to pass over nodes
  // they cannot accept without touching the colliders. Any layer change
  // re-places the collider (and so re-inserts the node) before a query.
  uint32_t colliderLayers = 0;
  // Ghosts: the box is out of date and is worked out when a query needs it
  // (most of them, falling and carried tiles, never meet a query).
  bool aabbStale = false;
  int pairs = 0;
  int64_t lastMove = -100;
  Node() {
    proxy.m_clientObject = this;
    proxy.m_collisionFilterGroup = -1;
    proxy.m_collisionFilterMask = -1;
    proxy.m_uniqueId = 0;
  }
};

inline Node* NodeOf(const btBroadphaseProxy* p) { return static_cast<Node*>(p->m_clientObject); }
inline bool BoxOverlap(const btVector3& amn, const btVector3& amx, const btVector3& bmn, const btVector3& bmx) {
  return amn.x() <= bmx.x() && amx.x() >= bmn.x() && amn.y() <= bmx.y() && amx.y() >= bmn.y() &&
         amn.z() <= bmx.z() && amx.z() >= bmn.z();
}
inline bool AabbOverlap(const Node* a, const Node* b) { return BoxOverlap(a->mn, a->mx, b->mn, b->mx); }
// Pairs of a mover last as long as its query box meets the other's box.
inline bool PairBoxOverlap(const Node* a, const Node* b) {
  return BoxOverlap(a->fat ? a->fmn : a->mn, a->fat ? a->fmx : a->mx, b->fat ? b->fmn : b->mn,
                    b->fat ? b->fmx : b->mx);
}

// Open-addressing map from 64-bit keys to 32-bit values.
class KeyMap {
 public:
  uint32_t* Find(uint64_t k) {
    if (used_ == 0) return nullptr;
    for (size_t i = Hash(k) & mask_;; i = (i + 1) & mask_) {
      if (!full_[i]) return nullptr;
      if (keys_[i] == k) return &vals_[i];
    }
  }
  void Insert(uint64_t k, uint32_t v) {
    if ((used_ + 1) * 2 > keys_.size()) Grow();
    size_t i = Hash(k) & mask_;
    while (full_[i] && keys_[i] != k) i = (i + 1) & mask_;
    if (!full_[i]) ++used_;
    full_[i] = 1;
    keys_[i] = k;
    vals_[i] = v;
  }
  void Erase(uint64_t k) {
    if (used_ == 0) return;
    size_t i = Hash(k) & mask_;
    while (full_[i] && keys_[i] != k) i = (i + 1) & mask_;
    if (!full_[i]) return;
    full_[i] = 0;
    --used_;
    // Pull later entries of the probe run back into the hole.
    for (size_t j = (i + 1) & mask_; full_[j]; j = (j + 1) & mask_) {
      size_t h = Hash(keys_[j]) & mask_;
      bool stays = i <= j ? (h > i && h <= j) : (h > i || h <= j);
      if (stays) continue;
      keys_[i] = keys_[j];
      vals_[i] = vals_[j];
      full_[i] = 1;
      full_[j] = 0;
      i = j;
    }
  }

 private:
  static size_t Hash(uint64_t k) {
    k ^= k >> 31;
    k *= 0x9e3779b97f4a7c15ull;
    k ^= k >> 29;
    return static_cast<size_t>(k);
  }
  void Grow() {
    std::vector<uint64_t> k;
    std::vector<uint32_t> v;
    std::vector<uint8_t> f;
    k.swap(keys_);
    v.swap(vals_);
    f.swap(full_);
    size_t cap = k.empty() ? 256 : k.size() * 2;
    keys_.assign(cap, 0);
    vals_.assign(cap, 0);
    full_.assign(cap, 0);
    mask_ = cap - 1;
    used_ = 0;
    for (size_t j = 0; j < k.size(); ++j)
      if (f[j]) Insert(k[j], v[j]);
  }
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> vals_;
  std::vector<uint8_t> full_;
  size_t mask_ = 0, used_ = 0;
};

// Hashed uniform grid of resting nodes.
class Grid {
 public:
  struct Cell {
    int x, y, z;
    std::vector<Node*> items;
  };
  std::vector<Cell> cells;
  int bx0 = 1, by0 = 1, bz0 = 1, bx1 = 0, by1 = 0, bz1 = 0;  // occupied bounds

  static int Coord(float v) {
    float c = std::floor((v + kCellOffset) / kCellSize);
    return static_cast<int>(Clamp(c, -1000000.f, 1000000.f));
  }
  int Find(int x, int y, int z) const {
    if (keys_.empty()) return -1;
    uint64_t k = Key(x, y, z);
    for (size_t i = Hash(k) & mask_;; i = (i + 1) & mask_) {
      if (vals_[i] < 0) return -1;
      if (keys_[i] == k) return vals_[i];
    }
  }
  int FindOrAdd(int x, int y, int z) {
    if ((used_ + 1) * 2 > keys_.size()) Grow();
    uint64_t k = Key(x, y, z);
    size_t i = Hash(k) & mask_;
    for (;; i = (i + 1) & mask_) {
      if (vals_[i] < 0) break;
      if (keys_[i] == k) return vals_[i];
    }
    keys_[i] = k;
    vals_[i] = static_cast<int32_t>(cells.size());
    ++used_;
    cells.push_back({x, y, z, {}});
    if (bx1 < bx0) {
      bx0 = bx1 = x; by0 = by1 = y; bz0 = bz1 = z;
    } else {
      bx0 = std::min(bx0, x); bx1 = std::max(bx1, x);
      by0 = std::min(by0, y); by1 = std::max(by1, y);
      bz0 = std::min(bz0, z); bz1 = std::max(bz1, z);
    }
    return vals_[i];
  }

 private:
  static uint64_t Key(int x, int y, int z) {
    return (uint64_t(uint32_t(x) & 0x1fffff) << 42) | (uint64_t(uint32_t(y) & 0x1fffff) << 21) |
           uint64_t(uint32_t(z) & 0x1fffff);
  }
  static size_t Hash(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return static_cast<size_t>(k);
  }
  void Grow() {
    std::vector<uint64_t> oldK;
    std::vector<int32_t> oldV;
    oldK.swap(keys_);
    oldV.swap(vals_);
    size_t cap = oldK.empty() ? 1024 : oldK.size() * 2;
    keys_.assign(cap, 0);
    vals_.assign(cap, -1);
    mask_ = cap - 1;
    for (size_t j = 0; j < oldK.size(); ++j) {
      if (oldV[j] < 0) continue;
      size_t i = Hash(oldK[j]) & mask_;
      while (vals_[i] >= 0) i = (i + 1) & mask_;
      keys_[i] = oldK[j];
      vals_[i] = oldV[j];
    }
  }
  std::vector<uint64_t> keys_;
  std::vector<int32_t> vals_;
  size_t mask_ = 0, used_ = 0;
};

struct Contact {
  uint64_t key = 0;
  Ref<Collider> a, b;
  Collider::Impl* ia = nullptr;
  Collider::Impl* ib = nullptr;
  bool trigger = false, live = false;
  int64_t seen = 0;
  uint64_t seq = 0;                 // order of beginning
  btVector3 point, normal, relVel;  // solid contacts: normal toward a, velocity of a minus b
};

struct Touch {
  uint64_t key;
  Collider::Impl* a;
  Collider::Impl* b;
  bool trigger;
  btVector3 point, normal, relVel;
};

struct Event {
  enum Kind : uint8_t { Enter, Leave, Collide } kind;
  Ref<Collider> a, b;
  uint64_t key;
  btVector3 point, normal, relVel;
};

}  // namespace phys

using phys::Node;
using phys::ShapeEntry;
using phys::ToBt;
using phys::ToFl;

// ------------------------------------------------------------------ component state

struct Collider::Impl {
  enum class Place : uint8_t { None, Member, Own };
  Collider* self = nullptr;
  PhysicsWorld::Impl* w = nullptr;
  uint32_t id = 0;
  Place place = Place::None;
  Rigidbody::Impl* body = nullptr;  // Member: the body; Own: the body a trigger rides on
  int memberIndex = -1;
  Node node;
  std::unique_ptr<btCollisionObject> object;  // solid collider without a body
  ShapeEntry* shape = nullptr;
  btTransform pose = btTransform::getIdentity();  // collider frame in the world
  btTransform rel = btTransform::getIdentity();   // relative to the body's frame
  Vec3 scale{1, 1, 1};
  int dirtyIndex = -1;
  int contacts = 0;
  int registryIndex = -1;
};

struct Rigidbody::Impl {
  Rigidbody* self = nullptr;
  PhysicsWorld::Impl* w = nullptr;
  uint32_t id = 0;
  btRigidBody body;
  Node node;
  std::vector<Collider::Impl*> members;   // solid colliders, by id
  std::vector<Collider::Impl*> triggers;  // trigger colliders riding on the body
  std::unique_ptr<btCompoundShape> compound;
  // Bullet's frame of the body in the object's frame: the centre of mass, or
  // the single collider's own frame when the body cannot turn about it
  // (kinematic, or all rotation locked), which spares a compound shape.
  btTransform shapeOffset = btTransform::getIdentity();
  btTransform frame = btTransform::getIdentity();
  btTransform frameInv = btTransform::getIdentity();  // frame.inverse(), kept with it
  btTransform frameFrom = btTransform::getIdentity(); // the shape offset `frame` was made with
  btVector3 comScaled{0, 0, 0};
  bool allLocked = false;
  bool built = false, hasDependents = false;
  bool written = false;                   // pose below was written by the step
  Vec3 writtenPos;
  Quat writtenRot;
  GameObject* lastParent = nullptr;
  int dirtyIndex = -1;
  int dynIndex = -1;
  int registryIndex = -1;
  int denseIndex = -1;  // small unique number: Bullet's solver may index tables by it
  int64_t solvedStep = -1;  // last step in which a contact put it in the solver
  Impl() : body(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, nullptr, btVector3(1, 1, 1))) {}
};

// ------------------------------------------------------------------ world

struct PhysicsWorld::Impl {
  explicit Impl(PhysicsWorld* a);
  ~Impl();

  PhysicsWorld* api;
  Engine* engine;
  // Moved objects on layers that collide with nothing (carried and falling
  // tiles): no contact needs their pose, so it is brought up to date only
  // when a query looks at their layer. An entry stands for the object
  // alone, or for its whole subtree when nothing below is prompt (a stack
  // of carried tiles under its holder).
  struct StaleEntry {
    ObjectRef object;
    bool subtree;
  };
  std::vector<StaleEntry> stale;
  enum : uint8_t { kNotStale, kStaleSelf, kStaleSubtree };
  std::vector<uint8_t> staleMark;  // by slot: what `stale` already holds of it
  uint32_t staleLayers = 0;
  uint32_t ghostLayerBits = 0;     // layers that collide with nothing
  bool promptStale = false;        // the layer table changed: re-mark every object
  void FlushStale(uint32_t queryMask);
  void Defer(GameObject* o, bool subtree);
  void RefreshPrompt(GameObject* o) { o->SetPromptPhysics(api->LayerCollisionMask(o->layer()) != 0); }
  void RefreshAllPrompt();
  uint32_t nextId = 1;  // colliders, bodies and broad-phase entries, in creation order
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher;
  btHashedOverlappingPairCache pairCache;
  btSequentialImpulseConstraintSolver solver;
  btContactSolverInfo solverInfo;
  btDispatcherInfo dispatchInfo;
  phys::RoundHexAlgorithm::CreateFunc roundHex, roundHexSwapped;

  // Broad phase.
  phys::Grid grid;
  std::vector<Node*> moving, big, ghost;  // each node knows its index in its list
  std::vector<Node*> pending;             // resting nodes to pair up; knows its index too
  std::vector<Node*> restingTriggers;     // few: searched
  uint32_t queryStamp = 0;
  int ghostLayerCount[32] = {};

  // Shapes.
  std::unordered_map<phys::ShapeKey, ShapeEntry*, phys::ShapeKeyHash> shapes;

  // Components.
  std::vector<Collider::Impl*> colliders;     // every attached collider
  std::vector<Rigidbody::Impl*> bodies;       // every attached body
  std::vector<Collider::Impl*> dirtyColliders;
  std::vector<Rigidbody::Impl*> dirtyBodies;
  std::vector<Rigidbody::Impl*> dynamics;     // built dynamic bodies, by id
  std::vector<int> freeDense;
  int nextDense = 0;
  std::vector<uint32_t> physGen, visitStamp;  // per object slot
  uint32_t visit = 0;
  bool refilter = false;

  // Contacts.
  // Touching collider pairs: a slab of slots, found by key, ordered by when
  // they began.
  std::vector<phys::Contact> contacts;
  std::vector<uint32_t> freeContacts, fresh, ending;
  phys::KeyMap contactIndex;
  uint64_t nextSeq = 0;
  int liveContacts = 0;
  std::vector<phys::Touch> touches;
  std::vector<phys::Event> events, dispatching;
  int64_t step = 0;

  // Scratch.
  std::vector<GameObject*> walkStack;
  std::vector<Node*> sorted;  // movers by their query box's low x
  bool sortedStale = true;
  std::vector<btPersistentManifold*> solverManifolds;
  std::vector<btCollisionObject*> solverBodies;
#ifdef FL_CHECK_FREE_BODIES
  struct FreeCheck { btRigidBody* body; btVector3 v, w; };
  std::vector<FreeCheck> checkFree;
#endif
  btManifoldArray manifoldScratch;
  std::vector<Collider*> colliderScratch;
  std::vector<std::pair<uint32_t, Collider::Impl*>> overlapScratch;

  // --- registration
  void MarkObject(GameObject* o);
  void Dirty(Collider::Impl* c);
  void Dirty(Rigidbody::Impl* b);
  void Attach(Collider::Impl* c);
  void Attach(Rigidbody::Impl* b);
  void Destroying(Collider::Impl* c, bool deliver);
  void Destroying(Rigidbody::Impl* b);
  void ProcessDirty();
  void Place(Collider::Impl* c);
  void Unplace(Collider::Impl* c);
  void Rebuild(Rigidbody::Impl* b);
  void AcquireShape(Collider::Impl* c, Vec3 scale);
  void ReleaseShape(ShapeEntry*& e);
  btTransform ColliderFrame(const Collider::Impl* c, Vec3 p, Quat r, Vec3 s) const;
  btTransform BodyFrame(Rigidbody::Impl* b, Vec3 p, Quat r, Vec3 s);
  Rigidbody::Impl* NearestBody(GameObject* o) const;
  void MarkAncestorsDependent(GameObject* o);
  void AddDynamic(Rigidbody::Impl* b);
  void RemoveDynamic(Rigidbody::Impl* b);

  // --- sync
  void Sync();
  void Walk(GameObject* root);
  void UpdateObject(GameObject* o);
  void UpdateBody(Rigidbody::Impl* b);
  void UpdateCollider(Collider::Impl* c);

  // --- broad phase
  void ComputeAabb(Node* n);
  void BoxMoved(Node* n) {
    if (n->where == Node::Where::Ghost)
      n->aabbStale = true;
    else if (n->where != Node::Where::Out)
      ComputeAabb(n);
  }
  void FreshenGhost(Node* n) {
    if (!n->aabbStale) return;
    n->aabbStale = false;
    ComputeAabb(n);
  }
  void InsertNode(Node* n);
  void RemoveNode(Node* n);
  void NodeMoved(Node* n);
  void GridAdd(Node* n);
  void GridRemove(Node* n);
  void ListAdd(std::vector<Node*>& list, Node* n);
  void ListRemove(std::vector<Node*>& list, Node* n);
  void PendingAdd(Node* n);
  void PendingRemove(Node* n);
  template <class F> void QueryAabb(const btVector3& mn, const btVector3& mx, F&& f);
  bool Allowed(const Node* a, const Node* b) const;
  void TryPair(Node* a, Node* b);
  void UpdatePairs();

  // --- step
  void Step(float dt);
  void Narrow(btBroadphasePair& pair);
  void TriggerPair(Node* a, Node* b);
  void AddTouch(Collider::Impl* a, Collider::Impl* b, bool trigger, const btVector3& point,
                const btVector3& normalTowardA);
  void WriteBack(Rigidbody::Impl* b);
  void Diff();
  void Dispatch();
  void FreeContact(uint32_t slot);
  void SortBySeq(std::vector<uint32_t>& slots);

  // --- queries and helpers
  bool QueryHitsTriggers(QueryTriggers t) const {
    return t == QueryTriggers::Collide || (t == QueryTriggers::UseGlobal && api->queriesHitTriggers);
  }
  bool Accepts(const Collider::Impl* c, uint32_t layerMask, bool triggers) const {
    return ((layerMask >> c->self->owner()->layer()) & 1u) && (triggers || !c->self->isTrigger());
  }
  template <class F> void ForColliders(Node* n, F&& f);
  Collider::Impl* ColliderAt(Node* n, int index);
  btVector3 VelocityAt(const Collider::Impl* c, const btVector3& p) const;
  bool Overlap(const Collider::Impl* a, const Collider::Impl* b);
};

PhysicsWorld::Impl::Impl(PhysicsWorld* a)
    : api(a), engine(Engine::Current()), dispatcher(&config) {
  roundHexSwapped.m_swapped = true;
  for (int round : {SPHERE_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE}) {
    dispatcher.registerCollisionCreateFunc(round, CONVEX_HULL_SHAPE_PROXYTYPE, &roundHex);
    dispatcher.registerCollisionCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE, round, &roundHexSwapped);
  }
  dispatchInfo.m_useContinuous = false;
  solverInfo.m_numIterations = 10;
}

PhysicsWorld::Impl::~Impl() {
  // Components outliving the world forget it.
  for (Collider::Impl* c : colliders) {
    if (c->place == Collider::Impl::Place::Own) RemoveNode(&c->node);
    c->place = Collider::Impl::Place::None;
    c->body = nullptr;
    ReleaseShape(c->shape);
    c->w = nullptr;
  }
  for (Rigidbody::Impl* b : bodies) {
    RemoveNode(&b->node);
    b->body.setCollisionShape(nullptr);
    b->compound.reset();
    b->members.clear();
    b->triggers.clear();
    b->w = nullptr;
  }
  for (auto& [k, e] : shapes) {
    delete e->bt;
    delete e;
  }
}

// ------------------------------------------------------------------ registration

void PhysicsWorld::Impl::MarkObject(GameObject* o) {
  uint32_t s = o->slot();
  if (s >= physGen.size()) {
    size_t n = std::max<size_t>(Slots().slots.size(), s + 1);
    physGen.resize(n, 0);
    visitStamp.resize(n, 0);
  }
  physGen[s] = o->generation();
  RefreshPrompt(o);
}

void PhysicsWorld::Impl::Dirty(Collider::Impl* c) {
  if (c->dirtyIndex >= 0) return;
  c->dirtyIndex = static_cast<int>(dirtyColliders.size());
  dirtyColliders.push_back(c);
}

void PhysicsWorld::Impl::Dirty(Rigidbody::Impl* b) {
  if (b->dirtyIndex >= 0) return;
  b->dirtyIndex = static_cast<int>(dirtyBodies.size());
  dirtyBodies.push_back(b);
}

void PhysicsWorld::Impl::Attach(Collider::Impl* c) {
  c->w = this;
  c->id = nextId++;
  c->registryIndex = static_cast<int>(colliders.size());
  colliders.push_back(c);
  MarkObject(c->self->owner());
  Dirty(c);
}

void PhysicsWorld::Impl::Attach(Rigidbody::Impl* b) {
  b->w = this;
  b->id = nextId++;
  b->registryIndex = static_cast<int>(bodies.size());
  bodies.push_back(b);
  b->body.setUserPointer(&b->node);
  b->node.bodyOf = b;
  if (!freeDense.empty()) {
    b->denseIndex = freeDense.back();
    freeDense.pop_back();
  } else {
    b->denseIndex = nextDense++;
  }
  b->body.setWorldArrayIndex(b->denseIndex);
  MarkObject(b->self->owner());
  Dirty(b);
  // Colliders below now belong to this body (or still to a nearer one).
  colliderScratch.clear();
  b->self->owner()->GetAllInChildren<Collider>(colliderScratch, true);
  for (Collider* c : colliderScratch)
    if (c->impl()->w == this) Dirty(c->impl());
}

void PhysicsWorld::Impl::ProcessDirty() {
  if (refilter) {
    refilter = false;
    for (Collider::Impl* c : colliders) Dirty(c);
    for (Rigidbody::Impl* b : bodies) Dirty(b);
  }
  // Colliders decide where they belong (marking bodies), then bodies build;
  // a body that changed motion re-places its triggers, hence the loop.
  std::vector<Collider::Impl*> cs;
  std::vector<Rigidbody::Impl*> bs;
  while (!dirtyColliders.empty() || !dirtyBodies.empty()) {
    cs.swap(dirtyColliders);
    for (Collider::Impl* c : cs) {
      if (!c) continue;
      c->dirtyIndex = -1;
      Place(c);
    }
    cs.clear();
    bs.swap(dirtyBodies);
    for (Rigidbody::Impl* b : bs) {
      if (!b) continue;
      b->dirtyIndex = -1;
      Rebuild(b);
    }
    bs.clear();
  }
}

Rigidbody::Impl* PhysicsWorld::Impl::NearestBody(GameObject* o) const {
  for (GameObject* a = o; a; a = a->parent())
    if (Rigidbody* rb = a->Get<Rigidbody>())
      if (rb->impl()->w == this) return rb->impl();
  return nullptr;
}

void PhysicsWorld::Impl::MarkAncestorsDependent(GameObject* o) {
  for (GameObject* a = o->parent(); a; a = a->parent())
    if (Rigidbody* rb = a->Get<Rigidbody>()) rb->impl()->hasDependents = true;
}

btTransform PhysicsWorld::Impl::ColliderFrame(const Collider::Impl* c, Vec3 p, Quat r, Vec3 s) const {
  return btTransform(ToBt(r), ToBt(p + r * Scale(s, c->self->center)));
}

btTransform PhysicsWorld::Impl::BodyFrame(Rigidbody::Impl* b, Vec3 p, Quat r, Vec3 s) {
  const btVector3 com = ToBt(Scale(s, b->self->centerOfMass()));
  // The frame and its inverse change only with the centre of mass or the
  // shape offset: most calls (a moved runner) find both as they were.
  if (std::memcmp(&com, &b->comScaled, sizeof com) != 0 ||
      std::memcmp(&b->shapeOffset, &b->frameFrom, sizeof b->shapeOffset) != 0) {
    b->comScaled = com;
    b->frameFrom = b->shapeOffset;
    b->frame = btTransform(btQuaternion::getIdentity(), b->comScaled) * b->shapeOffset;
    b->frameInv = b->frame.inverse();
  }
  return btTransform(ToBt(r), ToBt(p)) * b->frame;
}

void PhysicsWorld::Impl::AcquireShape(Collider::Impl* c, Vec3 scale) {
  const Collider& col = *c->self;
  Vec3 s{std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
  const float tiny = 1e-4f;
  phys::ShapeKey key{};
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
      key.v[0] = std::max(std::fabs(static_cast<const SphereCollider&>(col).radius) *
                              std::max({s.x, s.y, s.z}), tiny);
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
  c->scale = scale;
  if (c->shape && c->shape->key == key) return;
  ReleaseShape(c->shape);
  auto it = shapes.find(key);
  if (it != shapes.end()) {
    c->shape = it->second;
    ++c->shape->refs;
    return;
  }
  auto* e = new ShapeEntry;
  e->key = key;
  e->kind = col.kind();
  switch (e->kind) {
    case ShapeKind::Box: {
      e->half.setValue(key.v[0], key.v[1], key.v[2]);
      auto* box = new btBoxShape(e->half);
      box->setMargin(std::min(0.04f, 0.2f * std::min({key.v[0], key.v[1], key.v[2]})));
      e->bt = box;
      break;
    }
    case ShapeKind::Sphere:
      e->radius = key.v[0];
      e->bt = new btSphereShape(e->radius);
      break;
    case ShapeKind::Capsule:
      e->radius = key.v[0];
      e->halfSeg = key.v[1];
      e->bt = new btCapsuleShape(e->radius, 2 * e->halfSeg);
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
      auto* hull = new btConvexHullShape(&pts[0][0], 12, sizeof(btVector3));
      hull->setMargin(m);
      hull->recalcLocalAabb();
      e->bt = hull;
      break;
    }
  }
  switch (e->kind) {
    case ShapeKind::Box: e->bound = e->half.length(); break;
    case ShapeKind::Sphere: e->bound = e->radius; break;
    case ShapeKind::Capsule: e->bound = e->halfSeg + e->radius; break;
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
  e->refs = 1;
  shapes.emplace(key, e);
  c->shape = e;
}

void PhysicsWorld::Impl::ReleaseShape(ShapeEntry*& e) {
  if (!e) return;
  if (--e->refs == 0) {
    shapes.erase(e->key);
    delete e->bt;
    delete e;
  }
  e = nullptr;
}

void PhysicsWorld::Impl::Unplace(Collider::Impl* c) {
  using P = Collider::Impl::Place;
  if (c->place == P::Member) {
    std::erase(c->body->members, c);
    Dirty(c->body);
  } else if (c->place == P::Own) {
    RemoveNode(&c->node);
    if (c->body) std::erase(c->body->triggers, c);
  }
  c->place = P::None;
  c->body = nullptr;
  c->memberIndex = -1;
}

void PhysicsWorld::Impl::Place(Collider::Impl* c) {
  using P = Collider::Impl::Place;
  Collider* col = c->self;
  GameObject* o = col->owner();
  const bool want = col->enabled() && o->activeInHierarchy();
  Unplace(c);
  if (!want) return;
  Rigidbody::Impl* body = NearestBody(o);
  Vec3 p, s;
  Quat r;
  phys::WorldTRS(o, p, r, s);
  AcquireShape(c, s);
  c->pose = ColliderFrame(c, p, r, s);
  c->body = body;
  if (body && !col->isTrigger()) {
    c->place = P::Member;
    auto& m = body->members;
    m.insert(std::upper_bound(m.begin(), m.end(), c,
                              [](const Collider::Impl* x, const Collider::Impl* y) { return x->id < y->id; }),
             c);
    Dirty(body);
    return;
  }
  c->place = P::Own;
  Node& n = c->node;
  n.single = c;
  n.layer = o->layer();
  n.trigger = col->isTrigger();
  n.dynamic = body && !body->self->isKinematic();
  n.isStatic = !body;
  n.co = nullptr;
  if (body) {
    Vec3 bp, bs;
    Quat br;
    phys::WorldTRS(body->self->owner(), bp, br, bs);
    c->rel = BodyFrame(body, bp, br, bs).inverseTimes(c->pose);
    body->triggers.push_back(c);
  } else if (!n.trigger) {
    if (!c->object) {
      c->object.reset(new btCollisionObject());
      c->object->setUserPointer(&c->node);
    }
    c->object->setCollisionShape(c->shape->bt);
    c->object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    c->object->setWorldTransform(c->pose);
    n.co = c->object.get();
  }
  InsertNode(&n);
}

void PhysicsWorld::Impl::AddDynamic(Rigidbody::Impl* b) {
  if (b->dynIndex >= 0) return;
  auto it = std::upper_bound(dynamics.begin(), dynamics.end(), b,
                             [](const Rigidbody::Impl* x, const Rigidbody::Impl* y) { return x->id < y->id; });
  dynamics.insert(it, b);
  for (size_t i = 0; i < dynamics.size(); ++i) dynamics[i]->dynIndex = static_cast<int>(i);
}

void PhysicsWorld::Impl::RemoveDynamic(Rigidbody::Impl* b) {
  if (b->dynIndex < 0) return;
  dynamics.erase(dynamics.begin() + b->dynIndex);
  b->dynIndex = -1;
  for (size_t i = 0; i < dynamics.size(); ++i) dynamics[i]->dynIndex = static_cast<int>(i);
}

void PhysicsWorld::Impl::Rebuild(Rigidbody::Impl* b) {
  Rigidbody* rb = b->self;
  GameObject* o = rb->owner();
  RemoveNode(&b->node);
  RemoveDynamic(b);
  b->body.setCollisionShape(nullptr);
  b->compound.reset();
  if (!o->activeInHierarchy()) {
    if (b->built)
      for (Collider::Impl* t : b->triggers) Dirty(t);
    b->built = false;
    return;
  }
  Vec3 p, s;
  Quat r;
  phys::WorldTRS(o, p, r, s);
  const bool kin = rb->isKinematic();
  b->shapeOffset = btTransform::getIdentity();
  btTransform t = BodyFrame(b, p, r, s);

  // Shape: the one collider itself, or a compound of them.
  btCollisionShape* shape = nullptr;
  for (size_t i = 0; i < b->members.size(); ++i) {
    Collider::Impl* m = b->members[i];
    Vec3 mp, ms;
    Quat mr;
    phys::WorldTRS(m->self->owner(), mp, mr, ms);
    m->pose = ColliderFrame(m, mp, mr, ms);
    m->memberIndex = static_cast<int>(i);
    m->rel = t.inverseTimes(m->pose);
  }
  if (b->members.size() == 1 && (kin || b->allLocked || phys::IsIdentity(b->members[0]->rel))) {
    b->shapeOffset = b->members[0]->rel;
    t = BodyFrame(b, p, r, s);
    b->members[0]->rel = btTransform::getIdentity();
    shape = b->members[0]->shape->bt;
  } else if (!b->members.empty()) {
    b->compound.reset(new btCompoundShape(b->members.size() > 8, static_cast<int>(b->members.size())));
    for (Collider::Impl* m : b->members) b->compound->addChildShape(m->rel, m->shape->bt);
    shape = b->compound.get();
  }
  b->body.setCollisionShape(shape);
  b->body.setWorldTransform(t);
  b->body.setInterpolationWorldTransform(t);

  if (kin) {
    b->body.setMassProps(0, btVector3(0, 0, 0));
    b->body.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
    b->body.setLinearVelocity(btVector3(0, 0, 0));
    b->body.setAngularVelocity(btVector3(0, 0, 0));
  } else {
    const float mass = std::max(rb->mass(), 1e-4f);
    btVector3 inertia(0.1f * mass, 0.1f * mass, 0.1f * mass);
    if (shape) shape->calculateLocalInertia(mass, inertia);
    b->body.setMassProps(mass, inertia);
    b->body.setCollisionFlags(0);
  }
  b->body.updateInertiaTensor();
  b->body.forceActivationState(DISABLE_DEACTIVATION);

  Node& n = b->node;
  n.layer = o->layer();
  n.dynamic = !kin;
  n.trigger = false;
  n.isStatic = false;
  n.co = shape ? &b->body : nullptr;
  if (shape) InsertNode(&n);
  if (!kin) AddDynamic(b);
  // Triggers riding on the body pair up by its motion and sit in its frame.
  for (Collider::Impl* tr : b->triggers) Dirty(tr);
  b->built = true;
  b->written = false;
  b->lastParent = o->parent();
  MarkAncestorsDependent(o);
}

void PhysicsWorld::Impl::Destroying(Collider::Impl* c, bool deliver) {
  // Contacts end now; the surviving side hears of it while this collider
  // can still be read. Only for objects the game destroyed: tearing down a
  // whole scene tells nobody.
  if (deliver) {
    bool requested = false;
    for (GameObject* o = c->self->owner(); o && !requested; o = o->parent()) requested = o->destroyed();
    deliver = requested;
  }
  if (c->contacts > 0) {
    std::vector<uint32_t> mine;
    for (uint32_t i = 0; i < contacts.size(); ++i)
      if (contacts[i].live && (contacts[i].ia == c || contacts[i].ib == c)) mine.push_back(i);
    SortBySeq(mine);
    std::vector<std::pair<Ref<Collider>, Ref<Collider>>> leaves;  // (survivor, dying)
    for (uint32_t i : mine) {
      phys::Contact& k = contacts[i];
      if (k.trigger) leaves.emplace_back(k.ia == c ? k.b : k.a, k.ia == c ? k.a : k.b);
      FreeContact(i);
    }
    if (deliver) {
      for (auto& [survivor, dying] : leaves) {
        Collider* s = survivor.get();
        Collider* d = dying.get();
        if (!s || !d) continue;
        ObjectRef objs[2] = {s->owner(), nullptr};
        if (Rigidbody* rb = s->attachedRigidbody(); rb && rb->owner() != s->owner()) objs[1] = rb->owner();
        for (ObjectRef& ref : objs) {
          GameObject* obj = ref.get();
          if (!obj) continue;
          std::vector<Behaviour*> list;
          for (auto& comp : obj->components())
            if (auto* bh = ComponentCast<Behaviour>(comp.get())) list.push_back(bh);
          for (Behaviour* bh : list)
            if (ref && dying && bh->live()) bh->TriggerLeave(*d);
        }
      }
    }
  }
  Unplace(c);
  if (c->dirtyIndex >= 0) {
    dirtyColliders[c->dirtyIndex] = nullptr;
    c->dirtyIndex = -1;
  }
  ReleaseShape(c->shape);
  if (c->registryIndex >= 0) {
    colliders[c->registryIndex] = colliders.back();
    colliders[c->registryIndex]->registryIndex = c->registryIndex;
    colliders.pop_back();
    c->registryIndex = -1;
  }
  c->w = nullptr;
}

void PhysicsWorld::Impl::Destroying(Rigidbody::Impl* b) {
  RemoveNode(&b->node);
  RemoveDynamic(b);
  for (Collider::Impl* m : b->members) {
    m->place = Collider::Impl::Place::None;
    m->body = nullptr;
    Dirty(m);
  }
  for (Collider::Impl* t : b->triggers) {
    RemoveNode(&t->node);
    t->place = Collider::Impl::Place::None;
    t->body = nullptr;
    Dirty(t);
  }
  b->members.clear();
  b->triggers.clear();
  b->body.setCollisionShape(nullptr);
  b->compound.reset();
  b->built = false;
  if (b->dirtyIndex >= 0) {
    dirtyBodies[b->dirtyIndex] = nullptr;
    b->dirtyIndex = -1;
  }
  if (b->denseIndex >= 0) {
    freeDense.push_back(b->denseIndex);
    b->denseIndex = -1;
  }
  if (b->registryIndex >= 0) {
    bodies[b->registryIndex] = bodies.back();
    bodies[b->registryIndex]->registryIndex = b->registryIndex;
    bodies.pop_back();
    b->registryIndex = -1;
  }
  b->w = nullptr;
}

// ------------------------------------------------------------------ sync

void PhysicsWorld::Impl::RefreshAllPrompt() {
  promptStale = false;
  ghostLayerBits = 0;
  for (int l = 0; l < 32; ++l)
    if (api->LayerCollisionMask(l) == 0) ghostLayerBits |= 1u << l;
  for (Collider::Impl* c : colliders) RefreshPrompt(c->self->owner());
  for (Rigidbody::Impl* b : bodies) RefreshPrompt(b->self->owner());
}

void PhysicsWorld::Impl::Sync() {
  if (promptStale) RefreshAllPrompt();
  auto& moved = engine->movedObjects();
  if (!moved.empty()) {
    ++visit;
    if (visitStamp.size() < Slots().slots.size()) {
      visitStamp.resize(Slots().slots.size(), 0);
      physGen.resize(Slots().slots.size(), 0);
    }
    for (size_t i = 0; i < moved.size(); ++i) {
      GameObject* o = moved[i].get();
      if (!o) continue;
      o->movedQueued = false;
      Walk(o);
    }
    moved.clear();
  }
  ProcessDirty();
}

void PhysicsWorld::Impl::Walk(GameObject* root) {
  walkStack.clear();
  walkStack.push_back(root);
  while (!walkStack.empty()) {
    GameObject* o = walkStack.back();
    walkStack.pop_back();
    uint32_t s = o->slot();
    if (s >= visitStamp.size()) {
      visitStamp.resize(s + 1, 0);
      physGen.resize(s + 1, 0);
    }
    // Each subtree once per sync, however many of its objects moved.
    if (visitStamp[s] == visit) continue;
    visitStamp[s] = visit;
    if (!o->physicsInSubtree()) continue;  // nothing physical below: skip it all
    if (!o->promptPhysicsInSubtree()) {
      // Everything physical below collides with nothing: it all waits.
      Defer(o, true);
      continue;
    }
    if (physGen[s] == o->generation()) {
      if (api->LayerCollisionMask(o->layer()) == 0)
        Defer(o, false);
      else
        UpdateObject(o);
    }
    for (GameObject* ch : o->children()) walkStack.push_back(ch);
  }
}

void PhysicsWorld::Impl::Defer(GameObject* o, bool subtree) {
  const uint32_t s = o->slot();
  if (staleMark.size() <= s) staleMark.resize(std::max<size_t>(s + 1, physGen.size()), kNotStale);
  const uint8_t want = subtree ? kStaleSubtree : kStaleSelf;
  if (staleMark[s] < want) {
    staleMark[s] = want;
    stale.push_back({ObjectRef(o), subtree});
  }
  // A deferred subtree holds physics on layers that collide with nothing,
  // which ones is not worth finding out.
  staleLayers |= subtree ? ghostLayerBits : 1u << o->layer();
}

void PhysicsWorld::Impl::FlushStale(uint32_t queryMask) {
  if (!(queryMask & staleLayers)) return;
  std::vector<StaleEntry> objs;
  objs.swap(stale);
  staleLayers = 0;
  std::fill(staleMark.begin(), staleMark.end(), kNotStale);
  std::vector<GameObject*> todo;
  for (const StaleEntry& r : objs) {
    GameObject* root = r.object.get();
    if (!root) continue;
    todo.assign(1, root);
    while (!todo.empty()) {
      GameObject* o = todo.back();
      todo.pop_back();
      const uint32_t s = o->slot();
      if (s < physGen.size() && physGen[s] == o->generation()) UpdateObject(o);
      if (!r.subtree) break;
      for (GameObject* ch : o->children())
        if (ch->physicsInSubtree()) todo.push_back(ch);
    }
  }
  ProcessDirty();
}

void PhysicsWorld::Impl::UpdateObject(GameObject* o) {
  for (auto& c : o->components())
    if (auto* rb = ComponentCast<Rigidbody>(c.get())) UpdateBody(rb->impl());
  for (auto& c : o->components())
    if (auto* col = ComponentCast<Collider>(c.get())) UpdateCollider(col->impl());
}

void PhysicsWorld::Impl::UpdateBody(Rigidbody::Impl* b) {
  if (!b->built || b->w != this) return;
  GameObject* o = b->self->owner();
  if (o->parent() != b->lastParent) {
    b->lastParent = o->parent();
    MarkAncestorsDependent(o);
  }
  Vec3 p, s;
  Quat r;
  phys::WorldTRS(o, p, r, s);
  // A pose the step itself wrote needs no reading back.
  if (b->written && (p - b->writtenPos).SqrLength() < 1e-10f && std::fabs(Dot(r, b->writtenRot)) > 1 - 1e-7f)
    return;
  b->written = false;
  const btTransform t = BodyFrame(b, p, r, s);
  b->body.setWorldTransform(t);
  b->body.setInterpolationWorldTransform(t);
  for (Collider::Impl* m : b->members) m->pose = t * m->rel;
  for (Collider::Impl* tr : b->triggers) {
    tr->pose = t * tr->rel;
    NodeMoved(&tr->node);
  }
  NodeMoved(&b->node);
}

void PhysicsWorld::Impl::UpdateCollider(Collider::Impl* c) {
  using P = Collider::Impl::Place;
  if (c->place == P::None || c->w != this) return;
  GameObject* o = c->self->owner();
  if (NearestBody(o) != c->body) {
    Dirty(c);
    return;
  }
  Vec3 p, s;
  Quat r;
  phys::WorldTRS(o, p, r, s);
  if ((s - c->scale).SqrLength() > 1e-12f) {
    Dirty(c);
    return;
  }
  if (c->body && o == c->body->self->owner()) {
    // On the body's own object the collider's place in the body is fixed;
    // its pose follows the body.
    if (c->body->built) c->pose = c->body->body.getWorldTransform() * c->rel;
    return;
  }
  const btTransform f = ColliderFrame(c, p, r, s);
  c->pose = f;
  if (c->body) {
    if (!c->body->built) return;
    const btTransform rel = c->body->body.getWorldTransform().inverseTimes(f);
    const bool changed = !phys::NearlySame(rel, c->rel);
    c->rel = rel;
    if (c->place == P::Member) {
      if (!changed) return;
      if (c->body->compound) {
        c->body->compound->updateChildTransform(c->memberIndex, rel, true);
        NodeMoved(&c->body->node);
      } else {
        Dirty(c->body);
      }
    } else {
      NodeMoved(&c->node);
    }
  } else {
    if (c->object) c->object->setWorldTransform(f);
    NodeMoved(&c->node);
  }
}

// ------------------------------------------------------------------ broad phase

void PhysicsWorld::Impl::ComputeAabb(Node* n) {
  if (n->bodyOf) {
    const btRigidBody& body = n->bodyOf->body;
    body.getCollisionShape()->getAabb(body.getWorldTransform(), n->mn, n->mx);
  } else {
    n->single->shape->bt->getAabb(n->single->pose, n->mn, n->mx);
  }
  const btVector3 m(phys::kAabbMargin, phys::kAabbMargin, phys::kAabbMargin);
  n->mn -= m;
  n->mx += m;
}

void PhysicsWorld::Impl::ListAdd(std::vector<Node*>& list, Node* n) {
  sortedStale = true;
  n->listIndex = static_cast<int>(list.size());
  list.push_back(n);
}

void PhysicsWorld::Impl::ListRemove(std::vector<Node*>& list, Node* n) {
  sortedStale = true;
  int i = n->listIndex;
  list[i] = list.back();
  list[i]->listIndex = i;
  list.pop_back();
  n->listIndex = -1;
}

void PhysicsWorld::Impl::PendingAdd(Node* n) {
  if (n->pendingIndex >= 0) return;
  n->pendingIndex = static_cast<int>(pending.size());
  pending.push_back(n);
}

void PhysicsWorld::Impl::PendingRemove(Node* n) {
  if (n->pendingIndex < 0) return;
  pending[n->pendingIndex] = nullptr;
  n->pendingIndex = -1;
}

void PhysicsWorld::Impl::GridAdd(Node* n) {
  using G = phys::Grid;
  int x0 = G::Coord(n->mn.x()), x1 = G::Coord(n->mx.x());
  int y0 = G::Coord(n->mn.y()), y1 = G::Coord(n->mx.y());
  int z0 = G::Coord(n->mn.z()), z1 = G::Coord(n->mx.z());
  int64_t count = int64_t(x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1);
  if (count > phys::kMaxCellsPerNode) {
    n->where = Node::Where::Big;
    ListAdd(big, n);
    return;
  }
  n->where = Node::Where::Grid;
  n->cx0 = x0; n->cx1 = x1; n->cy0 = y0; n->cy1 = y1; n->cz0 = z0; n->cz1 = z1;
  for (int x = x0; x <= x1; ++x)
    for (int y = y0; y <= y1; ++y)
      for (int z = z0; z <= z1; ++z) grid.cells[grid.FindOrAdd(x, y, z)].items.push_back(n);
}

void PhysicsWorld::Impl::GridRemove(Node* n) {
  if (n->where == Node::Where::Big) {
    ListRemove(big, n);
    return;
  }
  for (int x = n->cx0; x <= n->cx1; ++x)
    for (int y = n->cy0; y <= n->cy1; ++y)
      for (int z = n->cz0; z <= n->cz1; ++z) {
        auto& items = grid.cells[grid.Find(x, y, z)].items;
        auto it = std::find(items.begin(), items.end(), n);
        *it = items.back();
        items.pop_back();
      }
}

void PhysicsWorld::Impl::InsertNode(Node* n) {
  ComputeAabb(n);
  n->aabbStale = false;
  n->colliderLayers = 0;
  ForColliders(n, [&](Collider::Impl* c) { n->colliderLayers |= 1u << c->self->owner()->layer(); });
  n->pairs = 0;
  n->proxy.m_uniqueId = static_cast<int>(nextId++);
  n->lastMove = -100;
  if (api->LayerCollisionMask(n->layer) == 0) {
    // Collides with nothing: no pairs, but queries still find it.
    n->where = Node::Where::Ghost;
    n->ghostLayers = 1u << n->layer;
    if (n->bodyOf)
      for (Collider::Impl* m : n->bodyOf->members) n->ghostLayers |= 1u << m->self->owner()->layer();
    for (int l = 0; l < 32; ++l)
      if ((n->ghostLayers >> l) & 1u) ++ghostLayerCount[l];
    ListAdd(ghost, n);
    return;
  }
  n->fat = false;
  if (n->dynamic) {
    n->where = Node::Where::Moving;
    ListAdd(moving, n);
    return;
  }
  GridAdd(n);
  PendingAdd(n);
  if (n->trigger) restingTriggers.push_back(n);
}

namespace {
struct RemoveNodePairs : btOverlapCallback {
  Node* node;
  bool processOverlap(btBroadphasePair& p) override {
    Node* a = phys::NodeOf(p.m_pProxy0);
    Node* b = phys::NodeOf(p.m_pProxy1);
    if (a != node && b != node) return false;
    --a->pairs;
    --b->pairs;
    return true;
  }
};
}  // namespace

void PhysicsWorld::Impl::RemoveNode(Node* n) {
  if (n->where == Node::Where::Out) return;
  if (n->pairs > 0) {
    RemoveNodePairs cb;
    cb.node = n;
    pairCache.processAllOverlappingPairs(&cb, &dispatcher);
  }
  switch (n->where) {
    case Node::Where::Grid:
    case Node::Where::Big:
      GridRemove(n);
      if (n->trigger) {
        int i = static_cast<int>(std::find(restingTriggers.begin(), restingTriggers.end(), n) -
                                 restingTriggers.begin());
        restingTriggers[i] = restingTriggers.back();
        restingTriggers.pop_back();
      }
      break;
    case Node::Where::Moving:
      ListRemove(moving, n);
      break;
    case Node::Where::Ghost:
      for (int l = 0; l < 32; ++l)
        if ((n->ghostLayers >> l) & 1u) --ghostLayerCount[l];
      ListRemove(ghost, n);
      break;
    case Node::Where::Out:
      break;
  }
  PendingRemove(n);
  n->where = Node::Where::Out;
}

void PhysicsWorld::Impl::NodeMoved(Node* n) {
  if (n->where == Node::Where::Out) return;
  BoxMoved(n);
  if (n->where == Node::Where::Grid || n->where == Node::Where::Big) {
    // A resting node moved in two steps running starts moving for a while.
    if (n->lastMove >= step - 1) {
      GridRemove(n);
      if (n->trigger) {
        auto it = std::find(restingTriggers.begin(), restingTriggers.end(), n);
        *it = restingTriggers.back();
        restingTriggers.pop_back();
      }
      PendingRemove(n);
      n->where = Node::Where::Moving;
      n->fat = false;
      ListAdd(moving, n);
    } else {
      using G = phys::Grid;
      if (n->where == Node::Where::Big || G::Coord(n->mn.x()) != n->cx0 || G::Coord(n->mx.x()) != n->cx1 ||
          G::Coord(n->mn.y()) != n->cy0 || G::Coord(n->mx.y()) != n->cy1 || G::Coord(n->mn.z()) != n->cz0 ||
          G::Coord(n->mx.z()) != n->cz1) {
        GridRemove(n);
        GridAdd(n);
      }
      PendingAdd(n);
    }
  }
  n->lastMove = step;
}

template <class F>
void PhysicsWorld::Impl::QueryAabb(const btVector3& mn, const btVector3& mx, F&& f) {
  using G = phys::Grid;
  const uint32_t stamp = ++queryStamp;
  auto visitNode = [&](Node* n) {
    if (n->stamp == stamp) return;
    n->stamp = stamp;
    if (n->mn.x() <= mx.x() && n->mx.x() >= mn.x() && n->mn.y() <= mx.y() && n->mx.y() >= mn.y() &&
        n->mn.z() <= mx.z() && n->mx.z() >= mn.z())
      f(n);
  };
  if (grid.bx1 >= grid.bx0) {
    int x0 = std::max(G::Coord(mn.x()), grid.bx0), x1 = std::min(G::Coord(mx.x()), grid.bx1);
    int y0 = std::max(G::Coord(mn.y()), grid.by0), y1 = std::min(G::Coord(mx.y()), grid.by1);
    int z0 = std::max(G::Coord(mn.z()), grid.bz0), z1 = std::min(G::Coord(mx.z()), grid.bz1);
    if (x0 <= x1 && y0 <= y1 && z0 <= z1) {
      int64_t count = int64_t(x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1);
      if (count > static_cast<int64_t>(grid.cells.size())) {
        for (auto& cell : grid.cells)
          if (cell.x >= x0 && cell.x <= x1 && cell.y >= y0 && cell.y <= y1 && cell.z >= z0 && cell.z <= z1)
            for (Node* n : cell.items) visitNode(n);
      } else {
        for (int x = x0; x <= x1; ++x)
          for (int y = y0; y <= y1; ++y)
            for (int z = z0; z <= z1; ++z) {
              int ci = grid.Find(x, y, z);
              if (ci >= 0)
                for (Node* n : grid.cells[ci].items) visitNode(n);
            }
      }
    }
  }
  for (Node* n : big) visitNode(n);
}

bool PhysicsWorld::Impl::Allowed(const Node* a, const Node* b) const {
  const Rigidbody::Impl* ba = a->bodyOf ? a->bodyOf : (a->single ? a->single->body : nullptr);
  const Rigidbody::Impl* bb = b->bodyOf ? b->bodyOf : (b->single ? b->single->body : nullptr);
  if (ba && ba == bb) return false;  // parts of one body never touch each other
  if (!api->LayersCollide(a->layer, b->layer)) return false;
  if (a->dynamic || b->dynamic) return true;
  // Kinematic and static things meet only through a trigger.
  return (a->trigger || b->trigger) && !(a->isStatic && b->isStatic);
}

void PhysicsWorld::Impl::TryPair(Node* a, Node* b) {
  if (!Allowed(a, b)) return;
  if (pairCache.findPair(&a->proxy, &b->proxy)) return;
  pairCache.addOverlappingPair(&a->proxy, &b->proxy);
  ++a->pairs;
  ++b->pairs;
}

void PhysicsWorld::Impl::UpdatePairs() {
  // Movers that have rested a while go back to the grid.
  for (size_t i = 0; i < moving.size();) {
    Node* n = moving[i];
    if (!n->dynamic && step - n->lastMove > phys::kRestSteps) {
      ListRemove(moving, n);
      n->fat = false;
      GridAdd(n);
      PendingAdd(n);
      if (n->trigger) restingTriggers.push_back(n);
      continue;
    }
    ++i;
  }
  // Movers against the resting world, with a query box a little larger than
  // the mover so that it asks again only every few steps.
  const btVector3 fat(phys::kFatMargin, phys::kFatMargin, phys::kFatMargin);
  for (Node* m : moving) {
    if (m->fat && m->mn.x() >= m->fmn.x() && m->mn.y() >= m->fmn.y() && m->mn.z() >= m->fmn.z() &&
        m->mx.x() <= m->fmx.x() && m->mx.y() <= m->fmx.y() && m->mx.z() <= m->fmx.z())
      continue;
    m->fat = true;
    m->fmn = m->mn - fat;
    m->fmx = m->mx + fat;
    QueryAabb(m->fmn, m->fmx, [&](Node* o) { TryPair(m, o); });
  }
  // Movers among themselves: sweep along x. The order changes little from
  // step to step, so an insertion sort keeps it.
  if (sorted.size() != moving.size() || sortedStale) {
    sorted.assign(moving.begin(), moving.end());
    sortedStale = false;
  }
  auto before = [](const Node* a, const Node* b) {
    return a->fmn.x() < b->fmn.x() || (a->fmn.x() == b->fmn.x() && a->proxy.m_uniqueId < b->proxy.m_uniqueId);
  };
  for (size_t i = 1; i < sorted.size(); ++i)
    for (size_t j = i; j > 0 && before(sorted[j], sorted[j - 1]); --j) std::swap(sorted[j], sorted[j - 1]);
  for (size_t i = 0; i < sorted.size(); ++i)
    for (size_t j = i + 1; j < sorted.size() && sorted[j]->fmn.x() <= sorted[i]->fmx.x(); ++j)
      if (phys::PairBoxOverlap(sorted[i], sorted[j])) TryPair(sorted[i], sorted[j]);
  // Resting nodes that arrived or moved: they can only meet resting
  // triggers (a trigger meets anything).
  for (Node* n : pending) {
    if (!n) continue;
    n->pendingIndex = -1;
    // Movers do not look again while they stay inside their query box.
    for (Node* m : moving)
      if (phys::PairBoxOverlap(m, n)) TryPair(m, n);
    if (n->trigger || restingTriggers.size() > 32) {
      QueryAabb(n->mn, n->mx, [&](Node* o) {
        if (o != n) TryPair(n, o);
      });
    } else {
      for (Node* t : restingTriggers)
        if (phys::AabbOverlap(n, t)) TryPair(n, t);
    }
  }
  pending.clear();
  // Pairs whose boxes parted go in the narrow-phase pass.
}

// ------------------------------------------------------------------ step

template <class F>
void PhysicsWorld::Impl::ForColliders(Node* n, F&& f) {
  if (n->single)
    f(n->single);
  else
    for (Collider::Impl* m : n->bodyOf->members) f(m);
}

Collider::Impl* PhysicsWorld::Impl::ColliderAt(Node* n, int index) {
  if (n->single) return n->single;
  auto& m = n->bodyOf->members;
  return index >= 0 && index < static_cast<int>(m.size()) ? m[index] : m[0];
}

btVector3 PhysicsWorld::Impl::VelocityAt(const Collider::Impl* c, const btVector3& p) const {
  if (!c->body || c->body->self->isKinematic()) return btVector3(0, 0, 0);
  const btRigidBody& b = c->body->body;
  return b.getVelocityInLocalPoint(p - b.getCenterOfMassPosition());
}

bool PhysicsWorld::Impl::Overlap(const Collider::Impl* a, const Collider::Impl* b) {
  if (!a->shape->round() && b->shape->round()) std::swap(a, b);
  const ShapeEntry& sa = *a->shape;
  const ShapeEntry& sb = *b->shape;
  const float reach = sa.bound + sb.bound;
  if ((a->pose.getOrigin() - b->pose.getOrigin()).length2() > reach * reach) return false;
  if (sa.kind == ShapeKind::Sphere && sb.kind == ShapeKind::HexPrism) {
    // Most trigger tests: a sphere near a tile. Settle the clear cases by
    // the prism's caps, its circumcircle and its incircle.
    const btVector3 p = b->pose.invXform(a->pose.getOrigin());
    const float r = sa.radius;
    if (std::fabs(p.z()) > sb.halfH + r) return false;
    const float radial = p.x() * p.x() + p.y() * p.y();
    const float outer = sb.boundXY + r;
    if (radial > outer * outer) return false;
    if (std::fabs(p.z()) <= sb.halfH && radial <= sb.innerXY * sb.innerXY) return true;
    btVector3 c, n;
    return phys::Sdf(sb, p, c, n) < r;
  }
  if (sa.round()) {
    btVector3 p = b->pose.invXform(a->pose * btVector3(0, -sa.halfSeg, 0));
    btVector3 q = b->pose.invXform(a->pose * btVector3(0, sa.halfSeg, 0));
    float t;
    btVector3 c, n;
    return phys::SegmentSdf(sb, p, q, t, c, n) < sa.radius;
  }
  btGjkEpaSolver2::sResults res;
  if (!btGjkEpaSolver2::Distance(sa.bt, a->pose, sb.bt, b->pose, btVector3(1, 0, 0), res)) return true;
  return res.distance < sa.bt->getMargin() + sb.bt->getMargin();
}

void PhysicsWorld::Impl::AddTouch(Collider::Impl* a, Collider::Impl* b, bool trigger, const btVector3& point,
                                  const btVector3& normalTowardA) {
  btVector3 n = normalTowardA;
  if (a->id > b->id) {
    std::swap(a, b);
    n = -n;
  }
  const uint64_t key = (uint64_t(a->id) << 32) | b->id;
  if (!touches.empty() && touches.back().key == key) return;
  phys::Touch t{key, a, b, trigger, point, n, btVector3(0, 0, 0)};
  if (!trigger) t.relVel = VelocityAt(a, point) - VelocityAt(b, point);
  touches.push_back(t);
}

void PhysicsWorld::Impl::TriggerPair(Node* a, Node* b) {
  ForColliders(a, [&](Collider::Impl* ca) {
    ForColliders(b, [&](Collider::Impl* cb) {
      if (Overlap(ca, cb)) AddTouch(ca, cb, true, btVector3(0, 0, 0), btVector3(0, 0, 0));
    });
  });
}

void PhysicsWorld::Impl::Narrow(btBroadphasePair& pair) {
  Node* a = phys::NodeOf(pair.m_pProxy0);
  Node* b = phys::NodeOf(pair.m_pProxy1);
  if (!phys::AabbOverlap(a, b)) {
    // Paired through a mover's roomy query box but apart: no contact, and
    // none left over from earlier steps.
    if (pair.m_algorithm) {
      manifoldScratch.resize(0);
      pair.m_algorithm->getAllContactManifolds(manifoldScratch);
      for (int i = 0; i < manifoldScratch.size(); ++i)
        if (manifoldScratch[i]->getNumContacts()) manifoldScratch[i]->clearManifold();
    }
    return;
  }
  if (a->trigger || b->trigger) {
    TriggerPair(a, b);
    return;
  }
  btCollisionObject* ca = a->co;
  btCollisionObject* cb = b->co;
  if (!ca || !cb) return;
  btCollisionObjectWrapper wa(nullptr, ca->getCollisionShape(), ca, ca->getWorldTransform(), -1, -1);
  btCollisionObjectWrapper wb(nullptr, cb->getCollisionShape(), cb, cb->getWorldTransform(), -1, -1);
  if (!pair.m_algorithm) pair.m_algorithm = dispatcher.findAlgorithm(&wa, &wb, nullptr, BT_CONTACT_POINT_ALGORITHMS);
  if (!pair.m_algorithm) return;
  btManifoldResult result(&wa, &wb);
  pair.m_algorithm->processCollision(&wa, &wb, dispatchInfo, &result);
  manifoldScratch.resize(0);
  pair.m_algorithm->getAllContactManifolds(manifoldScratch);
  for (int i = 0; i < manifoldScratch.size(); ++i) {
    btPersistentManifold* m = manifoldScratch[i];
    const int count = m->getNumContacts();
    if (count == 0) continue;
    solverManifolds.push_back(m);
    Node* n0 = static_cast<Node*>(m->getBody0()->getUserPointer());
    Node* n1 = static_cast<Node*>(m->getBody1()->getUserPointer());
    // A solid contact starts with the manifold's first point: the solver
    // acts on it from then on, so that is when the impact happens.
    for (int j = 0; j < count; ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      AddTouch(ColliderAt(n0, pt.m_index0), ColliderAt(n1, pt.m_index1), false,
               (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f, pt.m_normalWorldOnB);
    }
  }
}

namespace {
// One pass over the pairs: drop the ones whose boxes parted, test the rest.
struct NarrowPairs : btOverlapCallback {
  PhysicsWorld::Impl* w;
  bool processOverlap(btBroadphasePair& p) override {
    Node* a = phys::NodeOf(p.m_pProxy0);
    Node* b = phys::NodeOf(p.m_pProxy1);
    if (!phys::PairBoxOverlap(a, b)) {
      --a->pairs;
      --b->pairs;
      return true;
    }
    w->Narrow(p);
    return false;
  }
};
}  // namespace

void PhysicsWorld::Impl::WriteBack(Rigidbody::Impl* b) {
  const btTransform& t = b->body.getWorldTransform();
  GameObject* o = b->self->owner();
  const btTransform objT = t * b->frameInv;
  const Vec3 p = ToFl(objT.getOrigin());
  const Quat q = ToFl(objT.getRotation());
  if (b->hasDependents) {
    // Objects below it that have their own place in the simulation follow
    // at the next sync.
    o->SetPose(p, q);
  } else {
    const bool queued = o->movedQueued;
    o->movedQueued = true;  // the step wrote it: nothing to read back
    o->SetPose(p, q);
    o->movedQueued = queued;
  }
  b->written = true;
  b->writtenPos = p;
  b->writtenRot = q;
  for (Collider::Impl* m : b->members) m->pose = t * m->rel;
  for (Collider::Impl* tr : b->triggers) {
    tr->pose = t * tr->rel;
    BoxMoved(&tr->node);
  }
  BoxMoved(&b->node);
}

void PhysicsWorld::Impl::Step(float dt) {
  Sync();
  ++step;
  UpdatePairs();

  touches.clear();
  solverManifolds.clear();
  NarrowPairs narrow;
  narrow.w = this;
  pairCache.processAllOverlappingPairs(&narrow, &dispatcher);

  // Forces, drag, the solver, then the integration.
  const btVector3 g = ToBt(api->gravity);
  for (btPersistentManifold* m : solverManifolds)
    for (const btCollisionObject* co : {m->getBody0(), m->getBody1()})
      if (Rigidbody::Impl* b = static_cast<Node*>(co->getUserPointer())->bodyOf) b->solvedStep = step;
  solverBodies.clear();
  for (Rigidbody::Impl* b : dynamics) {
    btRigidBody& body = b->body;
    Rigidbody* rb = b->self;
    if (rb->useGravity()) body.applyCentralForce(g / body.getInvMass());
    if (rb->drag > 0) body.setLinearVelocity(body.getLinearVelocity() * (1.f / (1.f + dt * rb->drag)));
    if (rb->angularDrag > 0)
      body.setAngularVelocity(body.getAngularVelocity() * (1.f / (1.f + dt * rb->angularDrag)));
    // The solver's implicit gyroscopic term costs as much as the rest of a
    // body's setup. For a body that does not turn and has no torque on it
    // (the runners, whose rotation is locked, and the falling tiles) it is
    // a zero added to a +0 torque impulse, which changes no bit: leave it out.
    const btVector3& w = body.getAngularVelocity();
    const btVector3& torque = body.getTotalTorque();
    const bool still = w.x() == 0 && w.y() == 0 && w.z() == 0 && phys::IsPlusZero(torque);
    body.setFlags(still ? body.getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY
                        : body.getFlags() | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
#ifdef FL_CHECK_FREE_BODIES
    // Checking build: everything goes through the solver, and the bodies
    // left to themselves must come out as FreeBody would have made them.
    solverBodies.push_back(&body);
    if (b->solvedStep != step) {
      btVector3 fv, fw;
      phys::FreeVelocities(body, dt, fv, fw);
      checkFree.push_back({&body, fv, fw});
    }
#else
    // Only bodies in a contact need the solver; the others (falling tiles,
    // a runner in the air) get what it would have given them, for much less.
    if (b->solvedStep == step)
      solverBodies.push_back(&body);
    else
      phys::FreeBody(body, dt);
#endif
  }
  if (!solverBodies.empty()) {
    solverInfo.m_timeStep = dt;
    solver.solveGroup(solverBodies.data(), static_cast<int>(solverBodies.size()), solverManifolds.data(),
                      static_cast<int>(solverManifolds.size()), nullptr, 0, solverInfo, nullptr, &dispatcher);
  }
#ifdef FL_CHECK_FREE_BODIES
  for (auto& [body, v, w] : checkFree)
    if (std::memcmp(&v, &body->getLinearVelocity(), 12) || std::memcmp(&w, &body->getAngularVelocity(), 12)) {
      std::fprintf(stderr, "physics: a free body left the solver differently\n");
      std::abort();
    }
  checkFree.clear();
#endif
  for (Rigidbody::Impl* b : dynamics) {
    btRigidBody& body = b->body;
    body.setAngularVelocity(body.getAngularVelocity() * body.getAngularFactor());
    btTransform next;
    body.predictIntegratedTransform(dt, next);
    body.proceedToTransform(next);
    body.clearForces();
  }
  for (Rigidbody::Impl* b : dynamics) WriteBack(b);

  Diff();
  Dispatch();
}

void PhysicsWorld::Impl::FreeContact(uint32_t slot) {
  phys::Contact& k = contacts[slot];
  --k.ia->contacts;
  --k.ib->contacts;
  contactIndex.Erase(k.key);
  k.live = false;
  k.a = nullptr;
  k.b = nullptr;
  freeContacts.push_back(slot);
  --liveContacts;
}

void PhysicsWorld::Impl::SortBySeq(std::vector<uint32_t>& slots) {
  std::sort(slots.begin(), slots.end(), [&](uint32_t x, uint32_t y) { return contacts[x].seq < contacts[y].seq; });
}

void PhysicsWorld::Impl::Diff() {
  fresh.clear();
  for (const phys::Touch& t : touches) {
    if (uint32_t* slot = contactIndex.Find(t.key)) {
      contacts[*slot].seen = step;
      continue;
    }
    uint32_t slot;
    if (!freeContacts.empty()) {
      slot = freeContacts.back();
      freeContacts.pop_back();
    } else {
      slot = static_cast<uint32_t>(contacts.size());
      contacts.emplace_back();
    }
    phys::Contact& k = contacts[slot];
    k.key = t.key;
    k.a = Ref<Collider>(t.a->self);
    k.b = Ref<Collider>(t.b->self);
    k.ia = t.a;
    k.ib = t.b;
    k.trigger = t.trigger;
    k.live = true;
    k.seen = step;
    k.seq = 0;
    k.point = t.point;
    k.normal = t.normal;
    k.relVel = t.relVel;
    ++t.a->contacts;
    ++t.b->contacts;
    ++liveContacts;
    contactIndex.Insert(t.key, slot);
    fresh.push_back(slot);
  }
  // Contacts that ended, in the order they began.
  ending.clear();
  for (uint32_t i = 0; i < contacts.size(); ++i)
    if (contacts[i].live && contacts[i].seen != step) ending.push_back(i);
  SortBySeq(ending);
  for (uint32_t i : ending) {
    phys::Contact& k = contacts[i];
    if (k.trigger) events.push_back({phys::Event::Leave, k.a, k.b, k.key, {}, {}, {}});
    FreeContact(i);
  }
  // New contacts, by collider creation order.
  std::sort(fresh.begin(), fresh.end(), [&](uint32_t x, uint32_t y) { return contacts[x].key < contacts[y].key; });
  for (uint32_t i : fresh) {
    phys::Contact& k = contacts[i];
    k.seq = ++nextSeq;
    events.push_back(
        {k.trigger ? phys::Event::Enter : phys::Event::Collide, k.a, k.b, k.key, k.point, k.normal, k.relVel});
  }
}

namespace {
// Calls f on every live behaviour of the collider's object and of its body's
// object, from a list taken before the first call.
template <class F>
void ForReceivers(Collider* c, F&& f) {
  GameObject* objs[2] = {c->owner(), nullptr};
  Rigidbody::Impl* placed = c->impl()->body;
  if (Rigidbody* rb = placed ? placed->self : c->attachedRigidbody(); rb && rb->owner() != c->owner())
    objs[1] = rb->owner();
  for (GameObject* obj : objs) {
    if (!obj) continue;
    ObjectRef ref(obj);
    std::vector<Behaviour*> list;
    for (auto& comp : obj->components())
      if (auto* b = ComponentCast<Behaviour>(comp.get())) list.push_back(b);
    for (Behaviour* b : list)
      if (ref && b->live()) f(*b);
  }
}
}  // namespace

void PhysicsWorld::Impl::Dispatch() {
  if (events.empty()) return;
  dispatching.clear();
  dispatching.swap(events);
  auto inSimulation = [](const Collider* c) { return c->enabled() && c->owner()->activeInHierarchy(); };
  for (const phys::Event& ev : dispatching) {
    if (!ev.a || !ev.b) continue;
    if (ev.kind != phys::Event::Leave && (!inSimulation(ev.a.get()) || !inSimulation(ev.b.get()))) {
      // An earlier callback of this batch took a collider out: the contact
      // is gone before anyone heard of it, and so no leave will follow.
      if (uint32_t* slot = contactIndex.Find(ev.key)) FreeContact(*slot);
      continue;
    }
    switch (ev.kind) {
      case phys::Event::Enter:
        ForReceivers(ev.a.get(), [&](Behaviour& b) { if (Collider* o = ev.b.get()) b.TriggerEnter(*o); });
        ForReceivers(ev.b.get(), [&](Behaviour& b) { if (Collider* o = ev.a.get()) b.TriggerEnter(*o); });
        break;
      case phys::Event::Leave:
        ForReceivers(ev.a.get(), [&](Behaviour& b) { if (Collider* o = ev.b.get()) b.TriggerLeave(*o); });
        ForReceivers(ev.b.get(), [&](Behaviour& b) { if (Collider* o = ev.a.get()) b.TriggerLeave(*o); });
        break;
      case phys::Event::Collide: {
        auto make = [&](Collider* other, const btVector3& normal, const btVector3& relVel) {
          Collision c;
          c.collider = other;
          c.rigidbody = other->attachedRigidbody();
          c.gameObject = c.rigidbody ? c.rigidbody->owner() : other->owner();
          c.point = ToFl(ev.point);
          c.normal = ToFl(normal);
          c.relativeVelocity = ToFl(relVel);
          return c;
        };
        ForReceivers(ev.a.get(), [&](Behaviour& b) {
          if (Collider* o = ev.b.get()) b.CollisionEnter(make(o, ev.normal, -ev.relVel));
        });
        ForReceivers(ev.b.get(), [&](Behaviour& b) {
          if (Collider* o = ev.a.get()) b.CollisionEnter(make(o, -ev.normal, ev.relVel));
        });
        break;
      }
    }
  }
  dispatching.clear();
}

// ------------------------------------------------------------------ Rigidbody

namespace {
PhysicsWorld::Impl* CurrentWorld() {
  Engine* e = Engine::Current();
  return e && e->physics ? e->physics->impl() : nullptr;
}
}  // namespace

Rigidbody::Rigidbody() : impl_(std::make_unique<Impl>()) { impl_->self = this; }
Rigidbody::~Rigidbody() {
  if (impl_->w) impl_->w->Destroying(impl_.get());
}

Vec3 Rigidbody::velocity() const { return kinematic_ ? Vec3{} : ToFl(impl_->body.getLinearVelocity()); }
void Rigidbody::SetVelocity(Vec3 v) {
  if (!kinematic_) impl_->body.setLinearVelocity(ToBt(v));
}
Vec3 Rigidbody::angularVelocity() const { return kinematic_ ? Vec3{} : ToFl(impl_->body.getAngularVelocity()); }
void Rigidbody::SetAngularVelocity(Vec3 w) {
  if (!kinematic_) impl_->body.setAngularVelocity(ToBt(w) * impl_->body.getAngularFactor());
}
void Rigidbody::SetMass(float m) {
  if (m == mass_) return;
  mass_ = m;
  if (impl_->w) impl_->w->Dirty(impl_.get());
}
void Rigidbody::SetKinematic(bool k) {
  if (k == kinematic_) return;
  kinematic_ = k;
  if (k) {
    impl_->body.setLinearVelocity(btVector3(0, 0, 0));
    impl_->body.setAngularVelocity(btVector3(0, 0, 0));
  }
  if (impl_->w) impl_->w->Dirty(impl_.get());
}
void Rigidbody::SetUseGravity(bool g) { gravity_ = g; }
void Rigidbody::AddVelocityChange(Vec3 dv) {
  if (!kinematic_) impl_->body.setLinearVelocity(impl_->body.getLinearVelocity() + ToBt(dv));
}
void Rigidbody::AddForce(Vec3 f) {
  if (!kinematic_) impl_->body.applyCentralForce(ToBt(f));
}
void Rigidbody::AddTorque(Vec3 t) {
  if (!kinematic_) impl_->body.applyTorque(ToBt(t));
}
void Rigidbody::AddForceAtPosition(Vec3 f, Vec3 worldPoint) {
  if (kinematic_) return;
  impl_->body.applyForce(ToBt(f), ToBt(worldPoint - worldCenterOfMass()));
}
void Rigidbody::SetCenterOfMass(Vec3 c) {
  if (c == com_) return;
  com_ = c;
  if (impl_->w) impl_->w->Dirty(impl_.get());
}
Vec3 Rigidbody::worldCenterOfMass() const {
  if (impl_->built && !kinematic_) {
    if (PhysicsWorld::Impl* w = impl_->w) w->Sync();
    return ToFl(impl_->body.getWorldTransform() * impl_->frameInv * impl_->comScaled);
  }
  return owner()->TransformPoint(com_);
}
Vec3 Rigidbody::PointVelocity(Vec3 worldPoint) const {
  if (kinematic_) return {};
  Vec3 r = worldPoint - worldCenterOfMass();
  return velocity() + Cross(angularVelocity(), r);
}
void Rigidbody::SetRotationLocks(bool x, bool y, bool z) {
  lockX_ = x;
  lockY_ = y;
  lockZ_ = z;
  if (impl_->allLocked != (x && y && z)) {
    impl_->allLocked = x && y && z;
    if (impl_->w) impl_->w->Dirty(impl_.get());
  }
  impl_->body.setAngularFactor(btVector3(x ? 0.f : 1.f, y ? 0.f : 1.f, z ? 0.f : 1.f));
  impl_->body.setAngularVelocity(impl_->body.getAngularVelocity() * impl_->body.getAngularFactor());
}
void Rigidbody::OnAttached() {
  if (PhysicsWorld::Impl* w = CurrentWorld()) w->Attach(impl_.get());
}
void Rigidbody::OnActiveChanged(bool) {
  if (impl_->w) impl_->w->Dirty(impl_.get());
}
void Rigidbody::OnDestroying() {
  if (impl_->w) impl_->w->Destroying(impl_.get());
}
void Rigidbody::OnLayerChanged() {
  if (!impl_->w) return;
  impl_->w->Dirty(impl_.get());
  impl_->w->RefreshPrompt(owner());
}

// ------------------------------------------------------------------ Collider

Collider::Collider() : impl_(std::make_unique<Impl>()) { impl_->self = this; }
Collider::~Collider() {
  if (impl_->w) impl_->w->Destroying(impl_.get(), false);
}
void Collider::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  if (impl_->w) impl_->w->Dirty(impl_.get());
}
void Collider::SetTrigger(bool t) {
  if (t == trigger_) return;
  trigger_ = t;
  if (impl_->w) impl_->w->Dirty(impl_.get());
}
void Collider::Refresh() {
  if (impl_->w) impl_->w->Dirty(impl_.get());
}
Rigidbody* Collider::attachedRigidbody() const {
  for (GameObject* o = owner(); o; o = o->parent())
    if (auto* rb = o->Get<Rigidbody>()) return rb;
  return nullptr;
}
void Collider::OnAttached() {
  if (PhysicsWorld::Impl* w = CurrentWorld()) w->Attach(impl_.get());
}
void Collider::OnActiveChanged(bool) {
  if (impl_->w) impl_->w->Dirty(impl_.get());
}
void Collider::OnDestroying() {
  if (impl_->w) impl_->w->Destroying(impl_.get(), true);
}
void Collider::OnLayerChanged() {
  if (!impl_->w) return;
  impl_->w->Dirty(impl_.get());
  impl_->w->RefreshPrompt(owner());
}

// ------------------------------------------------------------------ PhysicsWorld

PhysicsWorld::PhysicsWorld() {
  for (auto& m : layerMask_) m = 0xffffffffu;
  impl_ = std::make_unique<Impl>(this);
}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::SetLayersCollide(int a, int b, bool c) {
  const uint32_t before[2] = {layerMask_[a], layerMask_[b]};
  if (c) {
    layerMask_[a] |= 1u << b;
    layerMask_[b] |= 1u << a;
  } else {
    layerMask_[a] &= ~(1u << b);
    layerMask_[b] &= ~(1u << a);
  }
  if (before[0] != layerMask_[a] || before[1] != layerMask_[b]) impl_->refilter = impl_->promptStale = true;
}

void PhysicsWorld::SyncTransforms() { impl_->Sync(); }

void PhysicsWorld::Simulate(float dt) { impl_->Step(dt); }

bool PhysicsWorld::Raycast(Vec3 origin, Vec3 dir, float maxDistance, uint32_t layerMask, QueryTriggers triggers,
                           RaycastHit* hit) {
  Impl& w = *impl_;
  w.Sync();
  w.FlushStale(layerMask);
  const float len = dir.Length();
  if (len < 1e-8f || !(maxDistance > 0)) return false;
  const btVector3 o = ToBt(origin), d = ToBt(dir / len);
  const float maxT = std::isfinite(maxDistance) ? maxDistance : 1e7f;
  const bool withTriggers = w.QueryHitsTriggers(triggers);

  float best = maxT;
  Collider::Impl* bestC = nullptr;
  btVector3 bestN(0, 1, 0);
  const uint32_t stamp = ++w.queryStamp;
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
    w.ForColliders(n, [&](Collider::Impl* c) {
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
  const phys::Grid& grid = w.grid;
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
  for (Node* n : w.big) testNode(n);
  for (Node* n : w.moving) testNode(n);
  if (layerMask) {
    bool ghosts = false;
    for (int l = 0; l < 32 && !ghosts; ++l) ghosts = ((layerMask >> l) & 1u) && w.ghostLayerCount[l] > 0;
    if (ghosts)
      for (Node* n : w.ghost) {
        w.FreshenGhost(n);
        testNode(n);
      }
  }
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
  w.Sync();
  w.FlushStale(layerMask);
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
    w.ForColliders(n, [&](Collider::Impl* col) {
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
  w.QueryAabb(mn, mx, test);
  auto inBox = [&](const Node* n) {
    return n->mn.x() <= mx.x() && n->mx.x() >= mn.x() && n->mn.y() <= mx.y() && n->mx.y() >= mn.y() &&
           n->mn.z() <= mx.z() && n->mx.z() >= mn.z();
  };
  for (Node* n : w.moving)
    if (inBox(n)) test(n);
  bool ghosts = false;
  for (int l = 0; l < 32 && !ghosts; ++l) ghosts = ((layerMask >> l) & 1u) && w.ghostLayerCount[l] > 0;
  if (ghosts)
    for (Node* n : w.ghost) {
      w.FreshenGhost(n);
      if (inBox(n)) test(n);
    }
  std::sort(found.begin(), found.end(),
            [](const std::pair<uint32_t, Collider::Impl*>& a, const std::pair<uint32_t, Collider::Impl*>& b) {
              return a.first < b.first;
            });
  std::vector<Collider*> out;
  out.reserve(found.size());
  for (const auto& [id, col] : found) out.push_back(col->self);
  return out;
}

PhysicsWorld::Stats PhysicsWorld::stats() const {
  Stats s;
  for (const Rigidbody::Impl* b : impl_->bodies)
    if (b->built) ++s.bodies;
  s.dynamicBodies = static_cast<int>(impl_->dynamics.size());
  for (const Collider::Impl* c : impl_->colliders)
    if (c->place != Collider::Impl::Place::None) ++s.colliders;
  s.pairs = impl_->pairCache.getNumOverlappingPairs();
  s.contacts = impl_->liveContacts;
  s.shapes = static_cast<int>(impl_->shapes.size());
  return s;
}

}  // namespace fl
