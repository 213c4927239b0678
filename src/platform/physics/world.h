// The physics world and the state of its components, as the phases see
// them. Each phase owns its state; the world composes them and holds what
// they share (the id counter, the step count, the collision setup).
//
//   common.h       Bullet, conversions, broad-phase tuning, pose helpers
//   shapes.h       shapes, their exact tests, the shape cache
//   hex_contact.h  sphere/capsule against hex prism contacts
//   hash_table.h   the one open-addressing table (grid cells, touching pairs)
//   broad_phase.h  grid, movers, ghosts, pairs
//   registry.cpp   attach, dirty, place, rebuild, destroy
//   sync.cpp       moved objects into the simulation
//   step.cpp       narrow phase, step hooks, solver, free bodies, write-back
//   contacts.cpp   touching pairs, their diff into events
//   queries.cpp    rays and sphere overlaps
//   components.cpp the component and world API
#pragma once

#include <memory>
#include <vector>

#include "platform/physics.h"
#include "platform/physics/broad_phase.h"
#include "platform/physics/common.h"
#include "platform/physics/hex_contact.h"
#include "platform/physics/shapes.h"

namespace fl {

struct Collider::Impl {
  enum class Place : uint8_t { None, Member, Own };
  Collider* self = nullptr;
  PhysicsWorld::Impl* w = nullptr;
  uint32_t id = 0;
  Place place = Place::None;
  Rigidbody::Impl* body = nullptr;  // Member: the body; Own: the body a trigger rides on
  int memberIndex = -1;
  phys::Node node;
  std::unique_ptr<btCollisionObject> object;  // solid collider without a body
  phys::ShapeRef shape;
  btTransform pose = btTransform::getIdentity();  // collider frame in the world
  btTransform rel = btTransform::getIdentity();   // relative to the body's frame
  Vec3 scale{1, 1, 1};
  int dirtyIndex = -1;
  int contacts = 0;
  int registryIndex = -1;
  // A member of a body on a layer that collides with nothing (a falling
  // tile): the step moved the body and the pose waits for a query.
  bool poseDue = false;
};

struct Rigidbody::Impl {
  Rigidbody* self = nullptr;
  PhysicsWorld::Impl* w = nullptr;
  uint32_t id = 0;
  btRigidBody body;
  phys::Node node;
  std::vector<Collider::Impl*> members;   // solid colliders, by id
  std::vector<Collider::Impl*> triggers;  // trigger colliders riding on the body
  std::unique_ptr<btCompoundShape> compound;
  // Bullet's frame of the body in the object's frame: the centre of mass, or
  // the single collider's own frame when the body cannot turn about it
  // (kinematic, or all rotation locked), which spares a compound shape.
  btTransform shapeOffset = btTransform::getIdentity();
  btTransform frame = btTransform::getIdentity();
  btTransform frameInv = btTransform::getIdentity();   // frame.inverse(), kept with it
  btTransform frameFrom = btTransform::getIdentity();  // the shape offset `frame` was made with
  btVector3 comScaled{0, 0, 0};
  bool allLocked = false;
  bool built = false, hasDependents = false;
  bool written = false;  // pose below was written by the step
  Vec3 writtenPos;
  Quat writtenRot;
  GameObject* lastParent = nullptr;
  int dirtyIndex = -1;
  int dynIndex = -1;
  int registryIndex = -1;
  int denseIndex = -1;      // small unique number: Bullet's solver may index tables by it
  int64_t solvedStep = -1;  // last step in which a contact put it in the solver
  // A body that does not turn (falling tiles, runners at rest) is turned by
  // the integration through a quaternion and back; once that gave back the
  // very basis it started from, with this angular velocity and step, it
  // will again: the step keeps the basis and skips the round trip.
  struct Settled {
    bool valid = false;
    btMatrix3x3 basis;
    btVector3 angVel;
    float dt = 0;
  } settled;
  // The write-back's object rotation for the basis it last met (the frame
  // it was worked out with is kept in step with `frameInv`).
  struct Written {
    bool valid = false;
    btMatrix3x3 basis, objBasis;
    Quat rot;
  } writtenFor;
  Impl() : body(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, nullptr, btVector3(1, 1, 1))) {}
};

namespace phys {

// Calls f on each collider of a node.
template <class F>
void ForColliders(Node* n, F&& f) {
  if (n->single) f(n->single);
  else
    for (Collider::Impl* m : n->bodyOf->members) f(m);
}

// Bodies and colliders known to the world, and where each one sits in the
// simulation. Components only mark themselves dirty when they change;
// ProcessDirty builds or rebuilds what changed.
class Registry {
  friend class StateIO;

