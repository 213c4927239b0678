// In a player's first match, the first time the runner's stack runs out on
// the top layer, one short line says what comes next: with no tiles to lay,
// the next hole drops it a layer.
#pragma once

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

class EmptyStackHint : public fl::Behaviour {
 public:
  fl::Ref<fl::CanvasGroup> group;  // the line, shown and faded
  float showFor = 3.f, fade = 0.5f;

  void Frame() override;

 private:
  int lastCount_ = 0;
  bool done_ = false, showing_ = false;
  float since_ = 0;
};

}  // namespace game
