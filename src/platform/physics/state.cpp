// The world's state between steps, saved and restored in place.
//
// Restoring first puts back what components say of themselves (a body's
// kinematic flag, a collider's trigger flag), through their own calls, and
// lets the world re-place what changed; then it writes the saved values into
// the bodies, colliders and broad-phase nodes (the same ones, by id), the
// lists and the pair cache in their saved order and every contact cache: the
// next step then makes exactly the bits it made after the save. Nodes are
// written as their place in the registry (bodies first, then colliders),
// objects as their slot and generation.
#include "platform/physics/state.h"

namespace fl::phys {

// Each instantiation defines the Get overload for its tag, which `body.*Get(Tag{})` below finds
// through the tag's type. Without it the friend declared in the tag has no definition and the link
// fails.
template struct Expose<InvInertiaWorld, &btRigidBody::m_invInertiaTensorWorld>;
template struct Expose<TotalForce, &btRigidBody::m_totalForce>;
template struct Expose<TotalTorque, &btRigidBody::m_totalTorque>;
template struct Expose<InverseMass, &btRigidBody::m_inverseMass>;

namespace {
// Save writes these marks at the start, before the pair cache and at the end, and Restore passes
// them to the reader at the same three places, so both sides agree on where a section begins.
constexpr uint32_t kTagWorld = 0x50485953;  // "PHYS"
constexpr uint32_t kTagPairs = 0x50414952;  // "PAIR"
constexpr uint32_t kTagEnd = 0x454e4450;    // "ENDP"
}  // namespace

// The fields carry no names or tags of their own, so this order and these widths are the format: a
// field added or moved here must be added or moved in RestoreBody too. The id, kinematic flag and
// built flag come first because RestoreBody compares them before it writes anything.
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
  // What it was built with: its frames and, if it moves, its mass.
  PutT(out, b.shapeOffset);
  PutT(out, b.frame);
  PutT(out, b.frameInv);
  PutT(out, b.frameFrom);
  PutV(out, b.comScaled);
  out.F32(body.getInvMass());
  PutV(out, body.getInvInertiaDiagLocal());
  out.U32(static_cast<uint32_t>(b.members.size()));
  // SaveCollider writes rel as well, but RestoreBody needs it here, to pose the compound's
  // children before any collider is read.
  for (const Collider::Impl* m : b.members) PutT(out, m->rel);
}

void StateIO::RestoreBody(SnapshotReader& in, Rigidbody::Impl& b) {
  btRigidBody& body = b.body;
  const uint32_t id = in.U32();
  const bool kin = in.Bool(), built = in.Bool();
  // RestoreSettings has already put the kinematic flag back and synced, so a difference here means
  // another body or one built otherwise. It is checked before the first write, which leaves the
  // mismatched body as it was.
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
  // The plain setActivationState ignores a change while a body is in one of Bullet's disabled
  // states; the forcing call puts the saved state back whatever the present one is.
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
  b.shapeOffset = TakeT(in);
  b.frame = TakeT(in);
  b.frameInv = TakeT(in);
  b.frameFrom = TakeT(in);
  TakeV(in, b.comScaled);
  const float invMass = in.F32();
  btVector3 invInertia;
  TakeV(in, invInertia);
  // Compared as bits, so that 0 and -0 count as different. The 12 bytes are the x, y and z floats;
  // the fourth float of the vector is left out.
  if (std::memcmp(&invMass, &(body.*Get(InverseMass{})), sizeof invMass) != 0 ||
      std::memcmp(invInertia.m_floats, body.getInvInertiaDiagLocal().m_floats, 12) != 0) {
    // Written as the inverse itself: setMassProps takes a mass and divides, and inverting twice
    // can change the last bit.
    body.*Get(InverseMass{}) = invMass;
    body.setInvInertiaDiagLocal(invInertia);
    body.setLinearFactor(body.getLinearFactor());  // the per-axis inverse mass with it
  }
  if (in.U32() != b.members.size() && in.ok()) in.Fail("a body's colliders are not the snapshot's");
  for (size_t i = 0; i < b.members.size() && in.ok(); ++i) {
    // Member i is child i of the compound, so the two lists must keep the same order. The `false`
    // puts off the compound's bounds, which are worked out once after the last child instead of
    // once per child.
    b.members[i]->rel = TakeT(in);
    if (b.compound) b.compound->updateChildTransform(static_cast<int>(i), b.members[i]->rel, false);
  }
  if (b.compound) b.compound->recalculateLocalAabb();
}

