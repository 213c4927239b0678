// The player's character: its driver's commands steer it across the tiles;
// it collects and bridges through the shared tile contact, and reports to
// its match when it takes control, lifts a tile, falls out or (in a race)
// crosses the finish line.
#pragma once

#include <memory>

#include "match/Match.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "player/RunDriver.h"
#include "player/TileRunner.h"

namespace game {

class PlayerController : public TileRunner, public Entrant {
 public:
  fl::Vec2 dir;
  // Who drives: the local touch driver unless something else is given
  // before the runner starts.
  std::shared_ptr<RunDriver> driver;
  // A runner standing this long (seconds; 0: never), never steered since
  // "GO!" or stopped in play, is left alone: its feet take the tiles they
  // stand on, as a running runner's do, so it sinks layer by layer instead
  // of outlasting the field where it stands.
  float idleAfter = 0;

  void Started() override;
  void Frame() override;

  // Steering state, exposed for tests and the autopilot's display.
  bool inControl() const { return levelStarted; }
  bool leftAlone() const { return leftAlone_; }
  float speedFactor() const { return speedUp; }
  fl::Vec2 dragAnchor() const;

 protected:
  void OnTileCollected() override { ReportHex(); }
  bool MayCollect() const override { return levelStarted || leftAlone_; }

 private:
  void SmoothLook(fl::Vec3 lookPos, float k);

  fl::Animator* animator = nullptr;
  fl::Rigidbody* body = nullptr;
  float steerThreshold = 0.05f;
  float speedUp = 0;
  bool isRace = false;
  float idleFor_ = 0;
  bool leftAlone_ = false;
};

}  // namespace game
