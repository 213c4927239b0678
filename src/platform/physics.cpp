// Placeholder until the simulation lands: bodies hold their state, queries
// find nothing.
#include "platform/physics.h"

#include "platform/engine.h"

namespace fl {

struct Rigidbody::Impl { Vec3 v, w; };
struct Collider::Impl {};
struct PhysicsWorld::Impl {};

Rigidbody::Rigidbody() : impl_(std::make_unique<Impl>()) {}
Rigidbody::~Rigidbody() = default;
Vec3 Rigidbody::velocity() const { return impl_->v; }
void Rigidbody::SetVelocity(Vec3 v) { impl_->v = v; }
Vec3 Rigidbody::angularVelocity() const { return impl_->w; }
void Rigidbody::SetAngularVelocity(Vec3 w) { impl_->w = w; }
void Rigidbody::SetMass(float m) { mass_ = m; }
void Rigidbody::SetKinematic(bool k) { kinematic_ = k; }
void Rigidbody::SetUseGravity(bool g) { gravity_ = g; }
void Rigidbody::AddVelocityChange(Vec3 dv) { impl_->v += dv; }
void Rigidbody::AddForce(Vec3) {}
void Rigidbody::AddTorque(Vec3) {}
void Rigidbody::AddForceAtPosition(Vec3, Vec3) {}
void Rigidbody::SetCenterOfMass(Vec3 c) { com_ = c; }
Vec3 Rigidbody::worldCenterOfMass() const { return owner()->TransformPoint(com_); }
Vec3 Rigidbody::PointVelocity(Vec3) const { return impl_->v; }
void Rigidbody::SetRotationLocks(bool x, bool y, bool z) { lockX_ = x; lockY_ = y; lockZ_ = z; }
void Rigidbody::OnAttached() {}
void Rigidbody::OnActiveChanged(bool) {}
void Rigidbody::OnDestroying() {}
void Rigidbody::OnLayerChanged() {}

Collider::Collider() : impl_(std::make_unique<Impl>()) {}
Collider::~Collider() = default;
void Collider::SetEnabled(bool e) { enabled_ = e; }
void Collider::SetTrigger(bool t) { trigger_ = t; }
Rigidbody* Collider::attachedRigidbody() const {
  for (GameObject* o = owner(); o; o = o->parent())
    if (auto* rb = o->Get<Rigidbody>()) return rb;
  return nullptr;
}
void Collider::OnAttached() {}
void Collider::OnActiveChanged(bool) {}
void Collider::OnDestroying() {}
void Collider::OnLayerChanged() {}

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {
  for (auto& m : layerMask_) m = 0xffffffffu;
}
PhysicsWorld::~PhysicsWorld() = default;
void PhysicsWorld::SetLayersCollide(int a, int b, bool c) {
  if (c) { layerMask_[a] |= 1u << b; layerMask_[b] |= 1u << a; }
  else { layerMask_[a] &= ~(1u << b); layerMask_[b] &= ~(1u << a); }
}
bool PhysicsWorld::Raycast(Vec3, Vec3, float, uint32_t, QueryTriggers, RaycastHit*) { return false; }
std::vector<Collider*> PhysicsWorld::OverlapSphere(Vec3, float, uint32_t, QueryTriggers) { return {}; }
void PhysicsWorld::SyncTransforms() {
  for (auto& r : E().movedObjects()) if (r) r->movedQueued = false;
  E().movedObjects().clear();
}
void PhysicsWorld::Simulate(float dt) {
  SyncTransforms();
  Engine& e = E();
  (void)e;
  (void)dt;
}

}  // namespace fl
