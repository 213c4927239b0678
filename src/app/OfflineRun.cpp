#include "app/OfflineRun.h"

#include <iterator>
#include <string>

#include "content/Content.h"

namespace app {

void OfflineRun::LoadFirstScene() {
  fl::Engine& e = core_.engine;
  const Options& o = core_.o;
  if (o.scene == "drive") {
    content::RegisterDriveScene(e);
  } else if (o.scene == "lineup") {
    content::RegisterLineupScene(e);
  } else {
    content::RegisterScenes(e, o.frameTime, o.spectate);
    lobby_ = std::make_unique<LobbyRun>(core_, match_);
    match_.afterLeave = [this] { lobby_->AfterMatch(); };
  }
  if (!o.friendsRoom.empty() || o.friendsScreen) {
    // A friend's link: straight into the room's lobby; or the friends
    // screen first, for a party. Until a match begins this device's screens
    // are its own, and trace nothing.
    e.trace.paused = true;
    if (!o.friendsRoom.empty()) lobby_->EnterRoom(o.friendsRoom);
    e.LoadSceneNow(content::kLobbyScene);
  } else {
    e.LoadSceneNow(0);
  }
}

bool OfflineRun::Tick() {
  if (!RunFrame()) return false;
  if (lobby_) lobby_->Serve();
  if (!core_.AfterFrame()) return false;
  if (match_.playing()) return true;  // the lobby's match began
  return GoesOn();
}

bool OfflineRun::RunFrame() {
  fl::Engine& e = core_.engine;
  const Options& o = core_.o;
  fl::Backend* backend = core_.backend.get();
  if (!core_.BeginFrame()) return false;
  if (auto it = core_.script.screens.upper_bound(core_.frame); it != core_.script.screens.begin()) {
    e.input.screenWidth = std::prev(it)->second.first;
    e.input.screenHeight = std::prev(it)->second.second;
  }
  core_.QueueScripted();
  if (o.autopilot) {
    // A new picture only where the last frame was drawn.
    if (o.eyes && backend && backend->drawing) core_.pilot.SeeFrame(*backend);
    core_.pilot.Drive(e);
  }
  if (core_.recorder.open())
    core_.recorder.Frame(core_.frame, e.input.screenWidth, e.input.screenHeight, e.queuedInput());

  float dt = kFixedFrame;
  if (backend) {
    double now = backend->Now();
    if (!core_.fixedStep) dt = static_cast<float>(now - core_.lastClock);
    core_.lastClock = now;
  }
  // Drawing never feeds the game: a frame runs the same drawn or not. A run
  // that only saves a picture draws the frame it saves and the one before it
  // (so that the first draw's uploads are not in the saved frame's time), not
  // the hundreds that lead there; the eyes draw the frames they look at.
  if (backend) {
    const bool shot = !o.screenshotFile.empty();
    bool draws = shot ? core_.frame + 1 >= o.screenshotFrame : !o.eyes;
    if (o.eyes && !draws) draws = core_.pilot.LooksAtNextFrame(e);
    backend->drawing = draws;
  }
  e.RunFrame(dt);
  return true;
}

bool OfflineRun::GoesOn() {
  const Options& o = core_.o;
  const int finished = core_.pilot.matchesFinished();
  if (o.autopilot && o.matches > 0 && finished >= o.matches) return false;
  if (core_.LimitReached() && core_.capped)
    core_.Fail("the run reached its frame cap (" + std::to_string(core_.limit) + " frames) with " +
                   std::to_string(finished) + " of " + std::to_string(o.matches) +
                   " matches played: a match did not end",
               1);
  return !core_.LimitReached();
}

void OfflineRun::Finish() {
  if (lobby_) lobby_->Finish();
}

}  // namespace app
