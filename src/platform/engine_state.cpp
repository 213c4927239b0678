// The engine's part of a snapshot: clocks, random, objects, physics.
//
// Restoring in place first puts back what the engine's own calls keep
// consistent (an object's parent, activity, layer, pose: the physics world
// re-places what they change), then writes the exact state over it.
#include <algorithm>
#include <cstring>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/snapshot.h"

namespace fl {

namespace {

constexpr uint32_t kTagEngine = 0x454e474e;      // "ENGN"
constexpr uint32_t kTagObjects = 0x4f424a53;     // "OBJS"
constexpr uint32_t kTagComponents = 0x434f4d50;  // "COMP"

struct SavedObject {
  uint32_t parent = 0;  // slot, 0 for a root
  std::vector<uint32_t> children;
  int layer = 0;
  bool activeSelf = true;
  Vec3 localPos, localScale;
  Quat localRot;
  uint64_t poseStamp = 0;
};

bool SameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

void Engine::SaveState(SnapshotWriter& out) const {
  out.Mark(kTagEngine);
  out.F32(time.deltaTime);
  out.F32(time.unscaledDeltaTime);
  out.F32(time.time);
  out.F64(time.preciseTime);
  out.F32(time.fixedDeltaTime);
  out.F32(time.timeScale);
  out.I64(time.frameCount);
  out.F64(physicsAccumulator_);
  out.U64(random.state());
  out.U64(random.increment());
  out.Mark(kTagObjects);
  out.U32(static_cast<uint32_t>(slots_.slots.size()));
  for (const ObjectSlots::Slot& s : slots_.slots) {
    out.U32(s.generation);
    const GameObject* o = s.object;
    out.Bool(o != nullptr);
    if (!o) continue;
    out.U32(o->parent_ ? o->parent_->slot_ : 0);
    out.U32(static_cast<uint32_t>(o->children_.size()));
    for (const GameObject* c : o->children_) out.U32(c->slot_);
    out.I32(o->layer_);
    out.Bool(o->activeSelf_);
    out.V3(o->localPos_);
    out.Q(o->localRot_);
    out.V3(o->localScale_);
    out.U64(o->poseStamp_);
  }
  out.U32(static_cast<uint32_t>(roots_.size()));
  for (const GameObject* r : roots_) out.U32(r->slot_);
  out.U32(static_cast<uint32_t>(slots_.free.size()));
  for (uint32_t f : slots_.free) out.U32(f);
  physics->SaveState(out);
  SaveComponents(out);
}

// Each object's components in slot order: a behaviour's own flags, then
// what the component says of itself.
void Engine::SaveComponents(SnapshotWriter& out) const {
  out.Mark(kTagComponents);
  for (const ObjectSlots::Slot& s : slots_.slots) {
    if (!s.object) continue;
    out.U32(static_cast<uint32_t>(s.object->components_.size()));
    for (const auto& c : s.object->components_) {
      if (const auto* b = ComponentCast<Behaviour>(c.get())) {
        out.Bool(b->enabled_);
        out.Bool(b->created_);
        out.Bool(b->started_);
        out.I64(b->createdFrame_);
      }
      c->SaveState(out);
    }
  }
  out.U32(static_cast<uint32_t>(pendingCreated_.size()));
  for (const Behaviour* b : pendingCreated_) {
    out.U32(b->owner()->slot_);
    out.U32(static_cast<uint32_t>(std::find_if(b->owner()->components_.begin(), b->owner()->components_.end(),
                                               [b](const auto& c) { return c.get() == b; }) -
                                  b->owner()->components_.begin()));
  }
}

bool Engine::RestoreComponents(SnapshotReader& in) {
  in.Mark(kTagComponents);
  for (ObjectSlots::Slot& s : slots_.slots) {
    if (!s.object || !in.ok()) continue;
    if (in.U32() != s.object->components_.size()) {
      in.Fail("an object's components are not the snapshot's");
      break;
    }
    for (auto& c : s.object->components_) {
      if (auto* b = ComponentCast<Behaviour>(c.get())) {
        b->enabled_ = in.Bool();
        b->created_ = in.Bool();
        b->started_ = in.Bool();
        b->createdFrame_ = in.I64();
      }
      if (!c->RestoreState(in) && in.ok()) in.Fail("a component's state does not fit");
    }
  }
  pendingCreated_.resize(in.Count(8));
  for (Behaviour*& b : pendingCreated_) {
    const uint32_t slot = in.U32(), index = in.U32();
    GameObject* o = slot < slots_.slots.size() ? slots_.slots[slot].object : nullptr;
    b = o && index < o->components_.size() ? ComponentCast<Behaviour>(o->components_[index].get()) : nullptr;
    if (!b && in.ok()) in.Fail("a behaviour waiting to be created is not the snapshot's");
  }
  if (!in.ok()) pendingCreated_.clear();
  return in.ok();
}

bool Engine::RestoreState(SnapshotReader& in) {
  Scope scope(*this);
  in.Mark(kTagEngine);
  Time t = time;
  t.deltaTime = in.F32();
  t.unscaledDeltaTime = in.F32();
  t.time = in.F32();
  t.preciseTime = in.F64();
  t.fixedDeltaTime = in.F32();
  t.timeScale = in.F32();
  t.frameCount = in.I64();
  const double accumulator = in.F64();
  const uint64_t state = in.U64();
  const uint64_t increment = in.U64();
  in.Mark(kTagObjects);
  // Read whole and checked before anything changes: a snapshot of other
  // objects leaves this engine as it was. Objects made since the snapshot
  // go; every object of the snapshot must still be there (one destroyed
  // since cannot be made again here).
  const uint32_t slotCount = in.Count(5);
  std::vector<SavedObject> saved(slotCount);
  std::vector<uint32_t> generations(slotCount);
  std::vector<bool> present(slotCount);
  auto validSlot = [&](uint32_t s) { return s > 0 && s < slotCount && present[s]; };
  for (uint32_t i = 0; i < slotCount && in.ok(); ++i) {
    generations[i] = in.U32();
    present[i] = in.Bool();
    if (!present[i]) continue;
    const GameObject* now = i < slots_.slots.size() ? slots_.slots[i].object : nullptr;
    if (!now || slots_.slots[i].generation != generations[i]) {
      in.Fail("an object of the snapshot is gone");
      break;
    }
    SavedObject& so = saved[i];
    so.parent = in.U32();
    so.children.resize(in.Count(4));
    for (uint32_t& c : so.children) c = in.U32();
    so.layer = in.I32();
    so.activeSelf = in.Bool();
    so.localPos = in.V3();
    so.localRot = in.Q();
    so.localScale = in.V3();
    so.poseStamp = in.U64();
  }
  for (uint32_t i = 0; i < slotCount && in.ok(); ++i) {
    if (!present[i]) continue;
    bool fits = (saved[i].parent == 0 || validSlot(saved[i].parent)) && saved[i].layer >= 0 && saved[i].layer < 32;
    for (uint32_t c : saved[i].children) fits = fits && validSlot(c);
    // The saved parents make a tree: no object is its own ancestor.
    uint32_t up = saved[i].parent;
    for (uint32_t steps = 0; fits && up; ++steps, up = saved[up].parent) fits = up != i && steps <= slotCount;
    if (!fits) in.Fail("an object's place is out of range");
  }
  std::vector<uint32_t> roots(in.Count(4));
  for (uint32_t& r : roots) {
    r = in.U32();
    if (!validSlot(r) && in.ok()) in.Fail("an object's place is out of range");
  }
  std::vector<uint32_t> freeSlots(in.Count(4));
  for (uint32_t& f : freeSlots) {
    f = in.U32();
    if ((f == 0 || f >= slotCount || present[f]) && in.ok()) in.Fail("a free slot is out of range");
  }
  if (!in.ok()) return false;

  // The newcomers go, telling nobody (their contacts are written over).
  restoring_ = true;
  for (uint32_t i = static_cast<uint32_t>(slots_.slots.size()); i-- > 1;) {
    GameObject* o = slots_.slots[i].object;
    if (o && (i >= slotCount || !present[i]) && slots_.slots[i].object == o) RemoveNow(o);
  }
  restoring_ = false;
  std::erase(behaviours_, nullptr);
  // New objects take the slots they took after the snapshot. A slot's
  // generation only grows: a handle to a newcomer stays none.
  slots_.slots.resize(slotCount);
  slots_.free = freeSlots;

  auto object = [&](uint32_t s) { return slots_.slots[s].object; };
  // Those that moved in the tree leave it first, so that no step of the
  // way makes a loop.
  std::vector<GameObject*> moved;
  for (size_t i = 0; i < saved.size(); ++i) {
    GameObject* o = slots_.slots[i].object;
    if (o && o->parent_ != (saved[i].parent ? object(saved[i].parent) : nullptr)) {
      o->SetParent(nullptr, false);
      moved.push_back(o);
    }
  }
  for (GameObject* o : moved)
    if (const uint32_t p = saved[o->slot_].parent) o->SetParent(object(p), false);
  // Children in their saved order (a reparented one went to the end).
  for (size_t i = 0; i < saved.size(); ++i)
    if (GameObject* o = slots_.slots[i].object) {
      o->children_.clear();
      for (uint32_t c : saved[i].children) o->children_.push_back(object(c));
    }
  roots_.clear();
  for (uint32_t r : roots) roots_.push_back(object(r));
  for (size_t i = 0; i < saved.size(); ++i) {
    GameObject* o = slots_.slots[i].object;
    if (!o) continue;
    const SavedObject& so = saved[i];
    if (o->activeSelf_ != so.activeSelf) o->SetActive(so.activeSelf);
    if (o->layer_ != so.layer) o->SetLayer(so.layer);
    if (!SameBits(&o->localPos_, &so.localPos, sizeof(Vec3)) || !SameBits(&o->localRot_, &so.localRot, sizeof(Quat)) ||
        !SameBits(&o->localScale_, &so.localScale, sizeof(Vec3))) {
      o->localPos_ = so.localPos;
      o->localRot_ = so.localRot;
      o->localScale_ = so.localScale;
      o->PoseChanged();
    }
  }
  if (!physics->RestoreState(in) || !RestoreComponents(in)) return false;
  for (size_t i = 0; i < saved.size(); ++i)
    if (GameObject* o = slots_.slots[i].object) o->poseStamp_ = saved[i].poseStamp;
  time = t;
  physicsAccumulator_ = accumulator;
  random.Restore(state, increment);
  return true;
}

}  // namespace fl
