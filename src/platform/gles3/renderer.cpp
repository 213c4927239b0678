// The 3D pass: every camera, every visible mesh renderer, grouped by mesh and
// drawn instanced (one call per mesh and blend mode), lit by a sun and a
// sky/ground ambient, fogged toward the sky colour with depth, with soft
// blob shadows under the characters. This file draws: the cameras in turn,
// the backdrop and the instanced passes. What each camera draws is gathered
// in scene_gather.cpp; the shaders are built in scene_programs.cpp.
#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/gles3/gfx.h"

namespace fl::gfx {

namespace {

Vec3 Rgb(Color c) { return {c.r, c.g, c.b}; }

// Deep blue: reads against the white tile stacks and the bright floors alike.
constexpr Color kSilhouette{0.16f, 0.2f, 0.55f, 0.72f};

}  // namespace

// ---------------------------------------------------------------- drawing

void SceneRenderer::DrawGroups(Pass pass, DrawStats& stats) {
  const bool transparent = pass == Pass::Transparent;
  auto listOf = [&](Lists& l) -> std::vector<Instance>& {
    return transparent ? l.transparent : pass == Pass::Opaque ? l.opaque : l.covered;
  };
  if (transparent) {
    for (auto& l : shadowSplit_) l.clear();
    for (const Instance& in : shadows_)
      shadowSplit_[dissolve_.Reaches({in.pos[0], in.pos[1], in.pos[2]}, in.scale[0]) ? 1 : 0].push_back(in);
  }
  // One upload of every instance of this pass, then one draw per mesh and
  // shader: first those the dissolve cannot reach, then those it can.
  upload_.clear();
  struct Draw {
    GpuCache::MeshGpu* gpu;
    size_t first, count;
    bool shadow;
  };
  std::vector<Draw> draws[2];
  for (int d = 0; d < 2; ++d) {
    if (transparent && !shadowSplit_[d].empty()) {
      draws[d].push_back({cache_.Mesh(shadowDisc_, instanceVbo_), upload_.size(), shadowSplit_[d].size(), true});
      upload_.insert(upload_.end(), shadowSplit_[d].begin(), shadowSplit_[d].end());
    }
    for (Group* g : order_) {
      auto& list = listOf(d ? g->dissolving : g->solid);
      if (list.empty()) continue;
      draws[d].push_back({cache_.Mesh(g->mesh, instanceVbo_), upload_.size(), list.size(), false});
      upload_.insert(upload_.end(), list.begin(), list.end());
    }
  }
  if (upload_.empty()) return;
  if (transparent) stats.shadows += static_cast<int>(shadows_.size());
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
  size_t bytes = upload_.size() * sizeof(Instance);
  if (bytes > instanceCapacity_) {
    instanceCapacity_ = std::max(bytes, instanceCapacity_ * 2);
    glBufferData(GL_ARRAY_BUFFER, instanceCapacity_, nullptr, GL_STREAM_DRAW);
  } else {
    glBufferData(GL_ARRAY_BUFFER, instanceCapacity_, nullptr, GL_STREAM_DRAW);  // orphan
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, upload_.data());
  const Color flat = pass == Pass::Silhouette ? kSilhouette : Color{0, 0, 0, 0};
  for (int p = 0; p < 2; ++p) {
    if (draws[p].empty()) continue;
    const MeshProgram& prog = p ? dissolving_ : solid_;
    glUseProgram(prog.id);
    glUniform4f(prog.uFlat, flat.r, flat.g, flat.b, flat.a);
    for (const Draw& d : draws[p]) {
      if (d.shadow) {
        glDepthMask(GL_FALSE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1, -4);
      }
      glBindVertexArray(d.gpu->vao);
      glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
      for (int a = 0; a < 4; ++a)
        glVertexAttribPointer(3 + a, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<void*>(d.first * sizeof(Instance) + a * 16));
      glDrawElementsInstanced(GL_TRIANGLES, d.gpu->indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(d.count));
      if (d.shadow) {
        glDisable(GL_POLYGON_OFFSET_FILL);
      } else if (pass != Pass::Silhouette) {
        stats.instances += static_cast<int>(d.count);
      }
      ++stats.drawCalls;
      ++stats.meshDraws;
      stats.triangles += static_cast<long>(d.gpu->indexCount / 3) * static_cast<long>(d.count);
    }
  }
  glBindVertexArray(0);
}

void SceneRenderer::DrawBackdrop(const Camera& cam, int px, int py, int pw, int ph, DrawStats& stats) {
  Color b = cam.background;
  Vec3 top{b.r * 0.82f, b.g * 0.9f, std::min(1.f, b.b * 1.02f)};
  Vec3 bottom{std::min(1.f, b.r * 1.08f + 0.04f), std::min(1.f, b.g * 1.05f + 0.03f),
              std::min(1.f, b.b * 1.02f + 0.02f)};
  glUseProgram(backdropProgram_);
  glUniform3f(uTop_, top.x, top.y, top.z);
  glUniform3f(uBottom_, bottom.x, bottom.y, bottom.z);
  // The void below the floors takes the depth shade too, so a hole on the
  // lowest layer reads as dark as one higher up.
  const Quat r = cam.owner()->rotation();
  const Vec3 right = r * Vec3{1, 0, 0}, up = r * Vec3{0, 1, 0}, fwd = r * Vec3{0, 0, 1};
  const float aspect = static_cast<float>(pw) / static_cast<float>(ph);
  const float tanY = std::tan(cam.VerticalFieldOfView(aspect) * 0.5f * kDeg2Rad);
  glUniform4f(uBackDepth_, cam.depthTint.r, cam.depthTint.g, cam.depthTint.b, Clamp01(cam.depthTint.a));
  glUniform3f(uBackRight_, right.x, right.y, right.z);
  glUniform3f(uBackUp_, up.x, up.y, up.z);
  glUniform3f(uBackFwd_, fwd.x, fwd.y, fwd.z);
  glUniform2f(uBackTan_, tanY * aspect, tanY);
  glUniform2f(uBackViewport_, static_cast<float>(pw), static_cast<float>(ph));
  glUniform2f(uBackOrigin_, static_cast<float>(px), static_cast<float>(py));
  glBindVertexArray(backdropVao_);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  ++stats.drawCalls;
}

void SceneRenderer::Draw(Engine& e, int w, int h, DrawStats& stats, UiRenderer& ui) {
  if (++frame_ % 120 == 0) {
    groups_.clear();
    cache_.Sweep();
  }
  const auto& cams = e.render->cameras();
  int activeCams = 0;
  for (Camera* c : cams) activeCams += c->owner()->activeInHierarchy();
  bool shadowsBuilt = false;
  Camera* mainCam = e.render->mainCamera();

  for (Camera* cam : cams) {
    if (!cam->owner()->activeInHierarchy()) continue;
    int px, py, pw, ph;
    cam->PixelRect(w, h, px, py, pw, ph);
    if (pw <= 0 || ph <= 0) continue;
    glViewport(px, py, pw, ph);
    glEnable(GL_SCISSOR_TEST);
    glScissor(px, py, pw, ph);
    Color bg = cam->background;
    glClearColor(bg.r, bg.g, bg.b, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Vec3 cp = cam->owner()->position();
    Quat cr = cam->owner()->rotation();
    dissolve_.eye = cp;
    dissolve_.nearOut = cam->nearFade.y;
    dissolve_.bandLow = cam->fadeBand.x;
    dissolve_.bandHigh = cam->fadeBand.y;
    dissolve_.bandOut = cam->fadeBandRadius.y;
    pixelsAtOne_ =
        0.5f * static_cast<float>(ph) / cam->TanHalfVertical(static_cast<float>(pw) / static_cast<float>(ph));
    Gather(e, *cam, w, h, activeCams > 1);
    if (!shadowsBuilt) {
      BuildShadows(e);
      shadowsBuilt = true;
    }
    order_.clear();
    for (auto& [m, g] : groups_)
      for (const Lists* l : {&g.solid, &g.dissolving})
        if (!l->opaque.empty() || !l->covered.empty() || !l->transparent.empty()) {
          order_.push_back(&g);
          break;
        }
    // Stable order between frames keeps the driver's state changes steady.
    std::sort(order_.begin(), order_.end(), [](Group* a, Group* b) { return a->mesh->gpuId < b->mesh->gpuId; });
    // Opaque instances nearest first: what they hide then fails the depth
    // test before it is shaded (the floors below are mostly hidden).
    auto nearer = [cp](const Instance& a, const Instance& b) {
      auto d2 = [cp](const Instance& i) {
        const float x = i.pos[0] - cp.x, y = i.pos[1] - cp.y, z = i.pos[2] - cp.z;
        return x * x + y * y + z * z;
      };
      return d2(a) < d2(b);
    };
    for (Group* g : order_)
      for (Lists* l : {&g->solid, &g->dissolving}) std::sort(l->opaque.begin(), l->opaque.end(), nearer);

    Mat4 vp = Perspective(cam->VerticalFieldOfView(static_cast<float>(pw) / ph), static_cast<float>(pw) / ph,
                          cam->nearClip, cam->farClip) *
              View(cp, cr);
    Vec3 sun = Vec3{0.35f, -0.85f, 0.4f}.Normalized();
    Vec3 fog = Rgb(bg);
    const Color tint = cam->depthTint;
    for (const MeshProgram* prog : {&dissolving_, &solid_}) {
      glUseProgram(prog->id);
      glUniformMatrix4fv(prog->uViewProj, 1, GL_FALSE, vp.m);
      glUniform3f(prog->uCamPos, cp.x, cp.y, cp.z);
      glUniform3f(prog->uSunDir, sun.x, sun.y, sun.z);
      glUniform3f(prog->uSunColor, 0.78f, 0.74f, 0.66f);
      glUniform3f(prog->uSky, 0.56f, 0.62f, 0.74f);
      glUniform3f(prog->uGround, 0.36f, 0.32f, 0.36f);
      glUniform3f(prog->uFogColor, fog.x, fog.y, fog.z);
      glUniform4f(prog->uFog, cam->farClip * 0.35f, cam->farClip * 1.0f, cam->heightFogRate, cam->heightFogMax);
      glUniform1f(prog->uFogTop, cp.y - cam->heightFogClearance);
      glUniform4f(prog->uDepth, tint.r, tint.g, tint.b, Clamp01(tint.a));
      glUniform2f(prog->uNearFade, cam->nearFade.x, cam->nearFade.y);
      glUniform4f(prog->uFadeBand, cam->fadeBand.x, cam->fadeBand.y, cam->fadeBandRadius.x, cam->fadeBandRadius.y);
    }

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);
    DrawGroups(Pass::Opaque, stats);
    DrawBackdrop(*cam, px, py, pw, ph, stats);

    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Where the world hides a marked renderer, its silhouette; then the
    // renderer itself, which covers the silhouette wherever it is in view
    // (so its own parts never show through each other).
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_GREATER);
    DrawGroups(Pass::Silhouette, stats);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    DrawGroups(Pass::Covered, stats);
    glEnable(GL_BLEND);

    glDepthMask(GL_FALSE);
    DrawGroups(Pass::Transparent, stats);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);

    if (cam == mainCam && worldCanvases) ui.DrawWorldCanvases(e, vp, cp, cr * Vec3{0, 0, 1}, stats);
    glDisable(GL_SCISSOR_TEST);
  }
  // Groups must not keep meshes alive: the cache frees a mesh's buffers once
  // nothing else holds it.
  for (auto& [m, g] : groups_) g.mesh.reset();
  if (!mainCam && activeCams == 0) {
    glClearColor(0.55f, 0.78f, 0.95f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  stats.meshUploads = cache_.uploads;
}

}  // namespace fl::gfx
