#include "app/Runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Dump.h"
#include "app/SavedKeys.h"
#include "content/Content.h"
#include "content/Tuning.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "menu/LobbyScreen.h"
#include "platform/files.h"
#include "platform/resources.h"

#ifndef FLOORLESS_ASSETS
#define FLOORLESS_ASSETS "assets"
#endif

namespace app {

namespace {

constexpr float kFixedFrame = 1.0f / 60.0f;
constexpr int64_t kQuietTail = 600;        // frames run after the last scripted event
constexpr int64_t kAfterOnlineEnd = 60;    // frames an online run goes on after its match ends
constexpr int64_t kServerQuietMs = 15000;  // a server silent this long has gone

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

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

// Two outputs naming one file would splice one into the other, and an
// output naming an input or a file of the data folder would write over it:
// each gets one line before anything is opened.
std::string PathClash(const Options& o) {
  using Named = std::pair<std::string, std::string>;  // what, path
  const std::vector<Named> outputs{
      {"--trace", o.traceFile}, {"--record", o.recordFile}, {"--dump", o.dumpFile}, {"--screenshot", o.screenshotFile}};
  std::vector<Named> inputs{{"--input", o.inputFile}, {"--replay", o.replayFile}};
  if (o.replayFile.empty()) {
    const std::string data = DataDir(o);
    inputs.push_back({"the preferences file", data + "/prefs.txt"});
    inputs.push_back({"the analytics file", data + "/analytics.jsonl"});
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    const auto& [what, path] = outputs[i];
    if (path.empty()) continue;
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (!outputs[j].second.empty() && SameFile(path, outputs[j].second))
        return what + " " + path + " and " + outputs[j].first + " " + outputs[j].second +
               " are one file: each output needs a file of its own";
    for (const auto& [inWhat, inPath] : inputs)
      if (!inPath.empty() && SameFile(path, inPath))
        return what + " " + path + " would write over " + inWhat + (inWhat[0] == '-' ? " " + inPath : "");
  }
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
        line += " rank=" + bc->pRank->text() + " hexes=" + std::to_string(bc->playerHexes) +
                " reward=" + std::to_string(bc->totalReward) + " balance=" + std::to_string(bc->balanceBefore);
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
    case fl::ReadResult::Missing:
      why = "there is no such file";
      [[fallthrough]];
    case fl::ReadResult::Failed:
    case fl::ReadResult::TooLarge:
      Fail("cannot read input script " + path + ": " + why, 2);
      return false;
    case fl::ReadResult::Ok:
      break;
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
  if (std::string clash = PathClash(o_); !clash.empty()) {
    Fail(clash, 2);
    return false;
  }
  if (!o_.inputFile.empty() && !LoadScript(o_.inputFile, false)) return false;
  if (!o_.replayFile.empty()) {
    if (!LoadScript(o_.replayFile, true)) return false;
    o_.seed = script_.seed;
    o_.mode = script_.mode;
    o_.modeGiven = true;
    o_.scene = script_.scene;
  }
  lockstepRun_ = !o_.server.empty() || script_.online;
  if (!o_.server.empty()) {
    std::string why;
    link_ = ConnectWebSocket(o_.server, why);
    if (!link_) {
      Fail(why, 1);
      return false;
    }
  }
  for (auto [option, path] :
       {std::pair{"--trace", &o_.traceFile}, {"--dump", &o_.dumpFile}, {"--record", &o_.recordFile}})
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
    wo.holdFrameRate = o_.screenshotFile.empty() && !o_.uncapped;
    fl::OpenResult opened = backend_ ? backend_->Open(wo, why) : fl::OpenResult::NoDisplay;
    if (opened == fl::OpenResult::Failed) {
      backend_.reset();
      Fail(why, 1);
      return false;
    }
    if (opened == fl::OpenResult::NoDisplay && !o_.screenshotFile.empty()) {
      backend_.reset();
      Fail(why + ": --screenshot needs a window", 2);
      return false;
    }
    if (backend_) backend_->worldCanvases = !o_.hidePanels;
    if (opened == fl::OpenResult::NoDisplay) {
      std::fprintf(stderr, "floorless: %s; playing a headless autopilot match instead\n", why.c_str());
      backend_.reset();
      o_.headless = true;
      o_.autopilot = true;
      if (o_.matches < 0) o_.matches = 1;
    }
  }
  if (o_.headless && o_.autopilot && o_.matches < 0) o_.matches = 1;

