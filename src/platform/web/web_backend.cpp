// The browser backend (emscripten, html5.h): the page's canvas with a WebGL2
// context (made again when the browser takes it away and gives it back), its
// drawing size within a phone's budget, touch and mouse from the canvas, the
// page's visibility, Web Audio pulling from the mixer, the screen wake lock
// during a match, and the frame loop on the page's animation frame. The
// frame is drawn by the shared GLES 3 frame; the page's own script
// (web_pre.js) mounts the saved progress, opens the audio context and holds
// the wake lock.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/gles3/frame.h"
#include "platform/mixer.h"

namespace fl {

namespace {

constexpr const char* kCanvas = "#canvas";
// Drawing pixels per CSS pixel at most: a ×3 phone screen has 2.25 times the
// pixels of ×2 for a difference hard to see, and frames cost by the pixel.
constexpr double kMaxPixelRatio = 2;
// When frames run long in play by hand, the ratio steps down by this factor
// (not below one drawing pixel per CSS pixel), at the next scene change.
constexpr double kRatioStep = 0.8;
constexpr double kMinPixelRatio = 1;
// Frames are judged in windows of this many; a window in which more than a
// quarter of the frames took longer than kLongFrame asks for fewer pixels.
constexpr int kJudgedFrames = 90;
constexpr double kLongFrame = 1.0 / 45;

class WebBackend;
WebBackend* gWeb = nullptr;  // the page has one game; Web Audio calls in through it

class WebBackend : public Backend {
 public:
  WebBackend() { gWeb = this; }
  ~WebBackend() override {
    gWeb = nullptr;
    if (gl_) {
      if (frame_) frame_->Shutdown();
      emscripten_webgl_destroy_context(gl_);
    }
  }

  OpenResult Open(const WindowOptions& opts, std::string& error) override {
    if (!MakeContext(error)) return OpenResult::Failed;
    holdFrameRate_ = opts.holdFrameRate;
    adaptive_ = EM_ASM_INT(return Module.adaptiveResolution ? 1 : 0;);
    ratio_ = std::min(kMaxPixelRatio, emscripten_get_device_pixel_ratio());
    // A phone drops the context of a page in the background; the game goes
    // on without drawing and draws again once the context is back.
    emscripten_set_webglcontextlost_callback(kCanvas, this, true, &WebBackend::OnContextLost);
    emscripten_set_webglcontextrestored_callback(kCanvas, this, true, &WebBackend::OnContextRestored);

    // Returning true from a touch handler cancels the browser's default:
    // no scrolling or zooming, and no mouse events synthesised from it.
    emscripten_set_touchstart_callback(kCanvas, this, true, &WebBackend::OnTouch);
    emscripten_set_touchmove_callback(kCanvas, this, true, &WebBackend::OnTouch);
    emscripten_set_touchend_callback(kCanvas, this, true, &WebBackend::OnTouch);
    emscripten_set_touchcancel_callback(kCanvas, this, true, &WebBackend::OnTouch);
    emscripten_set_mousedown_callback(kCanvas, this, true, &WebBackend::OnMouse);
    // Moves and releases outside the canvas still belong to a drag.
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::OnMouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::OnMouse);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &WebBackend::OnKey);
    emscripten_set_visibilitychange_callback(this, true, &WebBackend::OnVisibility);
    UpdateSize();
    return OpenResult::Opened;
  }

  bool Poll(Engine& engine) override {
    engine_ = &engine;
    for (auto& ev : pending_) engine.QueueInput(ev);
    pending_.clear();
    JudgeFrames();
    if (engine.sceneIndex() != scene_) {
      // A scene change is the moment a new drawing size goes unnoticed.
      scene_ = engine.sceneIndex();
      if (wantLowerRatio_) {
        wantLowerRatio_ = false;
        ratio_ = std::max(kMinPixelRatio, ratio_ * kRatioStep);
      }
    }
    UpdateSize();
    engine.input.screenWidth = drawW_;
    engine.input.screenHeight = drawH_;
    FeedAudio(engine);
    UpdateWakeLock(engine);
    return true;
  }

  void AfterVisibility() override {
    Engine* e = Engine::Current();
    if (!e || !gl_) return;
    if (frame_ && drawing && !undrawn_) {
      frame_->overlay = overlay_;
      frame_->Draw(*e, drawW_, drawH_, Now());
      drawn_count_++;
    }
    FeedAudio(*e);
    if (!drawn_) {
      drawn_ = true;
      EM_ASM(if (Module.onFirstFrame) Module.onFirstFrame(););
    }
  }

