// What every kind of run shares: the command line and the script it plays,
// the engine and its window, the autopilot and the recording, the frames
// run so far and the outputs a frame owes (the dump, the screenshot, the
// progress lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/Autopilot.h"
#include "app/Options.h"
#include "app/Record.h"
#include "menu/Lobby.h"
#include "net/Protocol.h"
#include "platform/backend.h"
#include "platform/engine.h"

namespace app {

inline constexpr float kFixedFrame = 1.0f / 60.0f;

// The steady clock in milliseconds: how long a server has been quiet.
int64_t NowMs();

// The name and flag this player chose (the friends screen saves them), as
// a room is told them; a player who never chose a name is given one now,
// and one who never chose a flag says so (each device draws one by seat).
net::Profile SavedProfile(fl::Prefs& prefs);
// This device's claim on its seat in room `code`: the token it drew when it
// first joined that room (kept in the saved progress), or one drawn now
// from the system's random source and saved; `held` as the claim says.
net::Claim SavedClaim(fl::Prefs& prefs, const std::string& code, uint32_t held);

// The server's reason for turning this device away, as the player is told it.
game::LobbyModel::Refusal LobbyRefusal(net::Refusal why);

struct RunCore {
  Options o;
  Script script;
  fl::Engine engine;
  std::unique_ptr<fl::Backend> backend;  // null in a headless run
  Autopilot pilot;
  Recorder recorder;
  // Frames a headless autopilot run allows each of its --matches.
  int64_t framesPerMatchCap = 60 * 60 * 8;
  bool fixedStep = true;    // 1/60 s a frame, whatever the clock says
  int64_t frame = 0;        // frames run so far
  int64_t limit = -1;       // last frame to run; -1: until something ends the run
  bool capped = false;      // limit is the matches' frame cap
  double lastClock = 0;     // the backend's clock at the last frame
  size_t progressSeen = 0;  // analytics events already said as progress lines
  int exitCode = 0;
  bool dumped = false, shot = false;

  // --hashes: every online frame's state hash, "FRAME HASH" a line.
  bool OpenHashes(const std::string& path);
  void NoteHash(int64_t matchFrame, uint64_t hash);
  bool CloseHashes();  // false: a line was lost
  std::FILE* hashes = nullptr;
  bool hashesFailed = false;

  // One line on stderr; the exit code is at least `code`.
  void Fail(const std::string& line, int code);
  bool LimitReached() const { return limit >= 0 && frame >= limit; }
  // The next frame begins: the backend's events, and a replay's own input
  // only. False (the frame never ran) when the window closed.
  bool BeginFrame();
  // The script's events for this frame.
  void QueueScripted();
  // The dump, the screenshot and the progress lines after a frame; false
  // when the run is over.
  bool AfterFrame();
};

}  // namespace app
