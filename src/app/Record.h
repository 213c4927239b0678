// --record: a run written as a script that --replay plays back frame for
// frame. The settings come first (seed, mode, the test scene if any, the
// saved progress the run started from), then every frame's input as it reached the engine, with the
// screen size whenever it changes, then the run's last frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "content/Content.h"
#include "net/Protocol.h"
#include "platform/input.h"

namespace app {

class Recorder {
 public:
  ~Recorder() { Close(); }
  // False when `path` cannot be created (errno says why).
  bool Open(const std::string& path);
  bool open() const { return file_ != nullptr; }
  // `scene`: the test scene played instead of the menu and match, or empty.
  // Given again (an online match begun from the menu), the recording starts
  // over with that match: it holds one run of play a replay plays whole.
  void Settings(uint64_t seed, content::Mode mode, const std::string& scene,
                const std::map<std::string, int32_t>& prefs);
  // The input queued for `frame`, and the screen it was given on.
  void Frame(int64_t frame, int screenW, int screenH, const std::vector<fl::InputEvent>& input);
  // An online match: its people, then every frame's bundle; from then on
  // the menu's input is not recorded, and the end is the last bundle's frame.
  void People(int inputDelay, const std::vector<uint8_t>& skins);
  void Bundle(int64_t frame, const net::Bundle& bundle);
  // The last frame of the run; closes the file.
  void End(int64_t frame);
  // Some line could not be written; said once on stderr.
  bool failed() const { return failed_; }

 private:
  void Line(const std::string& line);
  void Failed();
  void Close();
  std::FILE* file_ = nullptr;
  std::string path_;
  int screenW_ = 0, screenH_ = 0;
  bool failed_ = false;
  bool written_ = false;  // some line is in the file
  bool online_ = false;   // an online match's people are written
  int64_t lastBundle_ = 0;
};

}  // namespace app
