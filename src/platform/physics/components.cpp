// The component API (Rigidbody, Collider) and the world's.
#include <algorithm>
#include <cmath>

#include "platform/physics/world.h"

namespace fl {

using phys::ToBt;
using phys::ToFl;

// ------------------------------------------------------------------ Rigidbody

namespace {
PhysicsWorld::Impl* CurrentWorld() {
  PhysicsWorld* w = PhysicsWorld::Current();
  return w ? w->impl() : nullptr;
}
}  // namespace

Rigidbody::Rigidbody() : impl_(std::make_unique<Impl>()) { impl_->self = this; }
// Destroying clears w, so after OnDestroying has run this does nothing. Otherwise it is what keeps
// the registry's lists from holding a pointer to the freed impl.
Rigidbody::~Rigidbody() {
  if (impl_->w) impl_->w->registry.Destroying(impl_.get());
}

Vec3 Rigidbody::velocity() const { return kinematic_ ? Vec3{} : ToFl(impl_->body.getLinearVelocity()); }
void Rigidbody::SetVelocity(Vec3 v) {
  if (!kinematic_) impl_->body.setLinearVelocity(ToBt(v));
}
Vec3 Rigidbody::angularVelocity() const { return kinematic_ ? Vec3{} : ToFl(impl_->body.getAngularVelocity()); }
void Rigidbody::SetAngularVelocity(Vec3 w) {
  // The angular factor is 0 on locked axes and 1 elsewhere, so with y locked a request for (1, 2,
  // 3) is stored as (1, 0, 3).
  if (!kinematic_) impl_->body.setAngularVelocity(ToBt(w) * impl_->body.getAngularFactor());
}
void Rigidbody::SetMass(float m) {
  if (m == mass_) return;
  mass_ = m;
  // The new mass reaches Bullet when the registry rebuilds the body, which also raises it to at
  // least 1e-4. Several changes before that queue the body just once.
  if (impl_->w) impl_->w->registry.Dirty(impl_.get());
}
void Rigidbody::SetKinematic(bool k) {
  if (k == kinematic_) return;
  kinematic_ = k;
  // Cleared here and not left to the rebuild: a body switched back to dynamic before the queue is
  // processed still starts from rest.
  if (k) {
    impl_->body.setLinearVelocity(btVector3(0, 0, 0));
    impl_->body.setAngularVelocity(btVector3(0, 0, 0));
  }
  if (impl_->w) impl_->w->registry.Dirty(impl_.get());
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
  // Bullet takes the point as an offset from the centre of mass, not as a world position. An
  // offset of (1, 0, 0) with force (0, 1, 0) adds torque (0, 0, 1).
  impl_->body.applyForce(ToBt(f), ToBt(worldPoint - worldCenterOfMass()));
}
void Rigidbody::SetCenterOfMass(Vec3 c) {
  if (c == com_) return;
  com_ = c;
  // BodyFrame puts the centre of mass into the body's frame, so the members' relative poses have
  // to be rebuilt with it.
  if (impl_->w) impl_->w->registry.Dirty(impl_.get());
}
Vec3 Rigidbody::worldCenterOfMass() const {
  if (impl_->built && !kinematic_) {
    if (PhysicsWorld::Impl* w = impl_->w) w->SyncIfNeeded();
    // The body's transform is the object's pose times frame, so frameInv leads back to the object
    // and comScaled out to the centre. Going through the object matters when a lone collider's
    // offset is part of the frame: the body's origin is then not the centre of mass.
    return ToFl(impl_->body.getWorldTransform() * impl_->frameInv * impl_->comScaled);
  }
  return owner()->TransformPoint(com_);
}
Vec3 Rigidbody::PointVelocity(Vec3 worldPoint) const {
  if (kinematic_) return {};
  Vec3 r = worldPoint - worldCenterOfMass();
  // Spin adds angular velocity cross offset: turning at (0, 2, 0), a point at offset (1, 0, 0)
  // gains (0, 0, -2).
  return velocity() + Cross(angularVelocity(), r);
}
void Rigidbody::SetRotationLocks(bool x, bool y, bool z) {
  lockX_ = x;
  lockY_ = y;
  lockZ_ = z;
  // Rebuild asks only whether all three axes are locked, since a lone off-centre collider can then
  // serve as the shape without a compound. Locking one axis of a free body needs no rebuild.
  if (impl_->allLocked != (x && y && z)) {
    impl_->allLocked = x && y && z;
    if (impl_->w) impl_->w->registry.Dirty(impl_.get());
  }
  impl_->body.setAngularFactor(btVector3(x ? 0.f : 1.f, y ? 0.f : 1.f, z ? 0.f : 1.f));
  // Removes spin the body already has about axes that are now locked; the new factor must be set
  // first.
  impl_->body.setAngularVelocity(impl_->body.getAngularVelocity() * impl_->body.getAngularFactor());
}
void Rigidbody::OnAttached() {
  // The body joins whichever world is current at this moment. With none, w stays null and the
  // setters change only the component and its Bullet body.
  if (PhysicsWorld::Impl* w = CurrentWorld()) w->registry.Attach(impl_.get());
}
void Rigidbody::OnActiveChanged(bool) {
  if (impl_->w) impl_->w->registry.Dirty(impl_.get());
}
void Rigidbody::OnDestroying() {
  if (impl_->w) impl_->w->registry.Destroying(impl_.get());
}
void Rigidbody::OnLayerChanged() {
  if (!impl_->w) return;
  // The rebuild copies the new layer into the broad-phase node.
  impl_->w->registry.Dirty(impl_.get());
  impl_->w->registry.RefreshPrompt(owner());
}

// ------------------------------------------------------------------ Collider

Collider::Collider() : impl_(std::make_unique<Impl>()) { impl_->self = this; }
Collider::~Collider() {
  // Passes false so that no leave events are queued and the owner's chain of parents is not walked
  // from a destructor.
  if (impl_->w) impl_->w->registry.Destroying(impl_.get(), false);
}
void Collider::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  if (impl_->w) impl_->w->registry.Dirty(impl_.get());
}
void Collider::SetTrigger(bool t) {
  if (t == trigger_) return;
  trigger_ = t;
  // A solid collider below a body is a member of its shape, while a trigger has a node of its own,
  // so the flag changes where the collider is placed.
  if (impl_->w) impl_->w->registry.Dirty(impl_.get());
}
void Collider::Refresh() {
  if (impl_->w) impl_->w->registry.Dirty(impl_.get());
}
// The search starts at the collider's own object and takes the first body found, whether or not it
// is registered with the same world; Registry::NearestBody does check the world.
Rigidbody* Collider::attachedRigidbody() const {
  for (GameObject* o = owner(); o; o = o->parent())
    if (auto* rb = o->Get<Rigidbody>()) return rb;
  return nullptr;
}
void Collider::OnAttached() {
  if (PhysicsWorld::Impl* w = CurrentWorld()) w->registry.Attach(impl_.get());
}
void Collider::OnActiveChanged(bool) {
  if (impl_->w) impl_->w->registry.Dirty(impl_.get());
}
void Collider::OnDestroying() {
  // True only permits leave events: the registry still drops them unless the owner or one of its
  // ancestors is marked destroyed.
  if (impl_->w) impl_->w->registry.Destroying(impl_.get(), true);
}
void Collider::OnLayerChanged() {
  if (!impl_->w) return;
  impl_->w->registry.Dirty(impl_.get());
  impl_->w->registry.RefreshPrompt(owner());
}

