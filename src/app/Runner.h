// The program as a run of frames: set up from the command line, then one
// Tick() a frame. Whoever owns the frame loop drives Tick: the backend's loop
// in a window (paced to the display, or a browser's animation frame), a
// plain loop headless. The run is offline (the menu and its matches) or in
// lockstep with an online room; a match begun from the friends screen turns
// the one into the other, and leaving it turns it back.
#pragma once

#include <cstdint>
#include <string>

#include "app/LockstepRun.h"
#include "app/OfflineRun.h"
#include "app/RunCore.h"
#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/files.h"

namespace app {

class Runner {
 public:
  Runner();
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Parses the command line, opens the backend (or falls back to headless)
  // and loads the first scene. False when the run is over before its first
  // frame (--help, a bad argument, a setup failure); Finish() gives the
  // exit code.
  bool Start(int argc, const char* const* argv);
  // One frame: the backend's events, scripted and autopilot input, the
  // engine frame, then the dump, the screenshot and the stop conditions.
  // False when the run is over.
  bool Tick();
  // Writes what must outlast the run; the program's exit code.
  int Finish();

  // Frames a headless autopilot run allows each of its --matches (eight
  // minutes of play); a run that reaches it before they are played fails.
  // Set before Start.
  int64_t& framesPerMatchCap() { return core_.framesPerMatchCap; }

  fl::Engine& engine() { return core_.engine; }
  // The window backend; null in a headless run.
  fl::Backend* backend() { return core_.backend.get(); }

 private:
  // Start's steps, in order; each false when the run cannot start.
  bool ReadCommandLine(int argc, const char* const* argv);
  bool LoadScript(const std::string& path, bool recording);
  bool OnlineOutputsFit();
  bool CheckOutputs();
  bool OpenWindow();
  bool OpenDataAndOutputs();
  bool LockDataFolder(const std::string& dataDir);
  void LoadFirstScene();
  void SetPace();

  RunCore core_;
  LockstepRun lockstep_{core_};
  OfflineRun offline_{core_, lockstep_};
  bool started_ = false;
  fl::FileLock dataLock_;  // this run's hold on its data folder
};

// The whole program: Start, the frame loop, Finish.
int Main(int argc, const char* const* argv);

}  // namespace app
