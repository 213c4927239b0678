#include "app/Runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/SavedKeys.h"
#include "content/Content.h"
#include "platform/files.h"
#include "platform/resources.h"

#ifndef FLOORLESS_ASSETS
#define FLOORLESS_ASSETS "assets"
#endif

namespace app {

namespace {

constexpr int64_t kQuietTail = 600;  // frames run after the last scripted event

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

// The file a name stands for, through symlinks and "..", also for a file
// not made yet.
std::filesystem::path Resolved(std::filesystem::path p) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A link to a file not made yet names where that file will be.
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p : c;
}

// Whether two names are one file: by device and inode for a file that
// exists (two hard links too), else by where they resolve to.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) || Resolved(a) == Resolved(b);
}

// The files the game keeps in its data folder, each a name, a name's
// start (the copies of damaged files) or both.
constexpr const char* kLockName = "floorless.lock";
bool FolderFileName(const std::string& name) {
  for (const char* own : {"prefs.txt", "prefs.txt.tmp", "analytics.jsonl", kLockName})
    if (name == own) return true;
  return name.rfind("prefs.txt.broken", 0) == 0;
}

// Whether an output would write one of the data folder's own files: named
// there (through links and ".."), or a second name of one that is there.
std::string FolderFileClash(const std::string& path, const std::string& dataDir) {
  namespace fs = std::filesystem;
  const fs::path out = Resolved(path);
  if (out.parent_path() == Resolved(dataDir) && FolderFileName(out.filename().string()))
    return (fs::path(dataDir) / out.filename()).string();
  std::error_code ec;
  for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec))
    if (FolderFileName(it->path().filename().string()) && SameFile(path, it->path().string()))
      return it->path().string();
  return {};
}

// Two outputs naming one file would splice one into the other, and an
// output naming an input or a file of the data folder would write over it:
// each gets one line before anything is opened.
std::string PathClash(const Options& o) {
  using Named = std::pair<std::string, std::string>;  // what, path
  const std::vector<Named> outputs{{"--trace", o.traceFile},
                                   {"--record", o.recordFile},
                                   {"--dump", o.dumpFile},
                                   {"--screenshot", o.screenshotFile},
                                   {"--hashes", o.hashesFile}};
  const std::vector<Named> inputs{{"--input", o.inputFile}, {"--replay", o.replayFile}};
  for (size_t i = 0; i < outputs.size(); ++i) {
    const auto& [what, path] = outputs[i];
    if (path.empty()) continue;
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (!outputs[j].second.empty() && SameFile(path, outputs[j].second))
        return what + " " + path + " and " + outputs[j].first + " " + outputs[j].second +
               " are one file: each output needs a file of its own";
    for (const auto& [inWhat, inPath] : inputs)
      if (!inPath.empty() && SameFile(path, inPath))
        return what + " " + path + " would write over " + inWhat + " " + inPath;
    if (!o.replayFile.empty()) continue;  // a replay keeps no data folder
    if (std::string own = FolderFileClash(path, DataDir(o)); !own.empty())
      return what + " " + path + " would write over " + own + ", a file the game keeps in its data folder";
  }
  return {};
}

}  // namespace

Runner::Runner() = default;
Runner::~Runner() = default;

// Reads --input or --replay into the script; a recording's settings belong to
// --replay only, so neither option quietly ignores half of a file.
bool Runner::LoadScript(const std::string& path, bool recording) {
  std::string text, why, error;
  switch (fl::ReadWholeFile(path, text, why)) {
    case fl::ReadResult::Missing:
      why = "there is no such file";
      [[fallthrough]];
    case fl::ReadResult::Failed:
    case fl::ReadResult::TooLarge:
      core_.Fail("cannot read input script " + path + ": " + why, 2);
      return false;
    case fl::ReadResult::Ok:
      break;
  }
  if (!ParseScript(text, path, core_.script, error)) {
    core_.Fail(error, 2);
    return false;
  }
  if (!recording && core_.script.HasSettings()) {
    core_.Fail(path + " is a recording (it has seed, mode or pref lines): play it with --replay " + path, 2);
    return false;
  }
  if (recording && !(core_.script.hasSeed && core_.script.hasMode)) {
    core_.Fail(path + " is not a recording (it has no seed and mode lines): play it with --input " + path, 2);
    return false;
  }
  return true;
}

