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
// About 2 ms a glyph on a slow phone: the common characters are all made
// within the first second of drawing.
constexpr int kGlyphsWarmedPerFrame = 4;
}  // namespace

struct Frame::Impl {
  gfx::SceneRenderer scene;
  gfx::UiRenderer ui;
  bool ready = false;
  GLint maxSamples = 0;
  int w = 1, h = 1;              // drawable size of the frame being drawn
  int targetW = 0, targetH = 0;  // size the targets were made for
  DrawStats stats, last;
  std::set<GLenum> reportedErrors;
  int64_t framesDrawn = 0;
  double overlayLast = 0, smoothedFps = 60;

  // The frame is drawn into a multisampled target (smooth tile edges) and
  // resolved straight into the default framebuffer: one full-screen pass a
  // frame. The multisampled target keeps the frame until the next one, so
  // a screenshot resolves it again, into a plain target made only then.
  // Without multisampling the frame is drawn into a plain target that is
  // copied to the screen, since a browser's screen is gone once presented.
  GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
  GLuint plainFbo = 0, plainColor = 0, plainDepth = 0;
  int plainW = 0, plainH = 0;
  bool plainHasDepth = false;
  GLenum colorFormat = GL_RGBA8;
  // The resolve into the screen is checked once; a driver that refuses it
  // (a screen format that differs after all) gets the copy through the
  // plain target instead.
  bool directChecked = false, directRefused = false;

  void EnsureTargets() {
    if (targetW == w && targetH == h && (msaaFbo || plainFbo)) return;
    DeleteTargets();
    targetW = w;
    targetH = h;
    int samples = std::min(4, static_cast<int>(maxSamples));
    if (const char* s = std::getenv("FLOORLESS_MSAA"))
      samples = std::clamp(std::atoi(s), 0, static_cast<int>(maxSamples));
    if (directRefused) samples = 0;
    // A multisampled resolve needs the screen's own colour format.
    GLint alphaBits = 8, screenSamples = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alphaBits);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &screenSamples);
    colorFormat = alphaBits > 0 ? GL_RGBA8 : GL_RGB8;
    if (samples > 1 && screenSamples == 0) {
      glGenRenderbuffers(1, &msaaColor);
      glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, colorFormat, targetW, targetH);
      glGenRenderbuffers(1, &msaaDepth);
      glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, targetW, targetH);
      glGenFramebuffers(1, &msaaFbo);
      glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) DeleteMsaa();
    }
    if (!msaaFbo) EnsurePlain(true);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // The plain target at the frame's size: the drawing target without
  // multisampling (with depth), or a screenshot's resolve target.
  void EnsurePlain(bool withDepth) {
    if (plainFbo && plainW == targetW && plainH == targetH && plainHasDepth == withDepth) return;
    DeletePlain();
    plainW = targetW;
    plainH = targetH;
    plainHasDepth = withDepth;
    glGenRenderbuffers(1, &plainColor);
    glBindRenderbuffer(GL_RENDERBUFFER, plainColor);
    glRenderbufferStorage(GL_RENDERBUFFER, colorFormat, plainW, plainH);
    glGenFramebuffers(1, &plainFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, plainFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, plainColor);
    if (withDepth) {
      glGenRenderbuffers(1, &plainDepth);
      glBindRenderbuffer(GL_RENDERBUFFER, plainDepth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, plainW, plainH);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, plainDepth);
    }
  }

  void DeleteMsaa() {
    GLuint rbs[2] = {msaaColor, msaaDepth};
    glDeleteFramebuffers(1, &msaaFbo);
    glDeleteRenderbuffers(2, rbs);
    msaaFbo = msaaColor = msaaDepth = 0;
  }

  void DeletePlain() {
    GLuint rbs[2] = {plainColor, plainDepth};
    glDeleteFramebuffers(1, &plainFbo);
    glDeleteRenderbuffers(2, rbs);
    plainFbo = plainColor = plainDepth = 0;
    plainW = plainH = 0;
  }

  void DeleteTargets() {
    DeleteMsaa();
    DeletePlain();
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
  glBindFramebuffer(GL_FRAMEBUFFER, f.msaaFbo ? f.msaaFbo : f.plainFbo);
  glViewport(0, 0, f.w, f.h);
  f.scene.worldCanvases = worldCanvases;
  f.scene.Draw(e, f.w, f.h, f.stats, f.ui);
  f.ui.DrawScreen(e, f.w, f.h, f.stats);
  if (!e.notice.empty()) f.ui.DrawNotice(e.notice, f.w, f.h, f.stats);
  if (overlay) f.DrawOverlay(now);
  f.ui.WarmGlyphs(kGlyphsWarmedPerFrame);
  // One pass to the screen: the multisampled frame resolved into it, or the
  // plain frame copied. (A browser context must be made without its own
  // antialiasing for this blit into it to be allowed.)
  if (f.msaaFbo && !f.directChecked)
    while (glGetError() != GL_NO_ERROR) {}
  glBindFramebuffer(GL_READ_FRAMEBUFFER, f.msaaFbo ? f.msaaFbo : f.plainFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, f.w, f.h, 0, 0, f.w, f.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (f.msaaFbo && !f.directChecked) {
    f.directChecked = true;
    if (glGetError() != GL_NO_ERROR) {
      std::fprintf(stderr, "floorless: the screen takes no multisampled resolve; drawing without multisampling\n");
      f.directRefused = true;
      f.targetW = 0;  // the targets are made again, without multisampling, next frame
    }
  }
  if (f.msaaFbo) {
    // The depth is not needed past the frame; a tiled GPU need not store it.
    const GLenum depth = GL_DEPTH_ATTACHMENT;
    glBindFramebuffer(GL_FRAMEBUFFER, f.msaaFbo);
    glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, &depth);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  f.framesDrawn++;
  if (overlay) {
    for (GLenum err = glGetError(); err != GL_NO_ERROR; err = glGetError())
      if (f.reportedErrors.insert(err).second) std::fprintf(stderr, "floorless: GL error 0x%x\n", err);
  }
  f.stats.frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  f.last = f.stats;
}

bool Frame::ReadPixels(std::vector<unsigned char>& px, int& w, int& h) {
  Impl& f = *impl_;
  if (!f.ready || (!f.msaaFbo && !f.plainFbo) || f.framesDrawn == 0) return false;
  w = f.targetW;
  h = f.targetH;
  if (f.msaaFbo) {
    // The last frame is still in the multisampled target: resolve it here.
    f.EnsurePlain(false);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, f.msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f.plainFbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  px.resize(static_cast<size_t>(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, f.plainFbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

bool Frame::SaveScreenshot(const std::string& path) {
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
