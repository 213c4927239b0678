// The frame every backend draws the same way on a GLES 3.0 (WebGL2) context:
// the 3D scene and the UI into a multisampled target, resolved straight to
// the screen (and, for a screenshot only, into a plain target read back). The
// backend owns the context and presents; this file has no window and no GL
// type in it, so backends include it without GL headers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace fl::gles3 {

class Frame {
 public:
  Frame();
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Compiles the shaders and loads the UI font (fonts/ in the assets
  // folder); the context must be current. False with a one-line `error`
  // when the font is missing or a shader does not build.
  bool Init(std::string& error);
  // Frees every GL object; the context must be current.
  void Shutdown();
  // Draws the engine's current frame at `w`×`h` drawable pixels and leaves
  // it in the default framebuffer for the backend to present. `now` is a
  // clock in seconds for the overlay's frame rate.
  void Draw(Engine& e, int w, int h, double now);
  // Saves the last drawn frame as an opaque PNG.
  bool SaveScreenshot(const std::string& path);
  // The last drawn frame's pixels, RGBA rows from the bottom up (screen
  // pixels from the lower left, as input has them).
  bool ReadPixels(std::vector<unsigned char>& rgba, int& w, int& h);
  // Counters of the last drawn frame.
  DrawStats stats() const;

  // The debug readout over the frame (frame rate, draw calls), and GL
  // errors reported once each while it shows.
  bool overlay = false;
  bool worldCanvases = true;  // off: world-space canvases are not drawn

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fl::gles3
