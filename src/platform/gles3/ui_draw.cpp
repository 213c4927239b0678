// UI drawing: canvases depth-first (children over parents), rounded
// rectangles and circles by a signed distance in the fragment shader,
// sprites, and text from a signed-distance-field glyph atlas filled on demand
// from the game's font, with a soft dark outline for legibility.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/engine.h"
#include "platform/gles3/gfx.h"
#include "platform/resources.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace fl::gfx {

struct UiRenderer::FontImpl {
  stbtt_fontinfo info;
  float scale = 1;  // font units to base pixels
};

namespace {

const char* kUiVS = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;
layout(location = 4) in vec4 aShape;
uniform mat4 uProj;
out vec2 vUv;
out vec4 vColor;
out vec2 vLocal;
flat out vec4 vShape;
void main() {
  vUv = aUv;
  vColor = aColor;
  vLocal = aLocal;
  vShape = aShape;
  gl_Position = uProj * vec4(aPos, 1.0);
}
)";

// Modes: 0 plain (rounded) rectangle, 1 sprite, 2 text.
const char* kUiFS = R"(#version 300 es
precision highp float;
uniform sampler2D uTex;   // sprites (and the atlas of small ones)
uniform sampler2D uFont;  // glyph distance field
in vec2 vUv;
in vec4 vColor;
in vec2 vLocal;
flat in vec4 vShape;
out vec4 frag;
float sdRoundBox(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + vec2(r);
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
  vec4 c = vColor;
  if (vShape.w > 1.5) {
    float d = texture(uFont, vUv).r;
    float w = max(fwidth(d) * 0.6, 0.004);
    float fill = smoothstep(0.5 - w, 0.5 + w, d);
    if (vShape.x > 0.0) {
      float reach = vShape.x;
      float o = smoothstep(0.5 - reach - w, 0.5 - reach * 0.4, d) * 0.8;
      float a = fill + (1.0 - fill) * o;
      vec3 oc = vec3(0.10, 0.08, 0.20);
      vec3 rgb = (fill * c.rgb + (1.0 - fill) * o * oc) / max(a, 1e-4);
      c = vec4(rgb, c.a * a);
    } else {
      c.a *= fill;
    }
  } else {
    if (vShape.w > 0.5) c *= texture(uTex, vUv);
    float aa = max(max(fwidth(vLocal.x), fwidth(vLocal.y)), 1e-5);
    float d = sdRoundBox(vLocal, vShape.xy, vShape.z);
    c.a *= clamp(0.5 - d / aa, 0.0, 1.0);
  }
  if (c.a <= 0.002) discard;
  frag = c;
}
)";

constexpr int kPad = 6;                     // SDF padding around a glyph, base pixels
constexpr float kDistScale = 128.f / kPad;  // SDF value per pixel of distance
constexpr float kOutlineReach = 0.2f;       // outline width in SDF units

// Decodes UTF-8; malformed bytes come out as U+FFFD.
std::vector<uint32_t> Utf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1f;
      n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0f;
      n = 3;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      n = 4;
    } else {
      out.push_back(0xfffd);
      ++i;
      continue;
    }
    if (i + n > s.size()) {
      out.push_back(0xfffd);
      break;
    }
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3f);
    }
    out.push_back(ok ? cp : 0xfffd);
    i += ok ? n : 1;
  }
  return out;
}

// A new texture of `w`×`h` pixels, cleared to nothing by drawing into it
// rather than by uploading a buffer of zeros: the two atlases hold 5 MB,
// whose copy to the GPU is a noticeable part of a slow phone's start.
void MakeClearTexture(GLuint tex, GLenum internal, GLenum format, int w, int h) {
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, GL_UNSIGNED_BYTE, nullptr);
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
}

}  // namespace

UiRenderer::UiRenderer() = default;
UiRenderer::~UiRenderer() = default;

