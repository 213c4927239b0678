// The offline run: the menu and its matches (or a test scene), played by
// the player, a script, a recording or the autopilot, one frame a tick.
// The friends screen lives here too, until its match begins.
#pragma once

#include <memory>

#include "app/LobbyRun.h"
#include "app/LockstepRun.h"
#include "app/RunCore.h"

namespace app {

class OfflineRun {
 public:
  // A match begun from the friends screen plays in `match`.
  OfflineRun(RunCore& core, LockstepRun& match) : core_(core), match_(match) {}

  // The menu with the friends screen, or the test scene asked for; a
  // friend's link goes straight into the room's lobby.
  void LoadFirstScene();
  // One frame; false when the run is over.
  bool Tick();
  void Finish();

 private:
  // The frame's input (the script's, the autopilot's) and the frame itself.
  bool RunFrame();
  // Whether the run goes on after the frame: its matches, its frame cap.
  bool GoesOn();

  RunCore& core_;
  LockstepRun& match_;
  std::unique_ptr<LobbyRun> lobby_;
};

}  // namespace app
