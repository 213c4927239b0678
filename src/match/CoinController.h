// A reward coin: bursts outward, then is pulled to the balance and counts
// itself as arrived when it rises past its target.
#pragma once

#include "platform/behaviour.h"

namespace game {

class BattleController;

class CoinController : public fl::Behaviour {
 public:
  fl::Vec3 startDir;
  fl::Vec3 target;
  fl::Ref<BattleController> controller;
  float burstJitter = 0;  // added to the burst's share: the coins of one burst spread apart

  void Started() override;
  void Frame() override;

 private:
  // The burst's share of the motion, fading from about 1 to nothing, and
  // the pull toward the target, growing to 4.
  float burstShare_ = 1;
  float pull_ = 1;
};

}  // namespace game