bool Runner::Start(int argc, const char* const* argv) {
  fl::Engine::Scope scope(core_.engine);  // runners may run side by side
  started_ = false;
  // Everything up to the window can fail without touching the data folder.
  if (!ReadCommandLine(argc, argv) || !CheckOutputs() || !OpenWindow() || !OpenDataAndOutputs()) return false;
  LoadFirstScene();
  SetPace();
  started_ = true;
  return true;
}

// The options, the script or recording they name, and the room's server.
bool Runner::ReadCommandLine(int argc, const char* const* argv) {
  Options& o = core_.o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error)) {
    core_.Fail(error, 2);
    return false;
  }
  if (o.help) {
    std::fputs(Usage(), stdout);
    return false;
  }
  if (std::string clash = PathClash(o); !clash.empty()) {
    core_.Fail(clash, 2);
    return false;
  }
  if (!o.inputFile.empty() && !LoadScript(o.inputFile, false)) return false;
  if (!o.replayFile.empty()) {
    if (!LoadScript(o.replayFile, true)) return false;
    o.seed = core_.script.seed;
    o.mode = core_.script.mode;
    o.modeGiven = true;
    o.scene = core_.script.scene;
  }
  if (!OnlineOutputsFit()) return false;
  if (o.server.empty()) {
    if (core_.script.online) lockstep_.Expect(nullptr);
    return true;
  }
  std::string why;
  std::unique_ptr<NetLink> link = ConnectWebSocket(o.server, why);
  lockstep_.Expect(std::move(link));
  if (!lockstep_.linked()) {
    core_.Fail(why, 1);
    return false;
  }
  return true;
}

// What only an online match has: refused for a run that plays none.
bool Runner::OnlineOutputsFit() {
  const Options& o = core_.o;
  const bool online = !o.server.empty() || core_.script.online || o.friendsGiven || !o.friendsRoom.empty();
  if (!o.hashesFile.empty() && !online) {
    core_.Fail(
        "option --hashes writes an online match's state hashes: it needs --server or --replay of an online "
        "recording",
        2);
    return false;
  }
  if (o.replaySeat >= 0 && static_cast<size_t>(o.replaySeat) >= core_.script.skins.size()) {
    core_.Fail(core_.script.online ? "option --replay-as " + std::to_string(o.replaySeat) + ": the recording has " +
                                         std::to_string(core_.script.skins.size()) + " people, seats 0 to " +
                                         std::to_string(core_.script.skins.size() - 1)
                                   : "option --replay-as plays an online recording as one seat's device; " +
                                         o.replayFile + " is not one",
               2);
    return false;
  }
  return true;
}

bool Runner::CheckOutputs() {
  Options& o = core_.o;
  for (auto [option, path] : {std::pair{"--trace", &o.traceFile},
                              {"--dump", &o.dumpFile},
                              {"--record", &o.recordFile},
                              {"--hashes", &o.hashesFile}})
    if (std::string why = path->empty() ? "" : OutputProblem(*path); !why.empty()) {
      core_.Fail(std::string("cannot write ") + option + " " + *path + ": " + why, 2);
      return false;
    }
  return true;
}

