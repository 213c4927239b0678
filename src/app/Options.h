// The command line and the input script.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "content/Content.h"
#include "platform/input.h"

namespace app {

struct Options {
  bool headless = false;
  bool help = false;
  int64_t frames = -1;  // -1: run until done
  std::string inputFile, traceFile, dumpFile, screenshotFile, dataDir;
  int64_t dumpFrame = -1, screenshotFrame = -1;
  uint64_t seed = 1;
  content::Mode mode = content::Mode::Battle;
  bool modeGiven = false;
  std::string scene;  // --scene: a test scene instead of the menu and match ("drive")  // --mode on the command line: it becomes the saved choice
  int windowW = 540, windowH = 960;
  bool autopilot = false;
  int matches = -1;  // -1: no limit (window) or 1 (headless autopilot)
  bool socialFail = false;
  bool frameTime = false;  // the frame-time overlay in both scenes
};

// Parses argv; on failure returns false with a one-line message.
bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error);
const char* Usage();

// Scripted input: events by the frame they apply in.
using Script = std::map<int64_t, std::vector<fl::InputEvent>>;
// Parses an input script; on failure returns false with "FILE:LINE: reason".
bool ParseScript(const std::string& text, const std::string& fileName, Script& out, std::string& error);

// The data folder: --data-dir, else $XDG_DATA_HOME/floorless, else
// ~/.local/share/floorless.
std::string DataDir(const Options& o);

}  // namespace app