  // A replay plays on its own copy of the progress it was recorded with and
  // reports to nobody, so watching one changes nothing the player keeps.
  std::string dataDir = o_.replayFile.empty() ? DataDir(o_) : "";
  std::error_code ec;
  if (!dataDir.empty()) std::filesystem::create_directories(dataDir, ec);
  if (ec) {
    Fail("cannot create the data folder " + dataDir + ": " + ec.message(), 1);
    return false;
  }
  if (lockstepRun_) e.trace.skipped = OnlineTraceSkips();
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
  else e.prefs.Open(dataDir + "/prefs.txt", &SavedKeys());
  if (!dataDir.empty()) e.analytics.path = dataDir + "/analytics.jsonl";
  if (recorder_.open() && !lockstepRun_)
    recorder_.Settings(o_.seed, o_.modeGiven ? o_.mode : content::SavedMode(e.prefs), o_.scene, e.prefs.values());
  e.input.screenWidth = o_.windowW;
  e.input.screenHeight = o_.windowH;
  if (backend_) e.hook = backend_.get();

  if (o_.modeGiven) content::ChooseMode(e.prefs, o_.mode);
  if (link_) {
    // The host draws the room's code; the others were told it.
    net::Join join;
    join.code = o_.room.empty() ? net::NewRoomCode() : o_.room;
    join.mode = static_cast<uint8_t>(o_.modeGiven ? o_.mode : content::SavedMode(e.prefs));
    join.seats = static_cast<uint8_t>(o_.seats);
    join.skin = static_cast<uint8_t>(std::clamp(e.prefs.Get(game::keys::Selected), 0, 15));
    std::fprintf(stderr, "floorless: room %s on %s\n", join.code.c_str(), o_.server.c_str());
    link_->Send(net::Encode(SavedProfile()));
    link_->Send(net::Encode(join));
    quietFrom_ = NowMs();
  } else if (script_.online) {
    net::Begin begin;
    begin.seed = script_.seed;
    begin.mode = static_cast<uint8_t>(script_.mode);
    begin.inputDelay = static_cast<uint8_t>(script_.inputDelay);
    begin.skins = script_.skins;
    BeginLockstep(begin, 0);
  } else {
    if (o_.scene == "drive") {
      content::RegisterDriveScene(e);
    } else if (o_.scene == "lineup") {
      content::RegisterLineupScene(e);
    } else {
      content::RegisterScenes(e, o_.frameTime, o_.spectate);
      RegisterFriends();
    }
    if (!o_.friendsRoom.empty()) {
      // A friend's link: straight into the room's lobby. Until the match
      // begins this device's screens are its own, and trace nothing.
      e.trace.paused = true;
      lobby_->OpenKeypad();
      for (char c : o_.friendsRoom) lobby_->Key(c);
      lobby_->JoinTyped();
      e.LoadSceneNow(content::kLobbyScene);
    } else {
      e.LoadSceneNow(0);
    }
  }

