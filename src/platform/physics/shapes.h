// Collision shapes: exact dimensions in the collider's own frame (scale
// applied), the signed-distance and ray tests on them, and the cache that
// shares one shape among every collider with the same dimensions.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/physics.h"
#include "platform/physics/common.h"

namespace fl::phys {

struct ShapeKey {
  uint32_t kind;
  float v[5];
  bool operator==(const ShapeKey& o) const { return kind == o.kind && std::memcmp(v, o.v, sizeof v) == 0; }
};
struct ShapeKeyHash {
  size_t operator()(const ShapeKey& k) const {
    uint64_t h = 1469598103934665603ull ^ k.kind;
    const auto* b = reinterpret_cast<const unsigned char*>(k.v);
    for (size_t i = 0; i < sizeof k.v; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

class ShapeCache;

struct ShapeEntry {
  ShapeKey key{};
  ShapeKind kind = ShapeKind::Box;
  btVector3 half{0, 0, 0};         // box half extents
  float radius = 0;                // sphere and capsule
  float halfSeg = 0;               // capsule: half the length of its core segment (along y)
  float halfH = 0;                 // hex prism: half height (along z)
  float hx[6], hy[6];              // hex prism: corners in the xy plane, counter-clockwise
  float nx[6], ny[6], hd[6];       // hex prism: outward edge normals and offsets
  float bound = 0;                 // radius of a sphere about the origin holding the shape
  float boundXY = 0, innerXY = 0;  // hex prism: circumradius and inradius of its hexagon
  // Bullet's core of the shape, which it rounds by the margin: a box's half
  // extents; a hex prism's first three corners and (in [2]) half height.
  float coreHalf[3] = {0, 0, 0};
  float coreX[3] = {0, 0, 0}, coreY[3] = {0, 0, 0};
  std::unique_ptr<btConvexShape> bt;
  bool round() const { return kind == ShapeKind::Sphere || kind == ShapeKind::Capsule; }

 private:
  friend class ShapeCache;
  friend class ShapeRef;
  ShapeCache* cache = nullptr;
  int holders = 0;  // ShapeRefs on it: the cache drops it with the last
};

inline const ShapeEntry& EntryOf(const btCollisionShape* s) {
  return *static_cast<const ShapeEntry*>(s->getUserPointer());
}

// A collider's hold on a cached shape. Moving it moves the hold; letting go
// of the last hold removes the shape from the cache.
class ShapeRef {
 public:
  ShapeRef() = default;
  ShapeRef(const ShapeRef&) = delete;
  ShapeRef& operator=(const ShapeRef&) = delete;
  ~ShapeRef() { Reset(); }
  void Reset();
  const ShapeEntry* get() const { return e_; }
  const ShapeEntry* operator->() const { return e_; }
  const ShapeEntry& operator*() const { return *e_; }
  explicit operator bool() const { return e_ != nullptr; }
  btConvexShape* bt() const { return e_->bt.get(); }

 private:
  friend class ShapeCache;
  ShapeEntry* e_ = nullptr;
};

class ShapeCache {
 public:
  ShapeCache() = default;
  ShapeCache(const ShapeCache&) = delete;
  ~ShapeCache();
  // Points `ref` at the shape of `col` at lossy scale `scale`, made on first use.
  void Acquire(const Collider& col, Vec3 scale, ShapeRef& ref);
  int size() const { return static_cast<int>(entries_.size()); }

 private:
  friend class ShapeRef;
  void Drop(ShapeEntry* e);
  std::unordered_map<ShapeKey, std::unique_ptr<ShapeEntry>, ShapeKeyHash> entries_;
};

// Signed distance from point p (shape frame) to the surface, with the nearest
// surface point and the outward normal there.
float Sdf(const ShapeEntry& s, const btVector3& p, btVector3& closest, btVector3& normal);
// Signed distance from segment ab (shape frame) to the shape: the minimum of
// the shape's distance function along the segment, at parameter t.
float SegmentSdf(const ShapeEntry& s, const btVector3& a, const btVector3& b, float& t, btVector3& closest,
                 btVector3& normal);
// Ray (shape frame, unit direction) against the shape. Rays that start inside
// a shape do not hit it.
bool RayShape(const ShapeEntry& s, const btVector3& o, const btVector3& d, float maxT, float& tHit, btVector3& n);
// Boxes and hex prisms in world frames `ta` and `tb`: whether they overlap
// where that is clear by more than `slack` either way (+1 they do, 0 they
// are apart), -1 where only an exact test of Bullet's rounded shapes can
// tell. Those lie inside the exact faces and hold their cores.
int ClearOverlap(const ShapeEntry& a, const btTransform& ta, const ShapeEntry& b, const btTransform& tb, float slack);

}  // namespace fl::phys