  bool SaveScreenshot(const std::string& path) override { return gl_ && frame_ && frame_->SaveScreenshot(path); }

  double Now() override { return emscripten_get_now() / 1000.0; }

  // The page's animation frame calls `tick`; this never returns to the
  // caller, whose stack stays as it is while the page runs (emscripten's
  // simulated infinite loop). When the run is over the loop stops and the
  // page is told.
  void Run(Engine& engine, const std::function<bool()>& tick) override {
    engine_ = &engine;
    tick_ = tick;
    EM_ASM(performance.mark('fl-loop'););
    emscripten_set_main_loop_arg(&WebBackend::Frame, this, 0, true);
  }

  DrawStats drawStats() const override { return frame_ ? frame_->stats() : DrawStats{}; }

  // Web Audio, from the page's script: the context is open (after the
  // first touch) at `rate`; then it pulls `frames` stereo frames at a time.
  void StartAudio(int rate) {
    mixer_ = Mixer(rate);
    audio_ = true;
  }
  float* MixAudio(int frames) {
    mixBuffer_.assign(static_cast<size_t>(frames) * 2, 0.f);
    if (audio_) mixer_.Mix(mixBuffer_.data(), frames, 2);
    return mixBuffer_.data();
  }

  // The page shows "turn your phone" over a sideways phone: the game waits
  // behind it as it does behind another tab.
  void SetTurned(bool turned) {
    turned_ = turned;
    UpdateShown();
  }

  int contextRestores() const { return restores_; }
  int framesDrawn() const { return static_cast<int>(drawn_count_); }
  double pixelRatio() const { return ratio_; }

 private:
  bool MakeContext(std::string& error) {
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    // The frame resolves its own multisampled target straight into the
    // default framebuffer, which must be single-sampled for that.
    attrs.antialias = false;
    attrs.alpha = false;
    attrs.depth = false;  // the frame draws into its own targets
    attrs.stencil = false;
    attrs.premultipliedAlpha = false;
    attrs.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    // The frame draws with WebGL2's core alone; asking for every extension
    // the browser has would only lengthen the start (by a tenth of a second
    // on a slow phone).
    attrs.enableExtensionsByDefault = false;
    gl_ = emscripten_webgl_create_context(kCanvas, &attrs);
    if (gl_ <= 0) {
      gl_ = 0;
      // In a browser there is nothing to fall back to: the page says it.
      error = "this browser has no WebGL2";
      return false;
    }
    emscripten_webgl_make_context_current(gl_);
    frame_ = std::make_unique<gles3::Frame>();
    if (!frame_->Init(error)) {
      frame_.reset();
      return false;
    }
    return true;
  }

  static EM_BOOL OnContextLost(int, const void*, void* user) {
    auto* self = static_cast<WebBackend*>(user);
    // Every GL object went with the context; the frame's handles are
    // dropped without GL calls mattering (they do nothing on a lost context).
    self->frame_.reset();
    return true;  // preventDefault: the browser may give the context back
  }

  static EM_BOOL OnContextRestored(int, const void*, void* user) {
    auto* self = static_cast<WebBackend*>(user);
    emscripten_webgl_destroy_context(self->gl_);
    self->gl_ = 0;
    std::string error;
    if (!self->MakeContext(error)) {
      std::fprintf(stderr, "floorless: the drawing context came back unusable: %s\n", error.c_str());
      return true;
    }
    self->restores_++;
    return true;
  }

  // Frame lengths as the page's animation frames come (so the GPU's share
  // counts too), only when played by hand: a scripted run keeps its size.
  void JudgeFrames() {
    double now = Now();
    double dt = lastPoll_ > 0 ? now - lastPoll_ : 0;
    lastPoll_ = now;
    if (!adaptive_ || !shown_ || turned_ || dt <= 0 || dt > 0.25) return;  // a pause is not a slow frame
    judged_++;
    if (dt > kLongFrame) long_++;
    if (judged_ < kJudgedFrames) return;
    if (long_ * 4 > judged_ && ratio_ > kMinPixelRatio) wantLowerRatio_ = true;
    judged_ = long_ = 0;
  }

