// Rooms and seats: what a person says (and how fast), joining or entering
// a room, who sits where, the host's choices, the lobby everyone is told
// of, the start of a match, its end, the room opened again for those who
// waited, and a closed connection leaving its room.
#include <sys/random.h>

#include <optional>

#include "server/detail/Core.h"

namespace server::detail {

namespace {

constexpr int kMessagesPerBundle = 32;  // more than this between two bundles is a flood

}  // namespace

// ------------------------------------------------------------ messages and seats

void Server::OnMessage(const std::shared_ptr<Conn>& c, const uint8_t* data, size_t size) {
  std::string why;
  std::optional<net::ClientMessage> m = net::ParseClient(data, size, why);
  if (!m) return c->Drop(net::Refusal::BadMessage, why);
  if (c->room && c->seat < 0) return c->Drop(net::Refusal::BadMessage, "a message while it waits for the next match");
  // Commands are bounded by their frames (each after the last, none far
  // ahead), however fast a device that is behind sends them as it catches up;
  // anything else may not come faster than bundles.
  if (c->room && c->room->started && m->type != net::Type::Command && ++c->messagesSinceBundle > kMessagesPerBundle)
    return c->Drop(net::Refusal::BadMessage, "flooding: more messages than frames");
  switch (m->type) {
    case net::Type::Join:
      return OnJoin(c, m->join);
    case net::Type::Start:
      if (!c->room || c->room->started) return c->Drop(net::Refusal::BadMessage, "a start outside a room's lobby");
      if (c->seat != 0) return c->Drop(net::Refusal::NotHost, "a start from someone who does not host");
      return StartMatch(c->room);
    case net::Type::Command:
      return OnCommand(c, m->command);
    case net::Type::Hash:
      return OnHash(c, m->hash);
    case net::Type::Enter:
      return OnEnter(c, m->enter);
    case net::Type::Profile:
      return OnProfile(c, m->profile);
    case net::Type::ChooseMode:
      return OnChooseMode(c, m->mode);
    case net::Type::Claim:
      if (c->room) return c->Drop(net::Refusal::BadMessage, "a claim after joining");
      c->claim = m->claim;
      return;
    default:
      return;
  }
}

void Server::OnJoin(const std::shared_ptr<Conn>& c, const net::Join& j) {
  if (c->room) return c->Drop(net::Refusal::BadMessage, "a second join (one connection, one seat)");
  std::shared_ptr<Room>& r = rooms_[j.code];
  if (!r) {
    if (static_cast<int>(rooms_.size()) > s_.rooms || roomsBy_[c->address] >= s_.roomsPerAddress) {
      rooms_.erase(j.code);
      return c->Drop(net::Refusal::TooMany, "too many rooms");
    }
    r = std::make_shared<Room>();
    r->code = j.code;
    r->hostAddress = c->address;
    r->mode = j.mode;
    r->seatsWanted = j.seats;
    ++roomsBy_[c->address];
    if (!s_.quiet) Log("room " + j.code + " opened by " + c->address);
  } else if (r->started) {
    // Its seat back, or it watches and plays the room's next match.
    c->join = j;
    return JoinRunning(c, r);
  } else if (static_cast<int>(r->seats.size()) >= net::kMaxSeats) {
    return c->Drop(net::Refusal::RoomFull, "joined full room " + j.code);
  }
  c->join = j;
  TakeSeat(c, r);
}

void Server::TakeSeat(const std::shared_ptr<Conn>& c, const std::shared_ptr<Room>& r) {
  c->room = r;
  c->seat = static_cast<int>(r->seats.size());
  Seat seat;
  seat.conn = c;
  seat.skin = c->join.skin;
  if (c->claim) seat.token = c->claim->token;
  r->seats.push_back(std::move(seat));
  c->Send(net::Encode(net::Welcome{static_cast<uint8_t>(c->seat), c->seat == 0}));
  // Everyone sees who came, also the one whose coming starts the match.
  SendLobby(*r);
  if (r->seatsWanted > 0 && static_cast<int>(r->seats.size()) >= r->seatsWanted) StartMatch(r);
}

// The match is over: those who waited for it make the room's next lobby,
// the first of them its host with its mode and seat count.
void Server::NextLobby(const Room& over) {
  std::vector<std::shared_ptr<Conn>> waiting;
  for (const auto& c : over.waiting)
    if (c->open()) waiting.push_back(c);
  if (waiting.empty()) return;
  auto r = std::make_shared<Room>();
  r->code = over.code;
  r->hostAddress = waiting[0]->address;
  r->mode = waiting[0]->join.mode;
  r->seatsWanted = waiting[0]->join.seats;
  rooms_[r->code] = r;
  ++roomsBy_[r->hostAddress];
  if (!s_.quiet) Log("room " + r->code + " opened again for " + std::to_string(waiting.size()) + " who waited");
  for (const auto& c : waiting) {
    c->watching = c->catchingUp = false;
    if (r->started) {
      // The host's seat count was reached: the rest wait again.
      c->room = r;
      r->waiting.push_back(c);
      continue;
    }
    TakeSeat(c, r);
  }
}

// ------------------------------------------------------------ the lobby

// A friend's code names a room that exists: a mistyped one is refused, never
// opened as a room of its own.
void Server::OnEnter(const std::shared_ptr<Conn>& c, const net::Enter& m) {
  if (c->room) return c->Drop(net::Refusal::BadMessage, "an enter after joining (one connection, one seat)");
  auto it = rooms_.find(m.code);
  if (it == rooms_.end() || it->second->over)
    return c->Drop(net::Refusal::NoRoom, "entered room " + m.code + ", which does not exist");
  const std::shared_ptr<Room> r = it->second;
  if (!r->started && static_cast<int>(r->seats.size()) >= net::kMaxSeats)
    return c->Drop(net::Refusal::RoomFull, "entered full room " + m.code);
  c->join.code = m.code;
  c->join.skin = m.skin;
  if (r->started) {
    // Should it host the room's next lobby, it keeps the room's kind and size.
    c->join.mode = r->mode;
    c->join.seats = static_cast<uint8_t>(r->seatsWanted);
    return JoinRunning(c, r);
  }
  TakeSeat(c, r);
}

// Before joining it is kept for the seat to come; in the lobby everyone is
// told; once the match runs the names are settled and a late one is let be.
void Server::OnProfile(const std::shared_ptr<Conn>& c, const net::Profile& m) {
  c->profile = m;
  if (c->room && !c->room->started) SendLobby(*c->room);
}

void Server::OnChooseMode(const std::shared_ptr<Conn>& c, uint8_t mode) {
  if (!c->room || c->room->started) return c->Drop(net::Refusal::BadMessage, "a mode choice outside a room's lobby");
  if (c->seat != 0) return c->Drop(net::Refusal::NotHost, "a mode choice from someone who does not host");
  c->room->mode = mode;
  SendLobby(*c->room);
}

// Everyone in the lobby learns who is in it, each with their own place.
void Server::SendLobby(Room& r) {
  net::Lobby l;
  l.mode = r.mode;
  l.seatsWanted = r.seatsWanted;
  for (const Seat& s : r.seats) l.people.push_back({s.skin, s.conn->profile.flag, s.conn->profile.name});
  for (size_t i = 0; i < r.seats.size(); ++i) {
    l.you = static_cast<uint8_t>(i);
    r.seats[i].conn->Send(net::Encode(l));
  }
}

void Server::StartMatch(const std::shared_ptr<Room>& r) {
  if (r->started) return;
  r->started = true;
  uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) != sizeof seed)
    seed = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  r->seed = seed >> 1;  // a seed the command line can spell (63 bits)
  net::Begin b;
  b.seed = r->seed;
  b.mode = r->mode;
  b.inputDelay = static_cast<uint8_t>(s_.inputDelay);
  for (const Seat& s : r->seats) {
    b.skins.push_back(s.skin);
    r->roster.push_back({s.skin, s.conn->profile.flag, s.conn->profile.name});
  }
  for (size_t i = 0; i < r->seats.size(); ++i) {
    b.you = static_cast<uint8_t>(i);
    r->seats[i].conn->seat = static_cast<int>(i);
    r->seats[i].conn->Send(net::Encode(b));
  }
  if (!s_.quiet)
    Log("room " + r->code + ": match of " + std::to_string(r->seats.size()) + " people, seed " +
        std::to_string(r->seed));
  r->t0 = Clock::now();
  running_.push_back(r);
  SendDue(r);
}