 public:
  explicit Registry(PhysicsWorld::Impl& w) : w_(w) {}
  void Attach(Collider::Impl* c);
  void Attach(Rigidbody::Impl* b);
  void Dirty(Collider::Impl* c);
  void Dirty(Rigidbody::Impl* b);
  bool HasDirty() const { return refilter || !dirtyColliders_.empty() || !dirtyBodies_.empty(); }
  void ProcessDirty();
  // deliver: the game destroyed it, and contacts it ends are reported.
  void Destroying(Collider::Impl* c, bool deliver);
  void Destroying(Rigidbody::Impl* b);
  void ForgetAll();  // the world goes: components outliving it forget it
  // The object's world frame as Bullet sees the collider and the body.
  btTransform ColliderFrame(const Collider::Impl* c, Vec3 p, Quat r, Vec3 s) const;
  btTransform BodyFrame(Rigidbody::Impl* b, Vec3 p, Quat r, Vec3 s);
  Rigidbody::Impl* NearestBody(GameObject* o) const;
  void MarkAncestorsDependent(GameObject* o);
  void RefreshPrompt(GameObject* o);

  std::vector<Collider::Impl*> colliders;  // every attached collider
  std::vector<Rigidbody::Impl*> bodies;    // every attached body
  std::vector<Rigidbody::Impl*> dynamics;  // built dynamic bodies, by id
  bool refilter = false;                   // the layer table changed: re-place everything

 private:
  void MarkObject(GameObject* o);
  void Place(Collider::Impl* c);
  void Unplace(Collider::Impl* c);
  void Rebuild(Rigidbody::Impl* b);
  void AddDynamic(Rigidbody::Impl* b);
  void RemoveDynamic(Rigidbody::Impl* b);

  PhysicsWorld::Impl& w_;
  std::vector<Collider::Impl*> dirtyColliders_;
  std::vector<Rigidbody::Impl*> dirtyBodies_;
  std::vector<int> freeDense_;
  int nextDense_ = 0;
  std::vector<Collider*> colliderScratch_;
};

// Brings the simulation's copy of moved objects up to date. Every pose
// change lands the object in `moved`; the sync walks only subtrees that hold
// bodies or colliders. Moved objects on layers that collide with nothing
// (carried and falling tiles) need no contact, so their pose is brought up
// to date only when a query looks at their layer. An entry stands for the
// object alone, or for its whole subtree when nothing below is prompt (a
// stack of carried tiles under its holder).
class Sync {
  friend class StateIO;

 public:
  explicit Sync(PhysicsWorld::Impl& w) : w_(w) {}
  void Run();
  // Whether anything moved or changed since the last run.
  bool Needed() const;
  void FlushStale(uint32_t queryMask);
  void Track(GameObject* o);  // an object with physics: its moves are read
  void RefreshAllPrompt();

  std::vector<ObjectRef> moved;
  bool promptStale = false;  // the layer table changed: re-mark every object

 private:
  struct StaleEntry {
    ObjectRef object;
    bool subtree;
  };
  enum : uint8_t { kNotStale, kStaleSelf, kStaleSubtree };
  void Walk(GameObject* root);
  void Defer(GameObject* o, bool subtree);
  void UpdateObject(GameObject* o);
  // An object's world pose and the body its colliders belong to.
  struct Pose {
    Vec3 p, s;
    Quat r;
    Rigidbody::Impl* nearest = nullptr;
  };
  void UpdateBody(Rigidbody::Impl* b, const Pose& pose);
  void UpdateCollider(Collider::Impl* c, const Pose& pose);

  PhysicsWorld::Impl& w_;
  std::vector<StaleEntry> stale_;
  std::vector<uint8_t> staleMark_;  // by slot: what `stale_` already holds of it
  uint32_t staleLayers_ = 0;
  uint32_t ghostLayerBits_ = 0;                 // layers that collide with nothing
  std::vector<uint32_t> physGen_, visitStamp_;  // per object slot
  uint32_t visit_ = 0;
  std::vector<GameObject*> walkStack_;
};

// A pair of colliders found touching in a step.
struct Touch {
  uint64_t key;
  Collider::Impl* a;
  Collider::Impl* b;
  bool trigger;
  btVector3 point, normal, relVel;
};

// Touching collider pairs: a slab of slots, found by key, ordered by when
// they began; each step's touches are diffed against them into events.
class ContactSet {
  friend class StateIO;