  // The screen stays on from a match's start to its results (the game's own
  // analytics events say when), and never in the menu.
  void UpdateWakeLock(Engine& e) {
    const auto& events = e.analytics.history();
    bool want = wantWake_;
    for (; seenEvents_ < events.size(); ++seenEvents_) {
      if (events[seenEvents_].name == "level_start") want = true;
      if (events[seenEvents_].name == "level_finish") want = false;
    }
    if (e.sceneIndex() != 1) want = false;
    if (want != wantWake_) {
      wantWake_ = want;
      EM_ASM(
          {
            if (Module.flWakeLock) Module.flWakeLock($0);
          },
          want ? 1 : 0);
    }
  }

  void UpdateShown() {
    bool shown = !hidden_ && !turned_;
    if (shown != shown_ && engine_) {
      shown_ = shown;
      engine_->social.ReportShown(shown);
    }
  }

  static void Frame(void* self) {
    auto* b = static_cast<WebBackend*>(self);
    // Not held to the screen's rate, the frames that fit in part of an
    // animation frame run undrawn ahead of the one that is drawn.
    bool more = true;
    if (!b->holdFrameRate_) {
      constexpr int kMostAhead = 15;
      const double until = b->Now() + 0.010;
      b->undrawn_ = true;
      for (int k = 0; k < kMostAhead && more && b->Now() < until; ++k) more = b->tick_();
      b->undrawn_ = false;
    }
    if (more && b->tick_()) return;
    emscripten_cancel_main_loop();
    EM_ASM(if (Module.onRunOver) Module.onRunOver(););
  }

  // The canvas's CSS size (the page lays it out) in drawing pixels: the
  // device's pixels up to kMaxPixelRatio, fewer once frames ran long;
  // resizes and turns are picked up at the next frame.
  void UpdateSize() {
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size(kCanvas, &cssW, &cssH);
    double ratio = std::min(ratio_, emscripten_get_device_pixel_ratio());
    int w = std::max(1, static_cast<int>(std::lround(cssW * ratio)));
    int h = std::max(1, static_cast<int>(std::lround(cssH * ratio)));
    if (w != drawW_ || h != drawH_) {
      emscripten_set_canvas_element_size(kCanvas, w, h);
      drawW_ = w;
      drawH_ = h;
    }
    cssW_ = cssW > 0 ? cssW : 1;
    cssH_ = cssH > 0 ? cssH : 1;
  }

  // Element-relative CSS pixels to drawable pixels from the lower left.
  Vec2 Pixels(double x, double y) const {
    return {static_cast<float>(x * drawW_ / cssW_), static_cast<float>(drawH_ - y * drawH_ / cssH_)};
  }

