// Shows the name of the skin on the stage under the carousel: the one the
// sliding carousel has nearest in view, fading out between two skins, so
// the name never runs ahead of the skin it names.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "menu/MenuController.h"
#include "platform/ui.h"

namespace game {

class SkinNameLabel : public fl::Behaviour {
 public:
  fl::Ref<MenuController> menu;
  fl::Ref<fl::Text> label;
  std::vector<std::string> names;
  float spacing = 10;  // between skins along x
  float clearFor = 1;  // the name shows fully within this of a skin, gone at three times it

  void Frame() override {
    if (!menu || !label) return;
    const float x = menu->gameObject().position().x / spacing;
    const int nearest = static_cast<int>(std::lround(x));
    const float off = std::fabs(x - static_cast<float>(nearest)) * spacing;
    label->color.a = std::clamp(1 - (off - clearFor) / (2 * clearFor), 0.f, 1.f);
    if (nearest == shown_) return;
    shown_ = nearest;
    // Past either end of the row (a hand-edited saved index) nothing stands there.
    label->SetText(nearest >= 0 && nearest < static_cast<int>(names.size()) ? names[nearest] : "");
  }

 private:
  int shown_ = -1;
};

}  // namespace game
