#include "app/Runner.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/Autopilot.h"
#include "app/Dump.h"
#include "app/Options.h"
#include "content/Content.h"
#include "match/BattleController.h"
#include "platform/backend.h"
#include "platform/resources.h"

#ifndef FLOORLESS_ASSETS
#define FLOORLESS_ASSETS "assets"
#endif

namespace app {

namespace {

constexpr float kHeadlessFrame = 1.0f / 60.0f;
constexpr int64_t kQuietTail = 600;           // frames run after the last scripted event
constexpr int64_t kFramesPerMatchCap = 60 * 60 * 8;  // a headless match that never ends stops here

std::string AssetsRoot() {
  if (const char* a = std::getenv("FLOORLESS_ASSETS"); a && *a) return a;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / "assets";
    if (std::filesystem::is_directory(beside, ec)) return beside.string();
  }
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

int Main(int argc, const char* const* argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error)) {
    std::fprintf(stderr, "floorless: %s\n", error.c_str());
    return 2;
  }
  if (o.help) {
    std::fputs(Usage(), stdout);
    return 0;
  }
  if (o.mode == content::Mode::Car) {
    std::fprintf(stderr, "floorless: --mode car is not available in this build yet; try --mode battle or race\n");
    return 2;
  }
  Script script;
  if (!o.inputFile.empty()) {
    std::string text;
    if (!ReadFile(o.inputFile, text)) {
      std::fprintf(stderr, "floorless: cannot read input script %s\n", o.inputFile.c_str());
      return 2;
    }
    if (!ParseScript(text, o.inputFile, script, error)) {
      std::fprintf(stderr, "floorless: %s\n", error.c_str());
      return 2;
    }
  }

  // Everything above can fail without touching the data folder.
  fl::Engine e;
  std::unique_ptr<fl::Backend> backend;
  if (!o.headless) {
    backend = fl::CreateNativeBackend();
    std::string why = "no display: this build has no window";
    fl::WindowOptions wo;
    wo.width = o.windowW;
    wo.height = o.windowH;
    if (!backend || !backend->Open(wo, why)) {
      std::fprintf(stderr, "floorless: %s; playing a headless autopilot match instead\n", why.c_str());
      backend.reset();
      o.headless = true;
      o.autopilot = true;
      if (o.matches < 0) o.matches = 1;
    }
  }
  if (o.headless && o.autopilot && o.matches < 0) o.matches = 1;
  if (o.headless && !o.screenshotFile.empty())
    std::fprintf(stderr, "floorless: --screenshot needs a window; ignored in a headless run\n");

  std::string dataDir = DataDir(o);
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) {
    std::fprintf(stderr, "floorless: cannot create the data folder %s: %s\n", dataDir.c_str(), ec.message().c_str());
    return 1;
  }
  if (!o.traceFile.empty() && !e.trace.Open(o.traceFile)) {
    std::fprintf(stderr, "floorless: cannot write the trace %s\n", o.traceFile.c_str());
    return 1;
  }
  e.random.Seed(o.seed);
  e.social.failInit = o.socialFail;
  e.prefs.Open(dataDir + "/prefs.txt");
  e.analytics.path = dataDir + "/analytics.jsonl";
  fl::Resources::SetRoot(AssetsRoot() + "/");
  e.input.screenWidth = o.windowW;
  e.input.screenHeight = o.windowH;
  if (backend) e.hook = backend.get();

  if (o.modeGiven) content::ChooseMode(e.prefs, o.mode);
  content::RegisterScenes(e);
  e.LoadSceneNow(0);

  Autopilot pilot;
  int64_t lastScripted = script.empty() ? 0 : script.rbegin()->first;
  int64_t limit = o.frames;
  if (limit < 0 && o.headless) limit = o.autopilot ? kFramesPerMatchCap * o.matches : lastScripted + kQuietTail;
  size_t progressSeen = 0;
  double last = backend ? backend->Now() : 0;

  for (int64_t frame = 1; limit < 0 || frame <= limit; ++frame) {
    if (backend && !backend->Poll(e)) break;
    if (auto it = script.find(frame); it != script.end())
      for (const auto& ev : it->second) e.QueueInput(ev);
    if (o.autopilot) pilot.Drive(e);

    float dt = kHeadlessFrame;
    if (backend) {
      double now = backend->Now();
      dt = static_cast<float>(now - last);
      last = now;
    }
    e.RunFrame(dt);

    if (o.headless && o.autopilot) PrintProgress(e, progressSeen);
    if (!o.dumpFile.empty() && frame == o.dumpFrame) {
      std::ofstream f(o.dumpFile);
      f << DumpScene(e);
    }
    if (backend && !o.screenshotFile.empty() && frame == o.screenshotFrame) {
      if (!backend->SaveScreenshot(o.screenshotFile)) {
        std::fprintf(stderr, "floorless: could not save the screenshot %s\n", o.screenshotFile.c_str());
        return 1;
      }
      break;
    }
    if (o.autopilot && o.matches > 0 && pilot.matchesFinished() >= o.matches) break;
    if (backend) backend->WaitForFrame(e.time.targetFrameRate);
  }
  e.prefs.Flush();
  return 0;
}

}  // namespace app