  // A scripted or recorded run steps a fixed 1/60 s a frame in a window as
  // headless, so the same seed and input give the same frames on any
  // machine however busy; only interactive play follows the real clock.
  fixedStep_ = o_.headless || !o_.inputFile.empty() || o_.frames >= 0 || !o_.screenshotFile.empty() || o_.autopilot ||
               !o_.recordFile.empty() || !o_.replayFile.empty();
  limit_ = o_.frames;
  if (limit_ < 0 && script_.end >= 0) limit_ = script_.end;
  if (limit_ < 0 && lockstepRun_) limit_ = framesPerMatchCap;
  if (limit_ < 0 && o_.headless) {
    limit_ = o_.autopilot ? framesPerMatchCap * o_.matches : script_.LastFrame() + kQuietTail;
    capped_ = o_.autopilot && o_.matches > 0;  // a cap the matches should never reach
  }
  last_ = backend_ ? backend_->Now() : 0;
  started_ = true;
  return true;
}

bool Runner::Tick() {
  if (!started_ || (limit_ >= 0 && frame_ >= limit_)) return false;
  fl::Engine::Scope scope(engine_);
  if (lockstepRun_) return TickLockstep();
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
    // A new picture only where the last frame was drawn.
    if (o_.eyes && backend_ && backend_->drawing) pilot_.SeeFrame(*backend_);
    pilot_.Drive(e);
  }
  if (recorder_.open()) recorder_.Frame(frame_, e.input.screenWidth, e.input.screenHeight, e.queuedInput());

  float dt = kFixedFrame;
  if (backend_) {
    double now = backend_->Now();
    if (!fixedStep_) dt = static_cast<float>(now - last_);
    last_ = now;
  }
  // Drawing never feeds the game: a frame runs the same drawn or not. A run
  // that only saves a picture draws the frame it saves and the one before it
  // (so that the first draw's uploads are not in the saved frame's time), not
  // the hundreds that lead there; the eyes draw the frames they look at.
  if (backend_) {
    const bool shot = !o_.screenshotFile.empty();
    bool draws = shot ? frame_ + 1 >= o_.screenshotFrame : !o_.eyes;
    if (o_.eyes && !draws) draws = pilot_.LooksAtNextFrame(e);
    backend_->drawing = draws;
  }
  e.RunFrame(dt);
  ServeLobby();
  if (!AfterFrame()) return false;
  if (lockstepRun_) return true;  // the lobby's match began
  if (o_.autopilot && o_.matches > 0 && pilot_.matchesFinished() >= o_.matches) return false;
  if (limit_ >= 0 && frame_ >= limit_ && capped_)
    Fail("the run reached its frame cap (" + std::to_string(limit_) + " frames) with " +
             std::to_string(pilot_.matchesFinished()) + " of " + std::to_string(o_.matches) +
             " matches played: a match did not end",
         1);
  return limit_ < 0 || frame_ < limit_;
}

// The dump, the screenshot and the progress lines after a frame; false when
// the run is over.
bool Runner::AfterFrame() {
  fl::Engine& e = engine_;
  // A click that found nothing to press fails the run (at its end: the
  // frames after it still play as they would have).
  for (const std::string& name : e.missedClicks()) {
    std::string where;
    const auto lines = script_.eventLines.find(frame_);
    if (lines != script_.eventLines.end()) {
      const auto& evs = script_.events.at(frame_);
      for (size_t i = 0; i < evs.size() && where.empty(); ++i)
        if (evs[i].kind == fl::InputEvent::Kind::Click && evs[i].name == name)
          where =
              (o_.replayFile.empty() ? o_.inputFile : o_.replayFile) + ":" + std::to_string(lines->second[i]) + ": ";
    }
    Fail(where + "click " + name + " in frame " + std::to_string(frame_) + ": nothing of that name to click there", 1);
  }
  // A window shows what the player would otherwise never learn.
  if (backend_ && !e.prefs.saved() && e.notice.empty()) e.notice = "Progress is not being saved (see the log)";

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
  return true;
}

// ------------------------------------------------------------ lockstep

void Runner::BeginLockstep(const net::Begin& begin, int localSeat) {
  fl::Engine& e = engine_;
  begun_ = true;
  localSeat_ = localSeat;
  inputDelay_ = begin.inputDelay;
  if (recorder_.open()) {
    recorder_.Settings(begin.seed, static_cast<content::Mode>(begin.mode), "", {});
    recorder_.People(begin.inputDelay, begin.skins);
  }
  e.ResetClock();
  std::string skins;
  for (uint8_t s : begin.skins) skins += (skins.empty() ? "" : " ") + std::to_string(s);
  e.trace.Write("online", fl::JsonObject()
                              .Add("event", "begin")
                              .Add("seed", std::to_string(begin.seed))
                              .Add("mode", content::ModeName(static_cast<content::Mode>(begin.mode)))
                              .Add("people", static_cast<int>(begin.skins.size()))
                              .Add("skins", skins)
                              .Add("inputDelay", static_cast<int>(begin.inputDelay)));
  lockstep_.Begin(e, begin, roster_, localSeat, o_.frameTime);
}

