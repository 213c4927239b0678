// The world's state between steps, saved and restored in place: the one
// class that reads and writes it (a friend of each phase), split by what it
// covers: state.cpp bodies, colliders, nodes, the broad phase's lists, the
// touching pairs, the sync; state_pairs.cpp the pair cache and its contact
// generators.
#pragma once

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>

#include <unordered_map>
#include <vector>

#include "platform/physics/world.h"
#include "platform/snapshot.h"

namespace fl::phys {

// Bullet keeps a few members a step reads without setters (the world
// inertia a teleport leaves as it was, the forces as added, a contact
// generator's manifold made on its first test, a compound generator's
// children). They are named through explicit instantiation (which
// may name a private member); `Get(Tag{})` hands out the member pointer.
// Each tag is instantiated once, in the file that uses it.
template <class Tag, typename Tag::type Member>
struct Expose {
  friend typename Tag::type Get(Tag) { return Member; }
};
struct InvInertiaWorld {
  using type = btMatrix3x3 btRigidBody::*;
  friend type Get(InvInertiaWorld);
};
struct TotalForce {
  using type = btVector3 btRigidBody::*;
  friend type Get(TotalForce);
};
struct InverseMass {
  using type = btScalar btRigidBody::*;
  friend type Get(InverseMass);
};
struct TotalTorque {
  using type = btVector3 btRigidBody::*;
  friend type Get(TotalTorque);
};
struct ConvexManifold {
  using type = btPersistentManifold* btConvexConvexAlgorithm::*;
  friend type Get(ConvexManifold);
};
struct CompoundChildren {
  using type = btAlignedObjectArray<btCollisionAlgorithm*> btCompoundCollisionAlgorithm::*;
  friend type Get(CompoundChildren);
};
struct CompoundSwapped {
  using type = bool btCompoundCollisionAlgorithm::*;
  friend type Get(CompoundSwapped);
};
struct ConvexOwnsManifold {
  using type = bool btConvexConvexAlgorithm::*;
  friend type Get(ConvexOwnsManifold);
};

enum AlgorithmKind : uint8_t { kNoAlgorithm, kPlain, kCompound };

class StateIO {
 public:
  explicit StateIO(PhysicsWorld::Impl& w) : w_(w), reg_(w.registry), broad_(w.broad) {}
  ~StateIO() { FreeKept(); }
  StateIO(const StateIO&) = delete;
  StateIO& operator=(const StateIO&) = delete;

  void Save(SnapshotWriter& out);
  bool Restore(SnapshotReader& in);

 private:
  // Nodes by their place in the registry.
  int NodeIndex(const Node* n) const {
    if (!n) return -1;
    if (n->bodyOf) return n->bodyOf->registryIndex;
    return static_cast<int>(reg_.bodies.size()) + n->single->registryIndex;
  }
  Node* NodeAt(int i) const {
    if (i < static_cast<int>(reg_.bodies.size())) return &reg_.bodies[i]->node;
    return &reg_.colliders[i - reg_.bodies.size()]->node;
  }
  int nodeCount() const { return static_cast<int>(reg_.bodies.size() + reg_.colliders.size()); }
  void PutNode(SnapshotWriter& out, const Node* n) { out.I32(NodeIndex(n)); }
  Node* TakeNode(SnapshotReader& in, bool orNull = false) {
    const int32_t i = in.I32();
    if (orNull && i == -1) return nullptr;
    if (in.ok() && (i < 0 || i >= nodeCount())) {
      in.Fail("a node is out of range");
      return nullptr;
    }
    return in.ok() ? NodeAt(i) : nullptr;
  }
  // Colliders as their node's number, whether or not that node is in use.
  Collider::Impl* TakeCollider(SnapshotReader& in, bool orNull = false) {
    const int32_t i = in.I32() - static_cast<int32_t>(reg_.bodies.size());
    if (orNull && i == -1 - static_cast<int32_t>(reg_.bodies.size())) return nullptr;
    if (in.ok() && (i < 0 || i >= static_cast<int32_t>(reg_.colliders.size()))) {
      in.Fail("a collider is out of range");
      return nullptr;
    }
    return in.ok() ? reg_.colliders[i] : nullptr;
  }
  void PutNodes(SnapshotWriter& out, const std::vector<Node*>& v) {
    out.U32(static_cast<uint32_t>(v.size()));
    for (const Node* n : v) PutNode(out, n);
  }
  void TakeNodes(SnapshotReader& in, std::vector<Node*>& v, bool orNull = false) {
    v.resize(in.Count(4));
    for (Node*& n : v) n = TakeNode(in, orNull);
  }

