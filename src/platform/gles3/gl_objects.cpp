// What the scene and the UI renderers share: the camera and pixel-space
// matrices, world poses, compiling a program, and the cache that keeps the
// GL buffers and textures of meshes and images as long as the resources.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gles3/gfx.h"

namespace fl::gfx {

// ---------------------------------------------------------------- maths

Mat4 Perspective(float fovYDeg, float aspect, float n, float f) {
  // Camera space looks along +z, since row 3 copies z into w. With n = 1 and f = 3, at(2, 2) is 2
  // and at(2, 3) is -3, so z = 1 gives -1 / 1 = -1 and z = 3 gives 3 / 3 = 1. n and f must differ.
  Mat4 p;
  float t = 1.f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
  // This also zeroes at(3, 3), which is not written below and has to be 0 for w to be z alone.
  std::memset(p.m, 0, sizeof p.m);
  p.at(0, 0) = t / aspect;
  p.at(1, 1) = t;
  p.at(2, 2) = (f + n) / (f - n);
  p.at(2, 3) = -2 * f * n / (f - n);
  p.at(3, 2) = 1;
  return p;
}

// Maps pixels, origin at the bottom left, to clip space: for w = 800, x = 0, 400 and 800 give -1,
// 0 and 1. The 1 needed at (3, 3) is left to Mat4's own construction.
Mat4 Ortho(float w, float h) {
  Mat4 p;
  p.at(0, 0) = 2 / w;
  p.at(1, 1) = 2 / h;
  p.at(2, 2) = -1;
  p.at(0, 3) = -1;
  p.at(1, 3) = -1;
  return p;
}

Mat4 View(Vec3 pos, Quat rot) {
  Quat inv = rot.Inverse();
  Vec3 ax = inv * Vec3{1, 0, 0}, ay = inv * Vec3{0, 1, 0}, az = inv * Vec3{0, 0, 1};
  // The move is undone before the turn, so the negated position has to be rotated as well.
  Vec3 t = inv * (-pos);
  Mat4 v;
  // Columns are the images of the world axes in camera space.
  v.at(0, 0) = ax.x;
  v.at(1, 0) = ax.y;
  v.at(2, 0) = ax.z;
  v.at(0, 1) = ay.x;
  v.at(1, 1) = ay.y;
  v.at(2, 1) = ay.z;
  v.at(0, 2) = az.x;
  v.at(1, 2) = az.y;
  v.at(2, 2) = az.z;
  v.at(0, 3) = t.x;
  v.at(1, 3) = t.y;
  v.at(2, 3) = t.z;
  return v;
}

// Climbs from the object to its root, re-expressing the pose in each ancestor's parent space. A
// child at x = 1 under an unrotated root with scale 2 at x = 10 ends at 1 * 2 + 10 = 12. Scales
// multiply per axis, so shear from a rotated child under an uneven scale is not represented.
void WorldTRS(const GameObject* o, Vec3& p, Quat& r, Vec3& s) {
  p = o->localPosition();
  r = o->localRotation();
  s = o->localScale();
  for (const GameObject* a = o->parent(); a; a = a->parent()) {
    p = a->localRotation() * Scale(a->localScale(), p) + a->localPosition();
    r = a->localRotation() * r;
    s = Scale(a->localScale(), s);
  }
}

// ---------------------------------------------------------------- GL objects

GLuint CompileProgram(const char* vs, const char* fs, const char* name) {
  auto compile = [&](GLenum type, const char* src) -> GLuint {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[2048];
      glGetShaderInfoLog(sh, sizeof log, nullptr, log);
      std::fprintf(stderr, "floorless: %s shader: %s\n", name, log);
      glDeleteShader(sh);
      return 0;
    }
    return sh;
  };
  // Both compile before either is checked, so errors in both are logged in one run.
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  if (!v || !f) return 0;
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Attached shaders are only marked for deletion here; they go when the program does.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    std::fprintf(stderr, "floorless: %s program: %s\n", name, log);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// Allocating without data leaves the texels undefined, so a temporary framebuffer clears them to
// zero. On return tex is still bound, framebuffer 0 is bound and the scissor test is off.
void MakeClearTexture(GLuint tex, GLenum internal, GLenum format, int w, int h) {
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, GL_UNSIGNED_BYTE, nullptr);
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  // A scissor box or colour mask left over from earlier drawing would limit what glClear writes.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
}

