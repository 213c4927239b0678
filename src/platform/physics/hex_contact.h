// Sphere or capsule against a hex prism, the hot solid pair (runners on
// tiles): our own contact generator, registered with Bullet's dispatcher.
#pragma once

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include "platform/physics/common.h"

namespace fl::phys {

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

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1, const btDispatcherInfo&,
                        btManifoldResult* out) override;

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

}  // namespace fl::phys
