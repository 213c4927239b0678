#include "app/Runner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/Dump.h"
#include "content/Content.h"
#include "match/BattleController.h"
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

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return true;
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

bool Runner::Start(int argc, const char* const* argv) {
  started_ = false;
  std::string error;
  if (!ParseOptions(argc, argv, o_, error)) {
    std::fprintf(stderr, "floorless: %s\n", error.c_str());
    exitCode_ = 2;
    return false;
  }
  if (o_.help) {
    std::fputs(Usage(), stdout);
    return false;
  }
  if (!o_.inputFile.empty()) {
    std::string text;
    if (!ReadFile(o_.inputFile, text)) {
      std::fprintf(stderr, "floorless: cannot read input script %s\n", o_.inputFile.c_str());
      exitCode_ = 2;
      return false;
    }
    if (!ParseScript(text, o_.inputFile, script_, error)) {
      std::fprintf(stderr, "floorless: %s\n", error.c_str());
      exitCode_ = 2;
      return false;
    }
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
      std::fprintf(stderr, "floorless: %s\n", why.c_str());
      backend_.reset();
      exitCode_ = 1;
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

  std::string dataDir = DataDir(o_);
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) {
    std::fprintf(stderr, "floorless: cannot create the data folder %s: %s\n", dataDir.c_str(), ec.message().c_str());
    exitCode_ = 1;
    return false;
  }
  if (!o_.traceFile.empty() && !e.trace.Open(o_.traceFile)) {
    std::fprintf(stderr, "floorless: cannot write the trace %s\n", o_.traceFile.c_str());
    exitCode_ = 1;
    return false;
  }
  e.random.Seed(o_.seed);
  e.social.failInit = o_.socialFail;
  e.prefs.Open(dataDir + "/prefs.txt");
  e.analytics.path = dataDir + "/analytics.jsonl";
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
  fixedStep_ = o_.headless || !o_.inputFile.empty() || o_.frames >= 0 || !o_.screenshotFile.empty() || o_.autopilot;
  int64_t lastScripted = script_.empty() ? 0 : script_.rbegin()->first;
  limit_ = o_.frames;
  if (limit_ < 0 && o_.headless)
    limit_ = o_.autopilot ? kFramesPerMatchCap * o_.matches : lastScripted + kQuietTail;
  last_ = backend_ ? backend_->Now() : 0;
  started_ = true;
  return true;
}

bool Runner::Tick() {
  if (!started_ || (limit_ >= 0 && frame_ >= limit_)) return false;
  fl::Engine& e = engine_;
  ++frame_;
  if (backend_ && !backend_->Poll(e)) return false;
  if (auto it = script_.find(frame_); it != script_.end())
    for (const auto& ev : it->second) e.QueueInput(ev);
  if (o_.autopilot) pilot_.Drive(e);

  float dt = kFixedFrame;
  if (backend_) {
    double now = backend_->Now();
    if (!fixedStep_) dt = static_cast<float>(now - last_);
    last_ = now;
  }
  e.RunFrame(dt);

  if (o_.headless && o_.autopilot) PrintProgress(e, progressSeen_);
  if (!o_.dumpFile.empty() && frame_ == o_.dumpFrame) {
    std::ofstream f(o_.dumpFile);
    f << DumpScene(e);
  }
  if (backend_ && !o_.screenshotFile.empty() && frame_ == o_.screenshotFrame) {
    if (!backend_->SaveScreenshot(o_.screenshotFile)) {
      std::fprintf(stderr, "floorless: could not save the screenshot %s\n", o_.screenshotFile.c_str());
      exitCode_ = 1;
    }
    return false;
  }
  if (o_.autopilot && o_.matches > 0 && pilot_.matchesFinished() >= o_.matches) return false;
  return limit_ < 0 || frame_ < limit_;
}

int Runner::Finish() {
  if (started_) engine_.prefs.Flush();
  started_ = false;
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
