// The stacked layers' head-up display: how many contestants are still in on
// each layer, top first, with the layer the player is on picked out. It
// shows what is happening long before the first drop-out: contestants
// coming down from layer to layer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "match/Match.h"
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

class TileRunner;

class LayerHud : public fl::Behaviour {
 public:
  std::shared_ptr<const Match> match;
  // One per layer, top first: the chip, and its text ("TOP 9").
  std::vector<fl::Ref<fl::Image>> chips;
  std::vector<fl::Ref<fl::Text>> counts;
  std::vector<std::string> captions;
  fl::Color here{1, 1, 1, 1}, elsewhere{0, 0, 0, 0.7f};  // the player's layer's chip, the others'
  fl::Color hereText{0, 0, 0, 1}, elsewhereText{1, 1, 1, 1};
  // Cars report the layer they count as on to the match; runners on foot
  // report none, and are placed here by their height instead (from the
  // roster's spawn on), which changes nothing in the match.
  bool byHeight = false;

  void Frame() override;

  // The layer a runner at height `y` counts as on: the one it stands on, or
  // falls toward once its feet are half a unit below a layer's top.
  static int LayerAt(float y, int layers);

 private:
  void Count(std::vector<int>& inOn, int& playerLayer);
  std::vector<int> shown_;
  int shownLayer_ = -2;
  struct Runner {
    fl::Ref<TileRunner> runner;
    Seat seat;
  };
  std::vector<Runner> runners_;
  bool gatheredAtGo_ = false;
  int sinceGathered_ = 0;
};

}  // namespace game
