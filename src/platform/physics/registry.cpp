// Bodies and colliders known to the world, and where each sits in the
// simulation: colliders on an object and its descendants without a body of
// their own join the nearest ancestor body; triggers and colliders without
// a body are broad-phase nodes of their own.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physics/world.h"

namespace fl::phys {

void Registry::MarkObject(GameObject* o) {
  w_.sync.Track(o);
  RefreshPrompt(o);
}

void Registry::RefreshPrompt(GameObject* o) { o->SetPromptPhysics(w_.api->LayerCollisionMask(o->layer()) != 0); }

void Registry::Dirty(Collider::Impl* c) {
  if (c->dirtyIndex >= 0) return;
  c->dirtyIndex = static_cast<int>(dirtyColliders_.size());
  dirtyColliders_.push_back(c);
}

void Registry::Dirty(Rigidbody::Impl* b) {
  if (b->dirtyIndex >= 0) return;
  b->dirtyIndex = static_cast<int>(dirtyBodies_.size());
  dirtyBodies_.push_back(b);
}

void Registry::Attach(Collider::Impl* c) {
  c->w = &w_;
  c->id = w_.nextId++;
  c->registryIndex = static_cast<int>(colliders.size());
  colliders.push_back(c);
  MarkObject(c->self->owner());
  Dirty(c);
}

void Registry::Attach(Rigidbody::Impl* b) {
  b->w = &w_;
  b->id = w_.nextId++;
  b->registryIndex = static_cast<int>(bodies.size());
  bodies.push_back(b);
  b->body.setUserPointer(&b->node);
  b->node.bodyOf = b;
  if (!freeDense_.empty()) {
    b->denseIndex = freeDense_.back();
    freeDense_.pop_back();
  } else {
    b->denseIndex = nextDense_++;
  }
  b->body.setWorldArrayIndex(b->denseIndex);
  MarkObject(b->self->owner());
  Dirty(b);
  // Colliders below now belong to this body (or still to a nearer one).
  colliderScratch_.clear();
  b->self->owner()->GetAllInChildren<Collider>(colliderScratch_, true);
  for (Collider* c : colliderScratch_)
    if (c->impl()->w == &w_) Dirty(c->impl());
}

void Registry::ProcessDirty() {
  if (refilter) {
    refilter = false;
    for (Collider::Impl* c : colliders) Dirty(c);
    for (Rigidbody::Impl* b : bodies) Dirty(b);
  }
  // Colliders decide where they belong (marking bodies), then bodies build;
  // a body that changed motion re-places its triggers, hence the loop.
  std::vector<Collider::Impl*> cs;
  std::vector<Rigidbody::Impl*> bs;
  while (!dirtyColliders_.empty() || !dirtyBodies_.empty()) {
    cs.swap(dirtyColliders_);
    for (Collider::Impl* c : cs) {
      if (!c) continue;
      c->dirtyIndex = -1;
      Place(c);
    }
    cs.clear();
    bs.swap(dirtyBodies_);
    for (Rigidbody::Impl* b : bs) {
      if (!b) continue;
      b->dirtyIndex = -1;
      Rebuild(b);
    }
    bs.clear();
  }
}

namespace {
// The object's first body (as Get<Rigidbody>), asking only its physical
// components what they are: the sync asks this of every moved collider.
Rigidbody* BodyOn(GameObject* o) {
  for (auto& c : o->components())
    if (c->isPhysical())
      if (auto* rb = ComponentCast<Rigidbody>(c.get())) return rb;
  return nullptr;
}
}  // namespace

Rigidbody::Impl* Registry::NearestBody(GameObject* o) const {
  for (GameObject* a = o; a; a = a->parent())
    if (Rigidbody* rb = BodyOn(a))
      if (rb->impl()->w == &w_) return rb->impl();
  return nullptr;
}

void Registry::MarkAncestorsDependent(GameObject* o) {
  for (GameObject* a = o->parent(); a; a = a->parent())
    if (Rigidbody* rb = BodyOn(a)) rb->impl()->hasDependents = true;
}

btTransform Registry::ColliderFrame(const Collider::Impl* c, Vec3 p, Quat r, Vec3 s) const {
  return btTransform(ToBt(r), ToBt(p + r * Scale(s, c->self->center)));
}

btTransform Registry::BodyFrame(Rigidbody::Impl* b, Vec3 p, Quat r, Vec3 s) {
  const btVector3 com = ToBt(Scale(s, b->self->centerOfMass()));
  // The frame and its inverse change only with the centre of mass or the
  // shape offset: most calls (a moved runner) find both as they were.
  if (std::memcmp(&com, &b->comScaled, sizeof com) != 0 ||
      std::memcmp(&b->shapeOffset, &b->frameFrom, sizeof b->shapeOffset) != 0) {
    b->comScaled = com;
    b->frameFrom = b->shapeOffset;
    b->frame = btTransform(btQuaternion::getIdentity(), b->comScaled) * b->shapeOffset;
    b->frameInv = b->frame.inverse();
    b->writtenFor.valid = false;
  }
  return btTransform(ToBt(r), ToBt(p)) * b->frame;
}

void Registry::Unplace(Collider::Impl* c) {
  using P = Collider::Impl::Place;
  if (c->place == P::Member) {
    std::erase(c->body->members, c);
    Dirty(c->body);
  } else if (c->place == P::Own) {
    w_.broad.RemoveNode(&c->node);
    if (c->body) std::erase(c->body->triggers, c);
  }
  c->place = P::None;
  c->body = nullptr;
  c->memberIndex = -1;
}

void Registry::Place(Collider::Impl* c) {
  using P = Collider::Impl::Place;
  Collider* col = c->self;
  GameObject* o = col->owner();
  const bool want = col->enabled() && o->activeInHierarchy();
  Unplace(c);
  if (!want) return;
  Rigidbody::Impl* body = NearestBody(o);
  Vec3 p, s;
  Quat r;
  WorldTRS(o, p, r, s);
  c->scale = s;
  w_.shapes.Acquire(*col, s, c->shape);
  c->pose = ColliderFrame(c, p, r, s);
  c->poseDue = false;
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
    WorldTRS(body->self->owner(), bp, br, bs);
    c->rel = BodyFrame(body, bp, br, bs).inverseTimes(c->pose);
    body->triggers.push_back(c);
  } else if (!n.trigger) {
    if (!c->object) {
      c->object.reset(new btCollisionObject());
      c->object->setUserPointer(&c->node);
    }
    c->object->setCollisionShape(c->shape.bt());
    c->object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    c->object->setWorldTransform(c->pose);
    n.co = c->object.get();
  }
  w_.broad.InsertNode(&n);
}