void Runner::HandleServer(const net::Bytes& message) {
  fl::Engine& e = engine_;
  std::string why;
  std::optional<net::ServerMessage> m = net::ParseServer(message.data(), message.size(), why);
  quietFrom_ = NowMs();
  if (!m) {
    Fail("the server sent what this program cannot read (" + why + ")", 1);
    link_->Close();
    return;
  }
  switch (m->type) {
    case net::Type::Welcome:
      host_ = m->welcome.host;
      std::fprintf(stderr, "floorless: in the room as person %d%s\n", m->welcome.seat + 1,
                   !host_         ? ""
                   : o_.seats > 0 ? ", the host"
                                  : ", the host: tap to start once everyone is in");
      break;
    case net::Type::Lobby:
      roster_ = m->lobby.people;
      break;
    case net::Type::Begin:
      if (!begun_) {
        std::fprintf(stderr, "floorless: the match begins: %zu people, you are seat %d\n", m->begin.skins.size(),
                     m->begin.you);
        BeginLockstep(m->begin, m->begin.you);
      }
      break;
    case net::Type::Bundle:
      if (begun_ && m->bundle.commands[0].size() == static_cast<size_t>(lockstep_.people()))
        for (net::Bundle& b : m->bundle.Frames())
          if (b.frame > static_cast<uint32_t>(MatchFrame())) bundles_[b.frame] = std::move(b);
      break;
    case net::Type::Desync:
      // Never silent: on every device, in the trace and on stderr.
      e.trace.Write("online", fl::JsonObject()
                                  .Add("event", "desync")
                                  .Add("hashFrame", static_cast<int64_t>(m->desync.frame))
                                  .Add("seats", static_cast<int>(m->desync.seats)));
      Fail("desync: the devices disagree about frame " + std::to_string(m->desync.frame) + " (seats mask " +
               std::to_string(m->desync.seats) + ")",
           1);
      break;
    case net::Type::Refused:
      Fail("the server dropped this device (reason " + std::to_string(static_cast<int>(m->refusal)) + ")", 1);
      break;
    default:
      break;
  }
}

bool Runner::WaitForBegin() {
  std::vector<net::Bytes> in;
  std::string why;
  const bool alive = link_->Pump(50, in, why);
  for (const auto& m : in) HandleServer(m);
  if (!alive && !begun_) {
    Fail("lost the server before the match began: " + why, 1);
    return false;
  }
  if (backend_ && !backend_->Poll(engine_)) return false;
  // The host's tap in the lobby starts the match for everyone in the room.
  using K = fl::InputEvent::Kind;
  for (const fl::InputEvent& ev : engine_.queuedInput())
    if (host_ && !begun_ && !startSent_ && (ev.kind == K::Down || ev.kind == K::TouchBegin)) {
      link_->Send(net::EncodeStart());
      startSent_ = true;
    }
  engine_.DiscardQueuedInput();
  return true;
}

