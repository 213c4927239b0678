// A match that runs already: a device that rejoins its seat or watches is
// sent the room's log from the start (or from where it is, after a
// reconnection), checks it as it comes (its frames one after the other,
// its size bounded, its hashes where the room agreed on them), runs it
// undrawn, and sends nothing until it has caught up; then its seat is back
// at the frame the server's bundles say. A connection that drops mid-match
// is tried again, with backoff, while the seat's claim lasts.
//
// The catch-up starts from frame 1 and the log: a snapshot of the whole
// state would replace the start of it here (BeginRunning and the first of
// TakeBundles), and nowhere else.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/LockstepRun.h"
#include "content/Tuning.h"

namespace app {

namespace {

// The most bundles held ahead of the frame being run: twenty minutes, more
// than any match the server runs to its frame cap.
constexpr size_t kMostHeld = 60 * 60 * 20;
// Trying again: first after 250 ms, each wait twice the last up to 8 s, for
// as long as the server keeps the seat's claim (its --rejoin-seconds, 60).
constexpr int64_t kFirstRetryMs = 250, kLongestRetryMs = 8000, kRetryForMs = 60000;

}  // namespace

void LockstepRun::BeginRunning(const net::Begin& begin) {
  if (!begin.running) return;
  const bool again = droppedAt_ >= 0;
  if (again) {
    // The same match, or the room is not what this device played.
    if (begin.seed != seed_ || static_cast<int>(begin.skins.size()) != lockstep_.people() ||
        (begin.you != net::kNoSeat && static_cast<int>(begin.you) != localSeat_)) {
      core_.Fail("the room plays another match now: this device's is over", 1);
      return;
    }
    std::fprintf(stderr, "floorless: reconnected at frame %lld after %d tries\n", static_cast<long long>(MatchFrame()),
                 attempts_);
    droppedAt_ = -1;
    attempts_ = 0;
    lockstep_.Reconnecting(false);
    if (begin.you == net::kNoSeat && !watching_) {
      std::fprintf(stderr, "floorless: back in the room, but the seat's claim ran out: a bot plays for you\n");
      watching_ = true;
      lockstep_.SeatLost();
    }
  } else {
    watching_ = begin.you == net::kNoSeat;
    std::fprintf(stderr, "floorless: the match is under way: %s; catching up from frame 1\n",
                 watching_ ? "watching it" : ("back in seat " + std::to_string(begin.you)).c_str());
  }
  catchingUp_ = true;
  catchUpFrom_ = NowMs();
}

// The bundles as they come, live or from the log: each one the next, for
// the match's people, and never more held than a match can have.
bool LockstepRun::TakeBundles(const net::BundleMsg& message) {
  const uint32_t people = static_cast<uint32_t>(message.commands[0].size());
  std::string wrong;
  if (people != static_cast<uint32_t>(lockstep_.people()))
    wrong = "a bundle for " + std::to_string(people) + " people in a match of " + std::to_string(lockstep_.people());
  else if (message.frame != held_ + 1)
    wrong = "bundles that skip from frame " + std::to_string(held_) + " to " + std::to_string(message.frame);
  else if (bundles_.size() >= kMostHeld) wrong = "more than " + std::to_string(kMostHeld) + " frames of bundles ahead";
  if (!wrong.empty()) {
    core_.Fail("the server sent " + wrong + ": this device cannot trust it", 1);
    return false;
  }
  for (net::Bundle& b : message.Frames())
    if (b.frame > static_cast<uint32_t>(MatchFrame())) bundles_[b.frame] = std::move(b);
  held_ = message.frame + net::kFramesPerMessage - 1;
  return true;
}

void LockstepRun::CheckHash(uint32_t frame, std::optional<uint64_t> own, std::optional<uint64_t> agreed) {
  if (!own || !agreed || *own == *agreed) return;
  core_.engine.trace.Write(
      "online", fl::JsonObject().Add("event", "desync").Add("hashFrame", static_cast<int64_t>(frame)).Add("seats", 0));
  core_.Fail("desync: this device's frame " + std::to_string(frame) + " differs from the room's", 1);
}

// The bundles held have run out: whatever the link holds already comes in
// first, and only a device with none beyond the next message is caught up.
bool LockstepRun::MoreToCatchUp() {
  if (!link_) return false;
  std::vector<net::Bytes> in;
  std::string why;
  link_->Pump(0, in, why);
  for (const auto& m : in) HandleServer(m);
  const uint32_t next = static_cast<uint32_t>(MatchFrame() + 1);
  return !bundles_.empty() && bundles_.rbegin()->first > net::FirstOfMessage(next) + net::kFramesPerMessage - 1;
}

void LockstepRun::CaughtUp() {
  catchingUp_ = false;
  std::fprintf(stderr, "floorless: caught up at frame %lld in %lld ms%s\n", static_cast<long long>(MatchFrame()),
               static_cast<long long>(NowMs() - catchUpFrom_), watching_ ? ", watching" : "");
  lockstep_.Behind(0);
}

// Far behind, the line says how far (a device waiting runs no frame, so it
// is drawn over the last picture at once).
void LockstepRun::SayBehind() {
  const int64_t behind = static_cast<int64_t>(held_) - MatchFrame();
  const int seconds = behind > content::tuning::NetBehindSayFrames ? static_cast<int>(behind / 60) : 0;
  lockstep_.Behind(seconds);
  if (seconds != behindSaid_ && core_.backend) core_.backend->AfterVisibility();
  behindSaid_ = seconds;
}

bool LockstepRun::Reconnect(const std::string& why) {
  if (!begun_ || finalRefusal_ || endAt_ >= 0 || url_.empty() || code_.empty()) return false;
  const int64_t now = NowMs();
  if (droppedAt_ < 0) {
    std::fprintf(stderr, "floorless: %s; reconnecting\n", why.c_str());
    droppedAt_ = now;
    retryAt_ = now + kFirstRetryMs;
    attempts_ = 0;
    lockstep_.Reconnecting(true);
    if (core_.backend) core_.backend->AfterVisibility();
    link_->Close();
  }
  if (now - droppedAt_ > kRetryForMs) {
    std::fprintf(stderr, "floorless: no way back into the room after %d tries\n", attempts_);
    return false;
  }
  if (now < retryAt_) return true;
  ++attempts_;
  retryAt_ = now + std::min(kLongestRetryMs, kFirstRetryMs << std::min(attempts_, 6));
  std::string failed;
  std::unique_ptr<NetLink> link = ConnectWebSocket(url_, failed);
  if (!link) return true;
  link_ = std::move(link);
  quietFrom_ = now;
  fl::Engine& e = core_.engine;
  link_->Send(net::Encode(SavedClaim(e.prefs, code_, held_)));
  link_->Send(net::Encode(SavedProfile(e.prefs)));
  link_->Send(net::Encode(net::Enter{code_, skin_}));
  return true;
}

// The match watched is over here: the room's next one is this device's.
void LockstepRun::WatchNext() {
  std::fprintf(stderr, "floorless: the match watched is over: waiting for the room's next\n");
  begun_ = host_ = startSent_ = false;
  catchingUp_ = watching_ = false;
  watchedOne_ = true;
  bundles_.clear();
  sent_.clear();
  felt_.clear();
  ownHashes_.clear();
  agreedHashes_.clear();
  endAt_ = -1;
  held_ = 0;
  localSeat_ = -1;
  matchBase_ = core_.frame;
  if (core_.o.frames < 0) core_.limit = core_.frame + core_.framesPerMatchCap;
  quietFrom_ = NowMs();
  deferring_ = false;
  std::vector<net::Bytes> next;
  next.swap(deferred_);
  for (const net::Bytes& m : next) HandleServer(m);
}

}  // namespace app
