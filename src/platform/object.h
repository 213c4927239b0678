// Scene objects, their transforms and components, and the handles that game
// code keeps to them. A handle reads as none once its object is destroyed,
// whatever the order of destruction, so no game field ever dangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/math.h"

namespace fl {

class GameObject;
class Component;
class SnapshotWriter;
class SnapshotReader;

// Slot table of one engine's objects; a handle is a slot and the generation it
// was issued for.
struct ObjectSlots {
  struct Slot {
    GameObject* object = nullptr;
    uint32_t generation = 1;
  };
  std::vector<Slot> slots{Slot{}};  // slot 0 is never used
  std::vector<uint32_t> free;
  uint32_t Acquire(GameObject* o);
  void Release(uint32_t slot);
  GameObject* Get(uint32_t slot, uint32_t gen) const {
    const Slot& s = slots[slot];
    return s.generation == gen ? s.object : nullptr;
  }
};
// The running engine's slot table, where new objects take their slots. Each
// engine owns one and installs it while it runs (`Engine::Scope`); objects
// made with no engine at all share a table of their own.
extern ObjectSlots* gSlots;
inline ObjectSlots& Slots() { return *gSlots; }

// Handle to a component (or object) that reads as none once the object is gone.
// It keeps the table its object's slot is from, so it reads the same whichever
// engine is current when it is read: two engines issue the same slots.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p);  // defined below GameObject
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : table_(o.table_), slot_(o.slot_), gen_(o.gen_), ptr_(o.ptr_) {}

  T* get() const { return slot_ && table_->Get(slot_, gen_) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }

 private:
  template <class U>
  friend class Ref;
  const ObjectSlots* table_ = nullptr;  // set whenever slot_ is
  uint32_t slot_ = 0, gen_ = 0;
  T* ptr_ = nullptr;
};

class Component {
 public:
  virtual ~Component() = default;
  GameObject& gameObject() const { return *owner_; }
  GameObject* owner() const { return owner_; }

  // Engine hooks. Game code does not call these.
  virtual bool isPhysical() const { return false; }  // a body or a collider
  virtual void OnAttached() {}                       // just added to its object
  virtual void OnActiveChanged(bool active) {}       // activeInHierarchy flipped
  virtual void OnLayerChanged() {}
  virtual void OnDestroying() {}  // object is being removed

  // Simulation state the component keeps of its own, for snapshots
  // (docs/snapshot.md): written and read back in the same order; handles
  // as the slot and generation of their object. Restoring returns false
  // (the reader says why) when the bytes do not fit.
  virtual void SaveState(SnapshotWriter& out) const {}
  virtual bool RestoreState(SnapshotReader& in) { return true; }

 private:
  friend class GameObject;
  GameObject* owner_ = nullptr;
};

// dynamic_cast<T*>(c), remembered per dynamic type: component lookups run
// thousands of times a frame, and a failed dynamic_cast walks the class tree
// comparing type names. For a given dynamic type the answer (and the offset
// from the Component part to the T part) never changes, so a small table
// keyed by the type_info answers repeat questions, mostly with one compare.
// The table is open-addressed and larger than the number of component types,
// so no type ever pushes another out: which slots the types' addresses land
// in (they move with the load address) cannot make some runs re-ask. The
// program is single-threaded, and no component type uses virtual bases (with
// them the offset could differ between objects of one type).
template <class T>
T* ComponentCast(Component* c) {
  if constexpr (std::is_same_v<T, Component>) {
    return c;
  } else {
    if (!c) return nullptr;
    struct Entry {
      const std::type_info* type;
      std::ptrdiff_t offset;  // kNotA: the type is no T
    };
    constexpr std::ptrdiff_t kNotA = PTRDIFF_MIN;
    constexpr size_t kSize = 128;
    static Entry cache[kSize];
    const std::type_info* type = &typeid(*c);
    const uintptr_t bits = reinterpret_cast<uintptr_t>(type);
    size_t i = ((bits >> 4) ^ (bits >> 11)) & (kSize - 1);
    for (size_t probes = 0; probes < kSize; ++probes, i = (i + 1) & (kSize - 1)) {
      Entry& e = cache[i];
      if (e.type == type)
        return e.offset == kNotA ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(c) + e.offset);
      if (!e.type) {
        T* t = dynamic_cast<T*>(c);
        e.type = type;
        e.offset = t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c) : kNotA;
        return t;
      }
    }
    return dynamic_cast<T*>(c);  // more types than slots: asked every time
  }
}
template <class T>
const T* ComponentCast(const Component* c) {
  return ComponentCast<T>(const_cast<Component*>(c));
}

class GameObject {
 public:
  explicit GameObject(std::string name = "GameObject");
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;

  uint32_t slot() const { return slot_; }
  uint32_t generation() const { return slots_->slots[slot_].generation; }
  const ObjectSlots& slotTable() const { return *slots_; }