  static EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* ev, void* user) {
    auto* self = static_cast<WebBackend*>(user);
    for (int i = 0; i < ev->numTouches; ++i) {
      const EmscriptenTouchPoint& t = ev->touches[i];
      if (!t.isChanged) continue;
      Vec2 p = self->Pixels(t.targetX, t.targetY);
      // Only the first finger is the game's touch (and its pointer).
      if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
        if (self->fingerDown_) continue;
        self->fingerDown_ = true;
        self->finger_ = t.identifier;
        self->pending_.push_back({InputEvent::Kind::TouchBegin, p, {}});
      } else if (self->fingerDown_ && t.identifier == self->finger_) {
        self->pending_.push_back({InputEvent::Kind::TouchMove, p, {}});
        if (type != EMSCRIPTEN_EVENT_TOUCHMOVE) {
          self->fingerDown_ = false;
          self->pending_.push_back({InputEvent::Kind::TouchEnd, p, {}});
        }
      }
    }
    return true;
  }

  static EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* ev, void* user) {
    auto* self = static_cast<WebBackend*>(user);
    // The window's events are relative to the window; the canvas's to it.
    double x = ev->targetX, y = ev->targetY;
    if (type != EMSCRIPTEN_EVENT_MOUSEDOWN) {
      x = ev->canvasX;
      y = ev->canvasY;
    }
    Vec2 p = self->Pixels(x, y);
    switch (type) {
      case EMSCRIPTEN_EVENT_MOUSEDOWN:
        if (ev->button != 0) return false;
        self->mouseDown_ = true;
        self->pending_.push_back({InputEvent::Kind::Down, p, {}});
        return true;
      case EMSCRIPTEN_EVENT_MOUSEUP:
        if (ev->button != 0 || !self->mouseDown_) return false;
        self->mouseDown_ = false;
        self->pending_.push_back({InputEvent::Kind::Up, p, {}});
        return true;
      default:
        self->pending_.push_back({InputEvent::Kind::Move, p, {}});
        return false;
    }
  }

  static EM_BOOL OnKey(int, const EmscriptenKeyboardEvent* ev, void* user) {
    auto* self = static_cast<WebBackend*>(user);
    if (std::string(ev->code) == "F3" && !ev->repeat) {
      self->overlay_ = !self->overlay_;
      if (self->frame_) self->frame_->overlay = self->overlay_;
      return true;
    }
    return false;
  }

  // A hidden page gets no animation frames, so the game is told at once,
  // not at its next frame.
  static EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* ev, void* user) {
    auto* self = static_cast<WebBackend*>(user);
    self->hidden_ = ev->hidden;
    self->UpdateShown();
    return false;
  }

  // Hands the voices started since the last call to the mixer. Until the
  // page may play sound (the first touch) they are dropped: a burst of
  // stale sounds at the first touch would be worse than none.
  void FeedAudio(Engine& e) {
    if (audio_) mixer_.Take(e.audio->voices, e.audio->listenerVolume);
    else e.audio->voices.clear();
  }

  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl_ = 0;
  std::unique_ptr<gles3::Frame> frame_;  // none while the context is lost
  Engine* engine_ = nullptr;
  std::function<bool()> tick_;
  std::vector<InputEvent> pending_;  // input since the last frame
  int drawW_ = 0, drawH_ = 0;
  double cssW_ = 1, cssH_ = 1;
  bool fingerDown_ = false, mouseDown_ = false, shown_ = true, hidden_ = false, turned_ = false, drawn_ = false;
  bool overlay_ = false, adaptive_ = false, wantLowerRatio_ = false, wantWake_ = false;
  bool holdFrameRate_ = true, undrawn_ = false;
  double ratio_ = kMaxPixelRatio, lastPoll_ = 0;
  int judged_ = 0, long_ = 0, scene_ = -1, restores_ = 0;
  size_t seenEvents_ = 0;
  int64_t drawn_count_ = 0;
  int finger_ = 0;
  bool audio_ = false;
  Mixer mixer_;
  std::vector<float> mixBuffer_;
};

}  // namespace

std::unique_ptr<Backend> CreateNativeBackend() { return std::make_unique<WebBackend>(); }

// Packed into the page's data file at /assets (see cmake/FloorlessWeb.cmake).
std::string BackendAssetsFolder() { return "/assets"; }

}  // namespace fl

extern "C" {

EMSCRIPTEN_KEEPALIVE void fl_web_audio_start(int rate) {
  if (fl::gWeb) fl::gWeb->StartAudio(rate);
}

EMSCRIPTEN_KEEPALIVE float* fl_web_audio_mix(int frames) { return fl::gWeb ? fl::gWeb->MixAudio(frames) : nullptr; }

// The frames run so far and the game time, for the page's tests to wait on
// the game rather than on the clock.
EMSCRIPTEN_KEEPALIVE int fl_web_frame() {
  fl::Engine* e = fl::Engine::Current();
  return e ? static_cast<int>(e->time.frameCount) : 0;
}

EMSCRIPTEN_KEEPALIVE double fl_web_time() {
  fl::Engine* e = fl::Engine::Current();
  return e ? e->time.time : 0;
}

EMSCRIPTEN_KEEPALIVE void fl_web_set_turned(int turned) {
  if (fl::gWeb) fl::gWeb->SetTurned(turned != 0);
}

// What the drawing side has done: frames drawn, contexts made again after a
// loss, and the drawing pixels per CSS pixel.
EMSCRIPTEN_KEEPALIVE int fl_web_frames_drawn() { return fl::gWeb ? fl::gWeb->framesDrawn() : 0; }
EMSCRIPTEN_KEEPALIVE int fl_web_context_restores() { return fl::gWeb ? fl::gWeb->contextRestores() : 0; }
EMSCRIPTEN_KEEPALIVE double fl_web_pixel_ratio() { return fl::gWeb ? fl::gWeb->pixelRatio() : 0; }
}
