// Internal to the GLES 3 frame: GL helpers, the scene renderer and the UI
// renderer. Only src/platform/gles3/*.cpp include this file; backends use
// frame.h and game code never sees a GL type.
#pragma once

#include <GLES3/gl3.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/backend.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace fl::gfx {

// Column-major 4x4 matrix, as GL takes it.
struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }
  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += at(i, k) * o.at(k, j);
        r.at(i, j) = s;
      }
    return r;
  }
};

// Left-handed perspective: the camera looks along +z; depth maps to GL's
// [-1, 1] with the near plane at -1.
Mat4 Perspective(float fovYDeg, float aspect, float zNear, float zFar);
// Pixel space: (0, 0) at the lower left, (w, h) at the upper right.
Mat4 Ortho(float w, float h);
// World to camera space for a camera at `pos` turned by `rot`.
Mat4 View(Vec3 pos, Quat rot);

// World pose of an object in one walk up its parents (the same composition
// as GameObject's own transform).
void WorldTRS(const GameObject* o, Vec3& p, Quat& r, Vec3& s);

GLuint CompileProgram(const char* vs, const char* fs, const char* name);
// A new texture of `w`×`h` pixels, cleared to nothing by drawing into it
// rather than by uploading a buffer of zeros: the UI's two atlases hold 5 MB,
// whose copy to the GPU is a noticeable part of a slow phone's start. Leaves
// it bound.
void MakeClearTexture(GLuint tex, GLenum internal, GLenum format, int w, int h);

// Keeps the GL objects of meshes and images alive exactly as long as the
// CPU-side resource: entries whose resource has gone are freed by Sweep().
class GpuCache {
 public:
  struct MeshGpu {
    std::weak_ptr<Mesh> owner;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    size_t vertexCount = 0;
  };
  struct TexGpu {
    std::weak_ptr<ImageData> owner;
    GLuint tex = 0;
  };
  ~GpuCache();
  // The mesh's buffers, uploaded on first use (and again if it was rebuilt).
  MeshGpu* Mesh(const MeshRef& m, GLuint instanceVbo);
  GLuint Texture(const ImageRef& img);
  void Sweep();
  int uploads = 0;

 private:
  std::unordered_map<uint32_t, MeshGpu> meshes_;
  std::unordered_map<unsigned, TexGpu> textures_;
  uint32_t nextMesh_ = 1;
  unsigned nextTex_ = 1;
};

// Per-instance data, 64 bytes: world position (w: flags), rotation, scale,
// colour.
struct Instance {
  float pos[4];
  float rot[4];
  float scale[4];
  float color[4];
};

class SceneRenderer {
 public:
  bool Init(std::string& error);
  void Shutdown();
  // Draws every camera of the render world into the bound framebuffer.
  void Draw(Engine& e, int w, int h, DrawStats& stats, class UiRenderer& ui);
  GpuCache& cache() { return cache_; }
  bool worldCanvases = true;  // off: the main camera's world canvases are left out

 private:
  struct Lists {
    // `covered`: opaque instances that show through whatever hides them.
    std::vector<Instance> opaque, covered, transparent;
  };
  struct Group {
    MeshRef mesh;
    // Instances the camera's dissolve cannot reach are drawn by a shader
    // without it: a shader that may discard loses the early depth test on
    // every fragment it draws.
    Lists solid, dissolving;
  };
  enum class Pass { Opaque, Covered, Silhouette, Transparent };
  // The mesh shader, built twice: with and without the dissolve.
  struct MeshProgram {
    GLuint id = 0;
    GLint uViewProj = -1, uCamPos = -1, uSunDir = -1, uSunColor = -1, uSky = -1, uGround = -1, uFogColor = -1,
          uFog = -1, uFogTop = -1, uFlat = -1, uDepth = -1, uNearFade = -1, uFadeBand = -1;
    bool Init(bool dissolve, std::string& error);
  };
  void Gather(Engine& e, const Camera& cam, int w, int h, bool cull);
  void BuildShadows(Engine& e);
  void DrawGroups(Pass pass, DrawStats& stats);
  void DrawBackdrop(const Camera& cam, int px, int py, int pw, int ph, DrawStats& stats);

  MeshProgram solid_, dissolving_;
  GLuint backdropProgram_ = 0, backdropVao_ = 0;
  GLint uTop_ = -1, uBottom_ = -1, uBackDepth_ = -1, uBackRight_ = -1, uBackUp_ = -1, uBackFwd_ = -1, uBackTan_ = -1,
        uBackViewport_ = -1, uBackOrigin_ = -1;
  GLuint instanceVbo_ = 0;
  size_t instanceCapacity_ = 0;
  GpuCache cache_;
  std::unordered_map<const fl::Mesh*, Group> groups_;
  std::vector<Group*> order_;
  std::vector<Instance> upload_;
  MeshRef shadowDisc_;
  std::vector<Instance> shadows_, shadowSplit_[2];  // all; this camera's solid and dissolving ones
  // The drawn camera's dissolve, as far as telling which instances it can
  // reach: near the lens, or in the band of a floor being fallen through.
  struct Dissolve {
    Vec3 eye;
    float nearOut = 0;                             // nearer than this may dissolve (0: nothing)
    float bandLow = 0, bandHigh = 0, bandOut = 0;  // an empty band (low >= high): nothing
    bool Reaches(Vec3 center, float radius) const;
  } dissolve_;
  float pixelsAtOne_ = 1;  // pixels across on screen of a unit one unit ahead of the drawn camera
  int frame_ = 0;
};

