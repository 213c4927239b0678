// The world's state between steps, saved and restored in place.
//
// Restoring writes the saved values into the bodies, colliders and
// broad-phase nodes that are there (the same ones, by id), rebuilds the
// lists and the pair cache in their saved order and puts back every contact
// cache: the next step then makes exactly the bits it made after the save.
// Nodes are written as their place in the registry (bodies first, then
// colliders), objects as their slot and generation.
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>

#include <unordered_map>

#include "platform/physics/world.h"
#include "platform/snapshot.h"

namespace fl::phys {

namespace {

// Bullet keeps a few members a step reads without setters (the world
// inertia a teleport leaves as it was, the forces as added, a contact
// generator's manifold made on its first test). An explicit instantiation
// may name a private member; the friend function hands it out.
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
struct ConvexOwnsManifold {
  using type = bool btConvexConvexAlgorithm::*;
  friend type Get(ConvexOwnsManifold);
};
template struct Expose<InvInertiaWorld, &btRigidBody::m_invInertiaTensorWorld>;
template struct Expose<TotalForce, &btRigidBody::m_totalForce>;
template struct Expose<TotalTorque, &btRigidBody::m_totalTorque>;
template struct Expose<ConvexManifold, &btConvexConvexAlgorithm::m_manifoldPtr>;
template struct Expose<CompoundChildren, &btCompoundCollisionAlgorithm::m_childCollisionAlgorithms>;
template struct Expose<ConvexOwnsManifold, &btConvexConvexAlgorithm::m_ownManifold>;

constexpr uint32_t kTagWorld = 0x50485953;  // "PHYS"
constexpr uint32_t kTagPairs = 0x50414952;  // "PAIR"
constexpr uint32_t kTagEnd = 0x454e4450;    // "ENDP"

enum AlgorithmKind : uint8_t { kNoAlgorithm, kPlain, kCompound, kOther };

}  // namespace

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
  void ApplyAlgorithm(SnapshotReader& in, const SavedAlgorithm& saved, btCollisionAlgorithm* a);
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

void StateIO::SaveBody(SnapshotWriter& out, const Rigidbody::Impl& b) {
  const btRigidBody& body = b.body;
  out.U32(b.id);
  out.Bool(b.self->isKinematic());
  out.Bool(b.built);
  out.F32(b.self->drag);
  out.F32(b.self->angularDrag);
  PutT(out, body.getWorldTransform());
  PutT(out, body.getInterpolationWorldTransform());
  PutV(out, body.getInterpolationLinearVelocity());
  PutV(out, body.getInterpolationAngularVelocity());
  PutV(out, body.getLinearVelocity());
  PutV(out, body.getAngularVelocity());
  PutM(out, body.*Get(InvInertiaWorld{}));
  PutV(out, body.*Get(TotalForce{}));
  PutV(out, body.*Get(TotalTorque{}));
  out.I32(body.getFlags());
  out.I32(body.getActivationState());
  out.F32(body.getDeactivationTime());
  out.Bool(b.written);
  out.V3(b.writtenPos);
  out.Q(b.writtenRot);
  out.I32(b.dirtyIndex);
  out.I64(b.solvedStep);
  out.Bool(b.settled.valid);
  PutM(out, b.settled.basis);
  PutV(out, b.settled.angVel);
  out.F32(b.settled.dt);
  out.Bool(b.writtenFor.valid);
  PutM(out, b.writtenFor.basis);
  PutM(out, b.writtenFor.objBasis);
  out.Q(b.writtenFor.rot);
}

void StateIO::RestoreBody(SnapshotReader& in, Rigidbody::Impl& b) {
  btRigidBody& body = b.body;
  const uint32_t id = in.U32();
  const bool kin = in.Bool(), built = in.Bool();
  if (id != b.id || kin != b.self->isKinematic() || built != b.built) {
    in.Fail("the world's bodies are not the snapshot's");
    return;
  }
  b.self->drag = in.F32();
  b.self->angularDrag = in.F32();
  body.setWorldTransform(TakeT(in));
  body.setInterpolationWorldTransform(TakeT(in));
  btVector3 v;
  TakeV(in, v);
  body.setInterpolationLinearVelocity(v);
  TakeV(in, v);
  body.setInterpolationAngularVelocity(v);
  TakeV(in, v);
  body.setLinearVelocity(v);
  TakeV(in, v);
  body.setAngularVelocity(v);
  TakeM(in, body.*Get(InvInertiaWorld{}));
  TakeV(in, body.*Get(TotalForce{}));
  TakeV(in, body.*Get(TotalTorque{}));
  body.setFlags(in.I32());
  body.forceActivationState(in.I32());
  body.setDeactivationTime(in.F32());
  b.written = in.Bool();
  b.writtenPos = in.V3();
  b.writtenRot = in.Q();
  b.dirtyIndex = in.I32();
  b.solvedStep = in.I64();
  b.settled.valid = in.Bool();
  TakeM(in, b.settled.basis);
  TakeV(in, b.settled.angVel);
  b.settled.dt = in.F32();
  b.writtenFor.valid = in.Bool();
  TakeM(in, b.writtenFor.basis);
  TakeM(in, b.writtenFor.objBasis);
  b.writtenFor.rot = in.Q();
}

void StateIO::SaveCollider(SnapshotWriter& out, const Collider::Impl& c) {
  out.U32(c.id);
  out.U8(static_cast<uint8_t>(c.place));
  PutT(out, c.pose);
  PutT(out, c.rel);
  out.Bool(c.poseDue);
  out.I32(c.contacts);
  out.I32(c.dirtyIndex);
  if (c.object) PutT(out, c.object->getWorldTransform());
}

void StateIO::RestoreCollider(SnapshotReader& in, Collider::Impl& c) {
  if (in.U32() != c.id || in.U8() != static_cast<uint8_t>(c.place)) {
    in.Fail("the world's colliders are not the snapshot's");
    return;
  }
  c.pose = TakeT(in);
  c.rel = TakeT(in);
  c.poseDue = in.Bool();
  c.contacts = in.I32();
  c.dirtyIndex = in.I32();
  if (c.object) c.object->setWorldTransform(TakeT(in));
}

void StateIO::SaveNode(SnapshotWriter& out, const Node& n) {
  out.U8(static_cast<uint8_t>(n.where));
  out.I32(n.proxy.m_uniqueId);
  out.I32(n.layer);
  PutV(out, n.mn);
  PutV(out, n.mx);
  PutV(out, n.fmn);
  PutV(out, n.fmx);
  out.Bool(n.fat);
  out.I32(n.listIndex);
  out.I32(n.pendingIndex);
  for (int c : {n.cx0, n.cy0, n.cz0, n.cx1, n.cy1, n.cz1}) out.I32(c);
  out.U32(n.ghostLayers);
  out.U32(n.colliderLayers);
  out.Bool(n.aabbStale);
  PutNodes(out, n.partners);
  out.I64(n.lastMove);
}

void StateIO::RestoreNode(SnapshotReader& in, Node& n) {
  n.where = static_cast<Node::Where>(in.U8());
  n.proxy.m_uniqueId = in.I32();
  n.layer = in.I32();
  TakeV(in, n.mn);
  TakeV(in, n.mx);
  TakeV(in, n.fmn);
  TakeV(in, n.fmx);
  n.fat = in.Bool();
  n.listIndex = in.I32();
  n.pendingIndex = in.I32();
  for (int* c : {&n.cx0, &n.cy0, &n.cz0, &n.cx1, &n.cy1, &n.cz1}) *c = in.I32();
  n.ghostLayers = in.U32();
  n.colliderLayers = in.U32();
  n.aabbStale = in.Bool();
  TakeNodes(in, n.partners);
  n.lastMove = in.I64();
}

void StateIO::SaveByX(SnapshotWriter& out, const ByX& x) {
  PutNodes(out, x.nodes_);
  out.U64(x.usable_);
  out.F32(x.width_);
  out.Bool(x.stale_);
}

void StateIO::RestoreByX(SnapshotReader& in, ByX& x) {
  TakeNodes(in, x.nodes_);
  x.usable_ = in.U64();
  x.width_ = in.F32();
  x.stale_ = in.Bool();
  if (x.usable_ > x.nodes_.size()) in.Fail("a sorted list is out of range");
}

void StateIO::SaveBroad(SnapshotWriter& out) {
  const Grid& g = broad_.grid;
  out.U32(static_cast<uint32_t>(g.cells.size()));
  for (const Grid::Cell& c : g.cells) {
    out.I32(c.x);
    out.I32(c.y);
    out.I32(c.z);
    PutNodes(out, c.items);
  }
  for (int b : {g.bx0, g.by0, g.bz0, g.bx1, g.by1, g.bz1}) out.I32(b);
  PutNodes(out, broad_.moving);
  PutNodes(out, broad_.big);
  PutNodes(out, broad_.ghost);
  PutNodes(out, broad_.pending_);
  PutNodes(out, broad_.restingTriggers_);
  PutNodes(out, broad_.sorted_);
  for (int c : broad_.ghostLayerCount_) out.I32(c);
  out.U32(broad_.ghostLayerBits_);
  SaveByX(out, broad_.movingByX_);
  SaveByX(out, broad_.bigByX_);
}

void StateIO::RestoreBroad(SnapshotReader& in) {
  Grid& g = broad_.grid;
  const uint32_t cells = in.Count(16);
  // Cells are only ever added: when the ones there are the saved ones
  // (nothing new since), only their items change.
  bool same = cells == g.cells.size();
  std::vector<Grid::Cell> saved(cells);
  for (Grid::Cell& c : saved) {
    c.x = in.I32();
    c.y = in.I32();
    c.z = in.I32();
    TakeNodes(in, c.items);
  }
  for (size_t i = 0; same && i < saved.size(); ++i)
    same = saved[i].x == g.cells[i].x && saved[i].y == g.cells[i].y && saved[i].z == g.cells[i].z;
  if (same) {
    for (size_t i = 0; i < saved.size(); ++i) g.cells[i].items.swap(saved[i].items);
  } else {
    g.cells.clear();
    g.index_.Clear();
    for (Grid::Cell& c : saved) {
      g.index_.Insert(Grid::Key(c.x, c.y, c.z), static_cast<uint32_t>(g.cells.size()));
      g.cells.push_back(std::move(c));
    }
  }
  for (int* b : {&g.bx0, &g.by0, &g.bz0, &g.bx1, &g.by1, &g.bz1}) *b = in.I32();
  TakeNodes(in, broad_.moving);
  TakeNodes(in, broad_.big);
  TakeNodes(in, broad_.ghost);
  TakeNodes(in, broad_.pending_, true);
  TakeNodes(in, broad_.restingTriggers_);
  TakeNodes(in, broad_.sorted_);
  for (int& c : broad_.ghostLayerCount_) c = in.I32();
  broad_.ghostLayerBits_ = in.U32();
  RestoreByX(in, broad_.movingByX_);
  RestoreByX(in, broad_.bigByX_);
}

void StateIO::SaveManifold(SnapshotWriter& out, const btPersistentManifold& m) {
  PutNode(out, static_cast<const Node*>(m.getBody0()->getUserPointer()));
  PutNode(out, static_cast<const Node*>(m.getBody1()->getUserPointer()));
  const int count = m.getNumContacts();
  out.U32(static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    // The point as it is: within one build (the snapshot's check) the bytes
    // mean the same.
    btManifoldPoint p = m.getContactPoint(i);
    p.m_userPersistentData = nullptr;
    out.Raw(&p, sizeof p);
  }
}

StateIO::SavedManifold StateIO::ReadManifold(SnapshotReader& in) {
  SavedManifold m;
  m.body0 = TakeNode(in);
  m.body1 = TakeNode(in);
  const uint32_t count = in.Count(sizeof(btManifoldPoint));
  if (count > MANIFOLD_CACHE_SIZE) in.Fail("a contact cache holds too many points");
  m.points.resize(in.ok() ? count : 0);
  for (btManifoldPoint& p : m.points) {
    in.Raw(&p, sizeof p);
    p.m_userPersistentData = nullptr;
  }
  return m;
}

// A generator's state is the points it keeps: one that keeps none is
// written as none at all (so two equal states write equal bytes), and
// only the manifolds that hold points are written.
bool StateIO::HasPoints(btCollisionAlgorithm* a) {
  if (!a) return false;
  manifolds_.resize(0);
  a->getAllContactManifolds(manifolds_);
  for (int i = 0; i < manifolds_.size(); ++i)
    if (manifolds_[i]->getNumContacts() > 0) return true;
  return false;
}

void StateIO::SaveAlgorithm(SnapshotWriter& out, btCollisionAlgorithm* a) {
  if (!HasPoints(a)) {
    out.U8(kNoAlgorithm);
    return;
  }
  if (auto* c = dynamic_cast<btCompoundCollisionAlgorithm*>(a)) {
    // Each child's generator, by child index.
    out.U8(kCompound);
    const auto& children = c->*Get(CompoundChildren{});
    out.U32(static_cast<uint32_t>(children.size()));
    for (int i = 0; i < children.size(); ++i) SaveAlgorithm(out, children[i]);
    return;
  }
  manifolds_.resize(0);
  a->getAllContactManifolds(manifolds_);
  std::vector<btPersistentManifold*> ms;
  for (int i = 0; i < manifolds_.size(); ++i)
    if (manifolds_[i]->getNumContacts() > 0) ms.push_back(manifolds_[i]);
  out.U8(kPlain);
  out.U32(static_cast<uint32_t>(ms.size()));
  for (btPersistentManifold* m : ms) SaveManifold(out, *m);
}

StateIO::SavedAlgorithm StateIO::ReadAlgorithm(SnapshotReader& in, int depth) {
  SavedAlgorithm a;
  a.kind = in.U8();
  if (a.kind == kPlain) {
    a.manifolds.resize(in.Count(12));
    for (SavedManifold& m : a.manifolds) m = ReadManifold(in);
  } else if (a.kind == kCompound && depth < 4) {
    a.children.resize(in.Count(1));
    for (SavedAlgorithm& c : a.children) c = ReadAlgorithm(in, depth + 1);
  } else if (a.kind != kNoAlgorithm) {
    in.Fail("a contact cache of a kind this build cannot restore");
  }
  return a;
}

void StateIO::ClearPoints(btCollisionAlgorithm* a) {
  if (!a) return;
  manifolds_.resize(0);
  a->getAllContactManifolds(manifolds_);
  for (int i = 0; i < manifolds_.size(); ++i) manifolds_[i]->clearManifold();
}

// An empty manifold and none at all are the same to the next step.
void StateIO::ApplyAlgorithm(SnapshotReader& in, const SavedAlgorithm& saved, btCollisionAlgorithm* a) {
  if (saved.kind == kNoAlgorithm) {
    ClearPoints(a);
    return;
  }
  if (!a) {
    in.Fail("a contact cache cannot be made again");
    return;
  }
  if (saved.kind == kCompound) {
    auto* c = dynamic_cast<btCompoundCollisionAlgorithm*>(a);
    if (!c || static_cast<size_t>((c->*Get(CompoundChildren{})).size()) != saved.children.size()) {
      in.Fail("a contact cache is not the snapshot's");
      return;
    }
    const auto& children = c->*Get(CompoundChildren{});
    for (int i = 0; i < children.size(); ++i) ApplyAlgorithm(in, saved.children[i], children[i]);
    return;
  }
  manifolds_.resize(0);
  a->getAllContactManifolds(manifolds_);
  if (manifolds_.size() == 0 && saved.manifolds.size() == 1) {
    // A generator made since, whose manifold comes with its first test:
    // make it now, as that test would have.
    if (auto* cc = dynamic_cast<btConvexConvexAlgorithm*>(a)) {
      cc->*Get(ConvexManifold{}) =
          w_.dispatcher.getNewManifold(saved.manifolds[0].body0->co, saved.manifolds[0].body1->co);
      cc->*Get(ConvexOwnsManifold{}) = true;
      a->getAllContactManifolds(manifolds_);
    }
  }
  std::vector<btPersistentManifold*> ms(manifolds_.size());
  for (int i = 0; i < manifolds_.size(); ++i) ms[i] = manifolds_[i];
  if (ms.size() != saved.manifolds.size()) {
    in.Fail("a contact cache is not the snapshot's");
    return;
  }
  for (size_t i = 0; i < ms.size(); ++i) {
    btPersistentManifold& m = *ms[i];
    const SavedManifold& sm = saved.manifolds[i];
    if (sm.body0->co != m.getBody0() || sm.body1->co != m.getBody1()) {
      in.Fail("a contact cache is not the snapshot's");
      return;
    }
    m.clearManifold();
    for (const btManifoldPoint& p : sm.points) m.addManifoldPoint(p, true);
  }
}

void StateIO::SavePairs(SnapshotWriter& out) {
  btBroadphasePairArray& pairs = broad_.pairCache.getOverlappingPairArray();
  out.U32(static_cast<uint32_t>(pairs.size()));
  for (int i = 0; i < pairs.size(); ++i) {
    PutNode(out, NodeOf(pairs[i].m_pProxy0));
    PutNode(out, NodeOf(pairs[i].m_pProxy1));
    SaveAlgorithm(out, pairs[i].m_algorithm);
  }
}

// The generators of pairs the snapshot does not hold (or a restore that
// failed half way: the world is then to be rebuilt, but leaks nothing).
void StateIO::FreeKept() {
  for (auto& [k, a] : kept_) {
    a->~btCollisionAlgorithm();
    w_.dispatcher.freeCollisionAlgorithm(a);
  }
  kept_.clear();
}

uint64_t StateIO::PairKey(const Node* a, const Node* b) const {
  return (uint64_t(uint32_t(NodeIndex(a))) << 32) | uint32_t(NodeIndex(b));
}

// Before the nodes take their saved ids (the cache finds a pair by them).
void StateIO::EmptyPairs(SnapshotReader& in) {
  btHashedOverlappingPairCache& cache = broad_.pairCache;
  kept_.clear();
  while (cache.getNumOverlappingPairs() > 0) {
    const int before = cache.getNumOverlappingPairs();
    btBroadphasePair& p = cache.getOverlappingPairArray()[before - 1];
    if (p.m_algorithm) kept_[PairKey(NodeOf(p.m_pProxy0), NodeOf(p.m_pProxy1))] = p.m_algorithm;
    p.m_algorithm = nullptr;
    cache.removeOverlappingPair(p.m_pProxy0, p.m_pProxy1, &w_.dispatcher);
    if (cache.getNumOverlappingPairs() >= before) {
      in.Fail("the pair cache does not know its own pair");
      return;
    }
  }
}

void StateIO::RestorePairs(SnapshotReader& in) {
  // The generators there now, by their pair; the cache empties and fills
  // again in the saved order, each pair taking its generator back.
  btHashedOverlappingPairCache& cache = broad_.pairCache;
  std::unordered_map<uint64_t, btCollisionAlgorithm*>& kept = kept_;
  const uint32_t count = in.Count(9);
  for (uint32_t i = 0; i < count && in.ok(); ++i) {
    Node* a = TakeNode(in);
    Node* b = TakeNode(in);
    if (!in.ok()) break;
    btBroadphasePair* p = cache.addOverlappingPair(&a->proxy, &b->proxy);
    if (!p || NodeOf(p->m_pProxy0) != a) {
      in.Fail("a pair is not the snapshot's");
      break;
    }
    const SavedAlgorithm saved = ReadAlgorithm(in, 0);
    if (!in.ok()) break;
    auto it = kept.find(PairKey(a, b));
    if (it != kept.end()) {
      p->m_algorithm = it->second;
      kept.erase(it);
    }
    if (saved.kind != kNoAlgorithm && !p->m_algorithm) {
      if (a->co && b->co) {
        btCollisionObjectWrapper wa(nullptr, a->co->getCollisionShape(), a->co, a->co->getWorldTransform(), -1, -1);
        btCollisionObjectWrapper wb(nullptr, b->co->getCollisionShape(), b->co, b->co->getWorldTransform(), -1, -1);
        p->m_algorithm = w_.dispatcher.findAlgorithm(&wa, &wb, nullptr, BT_CONTACT_POINT_ALGORITHMS);
      }
      if (!p->m_algorithm) {
        in.Fail("a pair's contact generator cannot be made again");
        break;
      }
    }
    if (p->m_algorithm) ApplyAlgorithm(in, saved, p->m_algorithm);
  }
  FreeKept();
}

void StateIO::PutObject(SnapshotWriter& out, const ObjectRef& o) {
  GameObject* g = o.get();
  out.U32(g ? g->slot() : 0);
  out.U32(g ? g->generation() : 0);
}

ObjectRef StateIO::TakeObject(SnapshotReader& in) {
  const uint32_t slot = in.U32();
  const uint32_t gen = in.U32();
  if (!slot || !in.ok()) return ObjectRef();
  const ObjectSlots& table = Slots();
  if (slot >= table.slots.size() || table.slots[slot].generation != gen || !table.slots[slot].object) {
    in.Fail("an object is not the snapshot's");
    return ObjectRef();
  }
  return ObjectRef(table.slots[slot].object);
}

void StateIO::SaveContacts(SnapshotWriter& out) {
  ContactSet& cs = w_.contacts;
  out.U32(static_cast<uint32_t>(cs.contacts_.size()));
  const int nb = static_cast<int>(reg_.bodies.size());
  for (const ContactSet::Contact& k : cs.contacts_) {
    out.Bool(k.live);
    if (!k.live) continue;
    out.U64(k.key);
    out.I32(k.ia->registryIndex + nb);
    out.I32(k.ib->registryIndex + nb);
    out.Bool(k.trigger);
    out.I64(k.seen);
    out.U64(k.seq);
    PutV(out, k.point);
    PutV(out, k.normal);
    PutV(out, k.relVel);
  }
  out.U32(static_cast<uint32_t>(cs.free_.size()));
  for (uint32_t f : cs.free_) out.U32(f);
  out.U64(cs.nextSeq_);
  out.I32(cs.live_);
  out.U64(cs.events_.size() - cs.next_);  // none between frames
}

void StateIO::RestoreContacts(SnapshotReader& in) {
  ContactSet& cs = w_.contacts;
  cs.contacts_.resize(in.Count(1));
  cs.index_.Clear();
  for (uint32_t i = 0; i < cs.contacts_.size() && in.ok(); ++i) {
    ContactSet::Contact& k = cs.contacts_[i];
    k = ContactSet::Contact{};
    k.live = in.Bool();
    if (!k.live) continue;
    k.key = in.U64();
    k.ia = TakeCollider(in);
    k.ib = TakeCollider(in);
    if (!in.ok()) break;
    k.a = Ref<Collider>(k.ia->self);
    k.b = Ref<Collider>(k.ib->self);
    k.trigger = in.Bool();
    k.seen = in.I64();
    k.seq = in.U64();
    TakeV(in, k.point);
    TakeV(in, k.normal);
    TakeV(in, k.relVel);
    cs.index_.Insert(k.key, i);
  }
  cs.free_.resize(in.Count(4));
  for (uint32_t& f : cs.free_) f = in.U32();
  cs.nextSeq_ = in.U64();
  cs.live_ = in.I32();
  if (in.U64() != 0 && in.ok()) in.Fail("a snapshot taken inside a step");
  cs.ClearEvents();
}

void StateIO::SaveSync(SnapshotWriter& out) {
  Sync& s = w_.sync;
  out.U32(static_cast<uint32_t>(s.moved.size()));
  for (const ObjectRef& o : s.moved) PutObject(out, o);
  out.U32(static_cast<uint32_t>(s.stale_.size()));
  for (const Sync::StaleEntry& e : s.stale_) {
    PutObject(out, e.object);
    out.Bool(e.subtree);
    const uint32_t slot = e.object ? e.object->slot() : 0;
    out.U8(slot < s.staleMark_.size() ? s.staleMark_[slot] : 0);
  }
  out.U32(s.staleLayers_);
  out.U32(s.ghostLayerBits_);
  out.Bool(s.promptStale);
  out.U32(static_cast<uint32_t>(reg_.dirtyColliders_.size()));
  const int nb = static_cast<int>(reg_.bodies.size());
  for (const Collider::Impl* c : reg_.dirtyColliders_) out.I32(c ? c->registryIndex + nb : -1);
  out.U32(static_cast<uint32_t>(reg_.dirtyBodies_.size()));
  for (const Rigidbody::Impl* b : reg_.dirtyBodies_) out.I32(b ? b->registryIndex : -1);
  out.Bool(reg_.refilter);
}

void StateIO::RestoreSync(SnapshotReader& in) {
  Sync& s = w_.sync;
  for (const ObjectRef& o : s.moved)
    if (GameObject* g = o.get()) g->movedQueued = false;
  s.moved.resize(in.Count(8));
  for (ObjectRef& o : s.moved) {
    o = TakeObject(in);
    if (GameObject* g = o.get()) g->movedQueued = true;
  }
  for (const Sync::StaleEntry& e : s.stale_)
    if (e.object && e.object->slot() < s.staleMark_.size()) s.staleMark_[e.object->slot()] = Sync::kNotStale;
  s.stale_.resize(in.Count(9));
  for (Sync::StaleEntry& e : s.stale_) {
    e.object = TakeObject(in);
    e.subtree = in.Bool();
    const uint8_t mark = in.U8();
    if (GameObject* g = e.object.get()) {
      if (s.staleMark_.size() <= g->slot()) s.staleMark_.resize(g->slot() + 1, Sync::kNotStale);
      s.staleMark_[g->slot()] = mark;
    }
  }
  s.staleLayers_ = in.U32();
  s.ghostLayerBits_ = in.U32();
  s.promptStale = in.Bool();
  reg_.dirtyColliders_.resize(in.Count(4));
  for (Collider::Impl*& c : reg_.dirtyColliders_) c = TakeCollider(in, true);
  reg_.dirtyBodies_.resize(in.Count(4));
  for (Rigidbody::Impl*& b : reg_.dirtyBodies_) {
    Node* n = TakeNode(in, true);
    b = n ? n->bodyOf : nullptr;
  }
  reg_.refilter = in.Bool();
}

// What components say of themselves that the registry builds from: put
// back through their own calls, so that the world re-places what changed.
void StateIO::SaveSettings(SnapshotWriter& out) {
  out.U32(static_cast<uint32_t>(reg_.bodies.size()));
  out.U32(static_cast<uint32_t>(reg_.colliders.size()));
  for (const Rigidbody::Impl* b : reg_.bodies) {
    const Rigidbody& rb = *b->self;
    out.U32(b->id);
    out.Bool(rb.isKinematic());
    out.Bool(rb.useGravity());
    out.F32(rb.mass());
  }
  for (const Collider::Impl* c : reg_.colliders) {
    out.U32(c->id);
    out.Bool(c->self->enabled());
    out.Bool(c->self->isTrigger());
  }
}

void StateIO::RestoreSettings(SnapshotReader& in) {
  if (in.U32() != reg_.bodies.size() || in.U32() != reg_.colliders.size()) {
    in.Fail("the world's bodies are not the snapshot's");
    return;
  }
  struct BodySettings {
    bool kinematic, gravity;
    float mass;
  };
  std::vector<BodySettings> bodies(reg_.bodies.size());
  std::vector<std::pair<bool, bool>> colliders(reg_.colliders.size());
  // The registry in its saved order (bodies and colliders made and gone
  // since moved others about in it), found by id.
  std::vector<Rigidbody::Impl*> bodyOrder(bodies.size());
  std::vector<Collider::Impl*> colliderOrder(colliders.size());
  for (size_t i = 0; i < bodies.size() && in.ok(); ++i) {
    bodyOrder[i] = InOrder(reg_.bodies, i, in.U32(), bodyById_);
    if (!bodyOrder[i]) in.Fail("the world's bodies are not the snapshot's");
    bodies[i].kinematic = in.Bool();
    bodies[i].gravity = in.Bool();
    bodies[i].mass = in.F32();
  }
  for (size_t i = 0; i < colliders.size() && in.ok(); ++i) {
    colliderOrder[i] = InOrder(reg_.colliders, i, in.U32(), colliderById_);
    if (!colliderOrder[i]) in.Fail("the world's colliders are not the snapshot's");
    colliders[i].first = in.Bool();
    colliders[i].second = in.Bool();
  }
  if (!in.ok()) return;
  reg_.bodies = bodyOrder;
  reg_.colliders = colliderOrder;
  for (size_t i = 0; i < reg_.bodies.size(); ++i) reg_.bodies[i]->registryIndex = static_cast<int>(i);
  for (size_t i = 0; i < reg_.colliders.size(); ++i) reg_.colliders[i]->registryIndex = static_cast<int>(i);
  if (!in.ok()) return;
  for (size_t i = 0; i < bodies.size(); ++i) {
    Rigidbody& rb = *reg_.bodies[i]->self;
    if (rb.isKinematic() != bodies[i].kinematic) rb.SetKinematic(bodies[i].kinematic);
    if (rb.useGravity() != bodies[i].gravity) rb.SetUseGravity(bodies[i].gravity);
    const float mass = rb.mass();
    if (std::memcmp(&bodies[i].mass, &mass, sizeof(float)) != 0) rb.SetMass(bodies[i].mass);
  }
  for (size_t i = 0; i < colliders.size(); ++i) {
    Collider& c = *reg_.colliders[i]->self;
    if (c.enabled() != colliders[i].first) c.SetEnabled(colliders[i].first);
    if (c.isTrigger() != colliders[i].second) c.SetTrigger(colliders[i].second);
  }
  w_.api->SyncTransforms();
}

void StateIO::Save(SnapshotWriter& out) {
  out.Mark(kTagWorld);
  SaveSettings(out);
  out.U32(w_.nextId);
  out.I64(w_.step);
  out.U32(static_cast<uint32_t>(reg_.bodies.size()));
  out.U32(static_cast<uint32_t>(reg_.colliders.size()));
  for (const Rigidbody::Impl* b : reg_.bodies) SaveBody(out, *b);
  for (const Collider::Impl* c : reg_.colliders) SaveCollider(out, *c);
  for (const Rigidbody::Impl* b : reg_.bodies) SaveNode(out, b->node);
  for (const Collider::Impl* c : reg_.colliders) SaveNode(out, c->node);
  out.U32(static_cast<uint32_t>(reg_.dynamics.size()));
  for (const Rigidbody::Impl* b : reg_.dynamics) out.I32(b->registryIndex);
  for (const Rigidbody::Impl* b : reg_.bodies) out.I32(b->denseIndex);
  out.U32(static_cast<uint32_t>(reg_.freeDense_.size()));
  for (int d : reg_.freeDense_) out.I32(d);
  out.I32(reg_.nextDense_);
  SaveBroad(out);
  out.Mark(kTagPairs);
  SavePairs(out);
  SaveContacts(out);
  SaveSync(out);
  out.U64(w_.stepper.solver_.getRandSeed());
  out.Mark(kTagEnd);
}

bool StateIO::Restore(SnapshotReader& in) {
  in.Mark(kTagWorld);
  RestoreSettings(in);
  const uint32_t nextId = in.U32();
  const int64_t step = in.I64();
  if (in.ok() && (in.U32() != reg_.bodies.size() || in.U32() != reg_.colliders.size()))
    in.Fail("the world's bodies are not the snapshot's");
  if (in.ok()) EmptyPairs(in);
  for (Rigidbody::Impl* b : reg_.bodies) RestoreBody(in, *b);
  for (Collider::Impl* c : reg_.colliders) RestoreCollider(in, *c);
  for (Rigidbody::Impl* b : reg_.bodies) RestoreNode(in, b->node);
  for (Collider::Impl* c : reg_.colliders) RestoreNode(in, c->node);
  if (!in.ok()) return false;
  w_.nextId = nextId;
  w_.step = step;
  reg_.dynamics.resize(in.Count(4));
  for (Rigidbody::Impl* b : reg_.bodies) b->dynIndex = -1;
  for (size_t i = 0; i < reg_.dynamics.size(); ++i) {
    Rigidbody::Impl* b = reg_.bodies[in.Index(static_cast<int32_t>(reg_.bodies.size()))];
    if (b->dynIndex >= 0 && in.ok()) in.Fail("a body is twice among the moving ones");
    reg_.dynamics[i] = b;
    b->dynIndex = static_cast<int>(i);
  }
  // Bullet's solver may index tables by a body's dense number.
  for (Rigidbody::Impl* b : reg_.bodies) {
    b->denseIndex = in.I32();
    b->body.setWorldArrayIndex(b->denseIndex);
  }
  reg_.freeDense_.resize(in.Count(4));
  for (int& d : reg_.freeDense_) d = in.I32();
  reg_.nextDense_ = in.I32();
  RestoreBroad(in);
  in.Mark(kTagPairs);
  if (!in.ok()) return false;
  RestorePairs(in);
  RestoreContacts(in);
  RestoreSync(in);
  w_.stepper.solver_.setRandSeed(static_cast<unsigned long>(in.U64()));
  in.Mark(kTagEnd);
  return in.ok();
}

}  // namespace fl::phys

namespace fl {

void PhysicsWorld::SaveState(SnapshotWriter& out) const { phys::StateIO(*impl_).Save(out); }
bool PhysicsWorld::RestoreState(SnapshotReader& in) { return phys::StateIO(*impl_).Restore(in); }

}  // namespace fl
