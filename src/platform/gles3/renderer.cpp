// The 3D pass: every camera, every visible mesh renderer, grouped by mesh and
// drawn instanced (one call per mesh and blend mode), lit by a sun and a
// sky/ground ambient, fogged toward the sky colour with depth, with soft
// blob shadows under the characters.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/engine.h"
#include "platform/gles3/gfx.h"

namespace fl::gfx {

// ---------------------------------------------------------------- maths

Mat4 Perspective(float fovYDeg, float aspect, float n, float f) {
  Mat4 p;
  float t = 1.f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
  std::memset(p.m, 0, sizeof p.m);
  p.at(0, 0) = t / aspect;
  p.at(1, 1) = t;
  p.at(2, 2) = (f + n) / (f - n);
  p.at(2, 3) = -2 * f * n / (f - n);
  p.at(3, 2) = 1;
  return p;
}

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
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  if (!v || !f) return 0;
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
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

GpuCache::~GpuCache() {
  for (auto& [id, m] : meshes_) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }
  for (auto& [id, t] : textures_) glDeleteTextures(1, &t.tex);
}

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
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, m->indices.size() * 4, m->indices.data(), GL_STATIC_DRAW);
  // Instance attributes come from the shared instance buffer; their offsets
  // are set per draw.
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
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
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img->rgba.data());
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

