// The player's character: drags on the screen steer it across the tiles; it
// collects and bridges through the shared tile contact, and ends the match
// when it falls out (or, in a race, crosses the finish line).
#pragma once

#include "player/TileRunner.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace game {

class BattleController;

class PlayerController : public TileRunner {
 public:
  fl::Vec2 dir;

  void Started() override;
  void Frame() override;

  // Steering state, exposed for tests and the autopilot's display.
  bool inControl() const { return levelStarted; }
  float speedFactor() const { return speedUp; }
  fl::Vec2 dragAnchor() const { return startMousePosShooting; }

 protected:
  void OnTileCollected() override;

 private:
  void SmoothLook(fl::Vec3 lookPos, float k);

  fl::Animator* a = nullptr;
  float treshold = 0.05f;
  fl::Vec2 startMousePosShooting;
  fl::Vec2 curMousePosShooting;
  fl::Rigidbody* RB = nullptr;
  float speedUp = 0;
  float w = 300;
  fl::Ref<BattleController> BC;
  bool isRace = false;
};

}  // namespace game