// Screen and world-space UI: rounded rectangles, circles, sprites and
// signed-distance-field text, batched by texture.
class UiRenderer {
 public:
  UiRenderer();
  ~UiRenderer();
  bool Init(const std::string& fontPath, std::string& error);
  void Shutdown();
  // World-space canvases through a camera, depth-tested against the scene.
  void DrawWorldCanvases(Engine& e, const Mat4& viewProj, Vec3 camPos, Vec3 camForward, DrawStats& stats);
  // Screen canvases by sort order, then the immediate GUI labels.
  void DrawScreen(Engine& e, int w, int h, DrawStats& stats);
  // A plain text line in pixels from the lower left (debug overlay).
  void DrawOverlay(const std::vector<std::string>& lines, int w, int h, DrawStats& stats);
  // One line across the bottom of the screen, white on dark red.
  void DrawNotice(const std::string& line, int w, int h, DrawStats& stats);
  void SetTextureSource(GpuCache* c) { cache_ = c; }

  // Makes up to `count` of the common characters' glyphs not made yet.
  void WarmGlyphs(int count);

  // Layout of a string in local units, exposed for the overlay and labels.
  float MeasureLine(const std::string& s, float size);

 private:
  struct Vtx {
    float pos[3];
    float uv[2];
    float color[4];
    float local[2];  // position relative to the rectangle's centre
    float shape[4];  // half width, half height, corner radius, mode
  };
  struct Glyph {
    float u0, v0, u1, v1;  // atlas rectangle
    float x0, y0, x1, y1;  // quad relative to the pen at the baseline, in base pixels, y up
    float advance;
    bool valid = false;
  };
  // The current transform from an element's local rectangle space to the
  // batch's space (pixels or world units).
  struct Xf {
    Vec3 p;
    Quat r;
    Vec3 s{1, 1, 1};
    bool mirror = false;  // world canvas seen from behind: flip along its x
    Vec3 mirrorOrigin, mirrorAxis;
    Vec3 Apply(float x, float y) const;
  };

  bool InitFont(const std::string& fontPath, std::string& error);
  const Glyph& GlyphFor(uint32_t cp);
  void Quad(const Xf& xf, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Color c,
            float halfW, float halfH, float radius, float mode, float cx, float cy);
  void DrawImage(const Xf& xf, const RectTransform& rt, const Image& img, float alpha);
  void DrawText(const Xf& xf, float x0, float y0, float x1, float y1, const std::string& text, float size, Color color,
                TextAlign align, bool outline, bool top);
  // A rigid part of a world canvas: the object where its rotation last
  // changed, and whether the camera sees that part from behind.
  struct Anchor {
    Quat rot;
    Vec3 origin, axis;
    bool behind = false;
  };
  void DrawTree(GameObject* o, float parentAlpha, const Anchor* anchor, bool root);
  // Where a small image sits in the shared sprite atlas; false when it does
  // not fit (it then gets a texture of its own).
  bool SpriteUv(const ImageRef& img, float uv[4]);
  void SetTexture(GLuint tex);
  void Flush();
  void Begin(const Mat4& proj);

  GLuint program_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0;
  GLint uProj_ = -1, uTex_ = -1, uFont_ = -1;
  GLuint white_ = 0, atlas_ = 0, sprites_ = 0;
  bool world_ = false;  // drawing world canvases (the camera decides mirroring)
  Vec3 camForward_;
  struct SpriteSlot {
    std::weak_ptr<ImageData> owner;
    float uv[4];
  };
  std::unordered_map<const ImageData*, SpriteSlot> spriteSlots_;
  int spriteW_ = 1024, spriteH_ = 1024, spX_ = 0, spY_ = 0, spRow_ = 0;
  GLuint boundTex_ = 0;
  std::vector<Vtx> verts_;
  std::vector<uint32_t> idx_;
  DrawStats* stats_ = nullptr;
  GpuCache* cache_ = nullptr;

  // Font.
  std::vector<unsigned char> fontData_;
  struct FontImpl;
  std::unique_ptr<FontImpl> font_;
  std::unordered_map<uint32_t, Glyph> glyphs_;
  int atlasW_ = 1024, atlasH_ = 1024, penX_ = 1, penY_ = 1, rowH_ = 0;
  uint32_t warmNext_ = 32;  // the next common character WarmGlyphs looks at
  float basePx_ = 48, ascent_ = 0, descent_ = 0, lineGap_ = 0;
};

}  // namespace fl::gfx