void GpuCache::Sweep() {
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (it->second.owner.expired()) {
      glDeleteVertexArrays(1, &it->second.vao);
      glDeleteBuffers(1, &it->second.vbo);
      glDeleteBuffers(1, &it->second.ibo);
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

// ---------------------------------------------------------------- shaders

namespace {

const char* kMeshVS = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 iPos;    // w: 1 = unlit
layout(location = 4) in vec4 iRot;
layout(location = 5) in vec4 iScale;
layout(location = 6) in vec4 iColor;
uniform mat4 uViewProj;
uniform vec3 uCamPos;
uniform vec4 uFog;       // distance start, distance end, height fog rate, height fog max
uniform float uFogTop;   // height at which the height fog begins
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec2 vFog;           // distance fog, height fog (or depth shade)
flat out float vUnlit;
vec3 qrot(vec4 q, vec3 v) {
  vec3 t = 2.0 * cross(q.xyz, v);
  return v + q.w * t + cross(q.xyz, t);
}
void main() {
  vec3 s = iScale.xyz;
  vec3 world = qrot(iRot, aPos * s) + iPos.xyz;
  // Normals go through the inverse scale (the cofactor keeps a zero scale
  // from dividing by zero); a mirroring scale flips them back out.
  float det = s.x * s.y * s.z;
  vec3 n = aNormal * vec3(s.y * s.z, s.z * s.x, s.x * s.y) * (det < 0.0 ? -1.0 : 1.0);
  vNormal = qrot(iRot, n);
  vWorld = world;
  vColor = aColor * iColor;
  vUnlit = iPos.w;
  // Both fogs change slowly across a triangle (and the height one not at
  // all across a floor): worked out per vertex, not per pixel.
  vFog = vec2(smoothstep(uFog.x, uFog.y, length(world - uCamPos)),
              (1.0 - exp(-max(0.0, uFogTop - world.y) * uFog.z)) * uFog.w);
  gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// Built with DISSOLVE defined for the instances the camera's dissolve can
// reach, and without for the rest.
const char* kMeshFS = R"(
precision highp float;
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec2 vFog;
flat in float vUnlit;
uniform vec3 uCamPos;
uniform vec3 uSunDir;    // direction the sunlight travels
uniform vec3 uSunColor;
uniform vec3 uSky;
uniform vec3 uGround;
uniform vec3 uFogColor;
uniform vec4 uDepth;     // a > 0: depth shades toward this colour instead of the fog
uniform vec2 uNearFade;  // nearer than y dissolves, gone by x
uniform vec4 uFadeBand;  // between heights x and y, nearer the camera's spot than w dissolves, gone by z
uniform vec4 uFlat;      // alpha > 0: a flat silhouette of this colour
out vec4 frag;
#ifdef DISSOLVE
// A 4x4 ordered (Bayer) threshold: a dissolve that needs no sorting. Each
// level of the matrix is 2 (x ^ y) + y over one bit of the pixel's place.
float Threshold() {
  ivec2 p = ivec2(gl_FragCoord.xy) & 3;
  ivec2 lo = p & 1, hi = p >> 1;
  int m = 4 * (2 * (lo.x ^ lo.y) + lo.y) + 2 * (hi.x ^ hi.y) + hi.y;
  return (float(m) + 0.5) / 16.0;
}
#endif
void main() {
#ifdef DISSOLVE
  float dist = length(vWorld - uCamPos);
  if (uNearFade.y > 0.0 && smoothstep(uNearFade.x, uNearFade.y, dist) < Threshold()) discard;
  if (vWorld.y > uFadeBand.x && vWorld.y < uFadeBand.y &&
      smoothstep(uFadeBand.z, uFadeBand.w, length(vWorld.xz - uCamPos.xz)) < Threshold())
    discard;
#endif
  if (uFlat.a > 0.0) {
    frag = uFlat;
    return;
  }
  vec3 base = vColor.rgb;
  vec3 col = base;
  if (vUnlit < 0.5) {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    // Half-wrapped sun for soft, toy-like shading.
    float ndl = dot(n, -uSunDir);
    float sun = clamp(ndl * 0.8 + 0.2, 0.0, 1.0);
    vec3 ambient = mix(uGround, uSky, n.y * 0.5 + 0.5);
    col = base * (ambient + uSunColor * sun);
    vec3 v = normalize(uCamPos - vWorld);
    float rim = pow(1.0 - clamp(dot(n, v), 0.0, 1.0), 3.0);
    col += rim * 0.18 * uSky * (0.5 + 0.5 * n.y);
    // A small glossy highlight keeps the plastic look.
    vec3 h = normalize(v - uSunDir);
    col += pow(clamp(dot(n, h), 0.0, 1.0), 40.0) * 0.18 * uSunColor;
  }
  col = mix(col, uDepth.rgb, vFog.y * uDepth.a);
  float f = clamp(max(vFog.x, vFog.y * (1.0 - uDepth.a)), 0.0, 1.0);
  frag = vec4(mix(col, uFogColor, f), vColor.a);
}
)";

// A gentle vertical gradient behind the scene, around the camera colour.
const char* kBackdropVS = R"(#version 300 es
out float vY;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  vY = p.y * 0.5 + 0.5;
  // On the far plane: drawn after the opaque meshes, it only shades what
  // none of them covers.
  gl_Position = vec4(p, 1.0, 1.0);
}
)";
const char* kBackdropFS = R"(#version 300 es
precision mediump float;
in float vY;
uniform vec3 uTop;
uniform vec3 uBottom;
uniform vec4 uDepth;      // a > 0: looking down into the void shades toward this
uniform vec3 uRight, uUp, uFwd;
uniform vec2 uTan;        // tangents of the half angles across and up
uniform vec2 uViewport;   // origin and size are folded in: x = width, y = height
uniform vec2 uOrigin;
out vec4 frag;
void main() {
  vec3 col = mix(uBottom, uTop, clamp(vY, 0.0, 1.0));
  if (uDepth.a > 0.0) {
    vec2 ndc = (gl_FragCoord.xy - uOrigin) / uViewport * 2.0 - 1.0;
    vec3 d = normalize(uRight * ndc.x * uTan.x + uUp * ndc.y * uTan.y + uFwd);
    col = mix(col, uDepth.rgb, smoothstep(0.1, 0.6, -d.y) * 0.8 * uDepth.a);
  }
  frag = vec4(col, 1.0);
}
)";

Vec3 Rgb(Color c) { return {c.r, c.g, c.b}; }

// Deep blue: reads against the white tile stacks and the bright floors alike.
constexpr Color kSilhouette{0.16f, 0.2f, 0.55f, 0.72f};

}  // namespace

