// The match clock: each person's commands queued by frame, the bundle of
// the next two frames sent once everyone's are in or at the clock's tick
// at the latest, silent seats turned bots, the hashes compared, and a
// match ended when nobody is left or at the frame cap.
#include <algorithm>
#include <optional>

#include "server/detail/Core.h"

namespace server::detail {

namespace {

constexpr size_t kPendingCommands = 128;  // commands queued ahead for one person
constexpr uint32_t kMostAhead = 64;       // frames a command may name past the last bundle
constexpr uint32_t kHashesKept = 8;       // hash frames compared at once

}  // namespace

// ------------------------------------------------------------ commands and hashes

void Server::OnCommand(const std::shared_ptr<Conn>& c, const net::CommandMsg& m) {
  Room* r = c->room.get();
  if (!r || !r->started) return c->Drop(net::Refusal::BadMessage, "a command outside a match");
  Seat& seat = r->seats[static_cast<size_t>(c->seat)];
  // A seat a bot plays: its device speaks again (after a stall, or caught
  // up after a rejoin), and is back at the next bundle while its claim holds.
  if (seat.gone) {
    if (!ClaimHolds(seat) || c->catchingUp) return;
    seat.returning = true;
  }
  const uint32_t last = m.frame + net::kFramesPerMessage - 1;
  if (last > r->frame + kMostAhead) return c->Drop(net::Refusal::BadMessage, "a command too far ahead");
  if (m.frame <= seat.newest) return c->Drop(net::Refusal::BadMessage, "commands out of order");
  if (seat.pending.size() + net::kFramesPerMessage > kPendingCommands)
    return c->Drop(net::Refusal::BadMessage, "flooding commands");
  // A device catching up sends commands for frames already bundled: of
  // those, the next bundle takes only the newest (and every edge), so when
  // this message is for the next bundle too, they fold into it.
  uint8_t edges = 0;
  if (m.frame <= r->frame + net::kFramesPerMessage)
    while (!seat.pending.empty() && seat.pending.back().frame <= r->frame) {
      edges |= seat.pending.back().command.bits & net::kEdgeBit;
      seat.pending.pop_back();
    }
  for (uint32_t k = 0; k < net::kFramesPerMessage; ++k) seat.pending.push_back({m.frame + k, m.commands[k]});
  seat.pending[seat.pending.size() - net::kFramesPerMessage].command.bits |= edges;
  seat.newest = last;
  seat.lastHeard = r->frame;
  SendDue(c->room);
}

void Server::OnHash(const std::shared_ptr<Conn>& c, const net::HashMsg& m) {
  Room* r = c->room.get();
  if (!r || !r->started) return c->Drop(net::Refusal::BadMessage, "a hash outside a match");
  if (m.frame > r->frame) return c->Drop(net::Refusal::BadMessage, "a hash of a frame not yet bundled");
  if (m.frame + kHashesKept * net::kHashEvery < r->frame) return;  // too late to compare
  auto& row = r->hashes[m.frame];
  row[static_cast<size_t>(c->seat)] = m.hash;
  bool all = true;
  for (size_t i = 0; i < r->seats.size(); ++i)
    if (!r->seats[i].gone && !row[i]) all = false;
  if (all) CompareHashes(*r, m.frame);
}

void Server::CompareHashes(Room& r, uint32_t frame) {
  auto it = r.hashes.find(frame);
  if (it == r.hashes.end()) return;
  std::optional<uint64_t> first;
  uint16_t differ = 0;
  for (size_t i = 0; i < r.seats.size(); ++i) {
    const auto& h = it->second[i];
    if (!h) continue;
    if (!first) first = h;
    else if (*h != *first) differ |= static_cast<uint16_t>(1u << i);
  }
  r.hashes.erase(it);
  if (!differ) {
    // Agreed: a device catching up checks its own against it.
    if (first) AppendLog(r, 0, net::ws::Frame(net::Encode(net::LogHash{frame, *first})));
    return;
  }
  Log("room " + r.code + ": desync at frame " + std::to_string(frame));
  Broadcast(r, net::Encode(net::Desync{frame, differ}));
}

// ------------------------------------------------------------ the clock

// A room whose commands are all in has had its bundle at the last of
// them: only the clock is left to look at.
void Server::Tick() {
  for (size_t i = 0; i < running_.size(); ++i)
    if (now_ >= Deadline(*running_[i], running_[i]->frame + net::kFramesPerMessage)) SendDue(running_[i]);
  std::erase_if(running_, [](const std::shared_ptr<Room>& r) { return r->over; });
}

bool Server::Complete(const Room& r, uint32_t frame) const {
  for (const Seat& s : r.seats)
    if (!s.gone && s.conn && s.conn->open() && s.newest < frame) return false;
  return true;
}

// The bundle of frames F and F+1 goes out as soon as every person's command
// for F+1 is in, and at F+1's tick of the clock at the latest with whatever
// is there.
void Server::SendDue(const std::shared_ptr<Room>& r) {
  // A seat a bot plays while its device is still connected (stalled, or
  // catching up) is someone; one whose device is gone is not, claim or no.
  auto anyone = [&] {
    for (const Seat& s : r->seats)
      if (!s.gone || (s.conn && s.conn->open())) return true;
    return false;
  };
  // The pass's time will do: a bundle by the clock is at most a batch late.
  while (!r->over && r->frame < s_.maxFrames &&
         (now_ >= Deadline(*r, r->frame + net::kFramesPerMessage) || Complete(*r, r->frame + net::kFramesPerMessage)) &&
         anyone())
    SendBundle(*r);
  if (r->over) return;
  if (!anyone()) EndRoom(r, "everyone left");
  else if (r->frame >= s_.maxFrames) EndRoom(r, "the frame cap");
}

void Server::SendBundle(Room& r) {
  const uint32_t frame = r.frame + 1;
  net::BundleMsg b;
  b.frame = frame;
  for (size_t i = 0; i < r.seats.size(); ++i) {
    Seat& s = r.seats[i];
    // Before its first command a device may still be building the match.
    const uint32_t grace =
        static_cast<uint32_t>(s.newest > 0 ? s_.silentFrames : std::max(s_.silentFrames, 10 * s_.rate));
    const bool open = s.conn && s.conn->open();
    const std::string seatName = "room " + r.code + ": seat " + std::to_string(i);
    // Silent: a bot plays on, and the device, should it speak again, is back.
    const bool silent = !s.gone && open && frame - s.lastHeard > grace && frame > grace;
    if (!s.gone && (!open || silent)) {
      s.gone = true;
      s.goneAt = now_;
      s.returning = false;
      r.gone |= static_cast<uint16_t>(1u << i);
      if (!s_.quiet)
        Log(seatName +
            (silent ? " is silent for " + std::to_string(grace) + " frames" +
                          (s.newest > 0 ? "" : " since the match began") + ": a bot plays it from frame "
                    : " turns bot at frame ") +
            std::to_string(frame));
    } else if (s.gone && s.returning && open && ClaimHolds(s)) {
      s.gone = false;
      s.returning = false;
      s.lastHeard = frame;
      r.gone &= static_cast<uint16_t>(~(1u << i));
      if (!s_.quiet) Log(seatName + " is back at frame " + std::to_string(frame));
    }
    // The newest command for each frame or before; a silent person repeats
    // its last one, without the one-frame edge.
    for (uint32_t k = 0; k < net::kFramesPerMessage; ++k) {
      bool fresh = false;
      uint8_t edges = 0;
      while (!s.pending.empty() && s.pending.front().frame <= frame + k) {
        s.current = s.pending.front().command;
        edges |= s.current.bits & net::kEdgeBit;
        s.pending.pop_front();
        fresh = true;
      }
      if (fresh) s.current.bits |= edges;
      else s.current.bits &= static_cast<uint8_t>(~net::kEdgeBit);
      b.commands[k].push_back(s.gone ? net::Command{} : s.current);
    }
    if (s.conn) s.conn->messagesSinceBundle = 0;
  }
  r.frame = frame + net::kFramesPerMessage - 1;
  b.gone = r.gone;
  const net::Bytes framed = net::ws::Frame(net::Encode(b));
  AppendLog(r, frame, framed);
  BroadcastFrame(r, framed);
  // Hash frames nobody else will report any more are compared with what came.
  for (uint32_t f = frame; f <= r.frame; ++f)
    if (f > kHashesKept * net::kHashEvery) CompareHashes(r, f - kHashesKept * net::kHashEvery);
}

// Framed once, the same bytes for everyone.
void Server::Broadcast(Room& r, const net::Bytes& m) { BroadcastFrame(r, net::ws::Frame(m)); }

// To every device in the match (a seat a bot plays too, while its device is
// there) and everyone watching, but those still catching up on the log,
// which holds this already.
void Server::BroadcastFrame(Room& r, const net::Bytes& frame) {
  for (Seat& s : r.seats)
    if (s.conn && !s.conn->catchingUp) s.conn->SendFrame(frame);
  for (const auto& c : r.waiting)
    if (c->watching && !c->catchingUp) c->SendFrame(frame);
}

}  // namespace server::detail
