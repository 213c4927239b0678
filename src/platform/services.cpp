/*
 * Carries what happens in the game out to the trace file, the analytics file, stderr and the
 * social callbacks. Analytics::Report and LogLine also write a trace line through
 * Engine::Current(), and skip it when there is no engine. Reported events wait in a buffer until
 * Flush appends them in one piece. SocialService::Init only stores its callbacks; the next Tick
 * settles the outcome and calls back.
 */
#include "platform/services.h"

#include <cerrno>
#include <cstring>

#include "platform/engine.h"
#include "platform/files.h"

namespace fl {

bool Trace::Open(const std::string& path) {
  Close();
  path_ = path;
  failed_ = false;
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void Trace::Close() {
  // The stream is gone after fclose even when it fails, so file_ becomes null on both paths and a
  // second Close does nothing.
  if (file_ && std::fclose(file_) != 0 && !failed_) {
    file_ = nullptr;
    Failed();
  }
  file_ = nullptr;
}

// Prints errno, so call it straight after the stdio call that failed, before anything else can
// change it.
void Trace::Failed() {
  if (!failed_)
    std::fprintf(stderr, "floorless: could not write the trace %s: %s\n", path_.c_str(), std::strerror(errno));
  failed_ = true;
}

void Trace::Write(const char* kind, const JsonObject& fields) {
  if (!file_ || failed_ || paused) return;  // a trace with a hole in it would mislead
  for (const std::string& k : skipped)
    if (k == kind) return;
  Engine* e = Engine::Current();
  JsonObject head;
  head.Add("frame", static_cast<int64_t>(e ? e->time.frameCount : 0));
  head.Add("time", e ? e->time.time : 0.0f);
  head.Add("kind", kind);
  std::string h = head.str(), f = fields.str();
  // Joins two JSON objects into one: the head loses its closing brace and the fields their opening
  // one, so {"kind":"log"} and {"line":"x"} give {"kind":"log","line":"x"}. Fields of two
  // characters are an empty {} and only need the brace back.
  h.pop_back();
  if (f.size() > 2) h += "," + f.substr(1);
  else h += "}";
  h += '\n';
  if (std::fputs(h.c_str(), file_) == EOF || std::fflush(file_) != 0) Failed();
}

void Analytics::Report(const std::string& name, Params params) {
  if (Engine* e = Engine::Current())
    e->trace.Write("analytics", JsonObject().Add("name", name).AddRaw("params", ParamsJson(params)));
  buffer_.push_back({name, params});
  history_.push_back({name, std::move(params)});
}

void Analytics::Flush() {
  if (!path.empty() && !buffer_.empty()) {
    std::string text;
    for (auto& ev : buffer_)
      text += JsonObject().Add("name", ev.name).AddRaw("params", ParamsJson(ev.params)).str() + "\n";
    switch (AppendWhole(path, text)) {
      case AppendResult::Written:
        break;
      case AppendResult::Failed:
        if (!reported_)
          std::fprintf(stderr, "floorless: could not write analytics to %s: %s; the events are kept for the next try\n",
                       path.c_str(), std::strerror(errno));
        reported_ = true;
        return;
      case AppendResult::Unclosed:
        // The events are in the file and synced: writing them again would
        // count them twice.
        if (!unclosed_)
          std::fprintf(stderr, "floorless: closing %s failed after its events were written and synced: %s\n",
                       path.c_str(), std::strerror(errno));
        unclosed_ = true;
        break;
    }
  }
  // The Failed case has returned by now, so this drops only events that were written or that have
  // no path to go to.
  buffer_.clear();
}

void SocialService::Init(std::function<void()> initDone, std::function<void(bool)> hideShow) {
  initDone_ = std::move(initDone);
  hideShow_ = std::move(hideShow);
  initPending_ = true;
}

void SocialService::Tick() {
  if (!initPending_) return;
  initPending_ = false;
  initialized_ = !failInit;
  // Runs after a failed start too, so the callback has to ask IsInitialized(). Moving it to a
  // local and clearing initPending_ first lets it call Init again for a later Tick.
  if (auto cb = std::move(initDone_)) cb();
}

void SocialService::ReportShown(bool shown) {
  if (hideShow_) hideShow_(shown);
}

void LogLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  if (Engine* e = Engine::Current()) e->trace.Write("log", JsonObject().Add("line", line));
}

}  // namespace fl
