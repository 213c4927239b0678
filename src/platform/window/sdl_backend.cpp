// The native backend: an SDL2 window with a GLES 3.0 context, mouse and touch
// input, the audio device, and the frame: 3D scene, UI, present.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/mixer.h"
#include "platform/resources.h"
#include "platform/window/gfx.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#ifndef FLOORLESS_WINDOW_ASSETS
// A build can define its own asset folder; this default is a relative path, so it is looked up
// from the working directory.
#define FLOORLESS_WINDOW_ASSETS "assets"
#endif

namespace fl {

namespace {

// Tries the game's resources, then the asset folder, then a fixed system path. The last is
// returned without checking that it exists, so a missing font can only show up when the font is
// loaded. The error_code overloads make a failed lookup count as not found instead of throwing.
std::string FindFont() {
  const char* rel = "fonts/DejaVuSans-Bold.ttf";
  std::string r = Resources::Resolve(rel);
  std::error_code ec;
  if (!r.empty() && std::filesystem::is_regular_file(r, ec)) return r;
  std::string src = std::string(FLOORLESS_WINDOW_ASSETS) + "/" + rel;
  if (std::filesystem::is_regular_file(src, ec)) return src;
  return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
}

// Open builds the window, GL context, renderers and audio; Poll turns SDL events into engine
// input; AfterVisibility draws and presents. GL work belongs on the thread that holds the context,
// while the mixer is shared with SDL's audio thread and is changed under the device lock once
// playback runs.
class SdlBackend : public Backend {
 public:
  ~SdlBackend() override { Close(); }

  // On most failures this returns with whatever was already created still held; Close, run by the
  // destructor, frees it. Each stage needs the one before: video, window, context, then the
  // renderers.
  bool Open(const WindowOptions& opts, std::string& error) override {
    // Touch is handled as touch; the mouse events SDL would synthesise from
    // it (and touches from the mouse) would arrive twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // A variable that is set but empty counts as not set.
    auto set = [](const char* v) { const char* s = std::getenv(v); return s && *s; };
    if (!asked && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
      error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
      return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      error = std::string("no display: ") + SDL_GetError();
      return false;
    }
    // Tells Close that SDL_Quit is due; set only once SDL_Init has succeeded.
    videoUp_ = true;
    // Without a display SDL falls back to its offscreen or dummy driver;
    // that is no window for a player, so say so and let the app go
    // headless. Asking for such a driver by name (SDL_VIDEODRIVER) still
    // gets it, for off-screen pictures.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
        !(asked && !std::strcmp(asked, driver))) {
      error = "no display: no window system to open a window on";
      Close();
      return false;
    }
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    window_ = SDL_CreateWindow(opts.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, opts.width,
                               opts.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      error = std::string("cannot open a window (") + SDL_GetError() + ")";
      return false;
    }
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_) {
      error = std::string("no GLES 3.0 context (") + SDL_GetError() + ")";
      return false;
    }
    SDL_GL_MakeCurrent(window_, gl_);
    // SDL returns 0 when the swap interval was accepted.
    vsync_ = SDL_GL_SetSwapInterval(1) == 0;

    std::string err;
    // Both renderers are set up after the context is made current, since GL calls act on the
    // current context.
    if (!scene_.Init(err) || !ui_.Init(FindFont(), err)) {
      error = "renderer: " + err;
      return false;
    }
    ui_.SetTextureSource(&scene_.cache());
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    // Any non-empty value that does not begin with 0 turns the readout on: "1" and "yes" do, "0"
    // and "01" do not.
    if (const char* d = std::getenv("FLOORLESS_DEBUG")) overlay_ = *d && *d != '0';

    // Audio is optional: a failure is printed and leaves audio_ at 0, and the window still opens.
    OpenAudio();
    UpdateSize();
    start_ = std::chrono::steady_clock::now();
    return true;
  }

