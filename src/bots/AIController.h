// The battle bot: its AI steers for the nearest floor tile a little ahead
// (the command it drives itself by), it plays the tile game like the player
// through the shared tile contact, and it reports itself out when it falls
// below the lowest layer.
#pragma once

#include "bots/BotsSpawner.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "player/RunDriver.h"
#include "player/TileRunner.h"

namespace game {

class AIController : public TileRunner, public RosterBot {
 public:
  fl::Vec2 dir;
  fl::Vec3 center;
  fl::Ref<fl::Image> flagImage;
  // The name panel's canvas over the bot (its panel the first child), set by
  // the template that builds both.
  fl::ObjectRef nameCanvas;
  // How fast the bot turns toward its target.
  float lookRate = kLookRate;
  // Its top speed factor, and how carefully it runs: a care drawn once
  // between careMin and careMax (0 and 0: none drawn) slows it to
  // 1 - care * (1 - carefulPace) of that. A careless bot eats the floor fast
  // and is soon down a hole; a careful one keeps its floor longer.
  float topSpeed = 0.85f;
  float careMin = 0, careMax = 0;
  float carefulPace = 1;

  void Started() override;
  void Frame() override;

  // Chooses the target point; `c` widens the search, 0 to 10.
  virtual void NewTarget(int c);
  float speedFactor() const { return speedUp; }
  bool active() const { return levelStarted; }

 protected:
  // A bot fills holes under itself even when the match is not running.
  bool MayBridge() const override { return true; }
  void OnFloorTileEntered() override { NewTarget(0); }
  // The regular choice of a new target, every 0.75 to 1.25 s.
  virtual void Retarget() { NewTarget(0); }
  // The AI's command: head for `center`. A bot always runs.
  RunCommand Steer() const;
  // Runs as `command` steers, ramping the speed factor up to `topSpeed`,
  // and reports the bot out once it has fallen below the floors. Returns
  // false when the bot fell out (its object is going).
  bool Run(const RunCommand& command, float topSpeed);
  // Lifts the name panel over the top of the tile stack once the stack
  // outgrows the panel's own height, so a tall stack never hides the name.
  void KeepPanelAboveStack();
  // Somewhere to head when no tile lies within the widest search.
  fl::Vec3 FallbackPoint(fl::Vec3 pos) const;
  // Widening `c` of the search: the nearest tile on the bot's layer, if any.
  bool NearestTile(fl::Vec3 pos, int c, fl::Vec3& best) const;
  static constexpr int kWidestSearch = 10;
  static constexpr float kOtherLayer = 5.f;
  static constexpr float kTooClose = 1.f;

  fl::Animator* animator = nullptr;
  float steerThreshold = 0.05f;
  fl::Rigidbody* body = nullptr;
  float speedUp = 0;
  fl::ObjectRef panelCanvas;
  float panelHeight = 0;  // the canvas's own height above the feet
  float pace_ = 0.85f;    // the top speed factor its care leaves it

 private:
  fl::Routine KeepRetargeting();
  void SmoothLook(fl::Vec3 lookPos, float k);
};

}  // namespace game
