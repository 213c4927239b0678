// Rigid-body physics for the game: bodies, colliders, triggers, queries.
// The simulation library underneath stays inside src/platform/physics/.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/object.h"

namespace fl {

class Collider;
class PhysicsWorld;
class SnapshotWriter;
class SnapshotReader;

// Rigid body on an object. Colliders on the object and on descendants that
// have no body of their own form its shape.
class Rigidbody : public Component {
 public:
  Rigidbody();
  ~Rigidbody() override;

  Vec3 velocity() const;
  void SetVelocity(Vec3 v);
  Vec3 angularVelocity() const;  // radians per second
  void SetAngularVelocity(Vec3 w);
  float mass() const { return mass_; }
  void SetMass(float m);
  bool isKinematic() const { return kinematic_; }
  void SetKinematic(bool k);
  bool useGravity() const { return gravity_; }
  void SetUseGravity(bool g);
  // Adds a change of velocity at once, whatever the mass.
  void AddVelocityChange(Vec3 dv);
  // Adds a force for the next step (newtons).
  void AddForce(Vec3 f);
  void AddTorque(Vec3 t);
  void AddForceAtPosition(Vec3 f, Vec3 worldPoint);
  Vec3 centerOfMass() const { return com_; }  // local
  void SetCenterOfMass(Vec3 local);
  Vec3 worldCenterOfMass() const;
  Vec3 PointVelocity(Vec3 worldPoint) const;
  // Locks rotation about the world axes (true = locked).
  void SetRotationLocks(bool x, bool y, bool z);
  bool isPhysical() const override { return true; }
  // Velocity damping per second: each step scales the velocity by
  // 1 / (1 + drag * dt).
  float drag = 0, angularDrag = 0.05f;

  void OnAttached() override;
  void OnActiveChanged(bool active) override;
  void OnDestroying() override;
  void OnLayerChanged() override;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  friend class PhysicsWorld;
  std::unique_ptr<Impl> impl_;
  float mass_ = 1;
  bool kinematic_ = false, gravity_ = true;
  Vec3 com_{};
  bool lockX_ = false, lockY_ = false, lockZ_ = false;
};

enum class ShapeKind { Box, Sphere, Capsule, HexPrism };

class Collider : public Component {
 public:
  ~Collider() override;
  bool enabled() const { return enabled_; }
  void SetEnabled(bool e);
  bool isTrigger() const { return trigger_; }
  void SetTrigger(bool t);
  Vec3 center{};  // local offset; set before the first step (or call Refresh)
  Rigidbody* attachedRigidbody() const;
  virtual ShapeKind kind() const = 0;
  bool isPhysical() const override { return true; }
  // Re-reads `center` and the shape's size fields after they were changed on
  // a collider that is already in the simulation.
  void Refresh();

  void OnAttached() override;
  void OnActiveChanged(bool active) override;
  void OnDestroying() override;
  void OnLayerChanged() override;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 protected:
  Collider();

 private:
  friend class PhysicsWorld;
  std::unique_ptr<Impl> impl_;
  bool enabled_ = true, trigger_ = false;
};

class BoxCollider : public Collider {
 public:
  explicit BoxCollider(Vec3 size_ = {1, 1, 1}) : size(size_) {}
  Vec3 size;
  ShapeKind kind() const override { return ShapeKind::Box; }
};

class SphereCollider : public Collider {
 public:
  explicit SphereCollider(float r = 0.5f) : radius(r) {}
  float radius;
  ShapeKind kind() const override { return ShapeKind::Sphere; }
};

// Capsule along the local y axis.
class CapsuleCollider : public Collider {
 public:
  CapsuleCollider(float r = 0.5f, float h = 2) : radius(r), height(h) {}
  float radius, height;  // height includes both caps
  ShapeKind kind() const override { return ShapeKind::Capsule; }
};

// Regular hexagonal prism along the local z axis, corners on local ±x.
class HexPrismCollider : public Collider {
 public:
  HexPrismCollider(float r = 0.5f, float h = 0.2f) : radius(r), height(h) {}
  float radius, height;  // circumradius; full height along z
  ShapeKind kind() const override { return ShapeKind::HexPrism; }
};

struct RaycastHit {
  Collider* collider = nullptr;
  Vec3 point, normal;
  float distance = 0;
};

struct Collision {
  Collider* collider = nullptr;      // the other collider
  Rigidbody* rigidbody = nullptr;    // the other body, if any
  GameObject* gameObject = nullptr;  // the other body's (or collider's) object
  Vec3 point, normal;                // first contact; normal points toward the receiver
  // Velocity of the other side minus the receiver's at the contact point,
  // taken before the step resolved the contact.
  Vec3 relativeVelocity;
};

// A contact that began or ended in a step, in the order the step found
// them: leaves first (in the order their contacts began), then enters and
// collisions (in collider creation order). The engine hands them to the
// behaviours of both sides after each step.
struct ContactEvent {
  enum class Kind : uint8_t { TriggerEnter, TriggerLeave, Collision };
  Kind kind = Kind::TriggerEnter;
  Ref<Collider> a, b;
  // A destroyed collider's leave: only `a`, the survivor, hears of it.
  bool survivorOnly = false;
  // Collisions: first contact point, normal toward a, velocity of a minus b.
  Vec3 point, normal, relativeVelocity;
  uint64_t key = 0;  // the pair, for the world's own bookkeeping

