// The program as a run of frames: set up from the command line, then one
// Tick() a frame. Whoever owns the frame loop drives Tick: the backend's loop
// in a window (paced to the display, or a browser's animation frame), a
// plain loop headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/Autopilot.h"
#include "app/NetLink.h"
#include "app/Online.h"
#include "app/Options.h"
#include "app/Record.h"
#include "menu/Lobby.h"
#include "platform/backend.h"
#include "platform/engine.h"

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
  int64_t framesPerMatchCap = 60 * 60 * 8;

  fl::Engine& engine() { return engine_; }
  // The window backend; null in a headless run.
  fl::Backend* backend() { return backend_.get(); }

 private:
  Options o_;
  Script script_;
  fl::Engine engine_;
  std::unique_ptr<fl::Backend> backend_;
  Autopilot pilot_;
  Recorder recorder_;
  bool fixedStep_ = true;  // 1/60 s a frame, whatever the clock says
  int64_t frame_ = 0;      // frames run so far
  int64_t limit_ = -1;     // last frame to run; -1: until something ends the run
  double last_ = 0;        // the backend's clock at the last frame
  size_t progressSeen_ = 0;
  int exitCode_ = 0;
  bool started_ = false;
  bool dumped_ = false, shot_ = false;
  bool capped_ = false;  // limit_ is the matches' frame cap
  bool LoadScript(const std::string& path, bool recording);

  // Online (or the replay of an online recording): frames run in lockstep
  // with the bundles.
  bool TickLockstep();
  bool WaitForBegin();
  int NextBundle(net::Bundle& out, bool wait);
  bool StepLockstep(const net::Bundle& bundle);
  bool AfterFrame();
  void HandleServer(const net::Bytes& message);
  void BeginLockstep(const net::Begin& begin, int localSeat);
  void ReportFeltDelay();
  std::unique_ptr<NetLink> link_;
  Lockstep lockstep_;
  bool lockstepRun_ = false, begun_ = false, host_ = false, startSent_ = false;
  std::map<uint32_t, net::Bundle> bundles_;                    // come but not yet played
  std::map<uint32_t, std::pair<net::Command, int64_t>> sent_;  // own commands, by the frame they were sent for
  net::CommandMsg toSend_;                                     // the first frame's command waits for the second's
  std::vector<int64_t> felt_;  // frames from a command's frame to the bundle that carried it
  int localSeat_ = -1, inputDelay_ = 0;
  // The run's frame when the match began (after a lobby): bundles count
  // from the match's own first frame.
  int64_t matchBase_ = 0;
  int64_t MatchFrame() const { return frame_ - matchBase_; }
  int64_t endAt_ = -1;     // the last frame once the match has ended
  int64_t quietFrom_ = 0;  // when the server last said anything (ms)
  void Fail(const std::string& line, int code);

  // Friends from the menu: the lobby model the friends screen shows, and the
  // room server behind it until the match begins.
  void RegisterFriends();
  void ServeLobby();
  void OpenRoom(const game::LobbyModel::Request& r);
  void LeaveOnlineMatch();
  void SayWaiting();
  int64_t waitFrom_ = -1;  // when this device began waiting for the frame's bundle (ms)
  bool waitSaid_ = false;  // that wait is on the screen
  int64_t behindAt_ = -1;  // the last match frame run as one of a backlog
  // The room is gone mid-match: this device plays it out alone.
  void GoSolo(const std::string& why);
  net::Profile SavedProfile();
  bool solo_ = false;
  std::shared_ptr<game::LobbyModel> lobby_;
  std::string lobbyLine_;            // the last "who is in" line said on stderr
  std::vector<net::Person> roster_;  // the room's last list of who is in
};

// The whole program: Start, the frame loop, Finish.
int Main(int argc, const char* const* argv);

}  // namespace app
