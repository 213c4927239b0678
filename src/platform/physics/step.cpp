// One step: step hooks, narrow phase, forces, the solver for bodies in a
// contact (the others get what it would have given them), integration,
// write-back, and the contact diff into events.
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/physics/world.h"

namespace fl::phys {

Stepper::Stepper(PhysicsWorld::Impl& w) : w_(w) {
  dispatchInfo_.m_useContinuous = false;
  solverInfo_.m_numIterations = 10;
}

void Stepper::AddHook(StepHook* h, const GameObject* owner) {
  hooks_.push_back({h, ObjectRef(const_cast<GameObject*>(owner))});
}

void Stepper::RemoveHook(StepHook* h) {
  for (Hook& k : hooks_)
    if (k.hook == h) k.hook = nullptr;
  if (!inHooks_) std::erase_if(hooks_, [](const Hook& k) { return !k.hook; });
}

void Stepper::WorldGone() {
  std::vector<Hook> hooks;
  hooks.swap(hooks_);
  for (Hook& k : hooks)
    if (k.hook) k.hook->WorldGone();
}

void Stepper::RunHooks(float dt) {
  if (hooks_.empty()) return;
  // Hooks added by a hook wait for the next step.
  inHooks_ = true;
  const size_t n = hooks_.size();
  for (size_t i = 0; i < n; ++i) {
    Hook k = hooks_[i];
    GameObject* o = k.owner.get();
    if (k.hook && o && o->activeInHierarchy()) k.hook->BeforeSolve(*w_.api, dt);
  }
  inHooks_ = false;
  std::erase_if(hooks_, [](const Hook& k) { return !k.hook; });
}

namespace {

// What the solver does to a dynamic body that no contact involves: its
// velocities take the step's external impulses, added as the solver adds
// them (velocity plus a zero correction, plus force over mass times the
// step; the torque and the gyroscopic term likewise), and its pose stays.
// Bit for bit: build with -DFL_CHECK_FREE_BODIES to have every step
// compare it with the solver.
void FreeVelocities(const btRigidBody& body, float dt, btVector3& v, btVector3& w) {
  const btVector3 zero(0, 0, 0);
  const btVector3 forceImpulse = body.getTotalForce() * body.getInvMass() * dt;
  btVector3 torqueImpulse = body.getTotalTorque() * body.getInvInertiaTensorWorld() * dt;
  if (body.getFlags() & BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY)
    torqueImpulse += body.computeGyroscopicImpulseImplicit_Body(dt);
  v = body.getLinearVelocity();
  v += zero;
  w = body.getAngularVelocity();
  w += zero;
  v = v + forceImpulse;
  w = w + torqueImpulse;
}

[[maybe_unused]] void FreeBody(btRigidBody& body, float dt) {
  btVector3 v, w;
  FreeVelocities(body, dt, v, w);
  body.setLinearVelocity(v);
  body.setAngularVelocity(w);
}

// The same bits, component by component (not the padding after them).
inline bool SameBits(const btVector3& a, const btVector3& b) {
  uint32_t x[3], y[3];
  std::memcpy(x, &a[0], sizeof x);
  std::memcpy(y, &b[0], sizeof y);
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}
inline bool SameBits(const btMatrix3x3& a, const btMatrix3x3& b) {
  return SameBits(a[0], b[0]) && SameBits(a[1], b[1]) && SameBits(a[2], b[2]);
}

// All three components +0 (not -0).
bool IsPlusZero(const btVector3& v) {
  for (int i = 0; i < 3; ++i)
    if (v[i] != 0 || std::signbit(v[i])) return false;
  return true;
}

}  // namespace

Collider::Impl* Stepper::ColliderAt(Node* n, int index) {
  if (n->single) return n->single;
  auto& m = n->bodyOf->members;
  return index >= 0 && index < static_cast<int>(m.size()) ? m[index] : m[0];
}

btVector3 Stepper::VelocityAt(const Collider::Impl* c, const btVector3& p) const {
  if (!c->body || c->body->self->isKinematic()) return btVector3(0, 0, 0);
  const btRigidBody& b = c->body->body;
  return b.getVelocityInLocalPoint(p - b.getCenterOfMassPosition());
}

bool Stepper::Overlap(const Collider::Impl* a, const Collider::Impl* b) {
  if (!a->shape->round() && b->shape->round()) std::swap(a, b);
  const ShapeEntry& sa = *a->shape;
  const ShapeEntry& sb = *b->shape;
  const float reach = sa.bound + sb.bound;
  if ((a->pose.getOrigin() - b->pose.getOrigin()).length2() > reach * reach) return false;
  if (sa.kind == ShapeKind::Sphere && sb.kind == ShapeKind::HexPrism) {
    // Most trigger tests: a sphere near a tile. Settle the clear cases by
    // the prism's caps, its circumcircle and its incircle.
    const btVector3 p = b->pose.invXform(a->pose.getOrigin());
    const float r = sa.radius;
    if (std::fabs(p.z()) > sb.halfH + r) return false;
    const float radial = p.x() * p.x() + p.y() * p.y();
    const float outer = sb.boundXY + r;
    if (radial > outer * outer) return false;
    if (std::fabs(p.z()) <= sb.halfH && radial <= sb.innerXY * sb.innerXY) return true;
    btVector3 c, n;
    return Sdf(sb, p, c, n) < r;
  }
  if (sa.round()) {
    btVector3 p = b->pose.invXform(a->pose * btVector3(0, -sa.halfSeg, 0));
    btVector3 q = b->pose.invXform(a->pose * btVector3(0, sa.halfSeg, 0));
    float t;
    btVector3 c, n;
    return SegmentSdf(sb, p, q, t, c, n) < sa.radius;
  }
  // Boxes and prisms (a car's feeler over the tiles, a body in a chunk's
  // box): most pairs are clearly in or out, and only the rest need Bullet's
  // general test.
  const int clear = ClearOverlap(sa, a->pose, sb, b->pose, 1e-3f);
  if (clear >= 0) return clear == 1;
  btGjkEpaSolver2::sResults res;
  if (!btGjkEpaSolver2::Distance(sa.bt.get(), a->pose, sb.bt.get(), b->pose, btVector3(1, 0, 0), res)) return true;
  return res.distance < sa.bt->getMargin() + sb.bt->getMargin();
}

void Stepper::AddTouch(Collider::Impl* a, Collider::Impl* b, bool trigger, const btVector3& point,
                       const btVector3& normalTowardA) {
  btVector3 n = normalTowardA;
  if (a->id > b->id) {
    std::swap(a, b);
    n = -n;
  }
  const uint64_t key = (uint64_t(a->id) << 32) | b->id;
  if (!touches_.empty() && touches_.back().key == key) return;
  Touch t{key, a, b, trigger, point, n, btVector3(0, 0, 0)};
  if (!trigger) t.relVel = VelocityAt(a, point) - VelocityAt(b, point);
  touches_.push_back(t);
}

void Stepper::TriggerPair(Node* a, Node* b) {
  ForColliders(a, [&](Collider::Impl* ca) {
    ForColliders(b, [&](Collider::Impl* cb) {
      if (Overlap(ca, cb)) AddTouch(ca, cb, true, btVector3(0, 0, 0), btVector3(0, 0, 0));
    });
  });
}

void Stepper::Narrow(btBroadphasePair& pair) {
  Node* a = NodeOf(pair.m_pProxy0);
  Node* b = NodeOf(pair.m_pProxy1);
  if (!AabbOverlap(a, b)) {
    // Paired through a mover's roomy query box but apart: no contact, and
    // none left over from earlier steps.
    if (pair.m_algorithm) {
      manifoldScratch_.resize(0);
      pair.m_algorithm->getAllContactManifolds(manifoldScratch_);
      for (int i = 0; i < manifoldScratch_.size(); ++i)
        if (manifoldScratch_[i]->getNumContacts()) manifoldScratch_[i]->clearManifold();
    }
    return;
  }
  if (a->trigger || b->trigger) {
    TriggerPair(a, b);
    return;
  }
  btCollisionObject* ca = a->co;
  btCollisionObject* cb = b->co;
  if (!ca || !cb) return;
  btCollisionObjectWrapper wa(nullptr, ca->getCollisionShape(), ca, ca->getWorldTransform(), -1, -1);
  btCollisionObjectWrapper wb(nullptr, cb->getCollisionShape(), cb, cb->getWorldTransform(), -1, -1);
  if (!pair.m_algorithm) pair.m_algorithm = w_.dispatcher.findAlgorithm(&wa, &wb, nullptr, BT_CONTACT_POINT_ALGORITHMS);
  if (!pair.m_algorithm) return;
  btManifoldResult result(&wa, &wb);
  pair.m_algorithm->processCollision(&wa, &wb, dispatchInfo_, &result);
  manifoldScratch_.resize(0);
  pair.m_algorithm->getAllContactManifolds(manifoldScratch_);
  for (int i = 0; i < manifoldScratch_.size(); ++i) {
    btPersistentManifold* m = manifoldScratch_[i];
    const int count = m->getNumContacts();
    if (count == 0) continue;
    solverManifolds_.push_back(m);
    Node* n0 = static_cast<Node*>(m->getBody0()->getUserPointer());
    Node* n1 = static_cast<Node*>(m->getBody1()->getUserPointer());
    // A solid contact starts with the manifold's first point: the solver
    // acts on it from then on, so that is when the impact happens.
    for (int j = 0; j < count; ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      AddTouch(ColliderAt(n0, pt.m_index0), ColliderAt(n1, pt.m_index1), false,
               (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f, pt.m_normalWorldOnB);
    }
  }
}

namespace {
// One pass over the pairs: drop the ones whose boxes parted, test the rest.
struct NarrowPairs : btOverlapCallback {
  Stepper* s;
  bool processOverlap(btBroadphasePair& p) override {
    Node* a = NodeOf(p.m_pProxy0);
    Node* b = NodeOf(p.m_pProxy1);
    if (!PairBoxOverlap(a, b)) {
      BroadPhase::Unlink(a, b);
      return true;
    }
    s->Narrow(p);
    return false;
  }
};
}  // namespace

void Stepper::WriteBack(Rigidbody::Impl* b) {
  const btTransform& t = b->body.getWorldTransform();
  GameObject* o = b->self->owner();
  // The object's frame is t * frameInv; its rotation changes only with t's basis.
  auto& wf = b->writtenFor;
  if (!wf.valid || !SameBits(wf.basis, t.getBasis())) {
    const btTransform objT = t * b->frameInv;
    wf = {true, t.getBasis(), objT.getBasis(), ToFl(objT.getRotation())};
  }
  const Vec3 p = ToFl(t(b->frameInv.getOrigin()));
  const Quat q = wf.rot;
  if (b->hasDependents) {
    // Objects below it that have their own place in the simulation follow
    // at the next sync.
    o->SetPose(p, q);
  } else {
    const bool queued = o->movedQueued;
    o->movedQueued = true;  // the step wrote it: nothing to read back
    o->SetPose(p, q);
    o->movedQueued = queued;
  }
  b->written = true;
  b->writtenPos = p;
  b->writtenRot = q;
  if (b->node.where == Node::Where::Ghost) {
    for (Collider::Impl* m : b->members) m->poseDue = true;  // no contacts: a query asks for them
  } else {
    for (Collider::Impl* m : b->members) m->pose = t * m->rel;
  }
  for (Collider::Impl* tr : b->triggers) {
    tr->pose = t * tr->rel;
    w_.broad.BoxMoved(&tr->node);
  }
  w_.broad.BoxMoved(&b->node);
}

void Stepper::Run(float dt) {
  w_.contacts.ClearEvents();
  w_.sync.Run();
  RunHooks(dt);
  ++w_.step;
  w_.broad.UpdatePairs();

  touches_.clear();
  solverManifolds_.clear();
  NarrowPairs narrow;
  narrow.s = this;
  w_.broad.pairCache.processAllOverlappingPairs(&narrow, &w_.dispatcher);

  // Forces, drag, the solver, then the integration.
  const btVector3 g = ToBt(w_.api->gravity);
  for (btPersistentManifold* m : solverManifolds_)
    for (const btCollisionObject* co : {m->getBody0(), m->getBody1()})
      if (Rigidbody::Impl* b = static_cast<Node*>(co->getUserPointer())->bodyOf) b->solvedStep = w_.step;
  solverBodies_.clear();
  for (Rigidbody::Impl* b : w_.registry.dynamics) {
    btRigidBody& body = b->body;
    Rigidbody* rb = b->self;
    if (rb->useGravity()) body.applyCentralForce(g / body.getInvMass());
    if (rb->drag > 0) body.setLinearVelocity(body.getLinearVelocity() * (1.f / (1.f + dt * rb->drag)));
    if (rb->angularDrag > 0) body.setAngularVelocity(body.getAngularVelocity() * (1.f / (1.f + dt * rb->angularDrag)));
    // The solver's implicit gyroscopic term costs as much as the rest of a
    // body's setup. For a body that does not turn and has no torque on it
    // (the runners, whose rotation is locked, and the falling tiles) it is
    // a zero added to a +0 torque impulse, which changes no bit: leave it out.
    const btVector3& w = body.getAngularVelocity();
    const btVector3& torque = body.getTotalTorque();
    const bool still = w.x() == 0 && w.y() == 0 && w.z() == 0 && IsPlusZero(torque);
    body.setFlags(still ? body.getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY
                        : body.getFlags() | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
#ifdef FL_CHECK_FREE_BODIES
    // Checking build: everything goes through the solver, and the bodies
    // left to themselves must come out as FreeBody would have made them.
    solverBodies_.push_back(&body);
    if (b->solvedStep != w_.step) {
      btVector3 fv, fw;
      FreeVelocities(body, dt, fv, fw);
      checkFree_.push_back({&body, fv, fw});
    }
#else
    // Only bodies in a contact need the solver; the others (falling tiles,
    // a runner in the air) get what it would have given them, for much less.
    if (b->solvedStep == w_.step) solverBodies_.push_back(&body);
    else FreeBody(body, dt);
#endif
  }
  if (!solverBodies_.empty()) {
    solverInfo_.m_timeStep = dt;
    solver_.solveGroup(solverBodies_.data(), static_cast<int>(solverBodies_.size()), solverManifolds_.data(),
                       static_cast<int>(solverManifolds_.size()), nullptr, 0, solverInfo_, nullptr, &w_.dispatcher);
  }
#ifdef FL_CHECK_FREE_BODIES
  for (auto& [body, v, w] : checkFree_)
    if (std::memcmp(&v, &body->getLinearVelocity(), 12) || std::memcmp(&w, &body->getAngularVelocity(), 12)) {
      std::fprintf(stderr, "physics: a free body left the solver differently\n");
      std::abort();
    }
  checkFree_.clear();
#endif
  for (Rigidbody::Impl* b : w_.registry.dynamics) {
    btRigidBody& body = b->body;
    body.setAngularVelocity(body.getAngularVelocity() * body.getAngularFactor());
    const btTransform& cur = body.getWorldTransform();
    auto& st = b->settled;
    if (st.valid && st.dt == dt && SameBits(st.basis, cur.getBasis()) &&
        SameBits(st.angVel, body.getAngularVelocity())) {
      // What the integration and proceedToTransform do, the basis as it is
      // (and so the world inertia too).
      const btTransform next(cur.getBasis(), cur.getOrigin() + body.getLinearVelocity() * dt);
      body.setInterpolationWorldTransform(next);
      body.setInterpolationLinearVelocity(body.getLinearVelocity());
      body.setInterpolationAngularVelocity(body.getAngularVelocity());
      body.setWorldTransform(next);
    } else {
      const btMatrix3x3 before = cur.getBasis();
      btTransform next;
      body.predictIntegratedTransform(dt, next);
      body.proceedToTransform(next);
      st.valid = SameBits(before, body.getWorldTransform().getBasis());
      st.basis = before;
      st.angVel = body.getAngularVelocity();
      st.dt = dt;
    }
    body.clearForces();
  }
  for (Rigidbody::Impl* b : w_.registry.dynamics) WriteBack(b);

  w_.contacts.Diff(touches_, w_.step);
}

}  // namespace fl::phys