  // What side 0 (a) or side 1 (b) is told of a collision.
  Collision CollisionFor(int side) const;
};

// Something a component does inside every step, after the sync and before
// the solver: read ground rays, apply forces and torques for that step.
class StepHook {
 public:
  virtual ~StepHook() = default;
  virtual void BeforeSolve(PhysicsWorld& world, float dt) = 0;
  // The world is going away with the hook still in it.
  virtual void WorldGone() {}
};

// Whether a query counts trigger volumes.
enum class QueryTriggers { UseGlobal, Collide, Ignore };

class PhysicsWorld {
 public:
  // The newest world becomes the current one until it goes: components
  // attach to it and objects report their moves to it. An engine makes its
  // own world current while it runs (`Engine::Scope`).
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  static PhysicsWorld* Current();
  static void MakeCurrent(PhysicsWorld* w);  // null: none

  Vec3 gravity{0, -9.81f, 0};
  bool queriesHitTriggers = true;  // the global trigger rule

  // Layer table: which object layers collide (and trigger). All pairs collide
  // unless switched off here.
  void SetLayersCollide(int a, int b, bool collide);
  bool LayersCollide(int a, int b) const { return (layerMask_[a] >> b) & 1u; }
  uint32_t LayerCollisionMask(int layer) const { return layerMask_[layer]; }

  bool Raycast(Vec3 origin, Vec3 dir, float maxDistance, uint32_t layerMask,
               QueryTriggers triggers = QueryTriggers::UseGlobal, RaycastHit* hit = nullptr);
  // Colliders whose shape overlaps the sphere.
  std::vector<Collider*> OverlapSphere(Vec3 center, float radius, uint32_t layerMask,
                                       QueryTriggers triggers = QueryTriggers::UseGlobal);

  // One physics step: sync moved objects, run the step hooks, simulate,
  // write dynamic bodies back, then diff the contacts into events (what the
  // last step left untaken is dropped).
  void Simulate(float dt);
  // Takes the next contact event that still holds: both colliders exist, and
  // an enter or collision whose collider an earlier event's receiver took
  // out of the simulation is dropped (no leave follows it).
  bool NextEvent(ContactEvent& out);
  // The objects whose behaviours hear of an event on `side` (0: a, 1: b):
  // the collider's object and, if another, its body's object.
  void Receivers(const ContactEvent& ev, int side, GameObject* out[2]) const;
  // Brings the simulation's copy of moved objects up to date (queries do it
  // when something moved since the last sync).
  void SyncTransforms();
  // While one lives, queries read the world as the last sync left it and
  // take no changes themselves. For queries that only one device makes (a
  // hint on its own screen, its autopilot): the moment a query takes what
  // moved decides the order bodies join the world in, so such a query would
  // otherwise change the simulation on that device alone.
  class LookOnly {
   public:
    explicit LookOnly(PhysicsWorld& w);
    ~LookOnly();
    LookOnly(const LookOnly&) = delete;
    LookOnly& operator=(const LookOnly&) = delete;

   private:
    PhysicsWorld& world_;
  };
  // Step hooks run in the order they were added, skipped while `owner` is
  // inactive or gone.
  void AddStepHook(StepHook* hook, const GameObject* owner);
  void RemoveStepHook(StepHook* hook);
  // Objects moved since the last sync (objects report to the current world).
  std::vector<ObjectRef>& movedObjects();

  // Counts for benchmarks, tests and the diagnostic log.
  struct Stats {
    int bodies = 0;  // bodies in the simulation
    int dynamicBodies = 0;
    int colliders = 0;  // colliders in the simulation
    int pairs = 0;      // broad-phase pairs
    int contacts = 0;   // touching collider pairs (triggers and solids)
    int shapes = 0;     // distinct collision shapes
  };
  Stats stats() const;

  // The simulation's state between steps: bodies' poses, velocities and
  // forces, the broad phase's lists and pairs, the contact caches with
  // their warm-start impulses, the touching pairs. Restoring puts this
  // world back exactly as it was, into the same bodies and colliders (by
  // id, in the same places): whoever restores first makes the components
  // match; false (the reader says why) when they do not.
  void SaveState(SnapshotWriter& out) const;
  bool RestoreState(SnapshotReader& in);

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
  uint32_t layerMask_[32];
  PhysicsWorld* previous_ = nullptr;
  std::vector<ObjectRef>* previousMoved_ = nullptr;
};

}  // namespace fl