// 1: `out` is the next frame's bundle; 0: not yet; -1: the run is over.
int Runner::NextBundle(net::Bundle& out, bool wait) {
  const uint32_t next = static_cast<uint32_t>(MatchFrame() + 1);
  if (solo_) {
    // Cut off from the room: this device's own command, everyone else a bot.
    out.frame = next;
    out.commands.assign(static_cast<size_t>(lockstep_.people()), net::Command{});
    out.gone = 0;
    for (int i = 0; i < lockstep_.people(); ++i)
      if (i != localSeat_) out.gone = static_cast<uint16_t>(out.gone | (1u << i));
    if (auto it = sent_.upper_bound(next); it != sent_.begin())
      out.commands[static_cast<size_t>(localSeat_)] = std::prev(it)->second.first;
    return 1;
  }
  if (!link_) {
    auto it = script_.bundles.find(next);
    if (it == script_.bundles.end()) return -1;
    out = it->second;
    return 1;
  }
  if (bundles_.empty() || bundles_.begin()->first != next) {
    std::vector<net::Bytes> in;
    std::string why;
    const bool alive = link_->Pump(!wait ? 0 : backend_ ? 2 : 100, in, why);
    for (const auto& m : in) HandleServer(m);
    if (bundles_.empty() || bundles_.begin()->first != next) {
      const bool quiet = NowMs() - quietFrom_ > kServerQuietMs;
      if (!alive || quiet) {
        const std::string line =
            !alive ? "lost the server at frame " + std::to_string(MatchFrame()) + ": " + why
                   : "the server has said nothing for " + std::to_string(kServerQuietMs / 1000) + " s";
        // In a window the player plays the match out, never a frozen
        // screen: the others turn bots and the screen says why.
        if (backend_ && o_.frames < 0) return GoSolo(line), NextBundle(out, wait);
        Fail(line, 1);
        return -1;
      }
      return 0;
    }
  }
  out = std::move(bundles_.begin()->second);
  bundles_.erase(bundles_.begin());
  return 1;
}

// A device behind the others (a slow window, a long first frame) catches
// up: while more bundles wait, frames run without being drawn, up to
// kCatchUp a tick, so a slow device never falls further and further back.
bool Runner::TickLockstep() {
  fl::Engine& e = engine_;
  if (!begun_) return WaitForBegin();
  constexpr int kCatchUp = 8;
  for (int k = 0; k < kCatchUp; ++k) {
    net::Bundle bundle;
    const int got = NextBundle(bundle, k == 0);
    if (got < 0) return false;
    if (got == 0) {
      if (k == 0) SayWaiting();
      return k > 0 || !backend_ || backend_->Poll(e);
    }
    waitFrom_ = -1;
    // Behind: a message past the one this frame came in is already here.
    const uint32_t restOfMessage = net::FirstOfMessage(bundle.frame) + net::kFramesPerMessage - 1;
    const bool behind = link_ && !bundles_.empty() && bundles_.rbegin()->first > restOfMessage && k + 1 < kCatchUp &&
                        frame_ + 1 != o_.screenshotFrame;
    if (backend_) backend_->drawing = !behind;
    if (behind) behindAt_ = MatchFrame() + 1;
    const bool more = StepLockstep(bundle);
    if (backend_) backend_->drawing = true;
    if (!more || !behind) return more;
  }
  return true;
}

