/*
 * Turns mouse or touch input into a run command; the steer outlives the release, since only a held
 * finger updates it.
 */
#include "player/RunDriver.h"

namespace game {

bool TouchDrag::Holding() const { return input_.mouseHeld || input_.touchCount() > 0; }

RunCommand TouchDrag::Command(float dt) {
  const fl::Input& in = input_;
  const bool pressed = in.mouseDown || (in.touchCount() > 0 && in.touches[0].phase == fl::TouchPhase::Began);
  if (pressed) anchor_ = finger_ = in.mousePosition;
  const bool held = Holding();
  if (held) {
    finger_ = in.mousePosition;
    // With a reach of 200, a finger 300 away drags the anchor to 200 behind, so the steer never
    // exceeds 1.
    if (fl::Distance(finger_, anchor_) > reach_) anchor_ = finger_ + (anchor_ - finger_).Normalized() * reach_;
    steer_ = (finger_ - anchor_) / reach_;
    anchor_ = fl::Lerp(anchor_, finger_, kAnchorFollow * dt);
  }
  const bool released = in.mouseUp || (in.touchCount() > 0 && in.touches[0].phase == fl::TouchPhase::Ended);
  return {steer_, held, released};
}

}  // namespace game