// ------------------------------------------------------------------ PhysicsWorld

namespace {
PhysicsWorld* gCurrentWorld = nullptr;
}

PhysicsWorld::Impl::Impl(PhysicsWorld* a)
    : api(a), dispatcher(&config), broad(*this), registry(*this), sync(*this), stepper(*this) {
  roundHexSwapped.m_swapped = true;
  // The dispatcher looks algorithms up by ordered type pair, so each round shape is registered
  // both before and after the hull.
  for (int round : {SPHERE_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE}) {
    dispatcher.registerCollisionCreateFunc(round, CONVEX_HULL_SHAPE_PROXYTYPE, &roundHex);
    dispatcher.registerCollisionCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE, round, &roundHexSwapped);
  }
}

PhysicsWorld::Impl::~Impl() {
  // This has to happen in the destructor's body, while the broad phase still exists for ForgetAll
  // to remove nodes from. Components that outlive the world are left with a null w and skip it
  // from then on.
  stepper.WorldGone();
  registry.ForgetAll();
}

PhysicsWorld::PhysicsWorld() {
  for (auto& m : layerMask_) m = 0xffffffffu;
  impl_ = std::make_unique<Impl>(this);
  previous_ = gCurrentWorld;
  // The moved list belongs to a world, so it is saved and switched together with the current
  // world.
  previousMoved_ = gMovedObjects;
  gCurrentWorld = this;
  gMovedObjects = &impl_->sync.moved;
}

