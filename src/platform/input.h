// Pointer and touch input as the game reads it: fixed once per frame.
#pragma once

#include <string>
#include <vector>

#include "platform/math.h"

namespace fl {

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
  Vec2 position;  // pixels from the lower left
  TouchPhase phase = TouchPhase::Began;
};

// One raw event, from the window or from an input script.
struct InputEvent {
  enum class Kind { Down, Move, Up, TouchBegin, TouchMove, TouchEnd, Click };
  Kind kind = Kind::Move;
  Vec2 position;
  std::string name;  // Click: the UI object to press
};

struct Input {
  bool mouseDown = false;  // primary button went down this frame
  bool mouseHeld = false;
  bool mouseUp = false;  // went up this frame
  Vec2 mousePosition;    // pixels from the lower left
  Vec2 downPosition;     // where the primary button last went down
  std::vector<Touch> touches;
  int screenWidth = 540, screenHeight = 960;

  int touchCount() const { return static_cast<int>(touches.size()); }

  // Frame boundary: clears this-frame flags and ages touch phases.
  void BeginFrame();
  void Apply(const InputEvent& e);
};

}  // namespace fl
