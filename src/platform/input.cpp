#include "platform/input.h"

namespace fl {

void Input::BeginFrame() {
  mouseDown = mouseUp = false;
  std::erase_if(touches, [](const Touch& t) { return t.phase == TouchPhase::Ended; });
  for (Touch& t : touches)
    if (t.phase == TouchPhase::Began || t.phase == TouchPhase::Moved) t.phase = TouchPhase::Stationary;
}

void Input::Apply(const InputEvent& e) {
  using K = InputEvent::Kind;
  switch (e.kind) {
    case K::Down:
      mouseDown = mouseHeld = true;
      mousePosition = downPosition = e.position;
      break;
    case K::Move:
      mousePosition = e.position;
      break;
    case K::Up:
      mouseUp = true;
      mouseHeld = false;
      break;
    // A touch screen's first finger also drives the primary button and the
    // pointer, as phones report it.
    case K::TouchBegin:
      touches.clear();
      touches.push_back({e.position, TouchPhase::Began});
      mouseDown = mouseHeld = true;
      mousePosition = downPosition = e.position;
      break;
    case K::TouchMove:
      if (!touches.empty()) {
        touches[0].position = e.position;
        if (touches[0].phase != TouchPhase::Began) touches[0].phase = TouchPhase::Moved;
      }
      mousePosition = e.position;
      break;
    case K::TouchEnd:
      if (!touches.empty()) touches[0].phase = TouchPhase::Ended;
      mouseUp = true;
      mouseHeld = false;
      break;
    case K::Click:
      break;  // resolved by the UI into a press and release
  }
}

}  // namespace fl