bool Runner::StepLockstep(const net::Bundle& bundle) {
  fl::Engine& e = engine_;
  ++frame_;
  if (backend_ && !backend_->Poll(e)) {
    --frame_;
    return false;
  }
  if (!o_.replayFile.empty()) e.DiscardQueuedInput();
  if (auto it = script_.events.find(frame_); it != script_.events.end())
    for (const auto& ev : it->second) e.QueueInput(ev);
  if (o_.autopilot) pilot_.Drive(e);
  if (recorder_.open()) recorder_.Bundle(MatchFrame(), bundle);
  lockstep_.Apply(e, bundle);

  // How late this device's own commands came back: the frames from sending
  // one to the first bundle that carries it.
  if (link_ && localSeat_ >= 0 && static_cast<size_t>(localSeat_) < bundle.commands.size()) {
    net::Command mine = bundle.commands[static_cast<size_t>(localSeat_)];
    for (auto it = sent_.begin(); it != sent_.end() && it->first <= bundle.frame; ++it) {
      net::Command c = it->second.first;
      if (c.a == mine.a && c.b == mine.b && (c.bits & ~net::kEdgeBit) == (mine.bits & ~net::kEdgeBit)) {
        felt_.push_back(MatchFrame() - it->second.second);
        // A long round trip: this command came back later than the delay
        // every device allows. One this device fell behind on since sending
        // it is late by the device's own slowness, not the connection's.
        if (behindAt_ < it->second.second) lockstep_.Late(static_cast<int>(felt_.back()) - inputDelay_);
        sent_.erase(sent_.begin(), std::next(it));
        break;
      }
    }
    while (!sent_.empty() && sent_.begin()->first + 120 < bundle.frame) sent_.erase(sent_.begin());
  }

  e.RunFrame(kFixedFrame);
  if (!AfterFrame()) return false;

  if (solo_) {
    sent_[static_cast<uint32_t>(MatchFrame() + 1)] = {lockstep_.SampleLocal(e, kFixedFrame), MatchFrame()};
    while (sent_.size() > 8) sent_.erase(sent_.begin());
  } else if (link_) {
    const net::Command mine = lockstep_.SampleLocal(e, kFixedFrame);
    const uint32_t ahead = static_cast<uint32_t>(MatchFrame() + inputDelay_);
    const uint32_t first = net::FirstOfMessage(ahead);
    if (toSend_.frame != first) toSend_ = {first, {}};
    toSend_.commands[ahead - first] = mine;
    if (ahead - first == net::kFramesPerMessage - 1) {
      link_->Send(net::Encode(toSend_));
      // Written now, message by message: a device catching up on a backlog
      // of bundles would otherwise send its commands in one burst.
      std::vector<net::Bytes> in;
      std::string why;
      link_->Pump(0, in, why);
      for (const auto& m : in) HandleServer(m);
    }
    sent_[ahead] = {mine, MatchFrame()};
  }
  if (MatchFrame() % net::kHashEvery == 0) {
    const uint64_t h = lockstep_.Hash(e);
    e.trace.Write("online", fl::JsonObject().Add("event", "hash").Add("hash", Hex(h)));
    if (link_) link_->Send(net::Encode(net::HashMsg{static_cast<uint32_t>(MatchFrame()), h}));
  }
  if (endAt_ < 0 && lockstep_.ended()) endAt_ = MatchFrame() + kAfterOnlineEnd;
  if (endAt_ >= 0 && MatchFrame() >= endAt_ && (link_ || solo_)) {
    // Headless the run is over. In a window the player still has the
    // results to collect: the match is over for everyone, so this device
    // leaves the room and plays on by itself, on to the menu.
    if (!backend_ || o_.frames >= 0) return false;
    LeaveOnlineMatch();
    return true;
  }
  return limit_ < 0 || frame_ < limit_;
}

// The frame about to run has no bundle yet. A wait of a few frames is a
// slow connection, and the screen says so at once: a device waiting runs no
// frame, so the line is drawn over the last picture.
void Runner::SayWaiting() {
  const int64_t now = NowMs();
  if (waitFrom_ < 0) {
    waitFrom_ = now;
    waitSaid_ = false;
  }
  const int late = static_cast<int>((now - waitFrom_) * 60 / 1000);
  lockstep_.Late(late);
  if (!waitSaid_ && late > content::tuning::NetLateFrames) {
    waitSaid_ = true;
    if (backend_) backend_->AfterVisibility();
  }
}

void Runner::GoSolo(const std::string& why) {
  fl::Engine& e = engine_;
  std::fprintf(stderr, "floorless: %s; the match plays on here with bots for the others\n", why.c_str());
  e.trace.Write("online", fl::JsonObject().Add("event", "lost"));
  lockstep_.Lost();
  link_->Close();
  link_.reset();
  solo_ = true;
}

void Runner::LeaveOnlineMatch() {
  fl::Engine& e = engine_;
  if (link_) link_->Close();
  ReportFeltDelay();
  link_.reset();
  solo_ = false;
  waitFrom_ = behindAt_ = -1;
  lockstepRun_ = begun_ = host_ = startSent_ = false;
  bundles_.clear();
  sent_.clear();
  felt_.clear();
  endAt_ = -1;
  limit_ = o_.frames;
  e.trace.skipped.clear();
  content::RegisterScenes(e, o_.frameTime, o_.spectate);
  if (lobby_) {
    lobby_->Leave();
    lobby_->TakeRequests();
  }
}

