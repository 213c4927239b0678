// The broad phase: which collision objects are near enough to be tested.
//
// Every collision object is a Node: a hashed uniform grid holds resting
// things (static colliders, kinematic bodies that are not being moved) and a
// short list the moving things (dynamic bodies and the triggers riding on
// them). A resting tile costs nothing per step; only the movers query the
// grid. Nodes whose object layer collides with no layer at all (falling and
// carried tiles) are ghosts: no pairs, but queries still see them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/physics.h"
#include "platform/physics/common.h"
#include "platform/physics/hash_table.h"

namespace fl::phys {

// One entry of the broad phase: a body's solid colliders, or a single
// collider of its own (a trigger, or a collider without a body).
struct Node {
  enum class Where : uint8_t { Out, Grid, Big, Moving, Ghost };
  btBroadphaseProxy proxy;  // the pair cache's handle; m_clientObject is this node
  btVector3 mn{0, 0, 0}, mx{0, 0, 0};
  btVector3 fmn{0, 0, 0}, fmx{0, 0, 0};  // movers: the box last used to query the grid
  bool fat = false;
  btCollisionObject* co = nullptr;    // for the contact generator; null for triggers
  Rigidbody::Impl* bodyOf = nullptr;  // set on a body's own node
  Collider::Impl* single = nullptr;   // set on a collider's own node
  int layer = 0;
  bool trigger = false, dynamic = false, isStatic = false;
  Where where = Where::Out;
  int listIndex = -1;                                           // in the moving / big / ghost list
  int pendingIndex = -1;                                        // in the list of resting nodes to pair up
  int cx0 = 0, cy0 = 0, cz0 = 0, cx1 = -1, cy1 = -1, cz1 = -1;  // grid cells covered
  uint32_t stamp = 0;                                           // query de-duplication
  uint32_t ghostLayers = 0;                                     // layers a ghost node answers queries for
  // Object layers of the node's colliders, for queries to pass over nodes
  // they cannot accept without touching the colliders. Any layer change
  // re-places the collider (and so re-inserts the node) before a query.
  uint32_t colliderLayers = 0;
  // Ghosts: the box is out of date and is worked out when a query needs it
  // (most of them, falling and carried tiles, never meet a query).
  bool aabbStale = false;
  std::vector<Node*> partners;  // the nodes it has a pair with, in no order
  int64_t lastMove = -100;
  Node() {
    proxy.m_clientObject = this;
    proxy.m_collisionFilterGroup = -1;
    proxy.m_collisionFilterMask = -1;
    proxy.m_uniqueId = 0;
  }
};

inline Node* NodeOf(const btBroadphaseProxy* p) { return static_cast<Node*>(p->m_clientObject); }
inline bool AabbOverlap(const Node* a, const Node* b) { return BoxOverlap(a->mn, a->mx, b->mn, b->mx); }
// Pairs of a mover last as long as its query box meets the other's box.
inline bool PairBoxOverlap(const Node* a, const Node* b) {
  return BoxOverlap(a->fat ? a->fmn : a->mn, a->fat ? a->fmx : a->mx, b->fat ? b->fmn : b->mn, b->fat ? b->fmx : b->mx);
}

// The nodes of a list sorted by their box's low x, for queries to pass over
// those that cannot reach across a span of x: sorted again (an insertion
// sort, the order changing little) once a box changed.
class ByX {
  friend class StateIO;

 public:
  void Add(Node* n) {
    nodes_.push_back(n);
    stale_ = true;
  }
  void Remove(Node* n) {
    nodes_.erase(std::find(nodes_.begin(), nodes_.end(), n));
    stale_ = true;  // the sorted count changed (the order of the rest did not)
  }
  void Stale() { stale_ = true; }
  // Calls f on the nodes whose box may reach across [lo, hi] in x (a
  // superset of those that do), in no particular order.
  template <class F>
  void ForNear(float lo, float hi, F&& f) {
    if (stale_) Sort();
    const auto end = nodes_.begin() + static_cast<std::ptrdiff_t>(usable_);
    auto it = std::lower_bound(nodes_.begin(), end, lo - width_, [](const Node* n, float v) { return n->mn.x() < v; });
    for (; it != end && (*it)->mn.x() <= hi; ++it) f(*it);
  }

 private:
  void Sort();
  std::vector<Node*> nodes_;
  size_t usable_ = 0;  // the sorted ones; the rest have a NaN side
  float width_ = 0;    // the widest of their boxes in x
  bool stale_ = true;
};

// Hashed uniform grid of resting nodes.
class Grid {
  friend class StateIO;

 public:
  struct Cell {
    int x, y, z;
    std::vector<Node*> items;
  };
  std::vector<Cell> cells;
  int bx0 = 1, by0 = 1, bz0 = 1, bx1 = 0, by1 = 0, bz1 = 0;  // occupied bounds

  static int Coord(float v) {
    float c = std::floor((v + kCellOffset) / kCellSize);
    return static_cast<int>(Clamp(c, -1000000.f, 1000000.f));
  }
  int Find(int x, int y, int z) const {
    const uint32_t* i = index_.Find(Key(x, y, z));
    return i ? static_cast<int>(*i) : -1;
  }
  int FindOrAdd(int x, int y, int z) {
    auto [i, added] = index_.Emplace(Key(x, y, z), static_cast<uint32_t>(cells.size()));
    if (!added) return static_cast<int>(*i);
    cells.push_back({x, y, z, {}});
    if (bx1 < bx0) {
      bx0 = bx1 = x;
      by0 = by1 = y;
      bz0 = bz1 = z;
    } else {
      bx0 = std::min(bx0, x);
      bx1 = std::max(bx1, x);
      by0 = std::min(by0, y);
      by1 = std::max(by1, y);
      bz0 = std::min(bz0, z);
      bz1 = std::max(bz1, z);
    }
    return static_cast<int>(*i);
  }

