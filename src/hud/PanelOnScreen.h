// A name panel over a contestant's head, kept readable on the screen: it
// lies flat to this device's camera, upright on the screen, however the
// camera has swung (each device has a camera of its own, online too); it
// holds its on-screen size between what it has at two distances from the
// camera (so a bot at the lens never draws a huge clipped panel, and a far
// one stays legible); its face slides in from an edge it would cross, so a
// name is never cut; and it fades out as it nears any of the HUD's
// rectangles, so it never covers the pills.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/behaviour.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace game {

// The screen rectangles that world panels keep clear of; one per scene.
class HudClearance : public fl::Behaviour {
 public:
  std::vector<fl::Ref<fl::RectTransform>> rects;
  float margin = 10;   // screen pixels kept free around each
  float fadeGap = 24;  // pixels over which a panel fades out as it comes near

  // The active rectangles' screen corners (lower left, upper right), found
  // once a frame however many panels ask.
  struct Box {
    fl::Vec3 lo, hi;
  };
  const std::vector<Box>& Boxes();

 private:
  std::vector<Box> boxes_;
  int64_t boxesFrame_ = -1;
};

class PanelOnScreen : public fl::Behaviour {
 public:
  float nearDistance = 9, farDistance = 18;  // the size is held inside these
  fl::Vec2 size{220, 50};                    // the panel, in canvas units
  fl::Ref<fl::CanvasGroup> group;            // faded near the HUD
  float edge = 6;                            // screen pixels kept between the face and the screen's edges

  void Created() override;
  void Started() override;
  void LateFrame() override;  // after its contestant and the camera moved

 private:
  void Face(const fl::Camera& cam);
  fl::Vec2 KeepInside(fl::Vec2 at, fl::Vec2 half, float w, float h, float pixelsPerCanvasUnit);
  fl::Vec3 baseScale_;
  bool placed_ = false;  // placed once as it was made: its scale then is its base
  fl::Ref<HudClearance> clear_;
};

}  // namespace game
