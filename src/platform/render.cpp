/*
 * Keeps lists of the live renderers and cameras and answers whether a renderer's bounding sphere
 * reaches into some active camera's view. Components join and leave RenderWorld through their
 * attach and destroy hooks. UpdateVisibility() only opens a pass; the first isVisible() in it runs
 * TestVisible(), which tries the world sphere against the cameras in turn. Angles and side planes
 * are cached on the camera beside the inputs they came from, so changing a field needs no
 * invalidation call.
 */
#include "platform/render.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"

namespace fl {

void Mesh::ComputeBounds() {
  if (vertices.empty()) {
    boundsMin = boundsMax = {};
    return;
  }
  // Starts from a real vertex rather than zero: vertices spanning x 3 to 5 would otherwise get
  // bounds of 0 to 5.
  boundsMin = boundsMax = vertices[0].position;
  for (const Vertex& v : vertices) {
    boundsMin = {std::min(boundsMin.x, v.position.x), std::min(boundsMin.y, v.position.y),
                 std::min(boundsMin.z, v.position.z)};
    boundsMax = {std::max(boundsMax.x, v.position.x), std::max(boundsMax.y, v.position.y),
                 std::max(boundsMax.z, v.position.z)};
  }
}

MeshRenderer::~MeshRenderer() = default;

void MeshRenderer::SetColor(Color c) {
  // SetMaterial() clears ownCopy_, so the next colour change copies again instead of painting the
  // newly shared material.
  if (!ownCopy_) {
    material_ = std::make_shared<Material>(material_ ? *material_ : Material{});
    ownCopy_ = true;
  }
  material_->color = c;
}

void MeshRenderer::WorldBounds(Vec3& center, float& radius) const {
  Vec3 p, s;
  Quat r;
  owner()->WorldTRS(p, r, s);
  // The largest axis scale keeps the mesh enclosed: a unit cube (half diagonal 0.866) scaled by
  // (1, 3, 1) gets radius 2.6.
  float ms = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  if (!mesh) {
    center = p;
    radius = 0.5f * ms;
    return;
  }
  Vec3 lc = (mesh->boundsMin + mesh->boundsMax) * 0.5f;
  center = r * Scale(s, lc) + p;
  radius = (mesh->boundsMax - mesh->boundsMin).Length() * 0.5f * ms;
}

void MeshRenderer::OnAttached() { E().render->Add(this); }
void MeshRenderer::OnDestroying() { E().render->Remove(this); }

void Camera::OnAttached() { E().render->Add(this); }
void Camera::OnDestroying() { E().render->Remove(this); }

void Camera::PixelRect(int sw, int sh, int& px, int& py, int& pw, int& ph) const {
  float x0 = std::clamp(x, 0.f, 1.f), y0 = std::clamp(y, 0.f, 1.f);
  float x1 = std::clamp(x + width, 0.f, 1.f), y1 = std::clamp(y + height, 0.f, 1.f);
  px = static_cast<int>(std::lround(x0 * sw));
  py = static_cast<int>(std::lround(y0 * sh));
  // Subtracting rounded edges lets neighbouring viewports meet exactly: on 541 pixels the two
  // halves become 0..271 and 271..541.
  pw = std::max(0, static_cast<int>(std::lround(x1 * sw)) - px);
  ph = std::max(0, static_cast<int>(std::lround(y1 * sh)) - py);
}

void RenderWorld::Add(MeshRenderer* r) {
  r->index_ = static_cast<int>(renderers_.size());
  renderers_.push_back(r);
}

void RenderWorld::Remove(MeshRenderer* r) {
  if (r->index_ < 0) return;
  // The last renderer fills the freed slot, so removal is constant time but changes the order. r
  // may itself be the last, hence its index_ is reset at the end.
  MeshRenderer* last = renderers_.back();
  renderers_[r->index_] = last;
  last->index_ = r->index_;
  renderers_.pop_back();
  r->index_ = -1;
}

Camera* RenderWorld::mainCamera() const {
  for (Camera* c : cameras_)
    if (c->isMain && c->owner()->activeInHierarchy()) return c;
  return nullptr;
}

float Camera::VerticalFieldOfView(float aspect) const {
  if (minHorizontalFieldOfView <= 0 || aspect <= 0) return fieldOfView;
  // At aspect 0.5 a minimum of 60 degrees across gives 2 * atan(0.577 / 0.5), about 98 degrees.
  // The 150 cap limits only this widening, not fieldOfView itself.
  const float wide = 2 * std::atan(std::tan(minHorizontalFieldOfView * 0.5f * kDeg2Rad) / aspect) / kDeg2Rad;
  return std::max(fieldOfView, std::min(wide, 150.f));
}

float Camera::TanHalfVertical(float aspect) const {
  TanMemo& m = tanMemo_;
  if (!m.valid || m.fov != fieldOfView || m.minWide != minHorizontalFieldOfView || m.aspect != aspect)
    m = {true, fieldOfView, minHorizontalFieldOfView, aspect, std::tan(VerticalFieldOfView(aspect) * 0.5f * kDeg2Rad)};
  return m.tan;
}

bool SphereInCamera(const Camera& cam, int sw, int sh, Vec3 center, float radius) {
  // The frustum's side planes change only with the field of view and the
  // viewport: worked out again only then (every renderer asks every frame).
  Camera::Sides& k = cam.sides_;
  if (!k.valid || k.fov != cam.fieldOfView || k.minWide != cam.minHorizontalFieldOfView || k.x != cam.x ||
      k.y != cam.y || k.w != cam.width || k.h != cam.height || k.sw != sw || k.sh != sh) {
    k = {true, cam.fieldOfView, cam.minHorizontalFieldOfView, cam.x, cam.y, cam.width, cam.height, sw, sh};
    int px, py, pw, ph;
    cam.PixelRect(sw, sh, px, py, pw, ph);
    k.empty = pw <= 0 || ph <= 0;
    if (!k.empty) {
      k.tanY = std::tan(cam.VerticalFieldOfView(static_cast<float>(pw) / static_cast<float>(ph)) * 0.5f * kDeg2Rad);
      k.tanX = k.tanY * static_cast<float>(pw) / static_cast<float>(ph);
      k.nX = 1.f / std::sqrt(1.f + k.tanX * k.tanX);
      k.nY = 1.f / std::sqrt(1.f + k.tanY * k.tanY);
    }
  }
  if (k.empty) return false;
  Vec3 eye, scale;
  Quat turn;
  cam.owner()->WorldTRS(eye, turn, scale);
  Vec3 local = turn.Inverse() * (center - eye);
  if (local.z + radius < cam.nearClip || local.z - radius > cam.farClip) return false;
  // Distance from the sphere centre to each side plane through the eye.
  auto outside = [&](float coord, float tanHalf, float n) {
    // n is the cosine of the half angle and turns the sideways excess into a distance from the
    // plane. With tanHalf 1, coord 5 and z 3 that is 2 * 0.707 = 1.41, so radius 1 is outside and
    // radius 1.5 is not.
    return (std::fabs(coord) - local.z * tanHalf) * n > radius;
  };
  return !outside(local.x, k.tanX, k.nX) && !outside(local.y, k.tanY, k.nY);
}

void RenderWorld::UpdateVisibility(int sw, int sh) {
  ++pass_;
  screenW_ = sw;
  screenH_ = sh;
}

bool RenderWorld::TestVisible(const MeshRenderer& r) const {
  if (!r.enabled() || !r.owner()->activeInHierarchy()) return false;
  Vec3 c;
  float rad;
  r.WorldBounds(c, rad);
  for (Camera* cam : cameras_)
    if (cam->owner()->activeInHierarchy() && SphereInCamera(*cam, screenW_, screenH_, c, rad)) return true;
  return false;
}

bool MeshRenderer::isVisible() const {
  const RenderWorld& w = *E().render;
  // The stamp starts at -1 and passes at 0, so a question before the first pass is worked out too.
  if (visibleStamp_ != w.pass()) {
    visibleStamp_ = w.pass();
    visible_ = w.TestVisible(*this);
  }
  return visible_;
}

}  // namespace fl
