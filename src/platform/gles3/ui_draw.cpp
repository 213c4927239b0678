// UI drawing: canvases depth-first (children over parents), rounded
// rectangles and circles by a signed distance in the fragment shader,
// sprites, and text from a signed-distance-field glyph atlas filled on demand
// from the game's font, with a soft dark outline for legibility.
// This file walks the canvases and draws their images; the batching is in
// ui_batch.cpp and the text in ui_text.cpp.
#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/gles3/gfx.h"

namespace fl::gfx {

// ---------------------------------------------------------------- elements

void UiRenderer::DrawImage(const Xf& xf, const RectTransform& rt, const Image& img, float alpha) {
  Vec2 size = rt.rectSize();
  if (size.x <= 0 || size.y <= 0) return;
  // The element's origin is its pivot: a width of 100 with pivot 0.5 runs from -50 to 50.
  float x0 = -rt.pivot.x * size.x, y0 = -rt.pivot.y * size.y;
  float x1 = x0 + size.x, y1 = y0 + size.y;
  float hw = size.x * 0.5f, hh = size.y * 0.5f;
  // A radius above half the shorter side would break the distance formula. A circle in a 100×40
  // rectangle gets radius 20 and comes out as a capsule.
  float radius = img.circle ? std::min(hw, hh) : std::clamp(img.cornerRadius, 0.f, std::min(hw, hh));
  Color c = img.color;
  c.a *= alpha;
  if (c.a <= 0.002f) return;
  float uv[4] = {0, 0, 1, 1};
  // If no texture can be had, this stays 0 and the image is drawn as a plain shape in its colour.
  GLuint tex = 0;
  if (img.sprite) {
    if (SpriteUv(img.sprite, uv)) tex = sprites_;
    else if (cache_) tex = cache_->Texture(img.sprite);
  }
  if (tex) {
    SetTexture(tex);
    // Image rows run top-down: the top edge samples the first row.
    Quad(xf, x0, y0, x1, y1, uv[0], uv[3], uv[2], uv[1], c, hw, hh, radius, 1, x0 + hw, y0 + hh);
  } else {
    // Plain shapes draw with whatever sprite texture is bound: they do not
    // sample it, so they never break a batch.
    if (!boundTex_) SetTexture(sprites_);
    Quad(xf, x0, y0, x1, y1, 0, 0, 0, 0, c, hw, hh, radius, 0, x0 + hw, y0 + hh);
  }
}

// Draws an object's image, then its text, then its children in order, each over the last. alpha
// carries the product of the groups above; anchor is the reflection inherited from the parent,
// null at a root.
void UiRenderer::DrawTree(GameObject* o, float alpha, const Anchor* anchor, bool root) {
  if (!o->activeInHierarchy() || o->destroyed()) return;
  if (!root && o->Get<Canvas>()) return;  // a nested canvas draws on its own
  if (auto* g = o->Get<CanvasGroup>()) alpha *= g->alpha;
  if (alpha <= 0.002f) return;
  Xf xf;
  WorldTRS(o, xf.p, xf.r, xf.s);
  // World UI reads correctly when looked at along its own +z. A part seen
  // from the other side would come out mirrored, so it is drawn reflected
  // about its vertical centre line instead: name panels read from either
  // side. A part that turns relative to its parent starts a new reflection.
  Anchor here;
  if (world_) {
    // A quaternion and its negative are the same rotation, hence the absolute value. The limit
    // allows about half a degree of difference. Parts within it share the parent's anchor, so the
    // panel reflects as a whole and its layout survives; reflecting each part about itself would
    // leave them in swapped places.
    if (!anchor || std::fabs(Dot(anchor->rot, xf.r)) < 0.99999f) {
      here.rot = xf.r;
      here.origin = xf.p;
      here.axis = xf.r * Vec3{1, 0, 0};
      here.behind = Dot(camForward_, xf.r * Vec3{0, 0, 1}) < 0;
      // `here` lives in this call, which outlasts the recursion into the children that use it.
      anchor = &here;
    }
    if (anchor->behind) {
      xf.mirror = true;
      xf.mirrorOrigin = anchor->origin;
      xf.mirrorAxis = anchor->axis;
    }
  }
  if (auto* rt = o->Get<RectTransform>()) {
    if (auto* img = o->Get<Image>()) DrawImage(xf, *rt, *img, alpha);
    if (auto* t = o->Get<Text>()) {
      Vec2 size = rt->rectSize();
      float x0 = -rt->pivot.x * size.x, y0 = -rt->pivot.y * size.y;
      Color c = t->color;
      c.a *= alpha;
      DrawText(xf, x0, y0, x0 + size.x, y0 + size.y, t->text(), t->fontSize, c, t->align, t->outline, false);
    }
  }
  for (GameObject* ch : o->children()) DrawTree(ch, alpha, anchor, false);
}

// ---------------------------------------------------------------- passes

void UiRenderer::DrawWorldCanvases(Engine& e, const Mat4& viewProj, Vec3 camPos, Vec3 camForward, DrawStats& stats) {
  std::vector<std::pair<float, Canvas*>> list;
  for (Canvas* c : e.ui->canvases)
    if (c->worldSpace && c->owner()->activeInHierarchy() && !c->owner()->destroyed())
      list.push_back({(c->owner()->position() - camPos).SqrLength(), c});
  if (list.empty()) return;
  // Far to near, so that nearer panels blend over farther ones.
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first > b.first; });
  stats_ = &stats;
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  // Panels are tested against the scene's depth but write none, so translucent ones do not hide
  // each other.
  glDepthMask(GL_FALSE);
  // A reflected quad has its winding reversed and would be culled.
  glDisable(GL_CULL_FACE);
  Begin(viewProj);
  world_ = true;
  camForward_ = camForward;
  for (auto& [d, c] : list) {
    GameObject* root = c->owner();
    // Starts at the parent because DrawTree applies the root's own CanvasGroup; starting at the
    // root could count it twice.
    float alpha = UiSystem::EffectiveAlpha(root->parent());
    // With fadeNear = 2 a panel is invisible up to distance 1 and full from 2.
    if (c->fadeNear > 0) alpha *= Clamp01((std::sqrt(d) - 0.5f * c->fadeNear) / (0.5f * c->fadeNear));
    // With fadeFar = 10 it is full up to distance 7 and gone at 10.
    if (c->fadeFar > 0) alpha *= Clamp01((c->fadeFar - std::sqrt(d)) / (0.3f * c->fadeFar));
    DrawTree(root, alpha, nullptr, true);
  }
  Flush();
  // DrawScreen shares DrawTree and must not reflect its canvases.
  world_ = false;
  // Clearing the depth buffer obeys this mask too, so it must be on again.
  glDepthMask(GL_TRUE);
  stats_ = nullptr;
}

