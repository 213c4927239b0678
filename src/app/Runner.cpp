#include "app/Runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>

#include "app/Dump.h"
#include "content/Content.h"
#include "match/BattleController.h"
#include "platform/files.h"
#include "platform/resources.h"

#ifndef FLOORLESS_ASSETS
#define FLOORLESS_ASSETS "assets"
#endif

namespace app {

namespace {

constexpr float kFixedFrame = 1.0f / 60.0f;
constexpr int64_t kQuietTail = 600;           // frames run after the last scripted event
constexpr int64_t kFramesPerMatchCap = 60 * 60 * 8;  // a headless match that never ends stops here

// Where every asset path resolves: $FLOORLESS_ASSETS when set, else the
// folder the backend finds beside the program, else the source tree's.
std::string AssetsRoot() {
  if (const char* a = std::getenv("FLOORLESS_ASSETS"); a && *a) return a;
  std::error_code ec;
  if (std::string beside = fl::BackendAssetsFolder(); !beside.empty() && std::filesystem::is_directory(beside, ec))
    return beside;
  return FLOORLESS_ASSETS;
}

// Why a file cannot be written at `path`, or empty when it looks writable:
// asked before the run so that a typo fails at once, not at the end.
std::string OutputProblem(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p(path), dir = p.parent_path();
  if (std::filesystem::is_directory(p, ec)) return "it is a folder";
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) return "there is no folder " + dir.string();
  return {};
}

void PrintProgress(fl::Engine& e, size_t& seen) {
  const auto& h = e.analytics.history();
  for (; seen < h.size(); ++seen) {
    const auto& ev = h[seen];
    std::string line = "floorless: " + ev.name;
    for (const auto& p : ev.params) {
      line += " " + p.key + "=";
      if (auto* i = std::get_if<int>(&p.value)) line += std::to_string(*i);
      else if (auto* f = std::get_if<float>(&p.value)) line += fl::JsonNumber(*f);
      else line += std::get<std::string>(p.value);
    }
    if (ev.name == "level_finish")
      if (auto* bc = e.FindBehaviour<game::BattleController>())
        line += " rank=" + bc->pRank->text() + " hexes=" + std::to_string(bc->playerCells) +
                " reward=" + std::to_string(bc->totalReward) + " balance=" + std::to_string(bc->goldTotal);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

Runner::Runner() = default;
Runner::~Runner() = default;

void Runner::Fail(const std::string& line, int code) {
  std::fprintf(stderr, "floorless: %s\n", line.c_str());
  exitCode_ = std::max(exitCode_, code);
}

// Reads --input or --replay into script_; a recording's settings belong to
// --replay only, so neither option quietly ignores half of a file.
bool Runner::LoadScript(const std::string& path, bool recording) {
  std::string text, why, error;
  switch (fl::ReadWholeFile(path, text, why)) {
    case fl::ReadResult::Missing: why = "there is no such file"; [[fallthrough]];
    case fl::ReadResult::Failed: Fail("cannot read input script " + path + ": " + why, 2); return false;
    case fl::ReadResult::Ok: break;
  }
  if (!ParseScript(text, path, script_, error)) {
    Fail(error, 2);
    return false;
  }
  if (!recording && script_.HasSettings()) {
    Fail(path + " is a recording (it has seed, mode or pref lines): play it with --replay " + path, 2);
    return false;
  }
  if (recording && !(script_.hasSeed && script_.hasMode)) {
    Fail(path + " is not a recording (it has no seed and mode lines): play it with --input " + path, 2);
    return false;
  }
  return true;
}

bool Runner::Start(int argc, const char* const* argv) {
  fl::Engine::Scope scope(engine_);  // runners may run side by side
  started_ = false;
  std::string error;
  if (!ParseOptions(argc, argv, o_, error)) {
    Fail(error, 2);
    return false;
  }
  if (o_.help) {
    std::fputs(Usage(), stdout);
    return false;
  }
  if (!o_.inputFile.empty() && !LoadScript(o_.inputFile, false)) return false;
  if (!o_.replayFile.empty()) {
    if (!LoadScript(o_.replayFile, true)) return false;
    o_.seed = script_.seed;
    o_.mode = script_.mode;
    o_.modeGiven = true;
  }
  for (auto [option, path] : {std::pair{"--trace", &o_.traceFile}, {"--dump", &o_.dumpFile}, {"--record", &o_.recordFile}})
    if (std::string why = path->empty() ? "" : OutputProblem(*path); !why.empty()) {
      Fail(std::string("cannot write ") + option + " " + *path + ": " + why, 2);
      return false;
    }

  // Everything above can fail without touching the data folder. The assets
  // come first: the window's renderer loads its font from them.
  fl::Engine& e = engine_;
  fl::Resources::SetRoot(AssetsRoot() + "/");
  if (!o_.headless) {
    backend_ = fl::CreateNativeBackend();
    std::string why = "no display: this build has no window";
    fl::WindowOptions wo;
    wo.width = o_.windowW;
    wo.height = o_.windowH;
    fl::OpenResult opened = backend_ ? backend_->Open(wo, why) : fl::OpenResult::NoDisplay;
    if (opened == fl::OpenResult::Failed) {
      backend_.reset();
      Fail(why, 1);
      return false;
    }
    if (opened == fl::OpenResult::NoDisplay) {
      std::fprintf(stderr, "floorless: %s; playing a headless autopilot match instead\n", why.c_str());
      backend_.reset();
      o_.headless = true;
      o_.autopilot = true;
      if (o_.matches < 0) o_.matches = 1;
    }
  }
  if (o_.headless && o_.autopilot && o_.matches < 0) o_.matches = 1;
  if (o_.headless && !o_.screenshotFile.empty())
    std::fprintf(stderr, "floorless: --screenshot needs a window; ignored in a headless run\n");

  // A replay plays on its own copy of the progress it was recorded with and
  // reports to nobody, so watching one changes nothing the player keeps.
  std::string dataDir = o_.replayFile.empty() ? DataDir(o_) : "";
  std::error_code ec;
  if (!dataDir.empty()) std::filesystem::create_directories(dataDir, ec);
  if (ec) {
    Fail("cannot create the data folder " + dataDir + ": " + ec.message(), 1);
    return false;
  }
  if (!o_.traceFile.empty() && !e.trace.Open(o_.traceFile)) {
    Fail("cannot write the trace " + o_.traceFile + ": " + std::strerror(errno), 1);
    return false;
  }
  if (!o_.recordFile.empty() && !recorder_.Open(o_.recordFile)) {
    Fail("cannot write the recording " + o_.recordFile + ": " + std::strerror(errno), 1);
    return false;
  }
  e.random.Seed(o_.seed);
  e.social.failInit = o_.socialFail;
  if (dataDir.empty()) e.prefs.Reset(script_.prefs);
  else e.prefs.Open(dataDir + "/prefs.txt");
  if (!dataDir.empty()) e.analytics.path = dataDir + "/analytics.jsonl";
  if (recorder_.open())
    recorder_.Settings(o_.seed, o_.modeGiven ? o_.mode : content::SavedMode(e.prefs), e.prefs.values());
  e.input.screenWidth = o_.windowW;
  e.input.screenHeight = o_.windowH;
  if (backend_) e.hook = backend_.get();

  if (o_.modeGiven) content::ChooseMode(e.prefs, o_.mode);
  if (o_.scene == "drive")
    content::RegisterDriveScene(e);
  else
    content::RegisterScenes(e, o_.frameTime);
  e.LoadSceneNow(0);

  // A scripted or recorded run steps a fixed 1/60 s a frame in a window as
  // headless, so the same seed and input give the same frames on any
  // machine however busy; only interactive play follows the real clock.
  fixedStep_ = o_.headless || !o_.inputFile.empty() || o_.frames >= 0 || !o_.screenshotFile.empty() || o_.autopilot ||
               !o_.recordFile.empty() || !o_.replayFile.empty();
  limit_ = o_.frames;
  if (limit_ < 0 && script_.end >= 0) limit_ = script_.end;
  if (limit_ < 0 && o_.headless)
    limit_ = o_.autopilot ? kFramesPerMatchCap * o_.matches : script_.LastFrame() + kQuietTail;
  last_ = backend_ ? backend_->Now() : 0;
  started_ = true;
  return true;
}

bool Runner::Tick() {
  if (!started_ || (limit_ >= 0 && frame_ >= limit_)) return false;
  fl::Engine::Scope scope(engine_);
  fl::Engine& e = engine_;
  ++frame_;
  if (backend_ && !backend_->Poll(e)) {
    --frame_;  // the window closed: this frame never ran
    return false;
  }
  if (!o_.replayFile.empty()) e.DiscardQueuedInput();  // a replay plays only what it recorded
  if (auto it = script_.screens.upper_bound(frame_); it != script_.screens.begin()) {
    e.input.screenWidth = std::prev(it)->second.first;
    e.input.screenHeight = std::prev(it)->second.second;
  }
  if (auto it = script_.events.find(frame_); it != script_.events.end())
    for (const auto& ev : it->second) e.QueueInput(ev);
  if (o_.autopilot) {
    if (o_.eyes && backend_) pilot_.SeeFrame(*backend_);
    pilot_.Drive(e);
  }
  if (recorder_.open()) recorder_.Frame(frame_, e.input.screenWidth, e.input.screenHeight, e.queuedInput());

  float dt = kFixedFrame;
  if (backend_) {
    double now = backend_->Now();
    if (!fixedStep_) dt = static_cast<float>(now - last_);
    last_ = now;
  }
  e.RunFrame(dt);

  if (o_.headless && (o_.autopilot || !o_.replayFile.empty())) PrintProgress(e, progressSeen_);
  if (!o_.dumpFile.empty() && frame_ == o_.dumpFrame) {
    dumped_ = true;
    if (!fl::WriteWhole(o_.dumpFile, DumpScene(e))) {
      Fail("could not write the dump " + o_.dumpFile + ": " + std::strerror(errno), 1);
      return false;
    }
  }
  if (backend_ && !o_.screenshotFile.empty() && frame_ == o_.screenshotFrame) {
    shot_ = true;
    if (!backend_->SaveScreenshot(o_.screenshotFile)) Fail("could not save the screenshot " + o_.screenshotFile, 1);
    const fl::DrawStats d = backend_->drawStats();
    std::printf("screenshot frame %lld: %d draw calls (%d mesh, %d ui), %d instances, %.2f ms to draw\n",
                static_cast<long long>(frame_), d.drawCalls, d.meshDraws, d.uiDraws, d.instances, d.frameMs);
    return false;
  }
  if (o_.autopilot && o_.matches > 0 && pilot_.matchesFinished() >= o_.matches) return false;
  return limit_ < 0 || frame_ < limit_;
}

// Nothing the run was asked for may fail quietly: an output never written,
// a trace or recording cut short, and (headless, where nobody saw a
// message) progress or events that could not be saved all exit non-zero.
int Runner::Finish() {
  if (!started_) return exitCode_;
  fl::Engine::Scope scope(engine_);
  started_ = false;
  fl::Engine& e = engine_;
  e.prefs.Flush();
  if (e.analytics.pending() > 0) e.analytics.Flush();
  if (recorder_.open()) recorder_.End(frame_);
  std::string ended = "the run ended at frame " + std::to_string(frame_) + ", before ";
  if (!o_.dumpFile.empty() && !dumped_)
    Fail(ended + "--dump-frame " + std::to_string(o_.dumpFrame) + ": nothing was dumped", 1);
  if (backend_ && !o_.screenshotFile.empty() && !shot_)
    Fail(ended + "--screenshot-frame " + std::to_string(o_.screenshotFrame) + ": no screenshot was saved", 1);
  e.trace.Close();
  if (e.trace.failed() || recorder_.failed()) exitCode_ = std::max(exitCode_, 1);
  if (o_.headless && (!e.prefs.saved() || e.analytics.pending() > 0)) exitCode_ = std::max(exitCode_, 1);
  return exitCode_;
}

int Main(int argc, const char* const* argv) {
  Runner run;
  if (run.Start(argc, argv)) {
    // The run is finished by its last tick: a browser's loop never returns
    // here. Finish once more below only reads the exit code.
    if (fl::Backend* b = run.backend()) b->Run(run.engine(), [&] { return run.Tick() || (run.Finish(), false); });
    else
      while (run.Tick()) {
      }
  }
  return run.Finish();
}

}  // namespace app
