#include "app/LockstepRun.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "content/Content.h"
#include "content/Modes.h"
#include "content/Tuning.h"
#include "match/SavedProgress.h"
#include "platform/physics.h"

namespace app {

namespace {

constexpr int64_t kAfterOnlineEnd = 60;    // frames an online run goes on after its match ends
constexpr int64_t kServerQuietMs = 15000;  // a server silent this long has gone

std::string Hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

void LockstepRun::Expect(std::unique_ptr<NetLink> link) {
  playing_ = true;
  link_ = std::move(link);
}

// With no code this device hosts a room of its own, under a fresh code; a
// code given joins that room only, so a mistyped one opens nothing.
void LockstepRun::JoinRoom() {
  fl::Engine& e = core_.engine;
  const Options& o = core_.o;
  const uint8_t skin = static_cast<uint8_t>(std::clamp(e.prefs.Get(game::keys::Selected), 0, 15));
  // The host draws the room's code; the others were told it.
  // A code with a seat count asks for that room by name: joined if it is
  // there, opened under that code if not. A code alone only joins, so a
  // mistyped one never opens a room.
  const bool hosting = o.room.empty() || waitForNext_ || o.seats > 0;
  url_ = o.server;
  code_ = o.room.empty() ? net::NewRoomCode() : o.room;
  skin_ = skin;
  // Before the join: with the claim this device drew for the room, a
  // match that runs already gives it its seat back.
  link_->Send(net::Encode(SavedClaim(e.prefs, code_, 0)));
  link_->Send(net::Encode(SavedProfile(e.prefs)));
  if (hosting) {
    net::Join join;
    join.code = code_;
    join.mode = static_cast<uint8_t>(content::WireValue(o.modeGiven ? o.mode : content::SavedMode(e.prefs)));
    join.seats = static_cast<uint8_t>(o.seats);
    join.skin = skin;
    std::fprintf(stderr, "floorless: room %s on %s\n", join.code.c_str(), o.server.c_str());
    link_->Send(net::Encode(join));
  } else {
    std::fprintf(stderr, "floorless: joining room %s on %s\n", o.room.c_str(), o.server.c_str());
    link_->Send(net::Encode(net::Enter{o.room, skin}));
  }
  quietFrom_ = NowMs();
}

// Turned away before the match: said as the friends screen says it. A room
// whose match is running is there, and takes this device for its next match.
void LockstepRun::Refused(net::Refusal why) {
  const Options& o = core_.o;
  if (!begun_ && !o.room.empty() && why == net::Refusal::MatchRunning && !waitForNext_) {
    std::fprintf(stderr, "floorless: room %s is playing: waiting for its next match\n", o.room.c_str());
    std::string lost;
    link_->Close();
    link_ = ConnectWebSocket(o.server, lost);
    waitForNext_ = true;
    if (!link_) return core_.Fail(lost, 1);
    return JoinRoom();
  }
  // Dropped mid-match for lagging or silence: the connection's end tries again.
  const bool mendable = why == net::Refusal::TooSlow || why == net::Refusal::Silent;
  if (begun_ && mendable && !url_.empty()) {
    std::fprintf(stderr, "floorless: the server dropped this device: %s\n", net::RefusalText(why));
    return;
  }
  finalRefusal_ = true;
  std::string line;
  if (begun_ && why == net::Refusal::NoRoom) {
    line = "the room is gone: its match is over on the server";
  } else {
    line = game::RefusalLine(LobbyRefusal(why), o.room);
    if (why == net::Refusal::NoRoom)
      line += " (without --room this device hosts a new room; with --seats N it opens this one)";
    if (begun_) line = "the server dropped this device: " + line;
  }
  // A window plays on by itself; headless the run is over.
  if (begun_ && core_.backend && o.frames < 0 && link_) {
    std::fprintf(stderr, "floorless: %s\n", line.c_str());
    return;
  }
  core_.Fail(line, 1);
}

void LockstepRun::BeginReplay() {
  const Script& script = core_.script;
  net::Begin begin;
  begin.seed = script.seed;
  begin.mode = static_cast<uint8_t>(content::WireValue(script.mode));
  begin.inputDelay = static_cast<uint8_t>(script.inputDelay);
  begin.skins = script.skins;
  BeginLockstep(begin, std::max(core_.o.replaySeat, 0));
}

// The match every device in the room plays from its first frame: the
// clocks start over, and the trace goes on as an online one.
void LockstepRun::BeginFromLobby(std::unique_ptr<NetLink> link, const net::Begin& begin, int64_t heardFrom,
                                 std::string url, std::string code) {
  fl::Engine& e = core_.engine;
  link_ = std::move(link);
  url_ = std::move(url);
  code_ = std::move(code);
  skin_ = static_cast<uint8_t>(std::clamp(e.prefs.Get(game::keys::Selected), 0, 15));
  quietFrom_ = heardFrom;
  playing_ = true;
  matchBase_ = core_.frame;
  core_.limit = core_.o.frames >= 0 ? core_.o.frames : core_.frame + core_.framesPerMatchCap;
  e.trace.paused = false;
  e.trace.skipped = OnlineTraceSkips();
  if (!begin.running)
    std::fprintf(stderr, "floorless: the match begins: %zu people, you are seat %d\n", begin.skins.size(), begin.you);
  BeginLockstep(begin, begin.you);
}

void LockstepRun::BeginLockstep(const net::Begin& begin, int localSeat) {
  fl::Engine& e = core_.engine;
  // The server carries any mode value; a room of a newer version may have
  // chosen one this game lacks.
  content::Mode mode{};
  if (!content::ModeOfWire(begin.mode, mode)) {
    core_.Fail("the room's match is of a kind this version of the game does not have (mode " +
                   std::to_string(begin.mode) + ")",
               1);
    return;
  }
  begun_ = true;
  seed_ = begin.seed;
  held_ = 0;
  BeginRunning(begin);
  localSeat_ = watching_ ? -1 : localSeat;
  inputDelay_ = begin.inputDelay;
  // A match only watched is not this device's to record: its next is.
  if (core_.recorder.open() && !watching_) {
    core_.recorder.Settings(begin.seed, mode, "", {});
    core_.recorder.People(begin.inputDelay, begin.skins);
  }
  e.ResetClock();
  std::string skins;
  for (uint8_t s : begin.skins) skins += (skins.empty() ? "" : " ") + std::to_string(s);
  e.trace.Write("online", fl::JsonObject()
                              .Add("event", "begin")
                              .Add("seed", std::to_string(begin.seed))
                              .Add("mode", content::ModeName(mode))
                              .Add("people", static_cast<int>(begin.skins.size()))
                              .Add("skins", skins)
                              .Add("inputDelay", static_cast<int>(begin.inputDelay)));
  lockstep_.Begin(e, begin, mode, roster_, localSeat_, core_.o.frameTime);
}

void LockstepRun::HandleServer(const net::Bytes& message) {
  fl::Engine& e = core_.engine;
  std::string why;
  std::optional<net::ServerMessage> m = net::ParseServer(message.data(), message.size(), why);
  quietFrom_ = NowMs();
  if (!m) {
    core_.Fail("the server sent what this program cannot read (" + why + ")", 1);
    link_->Close();
    return;
  }
  // The room's next match may begin on the server before this device has
  // run the end of the one it watches: what comes for it waits until then.
  if (begun_ && watching_ &&
      (deferring_ || m->type == net::Type::Welcome || (m->type == net::Type::Begin && !m->begin.running))) {
    deferring_ = true;
    deferred_.push_back(message);
    return;
  }
  switch (m->type) {
    case net::Type::Welcome:
      host_ = m->welcome.host;
      std::fprintf(stderr, "floorless: in the room as person %d%s\n", m->welcome.seat + 1,
                   !host_              ? ""
                   : core_.o.seats > 0 ? ", the host"
                                       : ", the host: tap to start once everyone is in");
      break;
    case net::Type::Lobby:
      roster_ = m->lobby.people;
      break;
    case net::Type::Begin:
      if (!begun_) {
        if (!m->begin.running)
          std::fprintf(stderr, "floorless: the match begins: %zu people, you are seat %d\n", m->begin.skins.size(),
                       m->begin.you);
        BeginLockstep(m->begin, m->begin.you);
      } else {
        BeginRunning(m->begin);  // in again after a reconnection
      }
      break;
    case net::Type::Bundle:
      if (begun_ && !TakeBundles(m->bundle)) link_->Close();
      break;
    case net::Type::LogHash:
      if (begun_) {
        agreedHashes_[m->logHash.frame] = m->logHash.hash;
        auto own = ownHashes_.find(m->logHash.frame);
        if (own != ownHashes_.end()) CheckHash(m->logHash.frame, own->second, m->logHash.hash);
      }
      break;
    case net::Type::Desync:
      // Never silent: on every device, in the trace and on stderr.
      e.trace.Write("online", fl::JsonObject()
                                  .Add("event", "desync")
                                  .Add("hashFrame", static_cast<int64_t>(m->desync.frame))
                                  .Add("seats", static_cast<int>(m->desync.seats)));
      core_.Fail("desync: the devices disagree about frame " + std::to_string(m->desync.frame) + " (seats mask " +
                     std::to_string(m->desync.seats) + ")",
                 1);
      break;
    case net::Type::Refused:
      Refused(m->refusal);
      break;
    default:
      break;
  }
}

bool LockstepRun::WaitForBegin() {
  fl::Engine& e = core_.engine;
  std::vector<net::Bytes> in;
  std::string why;
  const NetLink* pumped = link_.get();
  const bool alive = link_->Pump(50, in, why);
  for (const auto& m : in) HandleServer(m);
  if (core_.exitCode != 0) return false;  // a message this device cannot play on, already told
  if (!alive && !begun_ && watchedOne_) {
    // The match watched was the room's last: nothing more to play.
    std::fprintf(stderr, "floorless: the room closed after the match watched\n");
    return false;
  }
  if (!alive && !begun_ && link_.get() == pumped) {
    core_.Fail("lost the server before the match began: " + why, 1);
    return false;
  }
  if (core_.backend && !core_.backend->Poll(e)) return false;
  // The host's tap in the lobby starts the match for everyone in the room.
  using K = fl::InputEvent::Kind;
  for (const fl::InputEvent& ev : e.queuedInput())
    if (host_ && !begun_ && !startSent_ && (ev.kind == K::Down || ev.kind == K::TouchBegin)) {
      link_->Send(net::EncodeStart());
      startSent_ = true;
    }
  e.DiscardQueuedInput();
  return true;
}

// 1: `out` is the next frame's bundle; 0: not yet; -1: the run is over.
int LockstepRun::NextBundle(net::Bundle& out, bool wait) {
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
    auto it = core_.script.bundles.find(next);
    if (it == core_.script.bundles.end()) return -1;
    out = it->second;
    return 1;
  }
  if (bundles_.empty() || bundles_.begin()->first != next) {
    std::vector<net::Bytes> in;
    std::string why;
    const bool alive = link_->Pump(!wait ? 0 : core_.backend ? 2 : 100, in, why);
    for (const auto& m : in) HandleServer(m);
    if (bundles_.empty() || bundles_.begin()->first != next) {
      const bool quiet = NowMs() - quietFrom_ > kServerQuietMs;
      if (core_.exitCode != 0) return -1;
      if (!alive || quiet) {
        const std::string line =
            !alive ? "lost the server at frame " + std::to_string(MatchFrame()) + ": " + why
                   : "the server has said nothing for " + std::to_string(kServerQuietMs / 1000) + " s";
        if (Reconnect(line)) return 0;
        // In a window the player plays the match out, never a frozen
        // screen: the others turn bots and the screen says why.
        if (core_.backend && core_.o.frames < 0) return GoSolo(line), NextBundle(out, wait);
        core_.Fail(line, 1);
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
// kCatchUp a tick; more than a second behind (a match joined while it runs,
// a stall), as many as kCatchUpMs of a tick allows, with none drawn. So a
// slow device never falls further and further back.
bool LockstepRun::Tick() {
  fl::Backend* backend = core_.backend.get();
  if (!begun_) return WaitForBegin();
  constexpr int kCatchUp = 8;
  constexpr int64_t kCatchUpMs = 50;
  const int64_t until = NowMs() + kCatchUpMs;
  for (int k = 0;; ++k) {
    net::Bundle bundle;
    const int got = NextBundle(bundle, k == 0);
    if (got < 0) return false;
    if (got == 0) {
      if (k == 0) SayWaiting();
      if (catchingUp_ && droppedAt_ < 0 && held_ > 0) CaughtUp();
      return k > 0 || !backend || backend->Poll(core_.engine);
    }
    waitFrom_ = -1;
    // Behind: a message past the one this frame came in is already here.
    const uint32_t restOfMessage = net::FirstOfMessage(bundle.frame) + net::kFramesPerMessage - 1;
    const uint32_t newest = bundles_.empty() ? bundle.frame : bundles_.rbegin()->first;
    const bool far = newest > bundle.frame + static_cast<uint32_t>(content::tuning::NetCatchUpFrames);
    const bool last = far ? NowMs() >= until : k + 1 >= kCatchUp;
    const bool behind = link_ && newest > restOfMessage && (!last || far) && core_.frame + 1 != core_.o.screenshotFrame;
    if (!behind && catchingUp_ && droppedAt_ < 0 && !MoreToCatchUp()) CaughtUp();
    if (k == 0) SayBehind();
    if (backend) backend->drawing = !behind;
    if (behind) behindAt_ = MatchFrame() + 1;
    const bool more = StepLockstep(bundle);
    if (backend) backend->drawing = true;
    // A match left for the results hands the run back: the bundles it was
    // catching up on are not its any more.
    if (!more || !behind || last || !playing_) return more;
  }
}

bool LockstepRun::StepLockstep(const net::Bundle& bundle) {
  fl::Engine& e = core_.engine;
  if (!core_.BeginFrame()) return false;
  core_.QueueScripted();
  // Physics takes what changed since the last step here, on every device
  // alike: the autopilot's own ray casts (on this device only) would
  // otherwise take it at a moment of their own, and the order bodies join
  // the world in would differ from device to device.
  e.physics->SyncTransforms();
  if (core_.o.autopilot && !watching_) core_.pilot.Drive(e);
  if (core_.recorder.open() && !watching_) core_.recorder.Bundle(MatchFrame(), bundle);
  lockstep_.Apply(e, bundle);
  MatchFelt(bundle);

  e.RunFrame(kFixedFrame);
  if (!core_.AfterFrame()) return false;

  SendLocal();
  if (core_.hashes) core_.NoteHash(MatchFrame(), lockstep_.Hash(e));
  if (MatchFrame() % net::kHashEvery == 0) {
    const uint64_t h = lockstep_.Hash(e);
    const auto frame = static_cast<uint32_t>(MatchFrame());
    e.trace.Write("online", fl::JsonObject().Add("event", "hash").Add("hash", Hex(h)));
    // A device catching up checks its frames against the room's; it sends
    // its own once it plays in time (and never while it only watches).
    ownHashes_[frame] = h;
    if (auto agreed = agreedHashes_.find(frame); agreed != agreedHashes_.end()) CheckHash(frame, h, agreed->second);
    while (ownHashes_.size() > 64) ownHashes_.erase(ownHashes_.begin());
    if (link_ && !catchingUp_ && !watching_) link_->Send(net::Encode(net::HashMsg{frame, h}));
  }
  if (endAt_ < 0 && lockstep_.ended()) endAt_ = MatchFrame() + kAfterOnlineEnd;
  if (endAt_ >= 0 && MatchFrame() >= endAt_ && (link_ || solo_)) {
    // Headless the run is over. In a window the player still has the
    // results to collect: the match is over for everyone, so this device
    // leaves the room and plays on by itself, on to the menu.
    if (!core_.backend || core_.o.frames >= 0) {
      if (!watching_ || !link_) return false;
      // Headless, one that watched plays the room's next match.
      WatchNext();
      return true;
    }
    LeaveOnlineMatch();
    return true;
  }
  return core_.limit < 0 || core_.frame < core_.limit;
}

// How late this device's own commands came back: the frames from sending
// one to the first bundle that carries it.
void LockstepRun::MatchFelt(const net::Bundle& bundle) {
  if (!link_ || localSeat_ < 0 || static_cast<size_t>(localSeat_) >= bundle.commands.size()) return;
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

// This device's command after the frame, for the frame the input delay
// ahead: to the server, or (alone) kept for the bundles made here.
void LockstepRun::SendLocal() {
  fl::Engine& e = core_.engine;
  if (solo_) {
    sent_[static_cast<uint32_t>(MatchFrame() + 1)] = {lockstep_.SampleLocal(e, kFixedFrame), MatchFrame()};
    while (sent_.size() > 8) sent_.erase(sent_.begin());
  } else if (link_ && !watching_ && !catchingUp_) {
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
}

// The frame about to run has no bundle yet. A wait of a few frames is a
// slow connection, and the screen says so at once: a device waiting runs no
// frame, so the line is drawn over the last picture.
void LockstepRun::SayWaiting() {
  const int64_t now = NowMs();
  if (waitFrom_ < 0) {
    waitFrom_ = now;
    waitSaid_ = false;
  }
  const int late = static_cast<int>((now - waitFrom_) * 60 / 1000);
  lockstep_.Late(late);
  if (!waitSaid_ && late > content::tuning::NetLateFrames) {
    waitSaid_ = true;
    if (core_.backend) core_.backend->AfterVisibility();
  }
}

void LockstepRun::GoSolo(const std::string& why) {
  fl::Engine& e = core_.engine;
  std::fprintf(stderr, "floorless: %s; the match plays on here with bots for the others\n", why.c_str());
  e.trace.Write("online", fl::JsonObject().Add("event", "lost"));
  lockstep_.Lost();
  link_->Close();
  link_.reset();
  solo_ = true;
}

void LockstepRun::LeaveOnlineMatch() {
  fl::Engine& e = core_.engine;
  if (link_) link_->Close();
  ReportFeltDelay();
  link_.reset();
  solo_ = false;
  waitFrom_ = behindAt_ = -1;
  playing_ = begun_ = host_ = startSent_ = false;
  catchingUp_ = watching_ = deferring_ = false;
  deferred_.clear();
  droppedAt_ = -1;
  ownHashes_.clear();
  agreedHashes_.clear();
  bundles_.clear();
  sent_.clear();
  felt_.clear();
  endAt_ = -1;
  core_.limit = core_.o.frames;
  e.trace.skipped.clear();
  content::RegisterScenes(e, core_.o.frameTime, core_.o.spectate);
  if (afterLeave) afterLeave();
}

void LockstepRun::ReportFeltDelay() {
  if (felt_.empty()) return;
  std::vector<int64_t> f = felt_;
  std::sort(f.begin(), f.end());
  double sum = 0;
  for (int64_t v : f) sum += static_cast<double>(v);
  std::fprintf(stderr, "floorless: input delay felt: mean %.1f frames, median %lld, max %lld (%zu commands)\n",
               sum / static_cast<double>(f.size()), static_cast<long long>(f[f.size() / 2]),
               static_cast<long long>(f.back()), f.size());
}

void LockstepRun::Finish() {
  if (!link_) return;
  link_->Close();
  ReportFeltDelay();
}

}  // namespace app
