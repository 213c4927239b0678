// The pair cache in its saved order, each pair with its contact generator
// and the points its manifolds keep (their warm-start impulses with them).
#include "platform/physics/state.h"

namespace fl::phys {

// The generators' members (state.h); the bodies' are named in state.cpp.
template struct Expose<ConvexManifold, &btConvexConvexAlgorithm::m_manifoldPtr>;
template struct Expose<CompoundChildren, &btCompoundCollisionAlgorithm::m_childCollisionAlgorithms>;
template struct Expose<ConvexOwnsManifold, &btConvexConvexAlgorithm::m_ownManifold>;
template struct Expose<CompoundSwapped, &btCompoundCollisionAlgorithm::m_isSwapped>;

// A contact point field by field (its bytes hold padding, which is not
// state): everything the narrow phase keeps and the solver warm-starts from.
void StateIO::PutPoint(SnapshotWriter& out, const btManifoldPoint& p) {
  for (const btVector3* v : {&p.m_localPointA, &p.m_localPointB, &p.m_positionWorldOnB, &p.m_positionWorldOnA,
                             &p.m_normalWorldOnB, &p.m_lateralFrictionDir1, &p.m_lateralFrictionDir2})
    PutV(out, *v);
  for (btScalar f : {p.m_distance1, p.m_combinedFriction, p.m_combinedRollingFriction, p.m_combinedSpinningFriction,
                     p.m_combinedRestitution, p.m_appliedImpulse, p.m_prevRHS, p.m_appliedImpulseLateral1,
                     p.m_appliedImpulseLateral2, p.m_contactMotion1, p.m_contactMotion2, p.m_contactCFM, p.m_contactERP,
                     p.m_frictionCFM})
    out.F32(f);
  for (int i : {p.m_partId0, p.m_partId1, p.m_index0, p.m_index1, p.m_contactPointFlags, p.m_lifeTime}) out.I32(i);
}

void StateIO::TakePoint(SnapshotReader& in, btManifoldPoint& p) {
  for (btVector3* v : {&p.m_localPointA, &p.m_localPointB, &p.m_positionWorldOnB, &p.m_positionWorldOnA,
                       &p.m_normalWorldOnB, &p.m_lateralFrictionDir1, &p.m_lateralFrictionDir2})
    TakeV(in, *v);
  for (btScalar* f : {&p.m_distance1, &p.m_combinedFriction, &p.m_combinedRollingFriction,
                      &p.m_combinedSpinningFriction, &p.m_combinedRestitution, &p.m_appliedImpulse, &p.m_prevRHS,
                      &p.m_appliedImpulseLateral1, &p.m_appliedImpulseLateral2, &p.m_contactMotion1,
                      &p.m_contactMotion2, &p.m_contactCFM, &p.m_contactERP, &p.m_frictionCFM})
    *f = in.F32();
  for (int* i : {&p.m_partId0, &p.m_partId1, &p.m_index0, &p.m_index1, &p.m_contactPointFlags, &p.m_lifeTime})
    *i = in.I32();
  p.m_userPersistentData = nullptr;
}

void StateIO::SaveManifold(SnapshotWriter& out, const btPersistentManifold& m) {
  PutNode(out, static_cast<const Node*>(m.getBody0()->getUserPointer()));
  PutNode(out, static_cast<const Node*>(m.getBody1()->getUserPointer()));
  const int count = m.getNumContacts();
  out.U32(static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    // The point as it is: within one build (the snapshot's check) the bytes
    // mean the same.
    PutPoint(out, m.getContactPoint(i));
  }
}

StateIO::SavedManifold StateIO::ReadManifold(SnapshotReader& in) {
  SavedManifold m;
  m.body0 = TakeNode(in);
  m.body1 = TakeNode(in);
  const uint32_t count = in.Count(kPointBytes);
  if (count > MANIFOLD_CACHE_SIZE) in.Fail("a contact cache holds too many points");
  m.points.resize(in.ok() ? count : 0);
  for (btManifoldPoint& p : m.points) TakePoint(in, p);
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
// A compound's generator for child i, gone since (its box parted from the
// other side's), made as the compound's test makes it.
btCollisionAlgorithm* StateIO::MakeChild(btCompoundCollisionAlgorithm& c, int i, const btCollisionObject* pair0,
                                         const btCollisionObject* pair1) {
  const btCollisionObject* compound = c.*Get(CompoundSwapped{}) ? pair1 : pair0;
  const btCollisionObject* other = c.*Get(CompoundSwapped{}) ? pair0 : pair1;
  const auto* shape = static_cast<const btCompoundShape*>(compound->getCollisionShape());
  if (!shape->isCompound() || i >= shape->getNumChildShapes()) return nullptr;
  btCollisionObjectWrapper parent(nullptr, shape, compound, compound->getWorldTransform(), -1, -1);
  const btTransform childPose = compound->getWorldTransform() * shape->getChildTransform(i);
  btCollisionObjectWrapper child(&parent, shape->getChildShape(i), compound, childPose, -1, i);
  btCollisionObjectWrapper otherWrap(nullptr, other->getCollisionShape(), other, other->getWorldTransform(), -1, -1);
  return w_.dispatcher.findAlgorithm(&child, &otherWrap, nullptr, BT_CONTACT_POINT_ALGORITHMS);
}

void StateIO::ApplyAlgorithm(SnapshotReader& in, const SavedAlgorithm& saved, btCollisionAlgorithm* a,
                             const btCollisionObject* pair0, const btCollisionObject* pair1) {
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
    auto& children = c->*Get(CompoundChildren{});
    for (int i = 0; i < children.size() && in.ok(); ++i) {
      if (!children[i] && saved.children[i].kind != kNoAlgorithm) children[i] = MakeChild(*c, i, pair0, pair1);
      ApplyAlgorithm(in, saved.children[i], children[i], pair0, pair1);
    }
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
    if (p->m_algorithm) ApplyAlgorithm(in, saved, p->m_algorithm, a->co, b->co);
  }
  FreeKept();
}

}  // namespace fl::phys
