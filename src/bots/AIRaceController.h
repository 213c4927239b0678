// The race bot: the battle bot's tile game on the race track, aiming only at
// tiles ahead; with a full stack it cuts across toward the finish, bridging
// the gaps; near the line it runs straight past the marker, and crossing it
// reports it finished.
#pragma once

#include "bots/AIController.h"

namespace game {

class AIRaceController : public AIController {
 public:
  // From this many carried tiles on, the regular retarget cuts across
  // toward the finish; from one more on, every search aims farthest ahead.
  static constexpr int kCrossTiles = 20;
  static constexpr int kFarTiles = kCrossTiles + 1;
  // Within this distance of the finish's z a bot aims past the marker.
  static constexpr float kFinishApproach = 30.f;
  static constexpr float kPastFinish = 10.f;
  static constexpr float kTopSpeedFactor = 1.1f;

  void Frame() override;

  void NewTarget(int c) override;
  // Chooses the target by nearness to the finish marker, searching wider.
  void NewTargetCross(int c);
  // The regular retarget: across toward the finish with a full stack.
  void Retarget() override;

 protected:
  // Bridges only while the bot is running.
  bool MayBridge() const override { return levelStarted; }

 private:
  // One search of the race: q and radius of the sphere, and whether the
  // nearest tile is measured from the finish marker instead of the bot.
  bool Search(fl::Vec3 q, float radius, bool nearFinish);
  // Whether the way from `from` to the tile at `p` stays over the track.
  bool Reachable(fl::Vec3 from, fl::Vec3 p) const;
};

}  // namespace game
