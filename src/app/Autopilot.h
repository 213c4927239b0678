// A stand-in player for demos, soak runs and tests: it steers through the
// same input path a finger would and presses through the screens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace game {
class GridGenerator;
class PlayerController;
class CarControllerMine;
}  // namespace game

namespace fl {
class Backend;
}

namespace app {

class Autopilot {
 public:
  // Queues this frame's input into the engine, before the frame runs.
  void Drive(fl::Engine& e);
  int matchesFinished() const { return finished_; }
  // Eyes only: from now on the battle runner steers by the last drawn frame
  // (read here, before the frame runs) rather than by the arena's colliders.
  void SeeFrame(fl::Backend& backend);
  // Eyes only: whether the frame about to run is one the runner may look at
  // next (frames it never looks at need not be drawn).
  bool LooksAtNextFrame(const fl::Engine& e) const;

 private:
  void DriveMenu(fl::Engine& e);
  void DriveMatch(fl::Engine& e);
  void DriveRace(fl::Engine& e, const game::PlayerController& player, const game::GridGenerator& gd);
  void DriveCar(fl::Engine& e, const game::CarControllerMine& car);
  // The car's steps: a look (for where to come down when falling, else for
  // the heading with the most floor), the jump over a hole, the stick.
  void LookForLanding(fl::Engine& e, fl::Vec3 pos);
  void LookForHeading(fl::Engine& e, fl::Vec3 pos, fl::Vec3 fwd);
  bool JumpsNow(fl::Engine& e, const game::CarControllerMine& car, bool grounded, fl::Vec3 pos, fl::Vec3 fwd,
                fl::Vec3 v) const;
  void SteerInAir(fl::Engine& e, const fl::GameObject& self, fl::Vec3 pos, fl::Vec3 fwd, fl::Vec2 thumb, float reach);
  void SteerOnGround(fl::Engine& e, fl::Vec3 v, fl::Vec2 thumb, float reach);
  fl::Vec2 PhysicsGoal(fl::Engine& e, const game::PlayerController& player);
  bool LookForFloor(fl::Engine& e, const game::PlayerController& player, fl::Vec2& want);
  void Press(fl::Engine& e, fl::Vec2 at);
  void Release(fl::Engine& e);
  void Click(fl::Engine& e, const std::string& name);

  int finished_ = 0;
  int64_t nextClick_ = 0;  // frame of the next press on the results screen
  bool continueSeen_ = false;
  bool holding_ = false;
  fl::Vec2 finger_;
  int sceneSeen_ = -1;
  int64_t sceneFrame_ = 0;
  fl::Vec3 goal_;
  int64_t goalFrame_ = -1000;
  int64_t jumpFrame_ = -1000;
  fl::Vec3 landing_{};  // car, falling: where it aims to come down
  float heading_ = 0;   // car: degrees off the bonnet toward the chosen way
  int aheadRun_ = 0;    // car: floor samples straight ahead at the last look
  bool eyes_ = false;
  std::vector<unsigned char> seen_;  // the last drawn frame, rows from the bottom
  int seenW_ = 0, seenH_ = 0;
  fl::Vec2 eyesWant_{0, 1};
  int chosenRun_ = 0;  // car: floor samples along the chosen way
};

}  // namespace app