void UiRenderer::DrawScreen(Engine& e, int w, int h, DrawStats& stats) {
  stats_ = &stats;
  glViewport(0, 0, w, h);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  Begin(Ortho(static_cast<float>(w), static_cast<float>(h)));
  std::vector<Canvas*> order;
  for (Canvas* c : e.ui->canvases)
    if (!c->worldSpace && c->owner()->activeInHierarchy() && !c->owner()->destroyed()) order.push_back(c);
  // Stable, so canvases with equal sortOrder keep their list order from frame to frame.
  std::stable_sort(order.begin(), order.end(), [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
  for (Canvas* c : order) DrawTree(c->owner(), UiSystem::EffectiveAlpha(c->owner()->parent()), nullptr, true);

  // Immediate GUI labels, measured from the upper left.
  float labelSize = std::clamp(18.f * h / 960.f, 12.f, 48.f);
  Xf id;
  for (const GuiLabel& l : e.ui->labels) {
    // Labels count down from the top, the projection up from the bottom: y = 10 and height 20 on a
    // 960 screen span 930 to 950.
    float y1 = h - l.y, y0 = h - l.y - l.h;
    // An explicit font size wins. Otherwise the screen-based size is limited by the label's
    // height, but not below 8: on a 960 screen a label 14 high gets 14 instead of 18.
    const float size = l.fontSize > 0 ? l.fontSize : std::min(labelSize, std::max(l.h, 8.f));
    DrawText(id, l.x, y0, l.x + l.w, y1, l.text, size, l.color, TextAlign::Left, l.fontSize <= 0, true);
  }
  Flush();
  stats_ = nullptr;
}

void UiRenderer::DrawOverlay(const std::vector<std::string>& lines, int w, int h, DrawStats& stats) {
  stats_ = &stats;
  glViewport(0, 0, w, h);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  Begin(Ortho(static_cast<float>(w), static_cast<float>(h)));
  float size = std::clamp(15.f * h / 960.f, 11.f, 40.f);
  float lineH = size * 1.25f, widest = 0;
  // Measured first, because the backing has to be drawn before the text over it.
  for (const auto& l : lines) widest = std::max(widest, MeasureLine(l, size));
  Xf id;
  float top = h - 6.f, pad = size * 0.4f;
  SetTexture(white_);
  // On a 960 screen the size is 15, lineH 18.75 and pad 6, so three lines give a box 62.25 high.
  float bw = widest + 2 * pad, bh = lineH * lines.size() + pad;
  Quad(id, 6, top - bh, 6 + bw, top, 0, 0, 1, 1, {0, 0, 0, 0.45f}, bw / 2, bh / 2, pad, 0, 6 + bw / 2, top - bh / 2);
  float y = top - pad * 0.5f;
  for (const auto& l : lines) {
    // The extra unit of width keeps rounding from wrapping the widest line.
    DrawText(id, 6 + pad, y - lineH, 6 + pad + widest + 1, y, l, size, {0.9f, 1, 0.7f, 1}, TextAlign::Left, false,
             true);
    y -= lineH;
  }
  Flush();
  stats_ = nullptr;
}

void UiRenderer::DrawNotice(const std::string& line, int w, int h, DrawStats& stats) {
  stats_ = &stats;
  glViewport(0, 0, w, h);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  Begin(Ortho(static_cast<float>(w), static_cast<float>(h)));
  const float fw = static_cast<float>(w);
  float size = std::clamp(22.f * h / 960.f, 12.f, 48.f);
  size = std::min(size, size * (fw - 24) / std::max(1.f, MeasureLine(line, size)));  // one line, however narrow
  const float bh = size * 2.2f;
  Xf id;
  SetTexture(white_);
  Quad(id, 0, 0, fw, bh, 0, 0, 1, 1, {0.55f, 0.05f, 0.05f, 0.9f}, fw / 2, bh / 2, 0, 0, fw / 2, bh / 2);
  DrawText(id, 12, 0, fw - 12, bh, line, size, {1, 1, 1, 1}, TextAlign::Center, false, true);
  Flush();
  stats_ = nullptr;
}

}  // namespace fl::gfx
