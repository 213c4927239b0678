/*
 * Keeps each object's pose relative to its parent and works out world values by walking up the
 * parent links. Pose setters end in one notification, which queues the object for the physics sync
 * if a body or collider sits at or below it. Subtree counts make that test cheap, so attaching
 * components and reparenting must update them along the whole ancestor chain. Active state flows
 * the other way, from parent to children.
 */
#include "platform/object.h"

#include <algorithm>

#include "platform/engine.h"

namespace fl {

std::vector<ObjectRef>* gMovedObjects = nullptr;

GameObject::GameObject(std::string n) : name(std::move(n)), slots_(&Slots()) { slot_ = slots_->Acquire(this); }

GameObject::~GameObject() {
  // Components go while the slot is still held, so their destructors run before the object's
  // handles lapse.
  components_.clear();
  slots_->Release(slot_);
}

void GameObject::SetLayer(int layer) {
  if (layer == layer_) return;
  layer_ = layer;
  for (auto& c : components_) c->OnLayerChanged();
  PoseChanged();  // the physics sync looks at the object afresh on its new layer
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  // Under an inactive parent only the object's own flag changes; the effective state follows once
  // the parent is active.
  RefreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::RefreshActive(bool parentActive) {
  bool now = parentActive && activeSelf_;
  if (now != activeInHierarchy_) {
    activeInHierarchy_ = now;
    // Being activated may run "created" callbacks that change the tree:
    // iterate over copies.
    std::vector<Component*> comps;
    for (auto& c : components_) comps.push_back(c.get());
    for (Component* c : comps) c->OnActiveChanged(now);
  }
  std::vector<GameObject*> kids = children_;
  for (GameObject* ch : kids) ch->RefreshActive(activeInHierarchy_);
}

GameObject* GameObject::Find(const std::string& childName) const {
  for (GameObject* c : children_)
    if (c->name == childName) return c;
  return nullptr;
}

// Depth first: an object is tested before its children, and the first match in child order wins.
GameObject* GameObject::FindDeep(const std::string& n) {
  if (name == n) return this;
  for (GameObject* c : children_)
    if (GameObject* f = c->FindDeep(n)) return f;
  return nullptr;
}

GameObject* GameObject::root() {
  GameObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

// The new parent must not be this object or a descendant, or the walks up the parent links would
// never end.
void GameObject::SetParent(GameObject* p, bool keepWorldPose) {
  if (p == parent_) return;
  Vec3 wp;
  Quat wr;
  Vec3 ws;
  // Must be read before the links change, while the old ancestors still define the world pose.
  if (keepWorldPose) WorldTRS(wp, wr, ws);
  Engine& e = E();
  auto& roots = const_cast<std::vector<GameObject*>&>(e.roots());
  if (parent_) {
    std::erase(parent_->children_, this);
    // The whole subtree's count moves: with three colliders below, each old ancestor loses 3 and
    // each new one gains 3.
    if (physicsInSubtree_) parent_->AddPhysicsCount(-physicsInSubtree_);
    if (promptInSubtree_) parent_->AddPromptCount(-promptInSubtree_);
  } else {
    std::erase(roots, this);
  }
  parent_ = p;
  if (p && physicsInSubtree_) p->AddPhysicsCount(physicsInSubtree_);
  if (p && promptInSubtree_) p->AddPromptCount(promptInSubtree_);
  if (p) p->children_.push_back(this);
  else roots.push_back(this);
  if (keepWorldPose) {
    // These defaults stand for no parent, making the local pose equal the world pose.
    Vec3 ps{1, 1, 1};
    Quat pr;
    Vec3 pp;
    if (p) p->WorldTRS(pp, pr, ps);
    Quat inv = pr.Inverse();
    Vec3 lp = inv * (wp - pp);
    // Undoes the parent's offset, rotation and scale in that order: world x 10 under an unrotated
    // parent at 4 with scale 2 gives 3. An axis with zero scale can't be undone and gets 0.
    localPos_ = {ps.x != 0 ? lp.x / ps.x : 0, ps.y != 0 ? lp.y / ps.y : 0, ps.z != 0 ? lp.z / ps.z : 0};
    localRot_ = (inv * wr).Normalized();
    localScale_ = {ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z};
  }
  PoseChanged();
  // Runs last because activation callbacks may look at the tree or change it, and need the links
  // and pose finished.
  RefreshActive(p ? p->activeInHierarchy_ : true);
}

void GameObject::WorldTRS(Vec3& p, Quat& r, Vec3& s) const {
  p = localPos_;
  r = localRot_;
  s = localScale_;
  for (const GameObject* a = parent_; a; a = a->parent_) {
    // Scale, then rotate, then translate, from the nearest ancestor up; p is in the space of a's
    // parent afterwards.
    p = a->localRot_ * Scale(a->localScale_, p) + a->localPos_;
    r = a->localRot_ * r;
    s = Scale(a->localScale_, s);
  }
}

Vec3 GameObject::position() const {
  Vec3 p = localPos_;
  for (const GameObject* a = parent_; a; a = a->parent_) p = a->localRot_ * Scale(a->localScale_, p) + a->localPos_;
  return p;
}

Quat GameObject::rotation() const {
  Quat r = localRot_;
  for (const GameObject* a = parent_; a; a = a->parent_) r = a->localRot_ * r;
  return r;
}

Vec3 GameObject::lossyScale() const {
  Vec3 s = localScale_;
  for (const GameObject* a = parent_; a; a = a->parent_) s = Scale(a->localScale_, s);
  return s;
}

Vec3 GameObject::TransformPoint(Vec3 local) const {
  Vec3 p, s;
  Quat r;
  WorldTRS(p, r, s);
  return r * Scale(s, local) + p;
}

Vec3 GameObject::InverseTransformPoint(Vec3 world) const {
  Vec3 p, s;
  Quat r;
  WorldTRS(p, r, s);
  Vec3 l = r.Inverse() * (world - p);
  return {s.x != 0 ? l.x / s.x : 0, s.y != 0 ? l.y / s.y : 0, s.z != 0 ? l.z / s.z : 0};
}

void GameObject::SetLocalPosition(Vec3 p) {
  localPos_ = p;
  PoseChanged();
}
void GameObject::SetLocalRotation(Quat q) {
  localRot_ = q.Normalized();
  PoseChanged();
}
void GameObject::SetLocalScale(Vec3 s) {
  localScale_ = s;
  PoseChanged();
}

void GameObject::SetPosition(Vec3 p) {
  if (!parent_) {
    localPos_ = p;
  } else {
    localPos_ = parent_->InverseTransformPoint(p);
  }
  PoseChanged();
}

void GameObject::SetRotation(Quat q) {
  // World rotation is parent * local, so the parent's inverse goes on the left.
  localRot_ = parent_ ? (parent_->rotation().Inverse() * q).Normalized() : q.Normalized();
  PoseChanged();
}

void GameObject::SetPose(Vec3 p, Quat q) {
  if (!parent_) {
    localPos_ = p;
    localRot_ = q.Normalized();
  } else {
    localPos_ = parent_->InverseTransformPoint(p);
    localRot_ = (parent_->rotation().Inverse() * q).Normalized();
  }
  PoseChanged();
}

void GameObject::PoseChanged() {
  ++poseStamp_;
  // Nothing physical at or below it (a limb, a name panel): the simulation
  // has nothing to bring up to date. Physics added later places itself.
  if (movedQueued || physicsInSubtree_ == 0) return;
  // The flag keeps the object from being listed twice before the list is drained.
  movedQueued = true;
  // Stored as a handle, so an entry whose object is destroyed meanwhile reads as none.
  if (gMovedObjects) gMovedObjects->push_back(ObjectRef(this));
}

void GameObject::AddPhysicsCount(int delta) {
  for (GameObject* o = this; o; o = o->parent_) o->physicsInSubtree_ += delta;
}

void GameObject::AddPromptCount(int delta) {
  for (GameObject* o = this; o; o = o->parent_) o->promptInSubtree_ += delta;
}

void GameObject::SetPromptPhysics(bool prompt) {
  // Without this check a repeated call would count the same object twice.
  if (prompt == promptSelf_) return;
  promptSelf_ = prompt;
  AddPromptCount(prompt ? 1 : -1);
}

void GameObject::AddComponent(std::unique_ptr<Component> c) {
  c->owner_ = this;
  Component* raw = c.get();
  if (raw->isPhysical()) AddPhysicsCount(1);
  components_.push_back(std::move(c));
  // Called last, so the hook finds the owner set, the count updated and the component in the list.
  raw->OnAttached();
}

}  // namespace fl