// ------------------------------------------------------------ friends

// The name and flag this player chose (the friends screen saves them), as
// the room is told them; a player who never chose a name is given one now,
// and the first flag until one is chosen.
net::Profile Runner::SavedProfile() {
  fl::Prefs& p = engine_.prefs;
  const auto& names = content::PlayerNames();
  const int n = game::SavedNameOrDrawn(p, static_cast<int>(names.size()), net::RandomWord);
  const int f = p.Get(game::keys::PlayerFlag);
  net::Profile profile{static_cast<uint8_t>(f >= 1 && f <= std::min(content::FlagCount(), net::kFlags) ? f - 1 : 0),
                       "Player"};
  if (n >= 1 && net::ValidName(names[static_cast<size_t>(n - 1)])) profile.name = names[static_cast<size_t>(n - 1)];
  return profile;
}

void Runner::RegisterFriends() {
  lobby_ = std::make_shared<game::LobbyModel>(net::kCodeAlphabet, net::kCodeLength, content::tuning::Contestants);
  content::Friends f;
  f.newCode = [] { return net::NewRoomCode(); };
  f.draw = net::RandomWord;
  f.shareBase = o_.shareLink;
  if (f.shareBase.empty()) {
    std::string host, port;
    ParseServerUrl(o_.friends, host, port);
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    f.shareBase = "http://" + host + ":8080/";
  }
  content::RegisterLobbyScene(engine_, lobby_, f);
}

void Runner::OpenRoom(const game::LobbyModel::Request& r) {
  fl::Engine& e = engine_;
  std::string why;
  link_ = ConnectWebSocket(o_.friends, why);
  if (!link_) {
    std::fprintf(stderr, "floorless: friends: %s\n", why.c_str());
    lobby_->Lost();
    return;
  }
  quietFrom_ = NowMs();
  const uint8_t skin = static_cast<uint8_t>(std::clamp(e.prefs.Get(game::keys::Selected), 0, 15));
  link_->Send(net::Encode(SavedProfile()));
  if (r.ask == game::LobbyModel::Ask::Host) {
    std::fprintf(stderr, "floorless: room %s on %s\n", r.code.c_str(), o_.friends.c_str());
    link_->Send(net::Encode(net::Join{r.code, static_cast<uint8_t>(r.mode), static_cast<uint8_t>(o_.seats), skin}));
  } else {
    std::fprintf(stderr, "floorless: joining room %s on %s\n", r.code.c_str(), o_.friends.c_str());
    link_->Send(net::Encode(net::Enter{r.code, skin}));
  }
}

