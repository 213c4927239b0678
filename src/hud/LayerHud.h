// The stacked layers' head-up display: how many contestants are still in on
// each layer, top first, with the layer the player is on picked out. It
// shows what is happening long before the first drop-out: cars coming down
// from layer to layer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "match/Match.h"
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

class LayerHud : public fl::Behaviour {
 public:
  std::shared_ptr<const Match> match;
  // One per layer, top first: the chip, and its text ("TOP 9").
  std::vector<fl::Ref<fl::Image>> chips;
  std::vector<fl::Ref<fl::Text>> counts;
  std::vector<std::string> captions;
  fl::Color here{1, 1, 1, 1}, elsewhere{0, 0, 0, 0.7f};  // the player's layer's chip, the others'
  fl::Color hereText{0, 0, 0, 1}, elsewhereText{1, 1, 1, 1};

  void Frame() override;

 private:
  std::vector<int> shown_;
  int shownLayer_ = -2;
};

}  // namespace game