// The assets come first: the window's renderer loads its font from them.
// A window that cannot open on a machine without a display falls back to a
// headless autopilot match.
bool Runner::OpenWindow() {
  Options& o = core_.o;
  std::unique_ptr<fl::Backend>& backend = core_.backend;
  fl::Resources::SetRoot(AssetsRoot() + "/");
  if (!o.headless) {
    backend = fl::CreateNativeBackend();
    std::string why = "no display: this build has no window";
    fl::WindowOptions wo;
    wo.width = o.windowW;
    wo.height = o.windowH;
    wo.holdFrameRate = o.screenshotFile.empty() && !o.uncapped;
    fl::OpenResult opened = backend ? backend->Open(wo, why) : fl::OpenResult::NoDisplay;
    if (opened == fl::OpenResult::Failed) {
      backend.reset();
      core_.Fail(why, 1);
      return false;
    }
    if (opened == fl::OpenResult::NoDisplay && !o.screenshotFile.empty()) {
      backend.reset();
      core_.Fail(why + ": --screenshot needs a window", 2);
      return false;
    }
    if (backend) backend->worldCanvases = !o.hidePanels;
    if (opened == fl::OpenResult::NoDisplay) {
      std::fprintf(stderr, "floorless: %s; playing a headless autopilot match instead\n", why.c_str());
      backend.reset();
      o.headless = true;
      o.autopilot = true;
      if (o.matches < 0) o.matches = 1;
    }
  }
  if (o.headless && o.autopilot && o.matches < 0) o.matches = 1;
  return true;
}

// The data folder, the trace and the recording, and the engine seeded and
// given its saved progress.
bool Runner::OpenDataAndOutputs() {
  const Options& o = core_.o;
  fl::Engine& e = core_.engine;
  // A replay plays on its own copy of the progress it was recorded with and
  // reports to nobody, so watching one changes nothing the player keeps.
  std::string dataDir = o.replayFile.empty() ? DataDir(o) : "";
  std::error_code ec;
  if (!dataDir.empty()) std::filesystem::create_directories(dataDir, ec);
  if (ec) {
    core_.Fail("cannot create the data folder " + dataDir + ": " + ec.message(), 1);
    return false;
  }
  // Before any output is made: a second copy leaves nothing behind.
  if (!dataDir.empty() && !o.spectate && !LockDataFolder(dataDir)) return false;
  if (lockstep_.playing()) e.trace.skipped = OnlineTraceSkips();
  if (!o.traceFile.empty() && !e.trace.Open(o.traceFile)) {
    core_.Fail("cannot write the trace " + o.traceFile + ": " + std::strerror(errno), 1);
    return false;
  }
  if (!o.hashesFile.empty() && !core_.OpenHashes(o.hashesFile)) {
    core_.Fail("cannot write the hashes " + o.hashesFile + ": " + std::strerror(errno), 1);
    return false;
  }
  if (!o.recordFile.empty() && !core_.recorder.Open(o.recordFile)) {
    core_.Fail("cannot write the recording " + o.recordFile + ": " + std::strerror(errno), 1);
    return false;
  }
  e.random.Seed(o.seed);
  e.social.failInit = o.socialFail;
  const std::string prefsFile = dataDir + "/prefs.txt";
  if (dataDir.empty()) {
    e.prefs.Reset(core_.script.prefs);
  } else if (o.spectate) {
    // Nobody sits in the player's seat: nothing of the match is the
    // player's to keep, so the folder is only read.
    e.prefs.Reset(fl::Prefs::Peek(prefsFile, &SavedKeys()));
  } else {
    e.prefs.Open(prefsFile, &SavedKeys());
    e.analytics.path = dataDir + "/analytics.jsonl";
  }
  if (core_.recorder.open() && !lockstep_.playing())
    core_.recorder.Settings(o.seed, o.modeGiven ? o.mode : content::SavedMode(e.prefs), o.scene, e.prefs.values());
  e.input.screenWidth = o.windowW;
  e.input.screenHeight = o.windowH;
  if (core_.backend) e.hook = core_.backend.get();
  return true;
}

// Two copies of the game saving to one folder would each write over the
// other's progress: the second one stops before it reads anything. A
// folder that cannot be locked at all (a filesystem without locks) is
// played from all the same, said in one line: refusing would keep the
// player from the game for good.
bool Runner::LockDataFolder(const std::string& dataDir) {
  const std::string lock = dataDir + "/" + kLockName;
  switch (dataLock_.Take(lock)) {
    case fl::FileLock::Result::Held:
      return true;
    case fl::FileLock::Result::Busy:
      core_.Fail("another copy of the game is playing from the data folder " + dataDir + " (it holds " + lock +
                     "); this one stops so that neither loses the other's progress",
                 1);
      return false;
    case fl::FileLock::Result::Failed:
      break;
  }
  std::fprintf(stderr,
               "floorless: cannot lock the data folder %s (%s: %s); playing on, but a second copy on it would not be "
               "stopped\n",
               dataDir.c_str(), lock.c_str(), std::strerror(errno));
  return true;
}

