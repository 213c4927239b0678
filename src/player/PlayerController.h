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

  void Started() override;
  void Frame() override;

  // Steering state, exposed for tests and the autopilot's display.
  bool inControl() const { return levelStarted; }
  float speedFactor() const { return speedUp; }
  fl::Vec2 dragAnchor() const;

 protected:
  void OnTileCollected() override { ReportHex(); }

 private:
  void SmoothLook(fl::Vec3 lookPos, float k);

  fl::Animator* animator = nullptr;
  fl::Rigidbody* body = nullptr;
  float steerThreshold = 0.05f;
  float speedUp = 0;
  bool isRace = false;
};

}  // namespace game
