// The desktop backend: an SDL2 window with a GLES 3.0 context, mouse and
// touch input, the audio device, and the paced frame loop. The frame itself
// is drawn by the shared GLES 3 frame.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/gles3/frame.h"
#include "platform/mixer.h"

namespace fl {

namespace {

// Owns the window, the GL context, the audio device and the frame that draws. Poll() turns SDL
// events into engine input, AfterVisibility() draws and presents, and Run() paces the ticks.
// Engine positions are in drawable pixels with y pointing up, while SDL's have y pointing down, so
// each one passes through MousePixels() or FingerPixels().
class SdlBackend : public Backend {
 public:
  ~SdlBackend() override { Close(); }

  // Brings things up in the order they depend on each other: video, window, context, frame, then
  // audio. Having no display, window or context yields NoDisplay with the reason in `error`; a
  // frame that will not initialise yields Failed. Missing audio does not fail the call.
  OpenResult Open(const WindowOptions& opts, std::string& error) override {
    // Touch is handled as touch; the mouse events SDL would synthesise from
    // it (and touches from the mouse) would arrive twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    auto set = [](const char* v) {
      const char* s = std::getenv(v);
      return s && *s;
    };
    if (!asked && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
      error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
      return OpenResult::NoDisplay;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      error = std::string("no display: ") + SDL_GetError();
      return OpenResult::NoDisplay;
    }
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
      return OpenResult::NoDisplay;
    }
    // These attributes take effect only when set before the window and its context are created.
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
      return OpenResult::NoDisplay;
    }
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_) {
      error = std::string("no GLES 3.0 context (") + SDL_GetError() + ")";
      return OpenResult::NoDisplay;
    }
    // The swap interval and the frame's GL setup below both act on the current context.
    SDL_GL_MakeCurrent(window_, gl_);
    holdFrameRate_ = opts.holdFrameRate;
    SDL_GL_SetSwapInterval(holdFrameRate_ ? 1 : 0);  // where it fails, WaitForFrame holds the rate

    if (!frame_.Init(error)) {
      Close();
      return OpenResult::Failed;
    }
    // An empty value or one starting with '0' turns the overlay off; anything else turns it on.
    if (const char* d = std::getenv("FLOORLESS_DEBUG")) frame_.overlay = *d && *d != '0';

    OpenAudio();
    UpdateSize();
    // Now() counts from here, which is also what the initial lastFrame_ of 0 refers to.
    start_ = std::chrono::steady_clock::now();
    return OpenResult::Opened;
  }

  // Drains the whole event queue even after a quit event, then hands the engine the current
  // drawable size. False means the player asked to close.
  bool Poll(Engine& engine) override {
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
          // Mouse events that stem from a touch are dropped here as well as by the hint, since the
          // finger events already carry them.
          if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
          engine.QueueInput({ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::Down : InputEvent::Kind::Up,
                             MousePixels(ev.button.x, ev.button.y),
                             {}});
          break;
        case SDL_MOUSEMOTION:
          if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
          engine.QueueInput({InputEvent::Kind::Move, MousePixels(ev.motion.x, ev.motion.y), {}});
          break;
        case SDL_FINGERDOWN:
          // Only the first finger is the game's touch (and its pointer).
          if (fingerDown_) break;
          // Other fingers are ignored until this one lifts, and one already resting on the screen
          // does not take over then: it has to come down anew.
          fingerDown_ = true;
          finger_ = ev.tfinger.fingerId;
          engine.QueueInput({InputEvent::Kind::TouchBegin, FingerPixels(ev.tfinger.x, ev.tfinger.y), {}});
          break;
        case SDL_FINGERMOTION:
          if (!fingerDown_ || ev.tfinger.fingerId != finger_) break;
          engine.QueueInput({InputEvent::Kind::TouchMove, FingerPixels(ev.tfinger.x, ev.tfinger.y), {}});
          break;
        case SDL_FINGERUP:
          if (!fingerDown_ || ev.tfinger.fingerId != finger_) break;
          fingerDown_ = false;
          // The lift-off position goes out as a move first, so a finger that shifted just before
          // lifting still reports that last stretch.
          engine.QueueInput({InputEvent::Kind::TouchMove, FingerPixels(ev.tfinger.x, ev.tfinger.y), {}});
          engine.QueueInput({InputEvent::Kind::TouchEnd, FingerPixels(ev.tfinger.x, ev.tfinger.y), {}});
          break;
        case SDL_KEYDOWN:
          // Key repeat is skipped, otherwise holding F3 would flicker the overlay.
          if (ev.key.keysym.sym == SDLK_F3 && !ev.key.repeat) frame_.overlay = !frame_.overlay;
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
    UpdateSize();
    // With drawing off nothing is rendered or presented, but voices still reach the mixer below.
    if (drawing) {
      frame_.worldCanvases = worldCanvases;
      frame_.Draw(*e, drawW_, drawH_, Now());
      SDL_GL_SwapWindow(window_);
    }
    FeedAudio(*e);
  }

  bool SaveScreenshot(const std::string& path) override { return gl_ && frame_.SaveScreenshot(path); }
  bool ReadPixels(std::vector<unsigned char>& px, int& w, int& h) override {
    return gl_ && frame_.ReadPixels(px, w, h);
  }

  double Now() override { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

  // Waits only after a tick that returned true, so the last tick ends the loop at once. Without
  // holdFrameRate_ the ticks run back to back.
  void Run(Engine& engine, const std::function<bool()>& tick) override {
    while (tick())
      if (holdFrameRate_) WaitForFrame(engine.time.targetFrameRate);
  }

  DrawStats drawStats() const override { return frame_.stats(); }

 private:
  void WaitForFrame(int targetFps) {
    // Vsync usually holds the rate already; this keeps it where vsync is
    // missing (virtual displays) or slower than asked.
    int fps = targetFps > 0 ? targetFps : 60;
    double period = 1.0 / fps;
    double now = Now();
    double next = lastFrame_ + period;
    if (next > now) {
      double wait = next - now;
      // A sleep may overrun, so it stops about 1 ms early and the yield loop covers the rest. At
      // 60 fps with 6.7 ms left, it sleeps 5.7 ms.
      if (wait > 0.002) std::this_thread::sleep_for(std::chrono::duration<double>(wait - 0.001));
      while (Now() < next) std::this_thread::yield();
      // Taking the planned time, not the actual one, keeps small overruns from adding up.
      lastFrame_ = next;
    } else {
      // A late frame restarts the schedule from now, so a long stall is not followed by a burst of
      // unpaced frames.
      lastFrame_ = now;
    }
  }

  // Scales window units to drawable pixels, aiming at the middle of the unit, and flips y. With a
  // 400x300 window on an 800x600 drawable, (0, 0) becomes (1, 599).
  Vec2 MousePixels(int x, int y) const {
    float sx = winW_ > 0 ? static_cast<float>(drawW_) / winW_ : 1.f;
    float sy = winH_ > 0 ? static_cast<float>(drawH_) / winH_ : 1.f;
    return {(x + 0.5f) * sx, drawH_ - (y + 0.5f) * sy};
  }
  // SDL gives finger positions as fractions of the window, so (0.25, 0.25) on 800x600 becomes
  // (200, 450).
  Vec2 FingerPixels(float x, float y) const { return {x * drawW_, (1.f - y) * drawH_}; }

  void SetShown(Engine& e, bool shown) {
    // One change can arrive as several events, such as minimised and hidden; only a real change is
    // reported. shown_ starts true, so the window's first shown event reports nothing.
    if (shown == shown_) return;
    shown_ = shown;
    e.social.ReportShown(shown);
  }

  void UpdateSize() {
    if (!window_) return;
    SDL_GetWindowSize(window_, &winW_, &winH_);
    SDL_GL_GetDrawableSize(window_, &drawW_, &drawH_);
    // At least 1, so that sizes used as divisors, as in an aspect ratio, are not zero.
    drawW_ = std::max(1, drawW_);
    drawH_ = std::max(1, drawH_);
  }

  // ---------------------------------------------------------------- audio

  static void AudioCallback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlBackend*>(user);
    // len is in bytes: 4096 bytes of stereo floats are 4096 / (4 * 2) = 512 frames.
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
    // Only the frequency may differ from what was asked. SDL converts the rest, so the callback
    // can rely on its buffer holding floats.
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!audio_) {
      std::fprintf(stderr, "floorless: no audio device (%s)\n", SDL_GetError());
      return;
    }
    channels_ = have.channels;
    // The device opens paused, so the mixer can be replaced without the lock here; the callback
    // starts running only after the unpause below.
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

  // Runs from the destructor and from failed opens, so it copes with a partial start: each step
  // checks its handle and clears it, and a second call does nothing. Audio goes first, which ends
  // the callback's use of mixer_.
  void Close() {
    if (audio_) {
      SDL_CloseAudioDevice(audio_);
      audio_ = 0;
    }
    if (gl_) {
      // The frame's GL objects can only be freed with their context current, hence before the
      // context and the window go.
      SDL_GL_MakeCurrent(window_, gl_);
      frame_.Shutdown();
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
  bool videoUp_ = false, shown_ = true;
  // Window units and drawable pixels differ on high-density screens; UpdateSize() refreshes both
  // pairs together.
  int winW_ = 0, winH_ = 0, drawW_ = 1, drawH_ = 1;
  gles3::Frame frame_;
  bool fingerDown_ = false;
  SDL_FingerID finger_ = 0;
  SDL_AudioDeviceID audio_ = 0;
  int channels_ = 2;
  // Shared with the device thread once audio runs: touch it only between SDL_LockAudioDevice and
  // SDL_UnlockAudioDevice.
  Mixer mixer_;
  std::chrono::steady_clock::time_point start_;
  double lastFrame_ = 0;
  bool holdFrameRate_ = true;
};

}  // namespace

std::unique_ptr<Backend> CreateNativeBackend() { return std::make_unique<SdlBackend>(); }

std::string BackendAssetsFolder() {
  // SDL knows where the program is on every desktop system (and needs no
  // SDL_Init to say).
  char* base = SDL_GetBasePath();
  if (!base) return {};
  // SDL's base path ends in a separator, so "/opt/game/" gives "/opt/game/assets". When SDL cannot
  // tell, the result is an empty string.
  std::string dir = std::string(base) + "assets";
  SDL_free(base);
  return dir;
}

}  // namespace fl
