// A running match's log and those who catch up on it: every bundle (and
// every hash the devices agreed on) is kept, framed as sent, up to a cap;
// a device that opens a room whose match runs is sent it from the start,
// paced by what its socket takes, and goes on with the live bundles once it
// has had the whole of it. With its seat's claim it is that seat again
// (a bot played it meanwhile); without, it watches and plays the next match.
#include <algorithm>

#include "server/detail/Core.h"

namespace server::detail {

namespace {

constexpr size_t kLogChunk = 32 * 1024;       // bytes of log written to one connection at a time
constexpr size_t kLogLeftAtEnd = 256 * 1024;  // what one still catching up at the end may be sent at once

}  // namespace

bool Server::ClaimHolds(const Seat& s) const {
  return s.token && (!s.gone || now_ - s.goneAt <= std::chrono::seconds(s_.rejoinSeconds));
}

void Server::JoinRunning(const std::shared_ptr<Conn>& c, const std::shared_ptr<Room>& r) {
  if (c->claim && !r->logFull)
    for (size_t i = 0; i < r->seats.size(); ++i) {
      const Seat& s = r->seats[i];
      // Every seat is looked at, so how long this takes says nothing of which matched.
      if (s.token && net::SameToken(*s.token, c->claim->token) && ClaimHolds(s)) return Rejoin(c, r, i);
    }
  if (static_cast<int>(r->waiting.size()) >= net::kMaxSeats)
    return c->Drop(net::Refusal::RoomFull, "joined room " + r->code + " while its match runs and its next is full");
  c->room = r;
  r->waiting.push_back(c);
  if (r->logFull) {
    if (!s_.quiet) Log("room " + r->code + ": " + c->address + " waits for the next match");
    return;
  }
  // No claim on a seat (or another's): it watches from the start.
  c->watching = true;
  SendRoster(*c, *r, 0);
  net::Begin b{r->seed, r->mode, static_cast<uint8_t>(s_.inputDelay), net::kNoSeat, {}, true};
  for (const Seat& s : r->seats) b.skins.push_back(s.skin);
  c->Send(net::Encode(b));
  if (!s_.quiet) Log("room " + r->code + ": " + c->address + " watches and waits for the next match");
  // A device that held part of the match already (its claim ran out while
  // it was away) is sent only the rest.
  StartCatchUp(c, *r, c->claim ? std::min(c->claim->held, r->frame) : 0);
}

void Server::Rejoin(const std::shared_ptr<Conn>& c, const std::shared_ptr<Room>& r, size_t seat) {
  Seat& s = r->seats[seat];
  if (s.conn && s.conn != c) {
    // The old connection (half-open, or stalled) is let go: this one is the seat's.
    std::shared_ptr<Conn> old = s.conn;
    std::erase(r->catching, old);
    old->room.reset();
    old->seat = -1;
    old->Finish();
  }
  s.conn = c;
  c->room = r;
  c->seat = static_cast<int>(seat);
  // A bot plays the seat until this device, caught up, sends again.
  s.pending.clear();
  s.newest = 0;
  s.returning = false;
  if (!s.gone) {
    s.gone = true;
    s.goneAt = now_;
    r->gone |= static_cast<uint16_t>(1u << seat);
  }
  SendRoster(*c, *r, seat);
  net::Begin b{r->seed, r->mode, static_cast<uint8_t>(s_.inputDelay), static_cast<uint8_t>(seat), {}, true};
  for (const Seat& each : r->seats) b.skins.push_back(each.skin);
  c->Send(net::Encode(b));
  const uint32_t held = std::min(c->claim->held, r->frame);
  if (!s_.quiet)
    Log("room " + r->code + ": seat " + std::to_string(seat) + " rejoins at frame " + std::to_string(r->frame) +
        ", catching up from frame " + std::to_string(held + 1));
  StartCatchUp(c, *r, held);
}

// Who is in, as the lobby told everyone before the match began: the names
// over the people, which every device builds the same.
void Server::SendRoster(Conn& c, const Room& r, size_t place) {
  c.Send(net::Encode(net::Lobby{static_cast<uint8_t>(place), r.mode, r.seatsWanted, r.roster}));
}

void Server::StartCatchUp(const std::shared_ptr<Conn>& c, Room& r, uint32_t held) {
  auto from = std::upper_bound(r.logIndex.begin(), r.logIndex.end(), held,
                               [](uint32_t f, const std::pair<uint32_t, size_t>& e) { return f < e.first; });
  c->logAt = from == r.logIndex.end() ? r.log.size() : from->second;
  c->catchingUp = true;
  r.catching.push_back(c);
  SendLogs();
}

void Server::AppendLog(Room& r, uint32_t bundleFrame, const net::Bytes& frame) {
  if (r.logFull) return;
  if (r.log.size() + frame.size() > s_.logBytes) {
    // Past the cap nobody can catch up: those on the way wait for the next match.
    r.logFull = true;
    Log("room " + r.code + ": the match's log passed " + std::to_string(s_.logBytes / 1024) +
        " kB: nobody can rejoin or watch it from here");
    for (const auto& c : r.catching) c->Drop(net::Refusal::MatchRunning, "its match's log is past the cap");
    r.catching.clear();
    net::Bytes().swap(r.log);
    std::vector<std::pair<uint32_t, size_t>>().swap(r.logIndex);
    return;
  }
  if (bundleFrame > 0) r.logIndex.emplace_back(bundleFrame, r.log.size());
  r.log.insert(r.log.end(), frame.begin(), frame.end());
}

// Whole messages only (a chunk ends where a bundle begins), so whatever
// else is sent between two chunks lands between two messages.
void Server::SendLogs() {
  for (const auto& r : running_) {
    std::erase_if(r->catching, [&](const std::shared_ptr<Conn>& c) {
      if (!c->open() || c->room != r) return true;
      if (!c->idle()) return false;
      size_t end = r->log.size();
      auto next = std::lower_bound(r->logIndex.begin(), r->logIndex.end(), c->logAt + kLogChunk,
                                   [](const std::pair<uint32_t, size_t>& e, size_t at) { return e.second < at; });
      if (next != r->logIndex.end()) end = next->second;
      c->Write(r->log.data() + c->logAt, end - c->logAt);
      c->logAt = end;
      if (c->logAt < r->log.size()) return false;
      c->catchingUp = false;  // from the next bundle on, it is sent them as everyone is
      return true;
    });
  }
}

// The match is over while some are still catching up: they are sent the
// rest at once when it is short; one far behind is let go (however many
// watch, the queues stay small).
void Server::FinishLogs(Room& r) {
  for (const auto& c : r.catching) {
    if (!c->open() || c->logAt >= r.log.size()) continue;
    if (r.log.size() - c->logAt > kLogLeftAtEnd) {
      c->Drop(net::Refusal::TooSlow, "still far behind on room " + r.code + "'s log when its match ended");
      continue;
    }
    c->Write(r.log.data() + c->logAt, r.log.size() - c->logAt);
    c->catchingUp = false;
  }
  r.catching.clear();
}

void Server::GoAway() {
  Log("going away: every connection is closed with 1001");
  for (auto& [_, c] : conns_) c->GoAway();
}

}  // namespace server::detail