  static void PutV(SnapshotWriter& out, const btVector3& v) { out.Floats(v.m_floats, 4); }
  static void TakeV(SnapshotReader& in, btVector3& v) { in.Floats(v.m_floats, 4); }
  static void PutM(SnapshotWriter& out, const btMatrix3x3& m) {
    for (int i = 0; i < 3; ++i) PutV(out, m[i]);
  }
  static void TakeM(SnapshotReader& in, btMatrix3x3& m) {
    for (int i = 0; i < 3; ++i) TakeV(in, m[i]);
  }
  static void PutT(SnapshotWriter& out, const btTransform& t) {
    PutM(out, t.getBasis());
    PutV(out, t.getOrigin());
  }
  static btTransform TakeT(SnapshotReader& in) {
    btTransform t;
    TakeM(in, t.getBasis());
    TakeV(in, t.getOrigin());
    return t;
  }

  void SaveSettings(SnapshotWriter& out);
  void RestoreSettings(SnapshotReader& in);
  void SaveBody(SnapshotWriter& out, const Rigidbody::Impl& b);
  void RestoreBody(SnapshotReader& in, Rigidbody::Impl& b);
  void SaveCollider(SnapshotWriter& out, const Collider::Impl& c);
  void RestoreCollider(SnapshotReader& in, Collider::Impl& c);
  void SaveNode(SnapshotWriter& out, const Node& n);
  void RestoreNode(SnapshotReader& in, Node& n);
  void SaveBroad(SnapshotWriter& out);
  void RestoreBroad(SnapshotReader& in);
  void SaveByX(SnapshotWriter& out, const ByX& x);
  void RestoreByX(SnapshotReader& in, ByX& x);
  void SavePairs(SnapshotWriter& out);
  void RestorePairs(SnapshotReader& in);
  // A contact generator's saved points, read whole before any is applied.
  struct SavedManifold {
    Node* body0 = nullptr;
    Node* body1 = nullptr;
    std::vector<btManifoldPoint> points;
  };
  struct SavedAlgorithm {
    uint8_t kind = 0;
    std::vector<SavedManifold> manifolds;
    std::vector<SavedAlgorithm> children;  // a compound's, by child index
  };
  bool HasPoints(btCollisionAlgorithm* a);
  void ClearPoints(btCollisionAlgorithm* a);
  void SaveAlgorithm(SnapshotWriter& out, btCollisionAlgorithm* a);
  SavedAlgorithm ReadAlgorithm(SnapshotReader& in, int depth);
  // pair0, pair1: the pair's collision objects, in the pair's order.
  void ApplyAlgorithm(SnapshotReader& in, const SavedAlgorithm& saved, btCollisionAlgorithm* a,
                      const btCollisionObject* pair0, const btCollisionObject* pair1);
  btCollisionAlgorithm* MakeChild(btCompoundCollisionAlgorithm& c, int i, const btCollisionObject* pair0,
                                  const btCollisionObject* pair1);
  static constexpr size_t kPointBytes = 7 * 16 + 14 * 4 + 6 * 4;
  static void PutPoint(SnapshotWriter& out, const btManifoldPoint& p);
  static void TakePoint(SnapshotReader& in, btManifoldPoint& p);
  void SaveManifold(SnapshotWriter& out, const btPersistentManifold& m);
  SavedManifold ReadManifold(SnapshotReader& in);
  void SaveContacts(SnapshotWriter& out);
  void RestoreContacts(SnapshotReader& in);
  void SaveSync(SnapshotWriter& out);
  void RestoreSync(SnapshotReader& in);
  void PutObject(SnapshotWriter& out, const ObjectRef& o);
  ObjectRef TakeObject(SnapshotReader& in);

  // The registry's item with this id for the saved place i: most often the
  // one in that place (nothing made or gone since); otherwise found by id,
  // each once.
  template <class T>
  static T* InOrder(const std::vector<T*>& items, size_t i, uint32_t id, std::unordered_map<uint32_t, T*>& byId) {
    if (byId.empty() && items[i]->id == id) return items[i];
    if (byId.empty())  // the places before i were taken in order
      for (size_t j = 0; j < items.size(); ++j) byId[items[j]->id] = j < i ? nullptr : items[j];
    auto it = byId.find(id);
    if (it == byId.end() || !it->second) return nullptr;
    T* t = it->second;
    it->second = nullptr;
    return t;
  }
  uint64_t PairKey(const Node* a, const Node* b) const;
  void EmptyPairs(SnapshotReader& in);
  void FreeKept();

  PhysicsWorld::Impl& w_;
  Registry& reg_;
  std::unordered_map<uint64_t, btCollisionAlgorithm*> kept_;
  std::unordered_map<uint32_t, Rigidbody::Impl*> bodyById_;
  std::unordered_map<uint32_t, Collider::Impl*> colliderById_;  // generators by pair, while the cache fills
  BroadPhase& broad_;
  btManifoldArray manifolds_;
};

}  // namespace fl::phys