void StateIO::SaveCollider(SnapshotWriter& out, const Collider::Impl& c) {
  out.U32(c.id);
  out.U8(static_cast<uint8_t>(c.place));
  out.V3(c.scale);  // what its shape was made for
  PutT(out, c.pose);
  PutT(out, c.rel);
  out.Bool(c.poseDue);
  out.I32(c.contacts);
  out.I32(c.dirtyIndex);
  // No flag says whether this pose was written: RestoreCollider looks at its own `c.object`, so
  // the collider must have an object on both sides or on neither, or every later field is read
  // from the wrong place.
  if (c.object) PutT(out, c.object->getWorldTransform());
}

void StateIO::RestoreCollider(SnapshotReader& in, Collider::Impl& c) {
  // The place is compared as well as the id because the steps below depend on it. On a different
  // id the place byte stays unread, which does no harm as the restore has failed by then.
  if (in.U32() != c.id || in.U8() != static_cast<uint8_t>(c.place)) {
    in.Fail("the world's colliders are not the snapshot's");
    return;
  }
  // Placed with the scale it had then, not the one the restore's sync
  // found (a change still waiting stays waiting).
  const Vec3 scale = in.V3();
  if (c.place != Collider::Impl::Place::None && std::memcmp(&scale, &c.scale, sizeof scale) != 0) {
    c.scale = scale;
    // Acquire may leave another shape in `c.shape`, while Bullet's objects hold plain pointers to
    // the old one. So the collider's own object is pointed at the new shape, and so is the body
    // when it has no compound and uses its member's shape directly.
    w_.shapes.Acquire(*c.self, scale, c.shape);
    if (c.object) c.object->setCollisionShape(c.shape.bt());
    if (c.place == Collider::Impl::Place::Member && c.body && !c.body->compound)
      c.body->body.setCollisionShape(c.shape.bt());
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
  // Bullet's pair cache hashes a pair by these ids and orders its two proxies by them, so
  // RestorePairs gets the saved pairs back only once the ids are the saved ones.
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

// Must run after EmptyPairs, since it changes the id that the pair cache looks pairs up by.
// Partners are turned into node addresses through the registry, so they may name nodes that have
// not been restored yet.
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
  // usable_ may be at most the list's length: with three nodes 3 passes and 4 fails.
  if (x.usable_ > x.nodes_.size()) in.Fail("a sorted list is out of range");
}

void StateIO::SaveBroad(SnapshotWriter& out) {
  const Grid& g = broad_.grid;
  out.U32(static_cast<uint32_t>(g.cells.size()));
  // Cells are written in their vector order, empty ones included. The index is not written,
  // because it can be built again from the coordinates and the order.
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
  // 16 bytes is the least a cell takes: three coordinates and the item count, 4 bytes each.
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
    // Only the item lists change hands, so each cell keeps its place and the index entries stay
    // right.
    for (size_t i = 0; i < saved.size(); ++i) g.cells[i].items.swap(saved[i].items);
  } else {
    // The index holds places in `cells`, so the two are cleared and filled together. The size
    // before each push is the new cell's place: 0 for the first, 1 for the second.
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
  // The one list here that may have gaps. They are written as -1 and kept, so the places of the
  // other entries do not shift; in the other lists a -1 fails the restore.
  TakeNodes(in, broad_.pending_, true);
  TakeNodes(in, broad_.restingTriggers_);
  TakeNodes(in, broad_.sorted_);
  for (int& c : broad_.ghostLayerCount_) c = in.I32();
  broad_.ghostLayerBits_ = in.U32();
  RestoreByX(in, broad_.movingByX_);
  RestoreByX(in, broad_.bigByX_);
}

// A null reference is written as slot 0, generation 0, and TakeObject reads slot 0 as null.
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
  // The slot is checked against the table before it is used as an index. The generation tells an
  // object from a later one in the same slot: slot 7 saved with generation 2 fails if the slot is
  // now at 3.
  if (slot >= table.slots.size() || table.slots[slot].generation != gen || !table.slots[slot].object) {
    in.Fail("an object is not the snapshot's");
    return ObjectRef();
  }
  return ObjectRef(table.slots[slot].object);
}