bool SceneRenderer::MeshProgram::Init(bool dissolve, std::string& error) {
  const std::string fs = std::string("#version 300 es\n") + (dissolve ? "#define DISSOLVE 1\n" : "") + kMeshFS;
  id = CompileProgram(kMeshVS, fs.c_str(), dissolve ? "dissolving mesh" : "mesh");
  if (!id) {
    error = "shader compilation failed";
    return false;
  }
  uViewProj = glGetUniformLocation(id, "uViewProj");
  uCamPos = glGetUniformLocation(id, "uCamPos");
  uSunDir = glGetUniformLocation(id, "uSunDir");
  uSunColor = glGetUniformLocation(id, "uSunColor");
  uSky = glGetUniformLocation(id, "uSky");
  uGround = glGetUniformLocation(id, "uGround");
  uFogColor = glGetUniformLocation(id, "uFogColor");
  uFog = glGetUniformLocation(id, "uFog");
  uFogTop = glGetUniformLocation(id, "uFogTop");
  uFlat = glGetUniformLocation(id, "uFlat");
  uDepth = glGetUniformLocation(id, "uDepth");
  uNearFade = glGetUniformLocation(id, "uNearFade");
  uFadeBand = glGetUniformLocation(id, "uFadeBand");
  return true;
}

bool SceneRenderer::Dissolve::Reaches(Vec3 c, float r) const {
  // The shader dissolves nothing at or beyond the outer edges.
  if (nearOut > 0 && (c - eye).Length() - r < nearOut) return true;
  if (bandLow >= bandHigh || c.y + r <= bandLow || c.y - r >= bandHigh) return false;
  const float dx = c.x - eye.x, dz = c.z - eye.z;
  return std::sqrt(dx * dx + dz * dz) - r < bandOut;
}

bool SceneRenderer::Init(std::string& error) {
  if (!solid_.Init(false, error) || !dissolving_.Init(true, error)) return false;
  backdropProgram_ = CompileProgram(kBackdropVS, kBackdropFS, "backdrop");
  if (!backdropProgram_) {
    error = "shader compilation failed";
    return false;
  }
  uTop_ = glGetUniformLocation(backdropProgram_, "uTop");
  uBackDepth_ = glGetUniformLocation(backdropProgram_, "uDepth");
  uBackRight_ = glGetUniformLocation(backdropProgram_, "uRight");
  uBackUp_ = glGetUniformLocation(backdropProgram_, "uUp");
  uBackFwd_ = glGetUniformLocation(backdropProgram_, "uFwd");
  uBackTan_ = glGetUniformLocation(backdropProgram_, "uTan");
  uBackViewport_ = glGetUniformLocation(backdropProgram_, "uViewport");
  uBackOrigin_ = glGetUniformLocation(backdropProgram_, "uOrigin");
  uBottom_ = glGetUniformLocation(backdropProgram_, "uBottom");
  glGenVertexArrays(1, &backdropVao_);
  glGenBuffers(1, &instanceVbo_);
  // The blob: dark in the middle, fading out to the rim.
  shadowDisc_ = std::make_shared<fl::Mesh>();
  {
    Mesh& d = *shadowDisc_;
    d.name = "BlobShadow";
    d.vertices.push_back({{0, 0, 0}, {0, 1, 0}, {1, 1, 1, 1}});
    const int rings = 3, slices = 24;
    for (int r = 1; r <= rings; ++r) {
      float rad = static_cast<float>(r) / rings;
      float a = 1 - rad * rad;  // soft quadratic falloff
      for (int s = 0; s < slices; ++s) {
        float t = 2 * kPi * s / slices;
        d.vertices.push_back({{rad * std::cos(t), 0, rad * std::sin(t)}, {0, 1, 0}, {1, 1, 1, a * a}});
      }
    }
    for (int s = 0; s < slices; ++s) {
      uint32_t a = 1 + s, b = 1 + (s + 1) % slices;
      d.indices.insert(d.indices.end(), {0, b, a});
    }
    for (int r = 1; r < rings; ++r)
      for (int s = 0; s < slices; ++s) {
        uint32_t i0 = 1 + (r - 1) * slices + s, i1 = 1 + (r - 1) * slices + (s + 1) % slices;
        uint32_t o0 = i0 + slices, o1 = i1 + slices;
        d.indices.insert(d.indices.end(), {i0, i1, o1, i0, o1, o0});
      }
    // Wind the triangles to face up (clockwise seen from above).
    for (size_t i = 0; i + 2 < d.indices.size(); i += 3) {
      Vec3 a = d.vertices[d.indices[i]].position, b = d.vertices[d.indices[i + 1]].position,
           c = d.vertices[d.indices[i + 2]].position;
      if (Cross(b - a, c - a).y < 0) std::swap(d.indices[i + 1], d.indices[i + 2]);
    }
    d.ComputeBounds();
  }
  return true;
}

