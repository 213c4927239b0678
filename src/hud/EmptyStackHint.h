// In a player's first match, until the runner first drops from the top
// layer, one short line warns when its stack is about to run out: with no
// tiles to lay, the next hole drops it a layer. The warning comes while
// there is still time to turn back to the floor: when the tiles the runner
// would lay on its way, at its speed, last less than `ahead` seconds.
#pragma once

#include "platform/behaviour.h"
#include "platform/math.h"
#include "platform/ui.h"

namespace game {

class BattleController;
class GridGenerator;
class PlayerController;
class TileRunner;

class EmptyStackHint : public fl::Behaviour {
 public:
  fl::Ref<fl::CanvasGroup> group;  // the line, shown and faded
  fl::Ref<fl::Text> text;          // its words, set while it shows
  float ahead = 2.f;               // warn this many seconds before the stack runs out
  float showFor = 1.5f, fade = 0.3f;
  float lookEvery = 0.2f;  // seconds between looks ahead

  void Frame() override;

  // Seconds until `runner`, going on at `velocity` across, stands over a
  // hole with no tile left to lay (looked at over `horizon` seconds; more
  // than that when it never does). Floor that stays (untouched and touched
  // tiles, unopened chunks) costs nothing; a hole costs a tile for each
  // cell the ground probe fills, and again once its bridge has fallen after
  // `bridgeHold`. It asks the physics and changes nothing.
  static float SecondsToDrop(const TileRunner& runner, fl::Vec3 velocity, float horizon, float bridgeHold);

 private:
  bool done_ = false, showing_ = false, warn_ = false;
  float since_ = 0, sinceLook_ = 1e9f;
  fl::Ref<BattleController> controller_;
  fl::Ref<PlayerController> player_;
  fl::Ref<GridGenerator> arena_;
};

}  // namespace game
