// The 3D pass's GL set-up: the mesh shader (built with and without the
// dissolve near the lens and in a floor being fallen through) and the
// backdrop shader, their uniforms, the instance buffer and the blob
// shadow's disc mesh; and freeing them.
#include <cmath>

#include "platform/gles3/gfx.h"

namespace fl::gfx {

// ---------------------------------------------------------------- shaders

namespace {

// Locations 0 to 2 come from the mesh and 3 to 6 from the instance. A vertex is scaled, turned by
// the quaternion and then moved; the normal is corrected for the scale before its own turn,
// because the scale acts along the unrotated axes. For a scale of (2, 1, 1) the normal's factors
// are (1, 2, 2), which is the inverse scale (0.5, 1, 1) times the determinant 2. The result is not
// unit length, so kMeshFS normalizes it per pixel.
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
// vY runs from 0 at the bottom of the viewport to 1 at the top; the covering triangle reaches y =
// 3, where vY is 2, but that corner is off screen. With uDepth.a above 0, the pixel's view ray is
// rebuilt from the camera axes and the half-angle tangents. The shade begins once the ray's y
// falls below -0.1 and is full at -0.6, where it replaces 0.8 of the gradient for an alpha of 1.
// gl_FragCoord counts from the framebuffer's corner, so uOrigin has to be subtracted first.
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

}  // namespace

// Builds one variant of the mesh program. GLSL ES wants the version line ahead of everything else,
// so kMeshFS holds none and it is added here, with the optional define behind it. On failure id is
// 0 and error is set. The locations are looked up for each variant, since every linked program has
// its own.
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
  // The solid build has no code that reads uNearFade or uFadeBand, so both lookups give -1 there.
  // GL ignores uniform writes to location -1, which lets a caller set the same uniforms on either
  // variant.
  uNearFade = glGetUniformLocation(id, "uNearFade");
  uFadeBand = glGetUniformLocation(id, "uFadeBand");
  return true;
}

// Needs a current GL context. The first failure ends the set-up with its message in error;
// programs built before that point keep their ids, so Shutdown can still delete them. The disc is
// only built in memory here, not uploaded.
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
  // kBackdropVS makes its three corners from gl_VertexID, so this vertex array is given no
  // attributes.
  glGenVertexArrays(1, &backdropVao_);
  glGenBuffers(1, &instanceVbo_);
  // The blob: dark in the middle, fading out to the rim.
  shadowDisc_ = std::make_shared<fl::Mesh>();
  {
    Mesh& d = *shadowDisc_;
    d.name = "BlobShadow";
    // The centre is vertex 0, which is why the ring indices below start from 1. The disc has
    // radius 1 and lies flat in the xz plane.
    d.vertices.push_back({{0, 0, 0}, {0, 1, 0}, {1, 1, 1, 1}});
    const int rings = 3, slices = 24;
    for (int r = 1; r <= rings; ++r) {
      float rad = static_cast<float>(r) / rings;
      // The alpha stored is this value squared. From 1 at the centre it drops to about 0.79 (8/9
      // squared), 0.31 (5/9 squared) and then 0 on the last ring, so the rim shows no edge.
      float a = 1 - rad * rad;  // soft quadratic falloff
      for (int s = 0; s < slices; ++s) {
        float t = 2 * kPi * s / slices;
        d.vertices.push_back({{rad * std::cos(t), 0, rad * std::sin(t)}, {0, 1, 0}, {1, 1, 1, a * a}});
      }
    }
    for (int s = 0; s < slices; ++s) {
      // The modulo closes the fan: at s = 23, a is 24 and b comes back to 1, so the first rim
      // vertex need not be stored twice.
      uint32_t a = 1 + s, b = 1 + (s + 1) % slices;
      d.indices.insert(d.indices.end(), {0, b, a});
    }
    for (int r = 1; r < rings; ++r)
      for (int s = 0; s < slices; ++s) {
        // Vertex s of ring r sits at 1 + (r - 1) * slices + s, and its neighbour outward is slices
        // further on. At r = 1, s = 23 this gives i0 = 24, i1 = 1, o0 = 48 and o1 = 25: two
        // triangles across the seam.
        uint32_t i0 = 1 + (r - 1) * slices + s, i1 = 1 + (r - 1) * slices + (s + 1) % slices;
        uint32_t o0 = i0 + slices, o1 = i1 + slices;
        d.indices.insert(d.indices.end(), {i0, i1, o1, i0, o1, o0});
      }
    // Wind the triangles to face up (clockwise seen from above).
    for (size_t i = 0; i + 2 < d.indices.size(); i += 3) {
      Vec3 a = d.vertices[d.indices[i]].position, b = d.vertices[d.indices[i + 1]].position,
           c = d.vertices[d.indices[i + 2]].position;
      // A negative y in the cross product means the triangle faces down; swapping two indices
      // turns it over without touching the vertices.
      if (Cross(b - a, c - a).y < 0) std::swap(d.indices[i + 1], d.indices[i + 2]);
    }
    d.ComputeBounds();
  }
  return true;
}

// Deletes only what has a non-zero id, so it also suits an Init that stopped halfway. The GL
// context must still be current.
void SceneRenderer::Shutdown() {
  for (MeshProgram* p : {&solid_, &dissolving_})
    if (p->id) glDeleteProgram(p->id);
  if (backdropProgram_) glDeleteProgram(backdropProgram_);
  if (backdropVao_) glDeleteVertexArrays(1, &backdropVao_);
  if (instanceVbo_) glDeleteBuffers(1, &instanceVbo_);
  // With the ids back at 0 a second call deletes nothing. shadowDisc_ is a shared pointer and
  // keeps its mesh.
  solid_.id = dissolving_.id = backdropProgram_ = backdropVao_ = instanceVbo_ = 0;
}

}  // namespace fl::gfx