void SceneRenderer::Shutdown() {
  for (MeshProgram* p : {&solid_, &dissolving_})
    if (p->id) glDeleteProgram(p->id);
  if (backdropProgram_) glDeleteProgram(backdropProgram_);
  if (backdropVao_) glDeleteVertexArrays(1, &backdropVao_);
  if (instanceVbo_) glDeleteBuffers(1, &instanceVbo_);
  solid_.id = dissolving_.id = backdropProgram_ = backdropVao_ = instanceVbo_ = 0;
}

// ---------------------------------------------------------------- gathering

void SceneRenderer::Gather(Engine& e, const Camera& cam, int w, int h, bool cull) {
  for (auto& [m, g] : groups_)
    for (Lists* l : {&g.solid, &g.dissolving}) {
      l->opaque.clear();
      l->covered.clear();
      l->transparent.clear();
    }
  for (MeshRenderer* r : e.render->renderers()) {
    if (!r->enabled() || !r->mesh || r->mesh->indices.empty()) continue;
    GameObject* o = r->owner();
    if (!o->activeInHierarchy()) continue;
    if (cull) {
      // In this camera's view is enough: asking whether any camera sees it
      // too would cost every camera a pass over all the others.
      Vec3 c;
      float rad;
      r->WorldBounds(c, rad);
      if (!SphereInCamera(cam, w, h, c, rad)) continue;
    } else if (!e.render->TestVisible(*r)) {
      continue;
    }
    const Material* mat = r->material().get();
    Color col = mat ? mat->color : Color{1, 1, 1, 1};
    bool transparent = mat && mat->transparent;
    if (col.a <= 0.001f && transparent) continue;
    Vec3 p, s;
    Quat q;
    WorldTRS(o, p, q, s);
    Instance in{{p.x, p.y, p.z, mat && mat->unlit ? 1.f : 0.f},
                {q.x, q.y, q.z, q.w},
                {s.x, s.y, s.z, 0},
                {col.r, col.g, col.b, transparent ? col.a : 1.f}};
    const Mesh& m = *r->mesh;
    const float ms = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    const Vec3 centre = q * Scale(s, (m.boundsMin + m.boundsMax) * 0.5f) + p;
    const float radius = (m.boundsMax - m.boundsMin).Length() * 0.5f * ms;
    // (What shows through cover, the player, is always near: kept whole.)
    const MeshRef& drawn = m.coarse && !r->showsThroughCover &&
                                   2 * radius * pixelsAtOne_ < m.coarseBelow * (centre - dissolve_.eye).Length()
                               ? m.coarse
                               : r->mesh;
    Group& g = groups_[drawn.get()];
    if (g.mesh != drawn) g.mesh = drawn;
    Lists& l = dissolve_.Reaches(centre, radius) ? g.dissolving : g.solid;
    (transparent ? l.transparent : r->showsThroughCover ? l.covered : l.opaque).push_back(in);
  }
}