// What the player asked of the friends screen, and what the room server
// said back, until the match begins: then the run goes on in lockstep.
void Runner::ServeLobby() {
  if (!lobby_) return;
  using Ask = game::LobbyModel::Ask;
  for (const auto& r : lobby_->TakeRequests()) {
    switch (r.ask) {
      case Ask::Host:
      case Ask::Join:
        if (!link_) OpenRoom(r);
        break;
      case Ask::Start:
        if (link_) link_->Send(net::EncodeStart());
        break;
      case Ask::Mode:
        if (link_) link_->Send(net::EncodeChooseMode(static_cast<uint8_t>(r.mode)));
        break;
      case Ask::Leave:
        if (link_) link_->Close();
        link_.reset();
        lobbyLine_.clear();
        break;
    }
  }
  if (!link_ || lockstepRun_) return;
  std::vector<net::Bytes> in;
  std::string why;
  const bool alive = link_->Pump(0, in, why);
  for (size_t i = 0; i < in.size(); ++i) {
    if (lockstepRun_) {
      HandleServer(in[i]);  // the bundles that came with the start
      continue;
    }
    std::optional<net::ServerMessage> m = net::ParseServer(in[i].data(), in[i].size(), why);
    quietFrom_ = NowMs();
    if (!m) {
      std::fprintf(stderr, "floorless: friends: the server sent what this program cannot read (%s)\n", why.c_str());
      lobby_->Lost();
      link_->Close();
      link_.reset();
      return;
    }
    if (m->type == net::Type::Lobby) {
      roster_ = m->lobby.people;
      std::vector<game::LobbyPerson> people;
      for (const net::Person& p : m->lobby.people) people.push_back({p.name, p.skin, p.flag});
      lobby_->Roster(m->lobby.you, m->lobby.mode, std::move(people));
      std::string said = "floorless: lobby of room " + lobby_->code() + ":";
      for (const std::string& row : lobby_->Rows()) said += " [" + row + "]";
      if (said != lobbyLine_) std::fprintf(stderr, "%s\n", said.c_str());
      lobbyLine_ = said;
    } else if (m->type == net::Type::Refused) {
      using R = game::LobbyModel::Refusal;
      lobby_->Refused(m->refusal == net::Refusal::NoRoom         ? R::NoRoom
                      : m->refusal == net::Refusal::RoomFull     ? R::Full
                      : m->refusal == net::Refusal::MatchRunning ? R::Running
                                                                 : R::Other);
      std::fprintf(stderr, "floorless: friends: %s\n", lobby_->line().c_str());
      link_->Close();
      link_.reset();
      return;
    } else if (m->type == net::Type::Begin) {
      // The match every device in the room plays from its first frame: the
      // clocks start over, and the trace goes on as an online one.
      fl::Engine& e = engine_;
      lobby_->Began();
      lockstepRun_ = true;
      matchBase_ = frame_;
      limit_ = o_.frames >= 0 ? o_.frames : frame_ + framesPerMatchCap;
      e.trace.paused = false;
      e.trace.skipped = OnlineTraceSkips();
      std::fprintf(stderr, "floorless: the match begins: %zu people, you are seat %d\n", m->begin.skins.size(),
                   m->begin.you);
      BeginLockstep(m->begin, m->begin.you);
    }
  }
  if (!alive && !lockstepRun_) {
    std::fprintf(stderr, "floorless: friends: lost the server: %s\n", why.c_str());
    lobby_->Lost();
    link_.reset();
  }
}

void Runner::ReportFeltDelay() {
  if (felt_.empty()) return;
  std::vector<int64_t> f = felt_;
  std::sort(f.begin(), f.end());
  double sum = 0;
  for (int64_t v : f) sum += static_cast<double>(v);
  std::fprintf(stderr, "floorless: input delay felt: mean %.1f frames, median %lld, max %lld (%zu commands)\n",
               sum / static_cast<double>(f.size()), static_cast<long long>(f[f.size() / 2]),
               static_cast<long long>(f.back()), f.size());
}

// Nothing the run was asked for may fail quietly: an output never written,
// a trace or recording cut short, a scripted click that found nothing, and
// progress or events that could not be saved all exit non-zero.
int Runner::Finish() {
  if (!started_) return exitCode_;
  fl::Engine::Scope scope(engine_);
  started_ = false;
  fl::Engine& e = engine_;
  e.prefs.Flush();
  if (e.analytics.pending() > 0) e.analytics.Flush();
  if (recorder_.open()) recorder_.End(frame_);
  if (link_) {
    link_->Close();
    ReportFeltDelay();
  }
  std::string ended = "the run ended at frame " + std::to_string(frame_) + ", before ";
  if (!o_.dumpFile.empty() && !dumped_)
    Fail(ended + "--dump-frame " + std::to_string(o_.dumpFrame) + ": nothing was dumped", 1);
  if (backend_ && !o_.screenshotFile.empty() && !shot_)
    Fail(ended + "--screenshot-frame " + std::to_string(o_.screenshotFrame) + ": no screenshot was saved", 1);
  e.trace.Close();
  if (e.trace.failed() || recorder_.failed()) exitCode_ = std::max(exitCode_, 1);
  if (!e.prefs.saved() || e.analytics.pending() > 0) exitCode_ = std::max(exitCode_, 1);
  return exitCode_;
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
