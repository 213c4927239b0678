#include "platform/services.h"

#include "platform/engine.h"

namespace fl {

bool Trace::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void Trace::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void Trace::Write(const char* kind, const JsonObject& fields) {
  if (!file_) return;
  Engine* e = Engine::Current();
  JsonObject head;
  head.Add("frame", static_cast<int64_t>(e ? e->time.frameCount : 0));
  head.Add("time", e ? e->time.time : 0.0f);
  head.Add("kind", kind);
  std::string h = head.str(), f = fields.str();
  h.pop_back();
  if (f.size() > 2) h += "," + f.substr(1);
  else h += "}";
  std::fputs(h.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void Analytics::Report(const std::string& name, Params params) {
  if (Engine* e = Engine::Current())
    e->trace.Write("analytics", JsonObject().Add("name", name).AddRaw("params", ParamsJson(params)));
  buffer_.push_back({name, params});
  history_.push_back({name, std::move(params)});
}

void Analytics::Flush() {
  if (!path.empty() && !buffer_.empty()) {
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
      for (auto& ev : buffer_) {
        std::string line = JsonObject().Add("name", ev.name).AddRaw("params", ParamsJson(ev.params)).str();
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
      }
      std::fclose(f);
    }
  }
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
