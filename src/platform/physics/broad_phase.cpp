// The broad phase: grid, movers, ghosts, and the pairs they make.
#include "platform/physics/broad_phase.h"

#include "platform/physics/world.h"

namespace fl::phys {

void BroadPhase::ComputeAabb(Node* n) {
  if (n->bodyOf) {
    const btRigidBody& body = n->bodyOf->body;
    body.getCollisionShape()->getAabb(body.getWorldTransform(), n->mn, n->mx);
  } else {
    n->single->shape->bt->getAabb(n->single->pose, n->mn, n->mx);
  }
  const btVector3 m(kAabbMargin, kAabbMargin, kAabbMargin);
  n->mn -= m;
  n->mx += m;
  if (n->where == Node::Where::Moving) movingByX_.Stale();
  if (n->where == Node::Where::Big) bigByX_.Stale();
}

void ByX::Sort() {
  stale_ = false;
  // A box with a NaN side meets no query box: set aside at the end, it
  // cannot upset the order of the others.
  auto usable = [](const Node* n) { return !std::isnan(n->mn.x()) && !std::isnan(n->mx.x()); };
  usable_ = static_cast<size_t>(std::partition(nodes_.begin(), nodes_.end(), usable) - nodes_.begin());
  for (size_t i = 1; i < usable_; ++i)
    for (size_t j = i; j > 0 && nodes_[j]->mn.x() < nodes_[j - 1]->mn.x(); --j) std::swap(nodes_[j], nodes_[j - 1]);
  width_ = 0;
  for (size_t i = 0; i < usable_; ++i) width_ = std::max(width_, nodes_[i]->mx.x() - nodes_[i]->mn.x());
}

void BroadPhase::FreshenGhost(Node* n) {
  if (n->bodyOf)
    for (Collider::Impl* m : n->bodyOf->members)
      if (m->poseDue) {
        m->pose = n->bodyOf->body.getWorldTransform() * m->rel;
        m->poseDue = false;
      }
  if (!n->aabbStale) return;
  n->aabbStale = false;
  ComputeAabb(n);
}

void BroadPhase::ListAdd(std::vector<Node*>& list, Node* n) {
  if (&list == &moving) {
    sorted_.push_back(n);  // the next sort moves it into place
    movingByX_.Add(n);
  }
  if (&list == &big) bigByX_.Add(n);
  n->listIndex = static_cast<int>(list.size());
  list.push_back(n);
}

void BroadPhase::ListRemove(std::vector<Node*>& list, Node* n) {
  if (&list == &moving) {
    sorted_.erase(std::find(sorted_.begin(), sorted_.end(), n));
    movingByX_.Remove(n);
  }
  if (&list == &big) bigByX_.Remove(n);
  int i = n->listIndex;
  list[i] = list.back();
  list[i]->listIndex = i;
  list.pop_back();
  n->listIndex = -1;
}

void BroadPhase::PendingAdd(Node* n) {
  if (n->pendingIndex >= 0) return;
  n->pendingIndex = static_cast<int>(pending_.size());
  pending_.push_back(n);
}

void BroadPhase::PendingRemove(Node* n) {
  if (n->pendingIndex < 0) return;
  pending_[n->pendingIndex] = nullptr;
  n->pendingIndex = -1;
}

void BroadPhase::GridAdd(Node* n) {
  using G = Grid;
  int x0 = G::Coord(n->mn.x()), x1 = G::Coord(n->mx.x());
  int y0 = G::Coord(n->mn.y()), y1 = G::Coord(n->mx.y());
  int z0 = G::Coord(n->mn.z()), z1 = G::Coord(n->mx.z());
  int64_t count = int64_t(x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1);
  if (count > kMaxCellsPerNode) {
    n->where = Node::Where::Big;
    ListAdd(big, n);
    return;
  }
  n->where = Node::Where::Grid;
  n->cx0 = x0;
  n->cx1 = x1;
  n->cy0 = y0;
  n->cy1 = y1;
  n->cz0 = z0;
  n->cz1 = z1;
  for (int x = x0; x <= x1; ++x)
    for (int y = y0; y <= y1; ++y)
      for (int z = z0; z <= z1; ++z) grid.cells[grid.FindOrAdd(x, y, z)].items.push_back(n);
}

void BroadPhase::GridRemove(Node* n) {
  if (n->where == Node::Where::Big) {
    ListRemove(big, n);
    return;
  }
  for (int x = n->cx0; x <= n->cx1; ++x)
    for (int y = n->cy0; y <= n->cy1; ++y)
      for (int z = n->cz0; z <= n->cz1; ++z) {
        auto& items = grid.cells[grid.Find(x, y, z)].items;
        auto it = std::find(items.begin(), items.end(), n);
        *it = items.back();
        items.pop_back();
      }
}

void BroadPhase::InsertNode(Node* n) {
  ComputeAabb(n);
  n->aabbStale = false;
  n->colliderLayers = 0;
  ForColliders(n, [&](Collider::Impl* c) { n->colliderLayers |= 1u << c->self->owner()->layer(); });
  n->partners.clear();
  n->proxy.m_uniqueId = static_cast<int>(w_.nextId++);
  n->lastMove = -100;
  if (w_.api->LayerCollisionMask(n->layer) == 0) {
    // Collides with nothing: no pairs, but queries still find it.
    n->where = Node::Where::Ghost;
    n->ghostLayers = 1u << n->layer;
    if (n->bodyOf)
      for (Collider::Impl* m : n->bodyOf->members) n->ghostLayers |= 1u << m->self->owner()->layer();
    for (int l = 0; l < 32; ++l)
      if (((n->ghostLayers >> l) & 1u) && ghostLayerCount_[l]++ == 0) ghostLayerBits_ |= 1u << l;
    ListAdd(ghost, n);
    return;
  }
  n->fat = false;
  if (n->dynamic) {
    n->where = Node::Where::Moving;
    ListAdd(moving, n);
    return;
  }
  GridAdd(n);
  PendingAdd(n);
  if (n->trigger) restingTriggers_.push_back(n);
}

// A node's pairs leave the cache as a scan of the whole cache would take
// them out (lowest index first, the last pair moving into each hole), so the
// order of the pairs left, which the narrow phase and the solver follow, is
// the same; only the node's own pairs are looked at.
void BroadPhase::RemovePairsOf(Node* n) {
  const btBroadphasePair* base = pairCache.getOverlappingPairArrayPtr();
  removing_.clear();
  for (Node* m : n->partners)
    removing_.emplace_back(static_cast<int>(pairCache.findPair(&n->proxy, &m->proxy) - base), m);
  std::sort(removing_.begin(), removing_.end(),
            [](const std::pair<int, Node*>& a, const std::pair<int, Node*>& b) { return a.first < b.first; });
  size_t head = 0, tail = removing_.size();
  while (head < tail) {
    auto [index, m] = removing_[head];
    const int last = pairCache.getNumOverlappingPairs() - 1;
    pairCache.removeOverlappingPair(&n->proxy, &m->proxy, &w_.dispatcher);
    Unlink(n, m);
    if (index != last && removing_[tail - 1].first == last) {
      // The last pair, one of the node's, moved into the hole: next in turn.
      removing_[head] = {index, removing_[tail - 1].second};
      --tail;
    } else {
      ++head;
    }
  }
}

void BroadPhase::RemoveNode(Node* n) {
  if (n->where == Node::Where::Out) return;
  if (!n->partners.empty()) RemovePairsOf(n);
  switch (n->where) {
    case Node::Where::Grid:
    case Node::Where::Big:
      GridRemove(n);
      if (n->trigger) {
        int i =
            static_cast<int>(std::find(restingTriggers_.begin(), restingTriggers_.end(), n) - restingTriggers_.begin());
        restingTriggers_[i] = restingTriggers_.back();
        restingTriggers_.pop_back();
      }
      break;
    case Node::Where::Moving:
      ListRemove(moving, n);
      break;
    case Node::Where::Ghost:
      for (int l = 0; l < 32; ++l)
        if (((n->ghostLayers >> l) & 1u) && --ghostLayerCount_[l] == 0) ghostLayerBits_ &= ~(1u << l);
      ListRemove(ghost, n);
      break;
    case Node::Where::Out:
      break;
  }
  PendingRemove(n);
  n->where = Node::Where::Out;
}

void BroadPhase::NodeMoved(Node* n) {
  if (n->where == Node::Where::Out) return;
  BoxMoved(n);
  if (n->where == Node::Where::Grid || n->where == Node::Where::Big) {
    // A resting node moved in two steps running starts moving for a while.
    if (n->lastMove >= w_.step - 1) {
      GridRemove(n);
      if (n->trigger) {
        auto it = std::find(restingTriggers_.begin(), restingTriggers_.end(), n);
        *it = restingTriggers_.back();
        restingTriggers_.pop_back();
      }
      PendingRemove(n);
      n->where = Node::Where::Moving;
      n->fat = false;
      ListAdd(moving, n);
    } else {
      using G = Grid;
      if (n->where == Node::Where::Big || G::Coord(n->mn.x()) != n->cx0 || G::Coord(n->mx.x()) != n->cx1 ||
          G::Coord(n->mn.y()) != n->cy0 || G::Coord(n->mx.y()) != n->cy1 || G::Coord(n->mn.z()) != n->cz0 ||
          G::Coord(n->mx.z()) != n->cz1) {
        GridRemove(n);
        GridAdd(n);
      }
      PendingAdd(n);
    }
  }
  n->lastMove = w_.step;
}

bool BroadPhase::Allowed(const Node* a, const Node* b) const {
  const Rigidbody::Impl* ba = a->bodyOf ? a->bodyOf : (a->single ? a->single->body : nullptr);
  const Rigidbody::Impl* bb = b->bodyOf ? b->bodyOf : (b->single ? b->single->body : nullptr);
  if (ba && ba == bb) return false;  // parts of one body never touch each other
  if (!w_.api->LayersCollide(a->layer, b->layer)) return false;
  if (a->dynamic || b->dynamic) return true;
  // Kinematic and static things meet only through a trigger.
  return (a->trigger || b->trigger) && !(a->isStatic && b->isStatic);
}

void BroadPhase::TryPair(Node* a, Node* b) {
  if (!Allowed(a, b)) return;
  if (pairCache.findPair(&a->proxy, &b->proxy)) return;
  pairCache.addOverlappingPair(&a->proxy, &b->proxy);
  a->partners.push_back(b);
  b->partners.push_back(a);
}

void BroadPhase::UpdatePairs() {
  // Movers that have rested a while go back to the grid.
  for (size_t i = 0; i < moving.size();) {
    Node* n = moving[i];
    if (!n->dynamic && w_.step - n->lastMove > kRestSteps) {
      ListRemove(moving, n);
      n->fat = false;
      GridAdd(n);
      PendingAdd(n);
      if (n->trigger) restingTriggers_.push_back(n);
      continue;
    }
    ++i;
  }
  // Movers against the resting world, with a query box a little larger than
  // the mover so that it asks again only every few steps.
  const btVector3 fat(kFatMargin, kFatMargin, kFatMargin);
  for (Node* m : moving) {
    if (m->fat && m->mn.x() >= m->fmn.x() && m->mn.y() >= m->fmn.y() && m->mn.z() >= m->fmn.z() &&
        m->mx.x() <= m->fmx.x() && m->mx.y() <= m->fmx.y() && m->mx.z() <= m->fmx.z())
      continue;
    m->fat = true;
    m->fmn = m->mn - fat;
    m->fmx = m->mx + fat;
    QueryAabb(m->fmn, m->fmx, [&](Node* o) { TryPair(m, o); });
  }
  // Movers among themselves: sweep along x. The order changes little from
  // step to step (arrivals wait at the end, departures leave the rest in
  // order), so an insertion sort keeps it.
  auto before = [](const Node* a, const Node* b) {
    return a->fmn.x() < b->fmn.x() || (a->fmn.x() == b->fmn.x() && a->proxy.m_uniqueId < b->proxy.m_uniqueId);
  };
  for (size_t i = 1; i < sorted_.size(); ++i)
    for (size_t j = i; j > 0 && before(sorted_[j], sorted_[j - 1]); --j) std::swap(sorted_[j], sorted_[j - 1]);
  for (size_t i = 0; i < sorted_.size(); ++i)
    for (size_t j = i + 1; j < sorted_.size() && sorted_[j]->fmn.x() <= sorted_[i]->fmx.x(); ++j)
      if (PairBoxOverlap(sorted_[i], sorted_[j])) TryPair(sorted_[i], sorted_[j]);
  // Resting nodes that arrived or moved: they can only meet resting
  // triggers (a trigger meets anything).
  for (Node* n : pending_) {
    if (!n) continue;
    n->pendingIndex = -1;
    // Movers do not look again while they stay inside their query box.
    for (Node* m : moving)
      if (PairBoxOverlap(m, n)) TryPair(m, n);
    if (n->trigger || restingTriggers_.size() > 32) {
      QueryAabb(n->mn, n->mx, [&](Node* o) {
        if (o != n) TryPair(n, o);
      });
    } else {
      for (Node* t : restingTriggers_)
        if (AabbOverlap(n, t)) TryPair(n, t);
    }
  }
  pending_.clear();
  // Pairs whose boxes parted go in the narrow-phase pass.
}

}  // namespace fl::phys