// Blob shadows: each caster looks for the highest surface below it among
// the other renderers (tiles, chunks, props), through a coarse grid of their
// world boxes, and gets a soft dark disc there.
void SceneRenderer::BuildShadows(Engine& e) {
  shadows_.clear();
  const auto& all = e.render->renderers();
  std::vector<MeshRenderer*> casters;
  std::unordered_set<const GameObject*> casterRoots;
  for (MeshRenderer* r : all)
    if (r->castsShadow && r->enabled() && r->owner()->activeInHierarchy() && e.render->TestVisible(*r)) {
      casters.push_back(r);
      casterRoots.insert(r->owner()->root());
    }
  if (casters.empty()) return;

  struct Box {
    float minX, minZ, maxX, maxZ, top;
  };
  constexpr float kCell = 2.f;
  std::unordered_map<int64_t, std::vector<Box>> grid;
  std::vector<Box> large;
  auto key = [](int x, int z) { return (static_cast<int64_t>(x) << 32) ^ static_cast<uint32_t>(z); };
  for (MeshRenderer* r : all) {
    if (r->castsShadow || !r->enabled() || !r->mesh) continue;
    GameObject* o = r->owner();
    if (!o->activeInHierarchy() || casterRoots.count(o->root())) continue;
    const Material* mat = r->material().get();
    if (mat && (mat->transparent || mat->unlit)) continue;
    Vec3 p, s;
    Quat q;
    WorldTRS(o, p, q, s);
    Vec3 lc = (r->mesh->boundsMin + r->mesh->boundsMax) * 0.5f;
    Vec3 le = Scale((r->mesh->boundsMax - r->mesh->boundsMin) * 0.5f, s);
    le = {std::fabs(le.x), std::fabs(le.y), std::fabs(le.z)};
    Vec3 wc = q * Scale(s, lc) + p;
    Vec3 ax = q * Vec3{1, 0, 0}, ay = q * Vec3{0, 1, 0}, az = q * Vec3{0, 0, 1};
    Vec3 we{std::fabs(ax.x) * le.x + std::fabs(ay.x) * le.y + std::fabs(az.x) * le.z,
            std::fabs(ax.y) * le.x + std::fabs(ay.y) * le.y + std::fabs(az.y) * le.z,
            std::fabs(ax.z) * le.x + std::fabs(ay.z) * le.y + std::fabs(az.z) * le.z};
    // Only roughly flat things make a floor.
    if (we.y > 2.f || we.y > std::max(we.x, we.z)) continue;
    Box b{wc.x - we.x, wc.z - we.z, wc.x + we.x, wc.z + we.z, wc.y + we.y};
    int x0 = static_cast<int>(std::floor(b.minX / kCell)), x1 = static_cast<int>(std::floor(b.maxX / kCell));
    int z0 = static_cast<int>(std::floor(b.minZ / kCell)), z1 = static_cast<int>(std::floor(b.maxZ / kCell));
    if ((x1 - x0 + 1) * (z1 - z0 + 1) > 64) {
      large.push_back(b);
      continue;
    }
    for (int x = x0; x <= x1; ++x)
      for (int z = z0; z <= z1; ++z) grid[key(x, z)].push_back(b);
  }

  for (MeshRenderer* r : casters) {
    Vec3 c;
    float rad;
    r->WorldBounds(c, rad);
    float best = -kInfinity;
    auto consider = [&](const Box& b) {
      // Slightly inside the box, so that the seams between tiles do not drop
      // the shadow into the layer below.
      if (c.x < b.minX - 0.05f || c.x > b.maxX + 0.05f || c.z < b.minZ - 0.05f || c.z > b.maxZ + 0.05f) return;
      if (b.top <= c.y && b.top > best) best = b.top;
    };
    auto it = grid.find(key(static_cast<int>(std::floor(c.x / kCell)), static_cast<int>(std::floor(c.z / kCell))));
    if (it != grid.end())
      for (const Box& b : it->second) consider(b);
    for (const Box& b : large) consider(b);
    if (best == -kInfinity) continue;
    float height = c.y - best;
    float fade = Clamp01(1.f - (height - rad) / 8.f);
    if (fade <= 0.01f) continue;
    float size = rad * (1.0f + 0.15f * Clamp01(height / 8.f));
    shadows_.push_back(
        {{c.x, best + 0.03f, c.z, 1.f}, {0, 0, 0, 1}, {size, 1, size, 0}, {0.06f, 0.07f, 0.2f, 0.55f * fade}});
  }
}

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