void Registry::AddDynamic(Rigidbody::Impl* b) {
  if (b->dynIndex >= 0) return;
  auto it = std::upper_bound(dynamics.begin(), dynamics.end(), b,
                             [](const Rigidbody::Impl* x, const Rigidbody::Impl* y) { return x->id < y->id; });
  // Only the bodies from the new one on change place (a falling tile
  // rebuilt as it shrinks goes back where it was).
  const size_t from = static_cast<size_t>(it - dynamics.begin());
  dynamics.insert(it, b);
  for (size_t i = from; i < dynamics.size(); ++i) dynamics[i]->dynIndex = static_cast<int>(i);
}

void Registry::RemoveDynamic(Rigidbody::Impl* b) {
  if (b->dynIndex < 0) return;
  const size_t from = static_cast<size_t>(b->dynIndex);
  dynamics.erase(dynamics.begin() + b->dynIndex);
  b->dynIndex = -1;
  for (size_t i = from; i < dynamics.size(); ++i) dynamics[i]->dynIndex = static_cast<int>(i);
}

void Registry::Rebuild(Rigidbody::Impl* b) {
  Rigidbody* rb = b->self;
  GameObject* o = rb->owner();
  w_.broad.RemoveNode(&b->node);
  // A dynamic body rebuilt as dynamic (a falling tile that shrank) would
  // go back where it was in the list: it stays there.
  if (!o->activeInHierarchy() || rb->isKinematic()) RemoveDynamic(b);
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
  WorldTRS(o, p, r, s);
  const bool kin = rb->isKinematic();
  b->shapeOffset = btTransform::getIdentity();
  btTransform t = BodyFrame(b, p, r, s);

  // Shape: the one collider itself, or a compound of them.
  btCollisionShape* shape = nullptr;
  for (size_t i = 0; i < b->members.size(); ++i) {
    Collider::Impl* m = b->members[i];
    Vec3 mp = p, ms = s;
    Quat mr = r;
    if (m->self->owner() != o) WorldTRS(m->self->owner(), mp, mr, ms);
    m->pose = ColliderFrame(m, mp, mr, ms);
    m->poseDue = false;
    m->memberIndex = static_cast<int>(i);
    m->rel = t.inverseTimes(m->pose);
  }
  if (b->members.size() == 1 && (kin || b->allLocked || IsIdentity(b->members[0]->rel))) {
    b->shapeOffset = b->members[0]->rel;
    t = BodyFrame(b, p, r, s);
    b->members[0]->rel = btTransform::getIdentity();
    shape = b->members[0]->shape.bt();
  } else if (!b->members.empty()) {
    b->compound.reset(new btCompoundShape(b->members.size() > 8, static_cast<int>(b->members.size())));
    for (Collider::Impl* m : b->members) b->compound->addChildShape(m->rel, m->shape.bt());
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
  if (shape) w_.broad.InsertNode(&n);
  if (!kin) AddDynamic(b);
  // Triggers riding on the body pair up by its motion and sit in its frame.
  for (Collider::Impl* tr : b->triggers) Dirty(tr);
  b->built = true;
  b->written = false;
  b->lastParent = o->parent();
  MarkAncestorsDependent(o);
}

void Registry::Destroying(Collider::Impl* c, bool deliver) {
  // Contacts end now; the leaves are queued for the surviving side, which
  // the engine tells right after this call, while this collider can still
  // be read. Only for objects the game destroyed: tearing down a whole
  // scene tells nobody.
  if (deliver) {
    bool requested = false;
    for (GameObject* o = c->self->owner(); o && !requested; o = o->parent()) requested = o->destroyed();
    deliver = requested;
  }
  if (c->contacts > 0) w_.contacts.EndAll(c, deliver);
  Unplace(c);
  if (c->dirtyIndex >= 0) {
    dirtyColliders_[c->dirtyIndex] = nullptr;
    c->dirtyIndex = -1;
  }
  c->shape.Reset();
  if (c->registryIndex >= 0) {
    colliders[c->registryIndex] = colliders.back();
    colliders[c->registryIndex]->registryIndex = c->registryIndex;
    colliders.pop_back();
    c->registryIndex = -1;
  }
  c->w = nullptr;
}

void Registry::Destroying(Rigidbody::Impl* b) {
  w_.broad.RemoveNode(&b->node);
  RemoveDynamic(b);
  for (Collider::Impl* m : b->members) {
    m->place = Collider::Impl::Place::None;
    m->body = nullptr;
    Dirty(m);
  }
  for (Collider::Impl* t : b->triggers) {
    w_.broad.RemoveNode(&t->node);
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
    dirtyBodies_[b->dirtyIndex] = nullptr;
    b->dirtyIndex = -1;
  }
  if (b->denseIndex >= 0) {
    freeDense_.push_back(b->denseIndex);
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

void Registry::ForgetAll() {
  for (Collider::Impl* c : colliders) {
    if (c->place == Collider::Impl::Place::Own) w_.broad.RemoveNode(&c->node);
    c->place = Collider::Impl::Place::None;
    c->body = nullptr;
    c->shape.Reset();
    c->w = nullptr;
  }
  for (Rigidbody::Impl* b : bodies) {
    w_.broad.RemoveNode(&b->node);
    b->body.setCollisionShape(nullptr);
    b->compound.reset();
    b->members.clear();
    b->triggers.clear();
    b->w = nullptr;
  }
}

}  // namespace fl::phys
