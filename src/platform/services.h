// The outside services the game talks to: analytics, the social service, the
// diagnostic log and the trace of what happened.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace fl {

// JSON lines of what happened, for tests and people. Off unless opened.
class Trace {
 public:
  bool Open(const std::string& path);
  void Close();
  bool enabled() const { return file_ != nullptr; }
  void Write(const char* kind, const JsonObject& fields);
  // Kinds left out of the trace: an online match traces what every device
  // shares, not one device's own screen and saved progress.
  std::vector<std::string> skipped;
  // Nothing is written while paused: a device's own screens before an
  // online match (a friend's lobby) are no part of the match every device
  // traces alike.
  bool paused = false;
  // A line could not be written (a full disk); said once on stderr.
  bool failed() const { return failed_; }
  ~Trace() { Close(); }

 private:
  void Failed();
  std::FILE* file_ = nullptr;
  std::string path_;
  bool failed_ = false;
};

// Buffered analytics events, appended as JSON lines to analytics.jsonl.
class Analytics {
 public:
  std::string path;  // empty: events are dropped on flush (tests)
  void Report(const std::string& name, Params params);
  // Appends the buffered events (written, synced, closed); when that fails
  // they stay buffered for the next flush, and the first failure of the run
  // is said on stderr. A close that fails after the events are written and
  // synced is said once too, and the events are not written again.
  void Flush();
  // Some close of the file failed this run (its events were written).
  bool closeFailed() const { return unclosed_; }
  // Events reported but not yet written.
  size_t pending() const { return buffer_.size(); }
  struct Event {
    std::string name;
    Params params;
  };
  // Every event reported since launch, for tests and the headless summary.
  const std::vector<Event>& history() const { return history_; }

 private:
  std::vector<Event> buffer_, history_;
  bool reported_ = false, unclosed_ = false;
};

// A local stand-in for the social network client. Initialisation completes in
// a later frame; `failInit` makes it fail.
class SocialService {
 public:
  bool failInit = false;
  bool IsInitialized() const { return initialized_; }
  void Init(std::function<void()> initDone, std::function<void(bool)> hideShow);
  void ActivateApp() { ++activations_; }
  int activations() const { return activations_; }
  // Called by the engine at the start of every frame.
  void Tick();
  // The window was minimised (false) or restored (true).
  void ReportShown(bool shown);

 private:
  bool initialized_ = false;
  bool initPending_ = false;
  int activations_ = 0;
  std::function<void()> initDone_;
  std::function<void(bool)> hideShow_;
};

// The one diagnostic log: stderr and the trace.
void LogLine(const std::string& line);

}  // namespace fl
