// What every part of the physics layer shares: Bullet, the conversions to
// and from it, tuning of the broad phase, and pose helpers. Private to
// src/platform/physics*.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include "platform/object.h"

namespace fl::phys {

constexpr float kAabbMargin = 0.02f;  // grows boxes so near contacts get a pair
constexpr float kCellSize = 2.0f;     // broad-phase grid cell
constexpr float kCellOffset = 0.37f;  // keeps cell borders off round coordinates
constexpr int kMaxCellsPerNode = 64;  // bigger nodes go to a list of their own
constexpr int kRestSteps = 8;         // steps unmoved before a mover rests again
constexpr float kFatMargin = 0.25f;   // a mover re-queries the grid once it leaves this

inline btVector3 ToBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 ToFl(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat ToFl(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

// World position, rotation and lossy scale in one walk up the tree.
inline void WorldTRS(const GameObject* o, Vec3& p, Quat& r, Vec3& s) {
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
inline bool NearlySame(const btTransform& a, const btTransform& b) {
  const float ep = 1e-4f, er = 1e-5f;
  if ((a.getOrigin() - b.getOrigin()).length2() > ep * ep) return false;
  for (int i = 0; i < 3; ++i)
    if ((a.getBasis()[i] - b.getBasis()[i]).length2() > er * er) return false;
  return true;
}

inline bool IsIdentity(const btTransform& t) { return NearlySame(t, btTransform::getIdentity()); }

inline bool BoxOverlap(const btVector3& amn, const btVector3& amx, const btVector3& bmn, const btVector3& bmx) {
  return amn.x() <= bmx.x() && amx.x() >= bmn.x() && amn.y() <= bmx.y() && amx.y() >= bmn.y() && amn.z() <= bmx.z() &&
         amx.z() >= bmn.z();
}

}  // namespace fl::phys
