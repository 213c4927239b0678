// The command line and the input script.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "content/Content.h"
#include "net/Protocol.h"
#include "platform/input.h"

namespace app {

struct Options {
  bool headless = false;
  bool help = false;
  int64_t frames = -1;  // -1: run until done
  std::string inputFile, traceFile, dumpFile, screenshotFile, dataDir;
  std::string recordFile, replayFile;
  // --replay-as: an online recording played back as the device of this seat
  // saw it (its camera, screen and, with --autopilot, its player's presses
  // on that screen); -1: seat 0, and nobody presses.
  int replaySeat = -1;
  std::string hashesFile;  // --hashes: every online frame's state hash, a line each
  bool seedGiven = false;
  int64_t dumpFrame = -1, screenshotFrame = -1;
  uint64_t seed = 1;
  content::Mode mode = content::Mode::Battle;
  bool modeGiven = false;
  std::string scene;  // --scene: a test scene instead of the menu and match ("drive")
  int windowW = 540, windowH = 960;
  bool uncapped = false;  // frames in a window as fast as they are made
  bool autopilot = false;
  bool hidePanels = false;  // --hide-name-panels: the drawn frame leaves the name panels out
  bool eyes = false;        // --autopilot-eyes: the battle runner steers by the screen's colours alone
  int matches = -1;         // -1: no limit (window) or 1 (headless autopilot)
  bool socialFail = false;
  bool frameTime = false;  // the frame-time overlay in both scenes
  bool spectate = false;   // the player's seat stays empty: the bots play alone
  // Online: the server, the room (none: this device hosts a new one) and,
  // for the host, the number of people that starts the match.
  std::string server, room;
  int seats = 0;
  // Friends from the menu: the room server FRIENDS uses, the page's address
  // for the link it shares, and a room to go straight into (a friend's link).
  std::string friends = "ws://127.0.0.1:8765", shareLink, friendsRoom;
  bool friendsGiven = false;
  bool friendsScreen = false;  // start on the friends screen (HOST or JOIN), not the menu
};

// Parses argv; on failure returns false with a one-line message.
bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error);
const char* Usage();

// The last frame a script may name: a day at 60 frames a second.
inline constexpr int64_t kMaxScriptFrame = 60LL * 60 * 60 * 24;

// Scripted input: events by the frame they apply in. A recording (--record)
// is a script that also holds the run's settings ("seed N", "mode NAME",
// "scene NAME" for a test scene, "pref KEY VALUE" lines), the screen size
// ("FRAME screen W H") and its last frame ("FRAME end").
struct Script {
  std::map<int64_t, std::vector<fl::InputEvent>> events;
  std::map<int64_t, std::pair<int, int>> screens;  // the screen size from that frame on
  int64_t end = -1;                                // the run's last frame; -1: none given
  bool hasSeed = false, hasMode = false;
  uint64_t seed = 0;
  content::Mode mode = content::Mode::Battle;
  std::map<std::string, int32_t> prefs;            // the saved progress the run started from
  std::string scene;                               // "scene NAME": a test scene instead of the menu and match
  std::map<int64_t, std::vector<int>> eventLines;  // the line of each event in `events`
  int firstInputLine = 0;                          // the first line of input or a screen size; 0: none

  // A recorded online match: its people ("people DELAY SKIN...") and every
  // frame's bundle ("FRAME bundle GONE A B BITS ...", one triple a person).
  bool online = false;
  int inputDelay = 0;
  std::vector<uint8_t> skins;
  std::map<int64_t, net::Bundle> bundles;
  int peopleLine = 0;  // the line of the "people" setting; 0: none

  bool HasSettings() const { return hasSeed || hasMode || !prefs.empty() || !scene.empty() || online; }
  // The last frame anything happens in; 0 for an empty script.
  int64_t LastFrame() const;
};
// Parses an input script; on failure returns false with "FILE:LINE: reason".
bool ParseScript(const std::string& text, const std::string& fileName, Script& out, std::string& error);
// One event as a script line for `frame` (a recording writes these).
std::string ScriptLine(int64_t frame, const fl::InputEvent& ev);
// A saved key and its value as a recording's "pref" line; the key is
// escaped (%XX) where it would not read back as one word.
std::string PrefLine(const std::string& key, int32_t value);
std::string BundleLine(int64_t frame, const net::Bundle& bundle);
std::string PeopleLine(int inputDelay, const std::vector<uint8_t>& skins);

// The data folder: --data-dir, else $XDG_DATA_HOME/floorless, else
// ~/.local/share/floorless.
std::string DataDir(const Options& o);

}  // namespace app
