// The UI's GL side: its shader (rounded rectangles and circles by a signed
// distance, sprites, glyphs), the vertex buffers and textures it sets up,
// the shared sprite atlas, and the batch of quads flushed once per texture.
#include <algorithm>
#include <cmath>

#include "platform/gles3/gfx.h"

namespace fl::gfx {

namespace {

// aLocal is the position relative to the shape's centre, before the transform, and aShape holds
// half width, half height, corner radius and mode. For text, aShape.x is the outline's reach
// instead. aShape is passed flat because Quad gives all four corners the same value.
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

}  // namespace

// Scales, turns and moves a point of the element's plane, then reflects it if asked. The
// reflection takes away twice the distance along mirrorAxis, which must have unit length: with the
// origin at 0 and the axis along x, (3, 1, 0) becomes (-3, 1, 0).
Vec3 UiRenderer::Xf::Apply(float x, float y) const {
  Vec3 w = r * Vec3{s.x * x, s.y * y, 0} + p;
  if (mirror) w = w - mirrorAxis * (2 * Dot(w - mirrorOrigin, mirrorAxis));
  return w;
}

// The font comes last, and a false return from any step leaves the objects made so far for
// Shutdown to delete.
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
  // Bound before the buffers because a vertex array records the index buffer bound while it is
  // current.
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  // Each attribute also remembers the buffer now bound to GL_ARRAY_BUFFER, so vbo_ has to be bound
  // by this point. The locations and sizes must match the inputs of kUiVS.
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
  // The upload and the parameters below act on the bound texture, so they rely on sprites_ being
  // left bound by this call.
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
  // Packing starts right of the white corner, which fills columns 0 to 3, with column 4 left as a
  // gap.
  spX_ = 5;
  return InitFont(fontPath, error);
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
  // Unit 0 has to be the active one from here on, since SpriteUv and Flush bind the sprite texture
  // without choosing a unit. The glyph atlas stays on unit 1.
  glActiveTexture(GL_TEXTURE0);
  // Starting on the atlas lets plain shapes and small sprites share the first batch; the actual
  // bind happens in Flush.
  boundTex_ = sprites_;
}

// Finds or makes the image's place in the shared atlas; img must not be null. False means it is
// too large, lacks pixels or finds no room, and DrawImage then turns to cache_ for a texture.
bool UiRenderer::SpriteUv(const ImageRef& img, float uv[4]) {
  auto it = spriteSlots_.find(img.get());
  // The key is a bare address, which a new image can reuse after the old one is freed. Comparing
  // the locked owner keeps it from getting the old image's pixels.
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
      // Clamping repeats the edge pixels in the border: for w = 4, x from 0 to 5 reads columns 0,
      // 0, 1, 2, 3, 3.
      int sx = std::clamp(x - 1, 0, w - 1), sy = std::clamp(y - 1, 0, h - 1);
      std::copy_n(&img->rgba[(static_cast<size_t>(sy) * w + sx) * 4], 4, &px[(static_cast<size_t>(y) * bw + x) * 4]);
    }
  glBindTexture(GL_TEXTURE_2D, sprites_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, spX_, spY_, bw, bh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, boundTex_ ? boundTex_ : sprites_);
  SpriteSlot slot;
  slot.owner = img;
  // The UVs leave out the border: a 30-pixel-wide image placed at column 5 spans 6 to 36. uv[1]
  // belongs to the image's first row, so DrawImage swaps uv[1] and uv[3] to put that row on top.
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

// Waiting quads must be drawn before the change, because Flush uses one texture for the whole
// batch.
void UiRenderer::SetTexture(GLuint tex) {
  if (tex == boundTex_ && tex != 0) return;
  Flush();
  boundTex_ = tex;
}

// Draws the batch in one call and empties it, keeping the order in which quads were added.
// GlyphFor also calls it midway through a pass, before it reuses a full glyph atlas.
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
  // Set only while a pass is drawing, and null otherwise.
  if (stats_) {
    ++stats_->drawCalls;
    ++stats_->uiDraws;
    stats_->triangles += static_cast<long>(idx_.size() / 3);
  }
  verts_.clear();
  idx_.clear();
}

// (cx, cy) is the shape's centre in the same units as the corners. A 100 by 40 box from (0, 0)
// with its centre at (50, 20) gets local corners from (-50, -20) to (50, 20), matching hw = 50 and
// hh = 20 in the distance test.
void UiRenderer::Quad(const Xf& xf, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                      Color c, float hw, float hh, float radius, float mode, float cx, float cy) {
  // Taken before the corners are added, so the indices point at this quad: the second one has base
  // 4 and uses 4, 5, 6 and 4, 6, 7.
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

}  // namespace fl::gfx