// The GL context that owns these names must still be current here.
GpuCache::~GpuCache() {
  for (auto& [id, m] : meshes_) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }
  for (auto& [id, t] : textures_) glDeleteTextures(1, &t.tex);
}

// DrawGroups holds the returned pointers across further calls, so meshes_ must not move its
// elements as it grows.
GpuCache::MeshGpu* GpuCache::Mesh(const MeshRef& m, GLuint instanceVbo) {
  auto it = meshes_.find(m->gpuId);
  if (it != meshes_.end()) {
    MeshGpu& g = it->second;
    // The id may be a stale one from a mesh that has since gone (or from
    // another context): only trust it for the very same mesh, unchanged.
    if (g.owner.lock() == m && g.vertexCount == m->vertices.size() &&
        g.indexCount == static_cast<GLsizei>(m->indices.size()))
      return &g;
    if (g.owner.lock() == m) {
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      glBufferData(GL_ARRAY_BUFFER, m->vertices.size() * sizeof(Vertex), m->vertices.data(), GL_STATIC_DRAW);
      // The index buffer binding belongs to the bound vertex array, so g.vao is bound first;
      // otherwise another array's indices would be replaced.
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, m->indices.size() * 4, m->indices.data(), GL_STATIC_DRAW);
      glBindVertexArray(0);
      g.vertexCount = m->vertices.size();
      g.indexCount = static_cast<GLsizei>(m->indices.size());
      ++uploads;
      return &g;
    }
  }
  // A stale id also ends up here: the mesh gets a fresh entry and id, and the old entry waits for
  // Sweep.
  MeshGpu g;
  g.owner = m;
  glGenVertexArrays(1, &g.vao);
  glGenBuffers(1, &g.vbo);
  glGenBuffers(1, &g.ibo);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, m->vertices.size() * sizeof(Vertex), m->vertices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  // Indices take 4 bytes each, matching the GL_UNSIGNED_INT that DrawGroups draws with.
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, m->indices.size() * 4, m->indices.data(), GL_STATIC_DRAW);
  // Instance attributes come from the shared instance buffer; their offsets
  // are set per draw.
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
  // Locations 3 to 6 advance once per instance instead of once per vertex.
  for (int i = 0; i < 4; ++i) {
    glEnableVertexAttribArray(3 + i);
    glVertexAttribDivisor(3 + i, 1);
  }
  glBindVertexArray(0);
  g.vertexCount = m->vertices.size();
  g.indexCount = static_cast<GLsizei>(m->indices.size());
  uint32_t id = nextMesh_++;
  m->gpuId = id;
  ++uploads;
  return &(meshes_[id] = g);
}

GLuint GpuCache::Texture(const ImageRef& img) {
  if (!img || img->width <= 0 || img->height <= 0) return 0;
  auto it = textures_.find(img->gpuId);
  if (it != textures_.end() && it->second.owner.lock() == img) return it->second.tex;
  TexGpu t;
  t.owner = img;
  glGenTextures(1, &t.tex);
  glBindTexture(GL_TEXTURE_2D, t.tex);
  // Rows are tightly packed. This is context state and stays at 1 for later uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img->rgba.data());
  // Mipmaps are built from level 0, so this follows the upload; the minifying filter below needs
  // the full chain.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  unsigned id = nextTex_++;
  img->gpuId = id;
  textures_[id] = t;
  return t.tex;
}

// Frees entries whose owner is gone. The cache holds weak references, so SceneRenderer::Draw has
// to drop its groups' mesh references for a mesh to expire.
void GpuCache::Sweep() {
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (it->second.owner.expired()) {
      glDeleteVertexArrays(1, &it->second.vao);
      glDeleteBuffers(1, &it->second.vbo);
      glDeleteBuffers(1, &it->second.ibo);
      // erase returns the next entry, so the iterator advances only in the other branch.
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->second.owner.expired()) {
      glDeleteTextures(1, &it->second.tex);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace fl::gfx