  // Object layer 0..31.
  int layer() const { return layer_; }
  void SetLayer(int layer);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);
  bool destroyed() const { return destroyPending_; }

  // Hierarchy.
  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  GameObject* Child(int index) const { return index >= 0 && index < childCount() ? children_[index] : nullptr; }
  GameObject* Find(const std::string& childName) const;  // direct child by name
  GameObject* FindDeep(const std::string& name);         // self or descendant
  GameObject* root();
  // Reparent; by default the world pose is kept.
  void SetParent(GameObject* parent, bool keepWorldPose = true);

  // Transform.
  Vec3 localPosition() const { return localPos_; }
  Quat localRotation() const { return localRot_; }
  Vec3 localScale() const { return localScale_; }
  Vec3 localEulerAngles() const { return localRot_.EulerAngles(); }
  void SetLocalPosition(Vec3 p);
  void SetLocalRotation(Quat q);
  void SetLocalEulerAngles(Vec3 e) { SetLocalRotation(Quat::Euler(e)); }
  void SetLocalScale(Vec3 s);

  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossyScale() const;
  Vec3 eulerAngles() const { return rotation().EulerAngles(); }
  void SetPosition(Vec3 p);
  void SetRotation(Quat q);
  void SetEulerAngles(Vec3 e) { SetRotation(Quat::Euler(e)); }
  void SetPose(Vec3 p, Quat q);

  Vec3 forward() const { return rotation() * Vec3::Forward(); }
  Vec3 right() const { return rotation() * Vec3::Right(); }
  Vec3 up() const { return rotation() * Vec3::Up(); }
  Vec3 TransformPoint(Vec3 local) const;
  // World position, rotation and lossy scale in one walk up the tree (the
  // same arithmetic as position(), rotation() and lossyScale()).
  void WorldTRS(Vec3& p, Quat& r, Vec3& s) const;
  Vec3 InverseTransformPoint(Vec3 world) const;

  // Components.
  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    AddComponent(std::move(c));
    return ref;
  }
  template <class T>
  T* Get() const {
    for (auto& c : components_)
      if (auto* t = ComponentCast<T>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  T* GetInChildren(bool includeInactive = false) {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = Get<T>()) return t;
    for (GameObject* ch : children_)
      if (T* t = ch->GetInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  void GetAllInChildren(std::vector<T*>& out, bool includeInactive = false) {
    if (!includeInactive && !activeInHierarchy_) return;
    for (auto& c : components_)
      if (auto* t = ComponentCast<T>(c.get())) out.push_back(t);
    for (GameObject* ch : children_) ch->GetAllInChildren<T>(out, includeInactive);
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Bumped on every pose change of this object or an ancestor; the physics
  // layer uses it to re-sync moved colliders before queries and steps.
  uint64_t poseStamp() const { return poseStamp_; }
  // Set while the object sits in the physics world's moved list; whoever
  // drains the list (the physics sync) clears it.
  bool movedQueued = false;
  // Bodies and colliders on this object and below it: a moved subtree with
  // none needs no physics sync at all.
  int physicsInSubtree() const { return physicsInSubtree_; }
  // Of those, the objects whose moves the simulation needs at once (the
  // physics layer marks them: bodies and colliders on layers that collide
  // with something). A moved subtree with physics but none of it prompt
  // can be synced later, when a query looks.
  int promptPhysicsInSubtree() const { return promptInSubtree_; }
  void SetPromptPhysics(bool prompt);

 private:
  friend class Engine;
  void AddComponent(std::unique_ptr<Component> c);
  void PoseChanged();
  void RefreshActive(bool parentActive);
  void AddPhysicsCount(int delta);
  void AddPromptCount(int delta);

  uint32_t slot_ = 0;
  ObjectSlots* slots_;  // the table the slot is from, whichever engine runs when it goes
  int physicsInSubtree_ = 0;
  int promptInSubtree_ = 0;
  bool promptSelf_ = false;
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyPending_ = false;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec3 localPos_{};
  Quat localRot_{};
  Vec3 localScale_{1, 1, 1};
  uint64_t poseStamp_ = 0;
};

template <class T>
Ref<T>::Ref(T* p) : ptr_(p) {
  if (!p) return;
  const GameObject* o;
  if constexpr (std::is_base_of_v<GameObject, T>) o = p;
  else o = static_cast<const Component*>(p)->owner();
  table_ = &o->slotTable();
  slot_ = o->slot();
  gen_ = o->generation();
}

using ObjectRef = Ref<GameObject>;

// Where objects report pose changes: the current physics world's list of
// moved objects (installed with the world: `PhysicsWorld::MakeCurrent`), or none.
extern std::vector<ObjectRef>* gMovedObjects;

}  // namespace fl
