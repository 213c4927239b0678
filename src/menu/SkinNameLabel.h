// Shows the name of the skin in view under the carousel.
#pragma once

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

  void Frame() override {
    if (!menu || !label || menu->selected == shown_) return;
    shown_ = menu->selected;
    label->SetText(shown_ >= 0 && shown_ < static_cast<int>(names.size()) ? names[shown_] : "");
  }

 private:
  int shown_ = -1;
};

}  // namespace game
