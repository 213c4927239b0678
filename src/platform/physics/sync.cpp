// The sync: objects moved since the last one brought into the simulation.
#include <algorithm>
#include <cmath>

#include "platform/physics/world.h"

namespace fl::phys {

void Sync::Track(GameObject* o) {
  uint32_t s = o->slot();
  if (s >= physGen_.size()) {
    size_t n = std::max<size_t>(Slots().slots.size(), s + 1);
    physGen_.resize(n, 0);
    visitStamp_.resize(n, 0);
  }
  physGen_[s] = o->generation();
}

void Sync::RefreshAllPrompt() {
  promptStale = false;
  ghostLayerBits_ = 0;
  for (int l = 0; l < 32; ++l)
    if (w_.api->LayerCollisionMask(l) == 0) ghostLayerBits_ |= 1u << l;
  for (Collider::Impl* c : w_.registry.colliders) w_.registry.RefreshPrompt(c->self->owner());
  for (Rigidbody::Impl* b : w_.registry.bodies) w_.registry.RefreshPrompt(b->self->owner());
}

void Sync::Run() {
  if (promptStale) RefreshAllPrompt();
  if (!moved.empty()) {
    ++visit_;
    if (visitStamp_.size() < Slots().slots.size()) {
      visitStamp_.resize(Slots().slots.size(), 0);
      physGen_.resize(Slots().slots.size(), 0);
    }
    for (size_t i = 0; i < moved.size(); ++i) {
      GameObject* o = moved[i].get();
      if (!o) continue;
      o->movedQueued = false;
      Walk(o);
    }
    moved.clear();
  }
  w_.registry.ProcessDirty();
}

void Sync::Walk(GameObject* root) {
  walkStack_.clear();
  walkStack_.push_back(root);
  while (!walkStack_.empty()) {
    GameObject* o = walkStack_.back();
    walkStack_.pop_back();
    uint32_t s = o->slot();
    if (s >= visitStamp_.size()) {
      visitStamp_.resize(s + 1, 0);
      physGen_.resize(s + 1, 0);
    }
    // Each subtree once per sync, however many of its objects moved.
    if (visitStamp_[s] == visit_) continue;
    visitStamp_[s] = visit_;
    if (!o->physicsInSubtree()) continue;  // nothing physical below: skip it all
    if (!o->promptPhysicsInSubtree()) {
      // Everything physical below collides with nothing: it all waits.
      Defer(o, true);
      continue;
    }
    if (physGen_[s] == o->generation()) {
      if (w_.api->LayerCollisionMask(o->layer()) == 0) Defer(o, false);
      else UpdateObject(o);
    }
    for (GameObject* ch : o->children())
      if (ch->physicsInSubtree()) walkStack_.push_back(ch);
  }
}

void Sync::Defer(GameObject* o, bool subtree) {
  const uint32_t s = o->slot();
  if (staleMark_.size() <= s) staleMark_.resize(std::max<size_t>(s + 1, physGen_.size()), kNotStale);
  const uint8_t want = subtree ? kStaleSubtree : kStaleSelf;
  if (staleMark_[s] < want) {
    staleMark_[s] = want;
    stale_.push_back({ObjectRef(o), subtree});
  }
  // A deferred subtree holds physics on layers that collide with nothing,
  // which ones is not worth finding out.
  staleLayers_ |= subtree ? ghostLayerBits_ : 1u << o->layer();
}

void Sync::FlushStale(uint32_t queryMask) {
  if (!(queryMask & staleLayers_)) return;
  std::vector<StaleEntry> objs;
  objs.swap(stale_);
  staleLayers_ = 0;
  std::fill(staleMark_.begin(), staleMark_.end(), kNotStale);
  std::vector<GameObject*> todo;
  for (const StaleEntry& r : objs) {
    GameObject* root = r.object.get();
    if (!root) continue;
    todo.assign(1, root);
    while (!todo.empty()) {
      GameObject* o = todo.back();
      todo.pop_back();
      const uint32_t s = o->slot();
      if (s < physGen_.size() && physGen_[s] == o->generation()) UpdateObject(o);
      if (!r.subtree) break;
      for (GameObject* ch : o->children())
        if (ch->physicsInSubtree()) todo.push_back(ch);
    }
  }
  w_.registry.ProcessDirty();
}

void Sync::UpdateObject(GameObject* o) {
  // A runner carries many behaviours and two physical components: ask
  // only the physical ones what they are.
  // Bodies first, then colliders, each in component order; one pass finds
  // both (an object rarely has more of either than fit here).
  Rigidbody* bodies[2];
  Collider* cols[4];
  size_t nb = 0, n = 0;
  bool more = false;
  for (auto& c : o->components()) {
    if (!c->isPhysical()) continue;
    if (auto* rb = ComponentCast<Rigidbody>(c.get())) {
      if (nb < 2) bodies[nb++] = rb;
      else more = true;
    } else if (auto* col = ComponentCast<Collider>(c.get())) {
      if (n < 4) cols[n++] = col;
      else more = true;
    }
  }
  // The object's world pose, worked out once for all of them (updating a
  // body only moves the simulation's copy), and the body its colliders
  // belong to: the first here, if it is in this world.
  Pose pose;
  WorldTRS(o, pose.p, pose.r, pose.s);
  if (more) {
    for (auto& c : o->components())
      if (c->isPhysical())
        if (auto* rb = ComponentCast<Rigidbody>(c.get())) UpdateBody(rb->impl(), pose);
  } else {
    for (size_t i = 0; i < nb; ++i) UpdateBody(bodies[i]->impl(), pose);
  }
  if (n == 0) return;
  pose.nearest = nb && bodies[0]->impl()->w == &w_ ? bodies[0]->impl() : w_.registry.NearestBody(o);
  if (more) {
    for (auto& c : o->components())
      if (c->isPhysical())
        if (auto* col = ComponentCast<Collider>(c.get())) UpdateCollider(col->impl(), pose);
    return;
  }
  for (size_t i = 0; i < n; ++i) UpdateCollider(cols[i]->impl(), pose);
}

void Sync::UpdateBody(Rigidbody::Impl* b, const Pose& pose) {
  if (!b->built || b->w != &w_) return;
  GameObject* o = b->self->owner();
  if (o->parent() != b->lastParent) {
    b->lastParent = o->parent();
    w_.registry.MarkAncestorsDependent(o);
  }
  const Vec3 p = pose.p, s = pose.s;
  const Quat r = pose.r;
  // A pose the step itself wrote needs no reading back.
  if (b->written && (p - b->writtenPos).SqrLength() < 1e-10f && std::fabs(Dot(r, b->writtenRot)) > 1 - 1e-7f) return;
  b->written = false;
  const btTransform t = w_.registry.BodyFrame(b, p, r, s);
  b->body.setWorldTransform(t);
  b->body.setInterpolationWorldTransform(t);
  for (Collider::Impl* m : b->members) {
    m->pose = t * m->rel;
    m->poseDue = false;
  }
  for (Collider::Impl* tr : b->triggers) {
    tr->pose = t * tr->rel;
    w_.broad.NodeMoved(&tr->node);
  }
  w_.broad.NodeMoved(&b->node);
}

void Sync::UpdateCollider(Collider::Impl* c, const Pose& pose) {
  using P = Collider::Impl::Place;
  if (c->place == P::None || c->w != &w_) return;
  GameObject* o = c->self->owner();
  if (pose.nearest != c->body) {
    w_.registry.Dirty(c);
    return;
  }
  const Vec3 p = pose.p, s = pose.s;
  const Quat r = pose.r;
  if ((s - c->scale).SqrLength() > 1e-12f) {
    w_.registry.Dirty(c);
    return;
  }
  if (c->body && o == c->body->self->owner()) {
    // On the body's own object the collider's place in the body is fixed;
    // its pose follows the body.
    if (c->body->built) {
      c->pose = c->body->body.getWorldTransform() * c->rel;
      c->poseDue = false;
    }
    return;
  }
  const btTransform f = w_.registry.ColliderFrame(c, p, r, s);
  c->pose = f;
  c->poseDue = false;
  if (c->body) {
    if (!c->body->built) return;
    const btTransform rel = c->body->body.getWorldTransform().inverseTimes(f);
    const bool changed = !NearlySame(rel, c->rel);
    c->rel = rel;
    if (c->place == P::Member) {
      if (!changed) return;
      if (c->body->compound) {
        c->body->compound->updateChildTransform(c->memberIndex, rel, true);
        w_.broad.NodeMoved(&c->body->node);
      } else {
        w_.registry.Dirty(c->body);
      }
    } else {
      w_.broad.NodeMoved(&c->node);
    }
  } else {
    if (c->object) c->object->setWorldTransform(f);
    w_.broad.NodeMoved(&c->node);
  }
}

}  // namespace fl::phys
