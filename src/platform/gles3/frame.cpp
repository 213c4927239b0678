// The shared frame: targets, scene, UI, overlay, resolve, read-back. Only
// calls that WebGL2 has too (no client-side arrays, no mapped buffers, no
// desktop formats), so a browser backend draws with this file unchanged.
#include "platform/gles3/frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/engine.h"
#include "platform/gles3/gfx.h"
#include "platform/resources.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace fl::gles3 {

namespace {
constexpr const char* kFont = "fonts/DejaVuSans-Bold.ttf";
}

struct Frame::Impl {
  gfx::SceneRenderer scene;
  gfx::UiRenderer ui;
  bool ready = false;
  GLint maxSamples = 0;
  int w = 1, h = 1;              // drawable size of the frame being drawn
  int targetW = 0, targetH = 0;  // size the targets were made for
  GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0, resolveFbo = 0, resolveColor = 0, resolveDepth = 0;
  DrawStats stats, last;
  std::set<GLenum> reportedErrors;
  int64_t framesDrawn = 0;
  double overlayLast = 0, smoothedFps = 60;

  // The frame is drawn into a multisampled target (smooth tile edges), then
  // resolved into a plain one that screenshots read back.
  void EnsureTargets() {
    if (targetW == w && targetH == h && resolveFbo) return;
    DeleteTargets();
    targetW = w;
    targetH = h;
    int samples = std::min(4, static_cast<int>(maxSamples));
    if (const char* s = std::getenv("FLOORLESS_MSAA")) samples = std::clamp(std::atoi(s), 0, static_cast<int>(maxSamples));
    glGenRenderbuffers(1, &resolveColor);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, targetW, targetH);
    glGenRenderbuffers(1, &resolveDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, targetW, targetH);
    glGenFramebuffers(1, &resolveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, resolveDepth);
    if (samples > 1) {
      glGenRenderbuffers(1, &msaaColor);
      glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, targetW, targetH);
      glGenRenderbuffers(1, &msaaDepth);
      glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, targetW, targetH);
      glGenFramebuffers(1, &msaaFbo);
      glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &msaaFbo);
        msaaFbo = 0;
      }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  void DeleteTargets() {
    GLuint fbos[2] = {msaaFbo, resolveFbo};
    GLuint rbs[4] = {msaaColor, msaaDepth, resolveColor, resolveDepth};
    glDeleteFramebuffers(2, fbos);
    glDeleteRenderbuffers(4, rbs);
    msaaFbo = resolveFbo = msaaColor = msaaDepth = resolveColor = resolveDepth = 0;
  }

  void DrawOverlay(double now) {
    char a[160], b[160], c[160];
    double dt = now - overlayLast;
    overlayLast = now;
    smoothedFps = smoothedFps * 0.9 + (dt > 0 ? 1.0 / dt : 0) * 0.1;
    std::snprintf(a, sizeof a, "%.0f fps  draw %.1f ms  %dx%d", smoothedFps, last.frameMs, w, h);
    std::snprintf(b, sizeof b, "draw calls %d (mesh %d, ui %d)", last.drawCalls, last.meshDraws, last.uiDraws);
    std::snprintf(c, sizeof c, "instances %d  shadows %d  tris %ldk", last.instances, last.shadows,
                  last.triangles / 1000);
    ui.DrawOverlay({a, b, c}, w, h, stats);
  }
};

Frame::Frame() : impl_(std::make_unique<Impl>()) {}
Frame::~Frame() = default;

bool Frame::Init(std::string& error) {
  std::string err;
  if (!impl_->scene.Init(err) || !impl_->ui.Init(Resources::Resolve(kFont), err)) {
    error = "renderer: " + err;
    return false;
  }
  impl_->ui.SetTextureSource(&impl_->scene.cache());
  glGetIntegerv(GL_MAX_SAMPLES, &impl_->maxSamples);
  impl_->ready = true;
  return true;
}

void Frame::Shutdown() {
  if (!impl_->ready) return;
  impl_->DeleteTargets();
  impl_->ui.Shutdown();
  impl_->scene.Shutdown();
  impl_->ready = false;
}

void Frame::Draw(Engine& e, int w, int h, double now) {
  Impl& f = *impl_;
  if (!f.ready) return;
  auto t0 = std::chrono::steady_clock::now();
  f.w = std::max(1, w);
  f.h = std::max(1, h);
  f.stats = {};
  f.EnsureTargets();
  glBindFramebuffer(GL_FRAMEBUFFER, f.msaaFbo ? f.msaaFbo : f.resolveFbo);
  glViewport(0, 0, f.w, f.h);
  f.scene.Draw(e, f.w, f.h, f.stats, f.ui);
  f.ui.DrawScreen(e, f.w, f.h, f.stats);
  if (overlay) f.DrawOverlay(now);
  // Resolve the multisampled frame into the one kept for screenshots, then
  // copy it to the screen. (A browser context must be made without its own
  // antialiasing for this blit into it to be allowed.)
  if (f.msaaFbo) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, f.msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f.resolveFbo);
    glBlitFramebuffer(0, 0, f.w, f.h, 0, 0, f.w, f.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, f.resolveFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, f.w, f.h, 0, 0, f.w, f.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  f.framesDrawn++;
  if (overlay) {
    for (GLenum err = glGetError(); err != GL_NO_ERROR; err = glGetError())
      if (f.reportedErrors.insert(err).second) std::fprintf(stderr, "floorless: GL error 0x%x\n", err);
  }
  f.stats.frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  f.last = f.stats;
}

bool Frame::ReadPixels(std::vector<unsigned char>& px, int& w, int& h) const {
  const Impl& f = *impl_;
  if (!f.ready || !f.resolveFbo || f.framesDrawn == 0) return false;
  w = f.targetW;
  h = f.targetH;
  px.resize(static_cast<size_t>(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, f.resolveFbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return true;
}

bool Frame::SaveScreenshot(const std::string& path) const {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  if (!ReadPixels(px, w, h)) return false;
  // GL rows run bottom-up; PNG rows top-down. The frame is opaque.
  std::vector<unsigned char> flipped(px.size());
  size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y)
    std::copy_n(&px[static_cast<size_t>(h - 1 - y) * row], row, &flipped[static_cast<size_t>(y) * row]);
  for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  return stbi_write_png(path.c_str(), w, h, 4, flipped.data(), static_cast<int>(row)) != 0;
}

DrawStats Frame::stats() const { return impl_->last; }

}  // namespace fl::gles3