void StateIO::SaveContacts(SnapshotWriter& out) {
  ContactSet& cs = w_.contacts;
  out.U32(static_cast<uint32_t>(cs.contacts_.size()));
  // Colliders are numbered after the bodies, as nodes are: with 3 bodies, the collider at registry
  // index 2 is written as 5. TakeCollider subtracts the body count again.
  const int nb = static_cast<int>(reg_.bodies.size());
  for (const ContactSet::Contact& k : cs.contacts_) {
    out.Bool(k.live);
    // A dead slot is written as its single false byte instead of being left out, so the slot
    // numbers in `free_` still point at the same slots after a restore.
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
  // The index is not in the snapshot; it is filled below from the live contacts, key to slot.
  cs.index_.Clear();
  for (uint32_t i = 0; i < cs.contacts_.size() && in.ok(); ++i) {
    ContactSet::Contact& k = cs.contacts_[i];
    // Clears what the slot held before, its collider references included, so a dead slot ends up
    // blank.
    k = ContactSet::Contact{};
    k.live = in.Bool();
    if (!k.live) continue;
    k.key = in.U64();
    k.ia = TakeCollider(in);
    k.ib = TakeCollider(in);
    // TakeCollider returns null once reading has failed, and the next lines dereference both
    // colliders.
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
    // The marks are indexed by object slot and the table may be shorter than the slot, in which
    // case 0 is written. A null object's mark is written too, to keep the entries one size, and is
    // ignored when read.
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
  // The flag has to agree with the list. An object queued since the save but absent from the saved
  // list would otherwise go on saying it is queued.
  for (const ObjectRef& o : s.moved)
    if (GameObject* g = o.get()) g->movedQueued = false;
  s.moved.resize(in.Count(8));
  for (ObjectRef& o : s.moved) {
    o = TakeObject(in);
    if (GameObject* g = o.get()) g->movedQueued = true;
  }
  // As with the moved list: the marks of the present entries are taken back before the saved
  // entries set theirs.
  for (const Sync::StaleEntry& e : s.stale_)
    if (e.object && e.object->slot() < s.staleMark_.size()) s.staleMark_[e.object->slot()] = Sync::kNotStale;
  s.stale_.resize(in.Count(9));
  for (Sync::StaleEntry& e : s.stale_) {
    e.object = TakeObject(in);
    e.subtree = in.Bool();
    const uint8_t mark = in.U8();
    if (GameObject* g = e.object.get()) {
      // The table grows only when needed: for slot 12 in a table of 10 it becomes 13 long, and the
      // new slots start as not stale.
      if (s.staleMark_.size() <= g->slot()) s.staleMark_.resize(g->slot() + 1, Sync::kNotStale);
      s.staleMark_[g->slot()] = mark;
    }
  }
  s.staleLayers_ = in.U32();
  s.ghostLayerBits_ = in.U32();
  s.promptStale = in.Bool();
  reg_.dirtyColliders_.resize(in.Count(4));
  // Null entries come back as null, so the list keeps its length and order, and with them the
  // places that the restored dirtyIndex values were saved against.
  for (Collider::Impl*& c : reg_.dirtyColliders_) c = TakeCollider(in, true);
  reg_.dirtyBodies_.resize(in.Count(4));
  for (Rigidbody::Impl*& b : reg_.dirtyBodies_) {
    // Bodies come first in the node numbering, so the registry index that SaveSync wrote is also
    // the body's node number.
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

// Works in three passes: read everything and match it by id, put the registry in the saved order,
// then apply the settings. If reading or matching fails it returns before the registry or any
// component has changed.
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
    // Say the saved ids are 4, 7, 9 and the registry now holds 4, 9, 7. Place 0 matches at once;
    // at place 1 the map is built with 4 marked as taken, and 7 and then 9 are found in it. An id
    // that is missing or comes twice gives null and fails.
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
  // A node's number comes from registryIndex and is turned back by position, so the index must
  // equal the place before any node or collider number is read.
  for (size_t i = 0; i < reg_.bodies.size(); ++i) reg_.bodies[i]->registryIndex = static_cast<int>(i);
  for (size_t i = 0; i < reg_.colliders.size(); ++i) reg_.colliders[i]->registryIndex = static_cast<int>(i);
  if (!in.ok()) return;
  for (size_t i = 0; i < bodies.size(); ++i) {
    Rigidbody& rb = *reg_.bodies[i]->self;
    // Each setter is called only on a difference, so a component that has not changed is not
    // disturbed. The mass is compared as bits.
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
  // Lets the world act on the changed settings now, since RestoreBody and RestoreCollider compare
  // `built` and `place` with the saved values, and whatever the sync writes must come before the
  // saved state, not over it.
  w_.api->SyncTransforms();
}

// The order of the sections matters to Restore: settings come first because they are applied
// before the rest is read, and the nodes come before the lists and pairs that rely on them.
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
  // Only the order is written; each body's dynIndex is its place in this list, and Restore sets it
  // from there.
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
  // Bullet's solver draws from this seed when it shuffles its constraints, so another seed could
  // mean another solving order and other bits.
  out.U64(w_.stepper.solver_.getRandSeed());
  out.Mark(kTagEnd);
}

// Returns false on the first section that fails. By then part of the world may already hold saved
// values, so a world that failed to restore is not the one from before the call.
bool StateIO::Restore(SnapshotReader& in) {
  in.Mark(kTagWorld);
  RestoreSettings(in);
  const uint32_t nextId = in.U32();
  const int64_t step = in.I64();
  // The counts are checked again because the settings have just been applied and synced, and the
  // loops below read one record for each item in the registry.
  if (in.ok() && (in.U32() != reg_.bodies.size() || in.U32() != reg_.colliders.size()))
    in.Fail("the world's bodies are not the snapshot's");
  // Has to come after RestoreSettings, because the generators set aside here are keyed by registry
  // places, and before RestoreNode changes the proxy ids. On an early return the destructor frees
  // those still set aside.
  if (in.ok()) EmptyPairs(in);
  for (Rigidbody::Impl* b : reg_.bodies) RestoreBody(in, *b);
  for (Collider::Impl* c : reg_.colliders) RestoreCollider(in, *c);
  for (Rigidbody::Impl* b : reg_.bodies) RestoreNode(in, b->node);
  for (Collider::Impl* c : reg_.colliders) RestoreNode(in, c->node);
  if (!in.ok()) return false;
  w_.nextId = nextId;
  w_.step = step;
  reg_.dynamics.resize(in.Count(4));
  // Every body starts as not listed, so those missing from the saved list stay at -1 and a value
  // of 0 or more means already listed. For the list 2, 0, 2 body 2 gets 0, body 0 gets 1, and the
  // third entry fails.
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
  // RestorePairs adds pairs by the restored proxy ids to the emptied cache, so it starts only if
  // everything before it was read whole.
  if (!in.ok()) return false;
  RestorePairs(in);
  RestoreContacts(in);
  RestoreSync(in);
  // The seed came from an unsigned long, which is 4 bytes on some platforms and 8 on others. It
  // travels as 64 bits and loses nothing on the way back within one build.
  w_.stepper.solver_.setRandSeed(static_cast<unsigned long>(in.U64()));
  in.Mark(kTagEnd);
  return in.ok();
}

}  // namespace fl::phys

namespace fl {

void PhysicsWorld::SaveState(SnapshotWriter& out) const { phys::StateIO(*impl_).Save(out); }
// The StateIO is a temporary that lives until Restore has returned; its destructor then frees the
// contact generators that no restored pair took back.
bool PhysicsWorld::RestoreState(SnapshotReader& in) { return phys::StateIO(*impl_).Restore(in); }

}  // namespace fl