  // Drains all waiting events, then refreshes the sizes, so the engine's screen size is current
  // when this returns. Returns false once a quit event was seen, but still handles the rest of the
  // queue first.
  bool Poll(Engine& engine) override {
    engine_ = &engine;
    SDL_Event ev;
    bool alive = true;
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT:
          alive = false;
          break;
        case SDL_WINDOWEVENT:
          switch (ev.window.event) {
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN:
              SetShown(engine, false);
              break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_MAXIMIZED:
              SetShown(engine, true);
              break;
            default:
              break;
          }
          break;
        case SDL_APP_WILLENTERBACKGROUND:
          SetShown(engine, false);
          break;
        case SDL_APP_DIDENTERFOREGROUND:
          SetShown(engine, true);
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          // Only the left button acts as the pointer; events SDL made from touches are dropped
          // because the finger cases deliver those.
          if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
          engine.QueueInput({ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::Down : InputEvent::Kind::Up,
                             MousePixels(ev.button.x, ev.button.y), {}});
          break;
        case SDL_MOUSEMOTION:
          if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
          engine.QueueInput({InputEvent::Kind::Move, MousePixels(ev.motion.x, ev.motion.y), {}});
          break;
        case SDL_FINGERDOWN:
          // Only the first finger is the game's touch (and its pointer).
          if (fingerDown_) break;
          fingerDown_ = true;
          finger_ = ev.tfinger.fingerId;
          engine.QueueInput({InputEvent::Kind::TouchBegin, FingerPixels(ev.tfinger.x, ev.tfinger.y), {}});
          break;
        case SDL_FINGERMOTION:
          // Other fingers are ignored until the tracked one lifts. A second finger still held at
          // that moment does not take over; a new press is needed.
          if (!fingerDown_ || ev.tfinger.fingerId != finger_) break;
          engine.QueueInput({InputEvent::Kind::TouchMove, FingerPixels(ev.tfinger.x, ev.tfinger.y), {}});
          break;
        case SDL_FINGERUP:
          if (!fingerDown_ || ev.tfinger.fingerId != finger_) break;
          fingerDown_ = false;
          // The lift position goes in as a move first, so the last stretch of travel is queued
          // before the touch ends.
          engine.QueueInput({InputEvent::Kind::TouchMove, FingerPixels(ev.tfinger.x, ev.tfinger.y), {}});
          engine.QueueInput({InputEvent::Kind::TouchEnd, FingerPixels(ev.tfinger.x, ev.tfinger.y), {}});
          break;
        case SDL_KEYDOWN:
          // Key repeats are skipped, so holding F3 toggles the readout once instead of flickering.
          if (ev.key.keysym.sym == SDLK_F3 && !ev.key.repeat) overlay_ = !overlay_;
          break;
        default:
          break;
      }
    }
    UpdateSize();
    engine.input.screenWidth = drawW_;
    engine.input.screenHeight = drawH_;
    FeedAudio(engine);
    return alive;
  }

  void AfterVisibility() override {
    Engine* e = Engine::Current();
    if (!e || !gl_) return;
    auto t0 = std::chrono::steady_clock::now();
    // The size is read again because the window may have changed since Poll; the targets and the
    // viewport must agree with it.
    UpdateSize();
    stats_ = {};
    EnsureTargets();
    // Without a multisampled target the scene is drawn straight into the resolve target, and the
    // first blit below is skipped.
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_ ? msaaFbo_ : resolveFbo_);
    glViewport(0, 0, drawW_, drawH_);
    scene_.Draw(*e, drawW_, drawH_, stats_, ui_);
    ui_.DrawScreen(*e, drawW_, drawH_, stats_);
    if (overlay_) DrawOverlay(*e);
    // Resolve the multisampled frame into the one kept for screenshots, then
    // show it.
    if (msaaFbo_) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
      // GLES 3.0 resolves multisampled colour only between equal rectangles and matching formats,
      // which is why both targets are RGBA8 and of one size.
      glBlitFramebuffer(0, 0, drawW_, drawH_, 0, 0, drawW_, drawH_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, drawW_, drawH_, 0, 0, drawW_, drawH_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    framesDrawn_++;
    if (overlay_) {
      // With the debug readout on, report GL errors (once each).
      for (GLenum err = glGetError(); err != GL_NO_ERROR; err = glGetError())
        if (reportedErrors_.insert(err).second) std::fprintf(stderr, "floorless: GL error 0x%x\n", err);
    }
    // Taken before the swap, so time spent waiting for vsync is not counted in the draw time.
    stats_.frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    last_ = stats_;
    SDL_GL_SwapWindow(window_);
    FeedAudio(*e);
  }

  // Reads the last drawn frame from the resolve target, not from the window, whose back buffer is
  // undefined after a swap. Returns false before the first frame. It uses the target size, since
  // the window may have been resized after that frame.
  bool SaveScreenshot(const std::string& path) override {
    if (!gl_ || !resolveFbo_ || framesDrawn_ == 0) return false;
    std::vector<unsigned char> px(static_cast<size_t>(targetW_) * targetH_ * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, targetW_, targetH_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL rows run bottom-up; PNG rows top-down. The frame is opaque.
    std::vector<unsigned char> flipped(px.size());
    size_t row = static_cast<size_t>(targetW_) * 4;
    // With three rows, output row 0 comes from GL row 2, row 1 from row 1 and row 2 from row 0.
    for (int y = 0; y < targetH_; ++y)
      std::copy_n(&px[static_cast<size_t>(targetH_ - 1 - y) * row], row, &flipped[static_cast<size_t>(y) * row]);
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    return stbi_write_png(path.c_str(), targetW_, targetH_, 4, flipped.data(), static_cast<int>(row)) != 0;
  }

  double Now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  void WaitForFrame(int targetFps) override {
    // Vsync usually holds the rate already; this keeps it where vsync is
    // missing (virtual displays) or slower than asked.
    int fps = targetFps > 0 ? targetFps : 60;
    // At 60 fps the period is about 16.7 ms. If the last frame was due at 1.000 s and it is now
    // 1.010 s, the next is due at 1.0167 s: the thread sleeps about 5.7 ms and yields through the
    // last millisecond, because a sleep can overrun.
    double period = 1.0 / fps;
    double now = Now();
    double next = lastFrame_ + period;
    if (next > now) {
      double wait = next - now;
      if (wait > 0.002) std::this_thread::sleep_for(std::chrono::duration<double>(wait - 0.001));
      while (Now() < next) std::this_thread::yield();
      // Storing the due time rather than the actual time keeps small overruns from adding up.
      lastFrame_ = next;
    } else {
      // A late frame restarts the schedule from now, so a long stall is not followed by a burst of
      // unpaced frames.
      lastFrame_ = now;
    }
  }

  DrawStats drawStats() const override { return last_; }

 private:
  // Turns window units from the top left into drawable pixels from the bottom left, aiming at the
  // unit's centre. With a 400x300 window and an 800x600 drawable, (10, 20) becomes (21, 559).
  Vec2 MousePixels(int x, int y) const {
    float sx = winW_ > 0 ? static_cast<float>(drawW_) / winW_ : 1.f;
    float sy = winH_ > 0 ? static_cast<float>(drawH_) / winH_ : 1.f;
    return {(x + 0.5f) * sx, drawH_ - (y + 0.5f) * sy};
  }
  // SDL gives finger positions as fractions of the window, from the top left. On an 800x600
  // drawable, (0.25, 0.25) becomes (200, 450).
  Vec2 FingerPixels(float x, float y) const { return {x * drawW_, (1.f - y) * drawH_}; }

  // Several window events can report one change, such as minimized and hidden, so only a real
  // change of state is passed on.
  void SetShown(Engine& e, bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    e.social.ReportShown(shown);
  }

  void UpdateSize() {
    if (!window_) return;
    SDL_GetWindowSize(window_, &winW_, &winH_);
    SDL_GL_GetDrawableSize(window_, &drawW_, &drawH_);
    // At least one pixel each way, so the targets never get a zero size.
    drawW_ = std::max(1, drawW_);
    drawH_ = std::max(1, drawH_);
  }

  // The frame is drawn into a multisampled target (smooth tile edges), then
  // resolved into a plain one that screenshots read back.
  void EnsureTargets() {
    // Targets are rebuilt only when the drawable size changes, so FLOORLESS_MSAA is also read only
    // then.
    if (targetW_ == drawW_ && targetH_ == drawH_ && resolveFbo_) return;
    DeleteTargets();
    targetW_ = drawW_;
    targetH_ = drawH_;
    int samples = std::min(4, static_cast<int>(maxSamples_));
    // The value is clamped to what the GL supports: with a maximum of 4, "8" gives 4. Values of 0
    // or 1, and text that is no number, turn multisampling off.
    if (const char* s = std::getenv("FLOORLESS_MSAA")) samples = std::clamp(std::atoi(s), 0, static_cast<int>(maxSamples_));
    glGenRenderbuffers(1, &resolveColor_);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveColor_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, targetW_, targetH_);
    glGenRenderbuffers(1, &resolveDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveDepth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, targetW_, targetH_);
    glGenFramebuffers(1, &resolveFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, resolveDepth_);
    if (samples > 1) {
      glGenRenderbuffers(1, &msaaColor_);
      glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, targetW_, targetH_);
      glGenRenderbuffers(1, &msaaDepth_);
      glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, targetW_, targetH_);
      glGenFramebuffers(1, &msaaFbo_);
      glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
      // If the driver refuses this combination, a zero msaaFbo_ sends drawing to the resolve
      // target. The two renderbuffers stay until DeleteTargets.
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &msaaFbo_);
        msaaFbo_ = 0;
      }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // GL ignores the name 0 in deletes, so this is fine with some or no targets made. It needs the
  // context current.
  void DeleteTargets() {
    GLuint fbos[2] = {msaaFbo_, resolveFbo_};
    GLuint rbs[4] = {msaaColor_, msaaDepth_, resolveColor_, resolveDepth_};
    glDeleteFramebuffers(2, fbos);
    glDeleteRenderbuffers(4, rbs);
    msaaFbo_ = resolveFbo_ = msaaColor_ = msaaDepth_ = resolveColor_ = resolveDepth_ = 0;
  }

  void DrawOverlay(Engine& e) {
    char a[160], b[160], c[160];
    double now = Now();
    double dt = now - overlayLast_;
    overlayLast_ = now;
    // A running average, nine parts old to one part new: at 60 fps, one frame of 50 ms (20 fps)
    // moves the reading to 56.
    smoothedFps_ = smoothedFps_ * 0.9 + (dt > 0 ? 1.0 / dt : 0) * 0.1;
    // Figures come from last_, the previous finished frame, as stats_ is still being filled.
    std::snprintf(a, sizeof a, "%.0f fps  draw %.1f ms  %dx%d", smoothedFps_, last_.frameMs, drawW_, drawH_);
    std::snprintf(b, sizeof b, "draw calls %d (mesh %d, ui %d)", last_.drawCalls, last_.meshDraws, last_.uiDraws);
    std::snprintf(c, sizeof c, "instances %d  shadows %d  tris %ldk", last_.instances, last_.shadows,
                  last_.triangles / 1000);
    ui_.DrawOverlay({a, b, c}, drawW_, drawH_, stats_);
  }

  // ---------------------------------------------------------------- audio

  static void AudioCallback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlBackend*>(user);
    int frames = len / static_cast<int>(sizeof(float) * self->channels_);
    self->mixer_.Mix(reinterpret_cast<float*>(stream), frames, self->channels_);
  }

  void OpenAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "floorless: no audio (%s)\n", SDL_GetError());
      return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = &SdlBackend::AudioCallback;
    want.userdata = this;
    // Only the sample rate may differ from the request; SDL converts the rest, so the callback can
    // rely on float samples.
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!audio_) {
      std::fprintf(stderr, "floorless: no audio device (%s)\n", SDL_GetError());
      return;
    }
    channels_ = have.channels;
    // The mixer is rebuilt for the rate actually obtained. This needs no lock because a device
    // opens paused, and the callback starts only with the unpause below.
    mixer_ = Mixer(have.freq);
    SDL_PauseAudioDevice(audio_, 0);
  }

  // Hands the voices started since the last call to the mixer. The device
  // thread reads the mixer's list, so the hand-over happens under its lock.
  void FeedAudio(Engine& e) {
    if (!audio_) return;
    SDL_LockAudioDevice(audio_);
    mixer_.Take(e.audio->voices, e.audio->listenerVolume);
    SDL_UnlockAudioDevice(audio_);
  }

  // Each handle is cleared once released, so a second call, as when Open fails and the destructor
  // follows, does nothing. The order matters: audio stops first because its callback uses mixer_,
  // GL objects go while their context is current, then the context, the window and SDL itself.
  void Close() {
    if (audio_) {
      SDL_CloseAudioDevice(audio_);
      audio_ = 0;
    }
    if (gl_) {
      SDL_GL_MakeCurrent(window_, gl_);
      DeleteTargets();
      ui_.Shutdown();
      scene_.Shutdown();
      SDL_GL_DeleteContext(gl_);
      gl_ = nullptr;
    }
    if (window_) {
      SDL_DestroyWindow(window_);
      window_ = nullptr;
    }
    if (videoUp_) {
      SDL_Quit();
      videoUp_ = false;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  bool videoUp_ = false, vsync_ = false, shown_ = true, overlay_ = false;
  int winW_ = 0, winH_ = 0, drawW_ = 1, drawH_ = 1;
  GLint maxSamples_ = 0;
  // Size of the existing targets, which trails drawW_ and drawH_ after a resize until
  // EnsureTargets runs.
  int targetW_ = 0, targetH_ = 0;
  GLuint msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0, resolveFbo_ = 0, resolveColor_ = 0, resolveDepth_ = 0;
  gfx::SceneRenderer scene_;
  gfx::UiRenderer ui_;
  // stats_ is filled during a frame and copied to last_ when the frame is done, so readers get
  // whole figures.
  DrawStats stats_, last_;
  std::set<GLenum> reportedErrors_;
  int64_t framesDrawn_ = 0;
  Engine* engine_ = nullptr;
  bool fingerDown_ = false;
  SDL_FingerID finger_ = 0;
  SDL_AudioDeviceID audio_ = 0;
  int channels_ = 2;
  Mixer mixer_;
  std::chrono::steady_clock::time_point start_;
  // Times in seconds on the clock of Now(), which starts at the end of Open.
  double lastFrame_ = 0, overlayLast_ = 0, smoothedFps_ = 60;
};

}  // namespace

std::unique_ptr<Backend> CreateNativeBackend() { return std::make_unique<SdlBackend>(); }

}  // namespace fl