Vec3 UiRenderer::Xf::Apply(float x, float y) const {
  Vec3 w = r * Vec3{s.x * x, s.y * y, 0} + p;
  if (mirror) w = w - mirrorAxis * (2 * Dot(w - mirrorOrigin, mirrorAxis));
  return w;
}

bool UiRenderer::Init(const std::string& fontPath, std::string& error) {
  program_ = CompileProgram(kUiVS, kUiFS, "ui");
  if (!program_) {
    error = "UI shader compilation failed";
    return false;
  }
  uProj_ = glGetUniformLocation(program_, "uProj");
  uTex_ = glGetUniformLocation(program_, "uTex");
  uFont_ = glGetUniformLocation(program_, "uFont");

  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ibo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  auto attr = [](int loc, int n, size_t off) {
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, sizeof(Vtx), reinterpret_cast<void*>(off));
  };
  attr(0, 3, offsetof(Vtx, pos));
  attr(1, 2, offsetof(Vtx, uv));
  attr(2, 4, offsetof(Vtx, color));
  attr(3, 2, offsetof(Vtx, local));
  attr(4, 4, offsetof(Vtx, shape));
  glBindVertexArray(0);

  unsigned char px[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  // Small sprites (flags, icons) share one atlas with a white corner for
  // plain shapes, so that a whole screen of UI is usually one draw call.
  glGenTextures(1, &sprites_);
  MakeClearTexture(sprites_, GL_RGBA8, GL_RGBA, spriteW_, spriteH_);
  {
    const std::vector<unsigned char> corner(4 * 4 * 4, 255);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, corner.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  spX_ = 5;

  std::string bytes;
  if (!Resources::ReadFile(fontPath, bytes)) {
    error = "font not found: " + fontPath;
    return false;
  }
  fontData_.assign(bytes.begin(), bytes.end());
  font_ = std::make_unique<FontImpl>();
  if (!stbtt_InitFont(&font_->info, fontData_.data(), stbtt_GetFontOffsetForIndex(fontData_.data(), 0))) {
    error = "unreadable font: " + fontPath;
    return false;
  }
  font_->scale = stbtt_ScaleForPixelHeight(&font_->info, basePx_);
  int asc, desc, gap;
  stbtt_GetFontVMetrics(&font_->info, &asc, &desc, &gap);
  ascent_ = asc * font_->scale;
  descent_ = desc * font_->scale;
  lineGap_ = gap * font_->scale;

  glGenTextures(1, &atlas_);
  MakeClearTexture(atlas_, GL_R8, GL_RED, atlasW_, atlasH_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Glyphs are made when first drawn; the rest of the common characters
  // follow a few a frame once drawing has begun (WarmGlyphs), so that the
  // start does not wait for glyphs its first frame does not show, and no
  // later frame stalls on a new word.
  warmNext_ = 32;
  return true;
}

void UiRenderer::WarmGlyphs(int count) {
  for (; warmNext_ < 127 && count > 0; ++warmNext_)
    if (glyphs_.find(warmNext_) == glyphs_.end()) {
      GlyphFor(warmNext_);
      --count;
    }
}

void UiRenderer::Shutdown() {
  if (program_) glDeleteProgram(program_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (ibo_) glDeleteBuffers(1, &ibo_);
  if (white_) glDeleteTextures(1, &white_);
  if (atlas_) glDeleteTextures(1, &atlas_);
  if (sprites_) glDeleteTextures(1, &sprites_);
  program_ = vao_ = vbo_ = ibo_ = white_ = atlas_ = sprites_ = 0;
}

const UiRenderer::Glyph& UiRenderer::GlyphFor(uint32_t cp) {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  stbtt_fontinfo& fi = font_->info;
  int index = stbtt_FindGlyphIndex(&fi, static_cast<int>(cp));
  if (index == 0 && cp != 0xfffd && cp > 32) {
    Glyph fallback = GlyphFor(0xfffd);  // copied: inserting may move the table
    return glyphs_[cp] = fallback;
  }
  int adv, lsb;
  stbtt_GetGlyphHMetrics(&fi, index, &adv, &lsb);
  g.advance = adv * font_->scale;
  int w = 0, h = 0, xo = 0, yo = 0;
  unsigned char* bmp = stbtt_GetGlyphSDF(&fi, font_->scale, index, kPad, 128, kDistScale, &w, &h, &xo, &yo);
  if (bmp && w > 0 && h > 0) {
    if (penX_ + w + 1 > atlasW_) {
      penX_ = 1;
      penY_ += rowH_ + 1;
      rowH_ = 0;
    }
    if (penY_ + h + 1 > atlasH_) {
      // Full: start over. Text already batched this frame still points at
      // the old places, so draw it first.
      Flush();
      glyphs_.clear();
      penX_ = penY_ = 1;
      rowH_ = 0;
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, penX_, penY_, w, h, GL_RED, GL_UNSIGNED_BYTE, bmp);
    glActiveTexture(GL_TEXTURE0);
    g.u0 = static_cast<float>(penX_) / atlasW_;
    g.v0 = static_cast<float>(penY_) / atlasH_;
    g.u1 = static_cast<float>(penX_ + w) / atlasW_;
    g.v1 = static_cast<float>(penY_ + h) / atlasH_;
    g.x0 = static_cast<float>(xo);
    g.x1 = static_cast<float>(xo + w);
    g.y1 = static_cast<float>(-yo);
    g.y0 = static_cast<float>(-(yo + h));
    g.valid = true;
    penX_ += w + 1;
    rowH_ = std::max(rowH_, h);
  }
  if (bmp) stbtt_FreeSDF(bmp, nullptr);
  return glyphs_[cp] = g;
}

float UiRenderer::MeasureLine(const std::string& s, float size) {
  float k = size / basePx_, x = 0;
  std::vector<uint32_t> cps = Utf8(s);
  for (size_t i = 0; i < cps.size(); ++i) {
    x += GlyphFor(cps[i]).advance * k;
    if (i + 1 < cps.size())
      x += stbtt_GetCodepointKernAdvance(&font_->info, static_cast<int>(cps[i]), static_cast<int>(cps[i + 1])) *
           font_->scale * k;
  }
  return x;
}

// ---------------------------------------------------------------- batching

void UiRenderer::Begin(const Mat4& proj) {
  verts_.clear();
  idx_.clear();
  boundTex_ = 0;
  glUseProgram(program_);
  glUniformMatrix4fv(uProj_, 1, GL_FALSE, proj.m);
  glUniform1i(uTex_, 0);
  glUniform1i(uFont_, 1);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, atlas_);
  glActiveTexture(GL_TEXTURE0);
  boundTex_ = sprites_;
}

bool UiRenderer::SpriteUv(const ImageRef& img, float uv[4]) {
  auto it = spriteSlots_.find(img.get());
  if (it != spriteSlots_.end() && it->second.owner.lock() == img) {
    std::copy_n(it->second.uv, 4, uv);
    return true;
  }
  int w = img->width, h = img->height;
  if (w <= 0 || h <= 0 || w > 256 || h > 256 || img->rgba.size() < static_cast<size_t>(w) * h * 4) return false;
  // Shelf packing with a one-pixel border copied from the edge, so that
  // filtering never bleeds a neighbour in.
  int bw = w + 2, bh = h + 2;
  if (spX_ + bw > spriteW_) {
    spX_ = 0;
    spY_ += spRow_;
    spRow_ = 0;
  }
  if (spY_ + bh > spriteH_) return false;
  std::vector<unsigned char> px(static_cast<size_t>(bw) * bh * 4);
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      int sx = std::clamp(x - 1, 0, w - 1), sy = std::clamp(y - 1, 0, h - 1);
      std::copy_n(&img->rgba[(static_cast<size_t>(sy) * w + sx) * 4], 4, &px[(static_cast<size_t>(y) * bw + x) * 4]);
    }
  glBindTexture(GL_TEXTURE_2D, sprites_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, spX_, spY_, bw, bh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, boundTex_ ? boundTex_ : sprites_);
  SpriteSlot slot;
  slot.owner = img;
  slot.uv[0] = static_cast<float>(spX_ + 1) / spriteW_;
  slot.uv[1] = static_cast<float>(spY_ + 1) / spriteH_;
  slot.uv[2] = static_cast<float>(spX_ + 1 + w) / spriteW_;
  slot.uv[3] = static_cast<float>(spY_ + 1 + h) / spriteH_;
  spX_ += bw;
  spRow_ = std::max(spRow_, bh);
  spriteSlots_[img.get()] = slot;
  std::copy_n(slot.uv, 4, uv);
  return true;
}

void UiRenderer::SetTexture(GLuint tex) {
  if (tex == boundTex_ && tex != 0) return;
  Flush();
  boundTex_ = tex;
}

void UiRenderer::Flush() {
  if (idx_.empty()) return;
  glUseProgram(program_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, verts_.size() * sizeof(Vtx), verts_.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, idx_.size() * 4, idx_.data(), GL_STREAM_DRAW);
  glBindTexture(GL_TEXTURE_2D, boundTex_ ? boundTex_ : sprites_);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(idx_.size()), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
  if (stats_) {
    ++stats_->drawCalls;
    ++stats_->uiDraws;
    stats_->triangles += static_cast<long>(idx_.size() / 3);
  }
  verts_.clear();
  idx_.clear();
}

void UiRenderer::Quad(const Xf& xf, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                      Color c, float hw, float hh, float radius, float mode, float cx, float cy) {
  uint32_t base = static_cast<uint32_t>(verts_.size());
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; ++i) {
    Vec3 p = xf.Apply(xs[i], ys[i]);
    verts_.push_back(
        {{p.x, p.y, p.z}, {us[i], vs[i]}, {c.r, c.g, c.b, c.a}, {xs[i] - cx, ys[i] - cy}, {hw, hh, radius, mode}});
  }
  idx_.insert(idx_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// ---------------------------------------------------------------- elements

void UiRenderer::DrawImage(const Xf& xf, const RectTransform& rt, const Image& img, float alpha) {
  Vec2 size = rt.rectSize();
  if (size.x <= 0 || size.y <= 0) return;
  float x0 = -rt.pivot.x * size.x, y0 = -rt.pivot.y * size.y;
  float x1 = x0 + size.x, y1 = y0 + size.y;
  float hw = size.x * 0.5f, hh = size.y * 0.5f;
  float radius = img.circle ? std::min(hw, hh) : std::clamp(img.cornerRadius, 0.f, std::min(hw, hh));
  Color c = img.color;
  c.a *= alpha;
  if (c.a <= 0.002f) return;
  float uv[4] = {0, 0, 1, 1};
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

void UiRenderer::DrawText(const Xf& xf, float bx0, float by0, float bx1, float by1, const std::string& text, float size,
                          Color color, TextAlign align, bool outline, bool top) {
  if (text.empty() || size <= 0 || color.a <= 0.002f) return;
  float k = size / basePx_;
  float boxW = bx1 - bx0;
  // Lines: explicit breaks, then word wrap at the rectangle's width.
  std::vector<std::vector<uint32_t>> lines;
  std::vector<uint32_t> all = Utf8(text), cur;
  auto width = [&](const std::vector<uint32_t>& l) {
    float x = 0;
    for (uint32_t cp : l) x += GlyphFor(cp).advance * k;
    return x;
  };
  auto pushWrapped = [&](std::vector<uint32_t>& line) {
    if (boxW <= 1 || width(line) <= boxW + 0.5f) {
      lines.push_back(line);
      return;
    }
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < line.size()) {
      // Take whole words while they fit; a single long word stands alone.
      size_t j = i;
      while (j < line.size() && line[j] != ' ') ++j;
      std::vector<uint32_t> word(line.begin() + i, line.begin() + j);
      std::vector<uint32_t> trial = out;
      if (!trial.empty()) trial.push_back(' ');
      trial.insert(trial.end(), word.begin(), word.end());
      if (!out.empty() && width(trial) > boxW) {
        lines.push_back(out);
        out = word;
      } else {
        out = trial;
      }
      i = j + 1;
    }
    lines.push_back(out);
  };
  for (uint32_t cp : all) {
    if (cp == '\n') {
      pushWrapped(cur);
      cur.clear();
    } else if (cp != '\r') {
      cur.push_back(cp);
    }
  }
  pushWrapped(cur);

  float lineH = (ascent_ - descent_ + lineGap_) * k;
  float blockH = lineH * lines.size() - lineGap_ * k;
  float baseline = top ? by1 - ascent_ * k : (by0 + by1) * 0.5f + blockH * 0.5f - ascent_ * k;
  float reach = outline ? kOutlineReach : 0.f;
  for (const auto& line : lines) {
    float w = width(line);
    float x = align == TextAlign::Left ? bx0 : align == TextAlign::Right ? bx1 - w : (bx0 + bx1 - w) * 0.5f;
    for (size_t i = 0; i < line.size(); ++i) {
      const Glyph& g = GlyphFor(line[i]);
      if (g.valid)
        Quad(xf, x + g.x0 * k, baseline + g.y0 * k, x + g.x1 * k, baseline + g.y1 * k, g.u0, g.v1, g.u1, g.v0, color,
             reach, 0, 0, 2, 0, 0);
      x += g.advance * k;
      if (i + 1 < line.size())
        x += stbtt_GetCodepointKernAdvance(&font_->info, static_cast<int>(line[i]), static_cast<int>(line[i + 1])) *
             font_->scale * k;
    }
    baseline -= lineH;
  }
}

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
    if (!anchor || std::fabs(Dot(anchor->rot, xf.r)) < 0.99999f) {
      here.rot = xf.r;
      here.origin = xf.p;
      here.axis = xf.r * Vec3{1, 0, 0};
      here.behind = Dot(camForward_, xf.r * Vec3{0, 0, 1}) < 0;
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
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  Begin(viewProj);
  world_ = true;
  camForward_ = camForward;
  for (auto& [d, c] : list) {
    GameObject* root = c->owner();
    float alpha = UiSystem::EffectiveAlpha(root->parent());
    if (c->fadeNear > 0) alpha *= Clamp01((std::sqrt(d) - 0.5f * c->fadeNear) / (0.5f * c->fadeNear));
    if (c->fadeFar > 0) alpha *= Clamp01((c->fadeFar - std::sqrt(d)) / (0.3f * c->fadeFar));
    DrawTree(root, alpha, nullptr, true);
  }
  Flush();
  world_ = false;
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
  std::stable_sort(order.begin(), order.end(), [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
  for (Canvas* c : order) DrawTree(c->owner(), UiSystem::EffectiveAlpha(c->owner()->parent()), nullptr, true);

  // Immediate GUI labels, measured from the upper left.
  float labelSize = std::clamp(18.f * h / 960.f, 12.f, 48.f);
  Xf id;
  for (const GuiLabel& l : e.ui->labels) {
    float y1 = h - l.y, y0 = h - l.y - l.h;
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
  for (const auto& l : lines) widest = std::max(widest, MeasureLine(l, size));
  Xf id;
  float top = h - 6.f, pad = size * 0.4f;
  SetTexture(white_);
  float bw = widest + 2 * pad, bh = lineH * lines.size() + pad;
  Quad(id, 6, top - bh, 6 + bw, top, 0, 0, 1, 1, {0, 0, 0, 0.45f}, bw / 2, bh / 2, pad, 0, 6 + bw / 2, top - bh / 2);
  float y = top - pad * 0.5f;
  for (const auto& l : lines) {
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
