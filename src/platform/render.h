// What the game needs of rendering: meshes, materials, renderers, cameras,
// animators and the visibility answer. Drawing itself is the window
// backend's; visibility is computed here, in headless runs too.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/object.h"

namespace fl {

struct Vertex {
  Vec3 position, normal;
  Color color{1, 1, 1, 1};  // multiplied with the material colour
};

struct Mesh {
  std::string name;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  Vec3 boundsMin, boundsMax;  // local bounds
  void ComputeBounds();
  uint32_t gpuId = 0;  // owned by the window backend
  // A lighter stand-in drawn wherever this mesh's bounds are less than
  // `coarseBelow` pixels across on screen, where the finer mesh's extra
  // triangles would be smaller than a pixel anyway.
  std::shared_ptr<Mesh> coarse;
  float coarseBelow = 0;
};
using MeshRef = std::shared_ptr<Mesh>;

struct Material {
  std::string name;
  Color color{1, 1, 1, 1};
  bool unlit = false;
  bool transparent = false;
};
using MaterialRef = std::shared_ptr<Material>;

class MeshRenderer : public Component {
 public:
  MeshRenderer(MeshRef m = nullptr, MaterialRef mat = nullptr) : mesh(std::move(m)), material_(std::move(mat)) {}
  ~MeshRenderer() override;
  MeshRef mesh;
  bool enabled() const { return enabled_; }
  void SetEnabled(bool e) { enabled_ = e; }
  // The shared material, or this renderer's own copy once it has one.
  const MaterialRef& material() const { return material_; }
  void SetMaterial(MaterialRef m) {
    material_ = std::move(m);
    ownCopy_ = false;
  }
  // Changes the colour on this renderer's own copy of its material (taken on
  // the first change), so renderers sharing the material are unaffected.
  void SetColor(Color c);
  Color color() const { return material_ ? material_->color : Color{}; }
  bool castsShadow = false;  // a soft blob under the object
  // Drawn as a flat silhouette wherever other geometry hides it, so a
  // character stays visible behind what covers it.
  bool showsThroughCover = false;

  // Visible to at least one camera. Worked out against the cameras as they
  // stand when first asked after a visibility pass, and kept until the next
  // one, so thousands of resting tiles cost nothing until the tile fall asks.
  bool isVisible() const;
  // World-space bounding sphere.
  void WorldBounds(Vec3& center, float& radius) const;

  void OnAttached() override;
  void OnDestroying() override;

 private:
  friend class RenderWorld;
  MaterialRef material_;
  bool ownCopy_ = false;
  bool enabled_ = true;
  mutable bool visible_ = false;
  mutable int64_t visibleStamp_ = -1;
  int index_ = -1;
};

class Camera : public Component {
 public:
  float fieldOfView = 60;  // vertical, degrees
  // On a narrow screen the vertical angle widens until the view is at least
  // this wide (degrees; 0: never), so a phone held upright sees as far to
  // the sides as this.
  float minHorizontalFieldOfView = 0;
  // The vertical angle the view has at this width over height.
  float VerticalFieldOfView(float aspect) const;
  // tan of half that angle: every name panel asks every frame, so the last
  // answer is kept for as long as the angles and the aspect stay.
  float TanHalfVertical(float aspect) const;
  float nearClip = 0.3f, farClip = 200;
  float x = 0, y = 0, width = 1, height = 1;  // viewport rectangle, normalised
  bool isMain = true;
  Color background{0.55f, 0.78f, 0.95f, 1};
  // Height fog thickens with depth below this many units under the camera,
  // so what the camera follows stays clear on whichever layer it is.
  float heightFogClearance = 8;
  float heightFogRate = 0.028f, heightFogMax = 0.85f;  // per unit of depth; at most
  // With alpha > 0, depth below the clearance shades toward this colour
  // instead of fading into the sky: deeper things read darker, so a gap
  // in a floor shows as a gap and not as a floor of another colour.
  Color depthTint{0, 0, 0, 0};
  // Geometry nearer than nearFade.y fades out (dissolves), gone by
  // nearFade.x, so whatever passes right by the lens never fills the
  // screen. Zero: nothing fades.
  Vec2 nearFade{0, 0};
  // Geometry between these two world heights (a floor the camera is
  // dropping through) dissolves within fadeBandRadius.y of the camera's
  // spot on the ground, gone inside fadeBandRadius.x. An empty band
  // (x >= y) fades nothing.
  Vec2 fadeBand{0, 0};
  Vec2 fadeBandRadius{10, 16};
  void SetViewport(float x_, float y_, float w_, float h_) {
    x = x_;
    y = y_;
    width = w_;
    height = h_;
  }
  // Pixel rectangle of the viewport clipped to the screen.
  void PixelRect(int screenW, int screenH, int& px, int& py, int& pw, int& ph) const;
  void OnAttached() override;
  void OnDestroying() override;

 private:
  friend bool SphereInCamera(const Camera& cam, int screenW, int screenH, Vec3 center, float radius);
  struct TanMemo {
    bool valid = false;
    float fov = 0, minWide = 0, aspect = 0, tan = 0;
  };
  mutable TanMemo tanMemo_;
  struct Sides {
    bool valid = false;
    float fov = 0, minWide = 0, x = 0, y = 0, w = 0, h = 0;  // what they were worked out for
    int sw = 0, sh = 0;
    bool empty = true;
    float tanX = 0, tanY = 0, nX = 0, nY = 0;
  };
  mutable Sides sides_;
};

// Named float parameters that drive a character's procedural animation.
// A character has two or three of them, set and read every frame: a short
// list searched by name beats a tree of strings.
class Animator : public Component {
 public:
  void SetFloat(std::string_view name, float v) {
    for (auto& [n, value] : params_)
      if (n == name) {
        value = v;
        return;
      }
    params_.emplace_back(std::string(name), v);
  }
  float GetFloat(std::string_view name) const {
    for (const auto& [n, value] : params_)
      if (n == name) return value;
    return 0.f;
  }
  float phase = 0;  // run-cycle phase, advanced by the run cycle
 private:
  std::vector<std::pair<std::string, float>> params_;
};

class RenderWorld {
 public:
  // Starts a new visibility pass (once a frame): answers given before it are
  // worked out afresh when next asked.
  void UpdateVisibility(int screenW, int screenH);
  // The frustum test of one renderer against the cameras of the last pass.
  // The renderer culls with it directly, so drawing never fixes the answer
  // that game code gets from isVisible().
  bool TestVisible(const MeshRenderer& r) const;
  int64_t pass() const { return pass_; }
  const std::vector<MeshRenderer*>& renderers() const { return renderers_; }
  const std::vector<Camera*>& cameras() const { return cameras_; }
  Camera* mainCamera() const;

  void Add(MeshRenderer* r);
  void Remove(MeshRenderer* r);
  void Add(Camera* c) { cameras_.push_back(c); }
  void Remove(Camera* c) { std::erase(cameras_, c); }

 private:
  std::vector<MeshRenderer*> renderers_;
  std::vector<Camera*> cameras_;
  int64_t pass_ = 0;
  int screenW_ = 540, screenH_ = 960;
};

// Frustum test of a world-space sphere against a camera (exposed for tests).
bool SphereInCamera(const Camera& cam, int screenW, int screenH, Vec3 center, float radius);

}  // namespace fl