 private:
  static uint64_t Key(int x, int y, int z) {
    return (uint64_t(uint32_t(x) & 0x1fffff) << 42) | (uint64_t(uint32_t(y) & 0x1fffff) << 21) |
           uint64_t(uint32_t(z) & 0x1fffff);
  }
  KeyTable index_{1024};
};

class BroadPhase {
  friend class StateIO;

 public:
  explicit BroadPhase(PhysicsWorld::Impl& w) : w_(w) {}

  void InsertNode(Node* n);
  void RemoveNode(Node* n);
  // A node's pose changed outside the step (game code moved it).
  void NodeMoved(Node* n);
  // The step moved it: only its box needs redoing (later, for a ghost).
  void BoxMoved(Node* n) {
    if (n->where == Node::Where::Ghost) n->aabbStale = true;
    else if (n->where != Node::Where::Out) ComputeAabb(n);
  }
  // A ghost's box, and its body's member poses, as of now.
  void FreshenGhost(Node* n);
  // Movers rest, movers and arrivals pair up.
  void UpdatePairs();
  // The pair of a and b is going from the cache: they forget each other.
  static void Unlink(Node* a, Node* b) {
    auto drop = [](std::vector<Node*>& v, Node* x) {
      auto it = std::find(v.begin(), v.end(), x);
      *it = v.back();
      v.pop_back();
    };
    drop(a->partners, b);
    drop(b->partners, a);
  }
  // Calls f on every resting node whose box meets the given one, once each;
  // the big ones in list order, or (`anyOrder`) only those near in x.
  template <class F>
  void QueryAabb(const btVector3& mn, const btVector3& mx, F&& f, bool anyOrder = false);
  // The movers and the big nodes whose box may reach across [lo, hi] in x.
  template <class F>
  void ForMoversNear(float lo, float hi, F&& f) {
    movingByX_.ForNear(lo, hi, f);
  }
  template <class F>
  void ForBigNear(float lo, float hi, F&& f) {
    bigByX_.ForNear(lo, hi, f);
  }
  // Whether any ghost answers queries on a layer of the mask.
  bool GhostsOn(uint32_t layerMask) const { return (layerMask & ghostLayerBits_) != 0; }
  uint32_t NextStamp() { return ++queryStamp_; }

  Grid grid;
  std::vector<Node*> moving, big, ghost;  // each node knows its index in its list
  btHashedOverlappingPairCache pairCache;

 private:
  void ComputeAabb(Node* n);
  void GridAdd(Node* n);
  void GridRemove(Node* n);
  void ListAdd(std::vector<Node*>& list, Node* n);
  void ListRemove(std::vector<Node*>& list, Node* n);
  void PendingAdd(Node* n);
  void PendingRemove(Node* n);
  bool Allowed(const Node* a, const Node* b) const;
  void TryPair(Node* a, Node* b);
  void RemovePairsOf(Node* n);

  PhysicsWorld::Impl& w_;
  std::vector<Node*> pending_;          // resting nodes to pair up; knows its index too
  std::vector<Node*> restingTriggers_;  // few: searched
  uint32_t queryStamp_ = 0;
  int ghostLayerCount_[32] = {};
  uint32_t ghostLayerBits_ = 0;                  // the layers whose count is above zero
  std::vector<Node*> sorted_;                    // the movers by their query box's low x, as of the last step
  std::vector<std::pair<int, Node*>> removing_;  // RemovePairsOf: (pair index, partner)
  ByX movingByX_, bigByX_;                       // for queries
};

template <class F>
void BroadPhase::QueryAabb(const btVector3& mn, const btVector3& mx, F&& f, bool anyOrder) {
  using G = Grid;
  const uint32_t stamp = ++queryStamp_;
  auto visitNode = [&](Node* n) {
    if (n->stamp == stamp) return;
    n->stamp = stamp;
    if (n->mn.x() <= mx.x() && n->mx.x() >= mn.x() && n->mn.y() <= mx.y() && n->mx.y() >= mn.y() &&
        n->mn.z() <= mx.z() && n->mx.z() >= mn.z())
      f(n);
  };
  if (grid.bx1 >= grid.bx0) {
    int x0 = std::max(G::Coord(mn.x()), grid.bx0), x1 = std::min(G::Coord(mx.x()), grid.bx1);
    int y0 = std::max(G::Coord(mn.y()), grid.by0), y1 = std::min(G::Coord(mx.y()), grid.by1);
    int z0 = std::max(G::Coord(mn.z()), grid.bz0), z1 = std::min(G::Coord(mx.z()), grid.bz1);
    if (x0 <= x1 && y0 <= y1 && z0 <= z1) {
      int64_t count = int64_t(x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1);
      if (count > static_cast<int64_t>(grid.cells.size())) {
        for (auto& cell : grid.cells)
          if (cell.x >= x0 && cell.x <= x1 && cell.y >= y0 && cell.y <= y1 && cell.z >= z0 && cell.z <= z1)
            for (Node* n : cell.items) visitNode(n);
      } else {
        for (int x = x0; x <= x1; ++x)
          for (int y = y0; y <= y1; ++y)
            for (int z = z0; z <= z1; ++z) {
              int ci = grid.Find(x, y, z);
              if (ci >= 0)
                for (Node* n : grid.cells[ci].items) visitNode(n);
            }
      }
    }
  }
  if (anyOrder) bigByX_.ForNear(mn.x(), mx.x(), visitNode);
  else
    for (Node* n : big) visitNode(n);
}

}  // namespace fl::phys