 public:
  void Diff(const std::vector<Touch>& touches, int64_t step);
  // Ends every contact of a collider; its trigger leaves are reported, the
  // survivor first, when `deliver`.
  void EndAll(Collider::Impl* c, bool deliver);
  bool Next(ContactEvent& out);
  void ClearEvents() {
    events_.clear();
    next_ = 0;
  }
  int live() const { return live_; }

 private:
  struct Contact {
    uint64_t key = 0;
    Ref<Collider> a, b;
    Collider::Impl* ia = nullptr;
    Collider::Impl* ib = nullptr;
    bool trigger = false, live = false;
    int64_t seen = 0;
    uint64_t seq = 0;                 // order of beginning
    btVector3 point, normal, relVel;  // solid contacts: normal toward a, velocity of a minus b
  };
  static ContactEvent Event(ContactEvent::Kind kind, const Contact& k);
  void Free(uint32_t slot);
  void SortBySeq(std::vector<uint32_t>& slots);

  std::vector<Contact> contacts_;
  std::vector<uint32_t> free_, fresh_, ending_;
  KeyTable index_;
  uint64_t nextSeq_ = 0;
  int live_ = 0;
  std::vector<ContactEvent> events_;
  size_t next_ = 0;  // the first event not yet taken
};

// One step: narrow phase, step hooks, forces, solver, free bodies,
// integration and write-back, then the contact diff.
class Stepper {
  friend class StateIO;

 public:
  explicit Stepper(PhysicsWorld::Impl& w);
  void Run(float dt);
  void AddHook(StepHook* h, const GameObject* owner);
  void RemoveHook(StepHook* h);
  void WorldGone();  // tells every hook left, and forgets them
  // A dynamic body's velocity at a world point; zero for others.
  btVector3 VelocityAt(const Collider::Impl* c, const btVector3& p) const;
  void Narrow(btBroadphasePair& pair);

 private:
  void RunHooks(float dt);
  void TriggerPair(Node* a, Node* b);
  bool Overlap(const Collider::Impl* a, const Collider::Impl* b);
  void AddTouch(Collider::Impl* a, Collider::Impl* b, bool trigger, const btVector3& point,
                const btVector3& normalTowardA);
  Collider::Impl* ColliderAt(Node* n, int index);
  void WriteBack(Rigidbody::Impl* b);

  PhysicsWorld::Impl& w_;
  btSequentialImpulseConstraintSolver solver_;
  btContactSolverInfo solverInfo_;
  btDispatcherInfo dispatchInfo_;
  std::vector<Touch> touches_;
  std::vector<btPersistentManifold*> solverManifolds_;
  std::vector<btCollisionObject*> solverBodies_;
  btManifoldArray manifoldScratch_;
  struct Hook {
    StepHook* hook;
    ObjectRef owner;
  };
  std::vector<Hook> hooks_;
  bool inHooks_ = false;
#ifdef FL_CHECK_FREE_BODIES
  struct FreeCheck {
    btRigidBody* body;
    btVector3 v, w;
  };
  std::vector<FreeCheck> checkFree_;
#endif
};

}  // namespace phys

struct PhysicsWorld::Impl {
  explicit Impl(PhysicsWorld* a);
  ~Impl();

  PhysicsWorld* api;
  uint32_t nextId = 1;  // colliders, bodies and broad-phase entries, in creation order
  int64_t step = 0;
  // Bullet's collision setup, shared by the broad phase, narrow phase and solver.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher;
  phys::RoundHexAlgorithm::CreateFunc roundHex, roundHexSwapped;

  phys::ShapeCache shapes;
  phys::BroadPhase broad;
  phys::Registry registry;
  phys::Sync sync;
  phys::ContactSet contacts;
  phys::Stepper stepper;
  std::vector<std::pair<uint32_t, Collider::Impl*>> overlapScratch;  // (id, collider)

  // Queries see the world as of now: the sync runs only if something moved
  // (and not while a look-only query is in progress).
  int lookingOnly = 0;
  void SyncIfNeeded() {
    if (sync.Needed()) sync.Run();
  }
  void SyncForQuery(uint32_t layerMask) {
    if (lookingOnly > 0) return;
    SyncIfNeeded();
    sync.FlushStale(layerMask);
  }
  bool QueryHitsTriggers(QueryTriggers t) const {
    return t == QueryTriggers::Collide || (t == QueryTriggers::UseGlobal && api->queriesHitTriggers);
  }
  bool Accepts(const Collider::Impl* c, uint32_t layerMask, bool triggers) const {
    return ((layerMask >> c->self->owner()->layer()) & 1u) && (triggers || !c->self->isTrigger());
  }
};

inline bool phys::Sync::Needed() const { return promptStale || !moved.empty() || w_.registry.HasDirty(); }

}  // namespace fl
