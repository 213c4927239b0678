#include "platform/physics/hex_contact.h"

#include <cmath>

#include "platform/physics/shapes.h"

namespace fl::phys {

void RoundHexAlgorithm::processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                                         const btDispatcherInfo&, btManifoldResult* out) {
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

}  // namespace fl::phys