void Runner::LoadFirstScene() {
  const Options& o = core_.o;
  if (o.modeGiven) content::ChooseMode(core_.engine.prefs, o.mode);
  if (lockstep_.linked()) lockstep_.JoinRoom();
  else if (core_.script.online) lockstep_.BeginReplay();
  else offline_.LoadFirstScene();
}

// A scripted or recorded run steps a fixed 1/60 s a frame in a window as
// headless, so the same seed and input give the same frames on any
// machine however busy; only interactive play follows the real clock.
void Runner::SetPace() {
  const Options& o = core_.o;
  core_.fixedStep = o.headless || !o.inputFile.empty() || o.frames >= 0 || !o.screenshotFile.empty() || o.autopilot ||
                    !o.recordFile.empty() || !o.replayFile.empty();
  int64_t& limit = core_.limit;
  limit = o.frames;
  if (limit < 0 && core_.script.end >= 0) limit = core_.script.end;
  if (limit < 0 && lockstep_.playing()) limit = core_.framesPerMatchCap;
  if (limit < 0 && o.headless) {
    limit = o.autopilot ? core_.framesPerMatchCap * o.matches : core_.script.LastFrame() + kQuietTail;
    core_.capped = o.autopilot && o.matches > 0;  // a cap the matches should never reach
  }
  core_.lastClock = core_.backend ? core_.backend->Now() : 0;
}

bool Runner::Tick() {
  if (!started_ || core_.LimitReached()) return false;
  fl::Engine::Scope scope(core_.engine);
  if (lockstep_.playing()) return lockstep_.Tick();
  return offline_.Tick();
}

// Nothing the run was asked for may fail quietly: an output never written,
// a trace or recording cut short, a scripted click that found nothing, and
// progress or events that could not be saved all exit non-zero.
int Runner::Finish() {
  if (!started_) return core_.exitCode;
  fl::Engine::Scope scope(core_.engine);
  started_ = false;
  fl::Engine& e = core_.engine;
  const Options& o = core_.o;
  e.prefs.Flush();
  if (e.analytics.pending() > 0) e.analytics.Flush();
  if (core_.recorder.open()) core_.recorder.End(core_.frame);
  offline_.Finish();
  lockstep_.Finish();
  std::string ended = "the run ended at frame " + std::to_string(core_.frame) + ", before ";
  if (!o.dumpFile.empty() && !core_.dumped)
    core_.Fail(ended + "--dump-frame " + std::to_string(o.dumpFrame) + ": nothing was dumped", 1);
  if (core_.backend && !o.screenshotFile.empty() && !core_.shot)
    core_.Fail(ended + "--screenshot-frame " + std::to_string(o.screenshotFrame) + ": no screenshot was saved", 1);
  e.trace.Close();
  if (!core_.CloseHashes()) core_.Fail("could not write all of the hashes " + o.hashesFile, 1);
  int& exitCode = core_.exitCode;
  if (e.trace.failed() || core_.recorder.failed()) exitCode = std::max(exitCode, 1);
  if (!e.prefs.saved() || e.analytics.pending() > 0 || e.analytics.closeFailed()) exitCode = std::max(exitCode, 1);
  dataLock_.Release();
  return exitCode;
}

int Main(int argc, const char* const* argv) {
  Runner run;
  if (run.Start(argc, argv)) {
    // The run is finished by its last tick: a browser's loop never returns
    // here. Finish once more below only reads the exit code.
    if (fl::Backend* b = run.backend()) b->Run(run.engine(), [&] { return run.Tick() || (run.Finish(), false); });
    else
      while (run.Tick()) {}
  }
  return run.Finish();
}

}  // namespace app
