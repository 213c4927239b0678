// The window, input and audio backend behind one small interface, so that the
// native (SDL2) build and a later web build share the game loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace fl {

// What the last drawn frame cost, for the debug overlay and benchmarks.
struct DrawStats {
  int drawCalls = 0;  // every glDraw* of the frame
  int meshDraws = 0;  // instanced mesh draws (one per mesh and blend mode)
  int uiDraws = 0;    // UI batches
  int instances = 0;  // mesh instances drawn
  int shadows = 0;    // blob shadows drawn
  long triangles = 0;
  int meshUploads = 0;  // meshes uploaded to the GPU so far
  double frameMs = 0;   // CPU time of the last draw, milliseconds
};

struct WindowOptions {
  int width = 540, height = 960;
  std::string title = "floorless";
  // Off for a run that only saves a picture: frames follow each other as
  // fast as they are made, with no vsync or rate to wait for.
  bool holdFrameRate = true;
};

// What opening a backend came to.
enum class OpenResult {
  Opened,
  NoDisplay,  // nowhere to show a window (no display, no GLES 3 context): play headless
  Failed,     // a window opened but the game cannot be drawn (a missing font): stop
};

class Backend : public FrameHook {
 public:
  // Opens the window, GL context and audio device; on anything but Opened,
  // `error` says why in one line.
  virtual OpenResult Open(const WindowOptions& opts, std::string& error) = 0;
  // Pumps window events into the engine: input events (QueueInput), the
  // screen size (engine.input.screenWidth/Height), minimise/restore
  // (engine.social.ReportShown). False when the window was closed.
  virtual bool Poll(Engine& engine) = 0;
  // Called by the engine after visibility each frame: draw and present
  // (unless `drawing` is off: the frame runs and the last picture stays).
  void AfterVisibility() override = 0;
  bool drawing = true;
  // Off: world-space canvases (the name panels) are left out of the picture.
  bool worldCanvases = true;
  // Saves the last drawn frame as PNG.
  virtual bool SaveScreenshot(const std::string& path) = 0;
  // The last drawn frame's RGBA pixels, rows from the bottom up; false
  // where nothing is drawn.
  virtual bool ReadPixels(std::vector<unsigned char>& rgba, int& w, int& h) { return false; }
  // Seconds on a monotonic clock.
  virtual double Now() = 0;
  // The frame loop: calls `tick` once a displayed frame until it returns
  // false, holding the rate to engine.time.targetFrameRate, and returns
  // then. A desktop backend loops here; a browser one calls `tick` from the
  // page's animation frame and yields to the page in between.
  virtual void Run(Engine& engine, const std::function<bool()>& tick) = 0;
  // Counters of the last drawn frame.
  virtual DrawStats drawStats() const { return {}; }
};

// The backend this program was built with; null when it has no window.
std::unique_ptr<Backend> CreateNativeBackend();

// The assets folder shipped beside the program, as the backend finds it
// (the SDL backend asks SDL where the program is); empty when it cannot
// tell. The app decides what overrides it and what it falls back to.
std::string BackendAssetsFolder();

}  // namespace fl