// ------------------------------------------------------------ a room's end

void Server::EndRoom(const std::shared_ptr<Room>& r, const char* why) {
  if (r->over) return;
  r->over = true;
  FinishLogs(*r);
  for (Seat& s : r->seats)
    if (s.conn) s.conn->Finish();
  if (!s_.quiet) Log("room " + r->code + ": over at frame " + std::to_string(r->frame) + " (" + why + ")");
  auto it = rooms_.find(r->code);
  if (it != rooms_.end() && it->second == r) rooms_.erase(it);
  if (--roomsBy_[r->hostAddress] <= 0) roomsBy_.erase(r->hostAddress);
  if (r->started && s_.matches > 0 && ++matchesEnded_ >= s_.matches) {
    // Let the last closes go out, then stop.
    auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(200));
    t->async_wait([this, t](error_code) { io_.stop(); });
    return;
  }
  if (r->started) NextLobby(*r);
}

void Server::OnClosed(const std::shared_ptr<Conn>& c) {
  std::shared_ptr<Room> r = c->room;
  c->room.reset();
  if (!r || r->over) return;
  std::erase(r->catching, c);
  if (c->seat < 0) {
    std::erase(r->waiting, c);
    return;
  }
  if (r->started) {
    // Its seat turns bot at the next bundle; the room ends when nobody is
    // left. One that said goodbye left: it has no claim to come back on.
    if (c->saidClose()) r->seats[static_cast<size_t>(c->seat)].token.reset();
    SendDue(r);
    return;
  }
  // Left the lobby: the seats after it move up.
  r->seats.erase(r->seats.begin() + c->seat);
  for (size_t i = 0; i < r->seats.size(); ++i) r->seats[i].conn->seat = static_cast<int>(i);
  if (r->seats.empty()) EndRoom(r, "everyone left the lobby");
  else SendLobby(*r);
}

}  // namespace server::detail