PhysicsWorld::~PhysicsWorld() {
  // Worlds destroyed in reverse order of creation hand back to the one before; a world that is not
  // current leaves both globals alone.
  if (gCurrentWorld == this) {
    gCurrentWorld = previous_;
    gMovedObjects = previousMoved_;
  }
}

PhysicsWorld* PhysicsWorld::Current() { return gCurrentWorld; }

void PhysicsWorld::MakeCurrent(PhysicsWorld* w) {
  gCurrentWorld = w;
  gMovedObjects = w ? &w->impl_->sync.moved : nullptr;
}

std::vector<ObjectRef>& PhysicsWorld::movedObjects() { return impl_->sync.moved; }

void PhysicsWorld::SetLayersCollide(int a, int b, bool c) {
  // Layers must lie in 0 to 31, one bit each. For layers 1 and 3, bit 3 of mask 1 and bit 1 of
  // mask 3 change together, which keeps the table symmetric. An unchanged pair avoids requeuing
  // every collider and body.
  const uint32_t before[2] = {layerMask_[a], layerMask_[b]};
  if (c) {
    layerMask_[a] |= 1u << b;
    layerMask_[b] |= 1u << a;
  } else {
    layerMask_[a] &= ~(1u << b);
    layerMask_[b] &= ~(1u << a);
  }
  if (before[0] != layerMask_[a] || before[1] != layerMask_[b])
    impl_->registry.refilter = impl_->sync.promptStale = true;
}

void PhysicsWorld::SyncTransforms() { impl_->SyncIfNeeded(); }
// A count rather than a flag, so scopes can nest.
PhysicsWorld::LookOnly::LookOnly(PhysicsWorld& w) : world_(w) { ++world_.impl_->lookingOnly; }
PhysicsWorld::LookOnly::~LookOnly() { --world_.impl_->lookingOnly; }

void PhysicsWorld::Simulate(float dt) { impl_->stepper.Run(dt); }

bool PhysicsWorld::NextEvent(ContactEvent& out) { return impl_->contacts.Next(out); }

void PhysicsWorld::Receivers(const ContactEvent& ev, int side, GameObject* out[2]) const {
  out[0] = out[1] = nullptr;
  Collider* c = (side == 0 ? ev.a : ev.b).get();
  if (!c) return;
  out[0] = c->owner();
  // A step's event goes to the body the collider is part of in the
  // simulation; a destroyed collider's leave to the survivor's nearest body.
  Rigidbody::Impl* placed = ev.survivorOnly ? nullptr : c->impl()->body;
  // An object holding both the collider and its body is listed once, so it does not receive the
  // same event twice.
  if (Rigidbody* rb = placed ? placed->self : c->attachedRigidbody(); rb && rb->owner() != c->owner())
    out[1] = rb->owner();
}

Collision ContactEvent::CollisionFor(int side) const {
  Collision c;
  Collider* other = (side == 0 ? b : a).get();
  if (!other) return c;
  c.collider = other;
  c.rigidbody = other->attachedRigidbody();
  c.gameObject = c.rigidbody ? c.rigidbody->owner() : other->owner();
  c.point = point;
  // Normal and velocity flip oppositely. With a stored normal (0, 1, 0) and velocity (0, -3, 0),
  // side 0 gets (0, 1, 0) and (0, 3, 0), side 1 gets (0, -1, 0) and (0, -3, 0).
  c.normal = side == 0 ? normal : -normal;
  c.relativeVelocity = side == 0 ? -relativeVelocity : relativeVelocity;
  return c;
}

void PhysicsWorld::AddStepHook(StepHook* hook, const GameObject* owner) { impl_->stepper.AddHook(hook, owner); }

void PhysicsWorld::RemoveStepHook(StepHook* hook) { impl_->stepper.RemoveHook(hook); }

PhysicsWorld::Stats PhysicsWorld::stats() const {
  Stats s;
  for (const Rigidbody::Impl* b : impl_->registry.bodies)
    if (b->built) ++s.bodies;
  s.dynamicBodies = static_cast<int>(impl_->registry.dynamics.size());
  for (const Collider::Impl* c : impl_->registry.colliders)
    if (c->place != Collider::Impl::Place::None) ++s.colliders;
  s.pairs = impl_->broad.pairCache.getNumOverlappingPairs();
  s.contacts = impl_->contacts.live();
  s.shapes = impl_->shapes.size();
  return s;
}

}  // namespace fl
