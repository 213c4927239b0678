// The window, input and audio backend behind one small interface, so that the
// native (SDL2) build and a later web build share the game loop.
#pragma once

#include <memory>
#include <string>

#include "platform/engine.h"

namespace fl {

// What the last drawn frame cost, for the debug overlay and benchmarks.
struct DrawStats {
  int drawCalls = 0;     // every glDraw* of the frame
  int meshDraws = 0;     // instanced mesh draws (one per mesh and blend mode)
  int uiDraws = 0;       // UI batches
  int instances = 0;     // mesh instances drawn
  int shadows = 0;       // blob shadows drawn
  long triangles = 0;
  int meshUploads = 0;   // meshes uploaded to the GPU so far
  double frameMs = 0;    // CPU time of the last draw, milliseconds
};

struct WindowOptions {
  int width = 540, height = 960;
  std::string title = "floorless";
};

class Backend : public FrameHook {
 public:
  // Opens the window, GL context and audio device. False (with `error` set)
  // when there is no display to open.
  virtual bool Open(const WindowOptions& opts, std::string& error) = 0;
  // Pumps window events into the engine: input events (QueueInput), the
  // screen size (engine.input.screenWidth/Height), minimise/restore
  // (engine.social.ReportShown). False when the window was closed.
  virtual bool Poll(Engine& engine) = 0;
  // Called by the engine after visibility each frame: draw and present.
  void AfterVisibility() override = 0;
  // Saves the last drawn frame as PNG.
  virtual bool SaveScreenshot(const std::string& path) = 0;
  // Seconds on a monotonic clock.
  virtual double Now() = 0;
  // Holds the frame rate to `targetFps` (vsync may already do it).
  virtual void WaitForFrame(int targetFps) = 0;
  // Counters of the last drawn frame.
  virtual DrawStats drawStats() const { return {}; }
};

// The native backend; null when the program was built without a window.
std::unique_ptr<Backend> CreateNativeBackend();

}  // namespace fl
