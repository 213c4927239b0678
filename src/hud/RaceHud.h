// The race's head-up display: the player's place among the runners and the
// distance left to the finish line, updated while the race runs.
#pragma once

#include <memory>

#include "match/Match.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

class GridGenerator;
class PlayerController;

class RaceHud : public fl::Behaviour {
 public:
  fl::Ref<fl::Text> place;     // "#3"
  fl::Ref<fl::Text> distance;  // "120 m"
  std::shared_ptr<const Match> match;

  void Started() override;
  void Frame() override;

  // The player's place: one behind every bot over the line and every bot
  // still in the race ahead of `playerZ`. A bot out of the race, or sunk
  // into a hole it can only fall through, is behind whatever its z.
  static int PlaceOf(const Match& match, float playerZ);

 private:
  void Show(fl::Ref<fl::Text>& t, int& shown, int value, const char* prefix, const char* suffix);
  fl::Ref<GridGenerator> arena;
  fl::Ref<PlayerController> player;
  int shownPlace = -1, shownDistance = -1;
};

}  // namespace game
