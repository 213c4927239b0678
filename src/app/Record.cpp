#include "app/Record.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/Options.h"

namespace app {

bool Recorder::Open(const std::string& path) {
  // Closed before path_ changes, so an error names the earlier file.
  Close();
  path_ = path;
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void Recorder::Settings(uint64_t seed, content::Mode mode, const std::string& scene,
                        const std::map<std::string, int32_t>& prefs) {
  // A match begun from the friends screen: the recording is that match,
  // the menu and the lobby before it (which no replay would play) left out.
  if (written_ && file_ && !failed_) {
    if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), 0) != 0) Failed();
    std::rewind(file_);
  }
  online_ = false;
  lastBundle_ = 0;
  screenW_ = screenH_ = 0;
  Line("# floorless recording: play it back with --replay FILE");
  Line("seed " + std::to_string(seed));
  Line(std::string("mode ") + content::ModeName(mode));
  if (!scene.empty()) Line("scene " + scene);
  for (const auto& [key, value] : prefs) Line(PrefLine(key, value));
}

void Recorder::Frame(int64_t frame, int screenW, int screenH, const std::vector<fl::InputEvent>& input) {
  if (online_) return;  // back on the menu after the match: not part of it
  if (screenW != screenW_ || screenH != screenH_) {
    screenW_ = screenW;
    screenH_ = screenH;
    Line(std::to_string(frame) + " screen " + std::to_string(screenW) + " " + std::to_string(screenH));
  }
  for (const fl::InputEvent& ev : input) Line(ScriptLine(frame, ev));
}

void Recorder::People(int inputDelay, const std::vector<uint8_t>& skins) {
  online_ = true;
  Line(PeopleLine(inputDelay, skins));
}

void Recorder::Bundle(int64_t frame, const net::Bundle& bundle) {
  lastBundle_ = frame;
  Line(BundleLine(frame, bundle));
}

void Recorder::End(int64_t frame) {
  // An online match ends with its last bundle, whatever the run did after.
  if (!online_ || lastBundle_ > 0) Line(std::to_string(online_ ? lastBundle_ : frame) + " end");
  Close();
}

void Recorder::Line(const std::string& line) {
  if (!file_ || failed_) return;
  // Flushed a line at a time, so a run that is killed still leaves what it played.
  written_ = true;
  if (std::fputs((line + "\n").c_str(), file_) == EOF || std::fflush(file_) != 0) Failed();
}

void Recorder::Failed() {
  if (!failed_)
    std::fprintf(stderr, "floorless: could not write the recording %s: %s\n", path_.c_str(), std::strerror(errno));
  failed_ = true;
}

void Recorder::Close() {
  if (file_ && std::fclose(file_) != 0) Failed();
  file_ = nullptr;
}

}  // namespace app
