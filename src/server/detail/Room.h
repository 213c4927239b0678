// A room and its seats, private to src/server/: who sits where, who waits
// for the next match, and the state of the match its clock drives. Plain
// data: the lobby (Rooms.cpp) and the clock (Clock.cpp) change it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/Protocol.h"
#include "server/detail/Asio.h"

namespace server::detail {

class Conn;

struct Seat {
  struct Pending {
    uint32_t frame;
    net::Command command;
  };
  std::shared_ptr<Conn> conn;
  uint8_t skin = 0;
  net::Command current;
  std::deque<Pending> pending;
  uint32_t newest = 0;     // the newest frame a command of this person named
  uint32_t lastHeard = 0;  // the bundle frame when its last command came
  bool gone = false;
  // The claim the device showed when it took the seat (none: nobody may
  // take it back), when the seat last turned bot, and whether its device
  // has spoken again since (it is back at the next bundle).
  std::optional<net::Token> token;
  Clock::time_point goneAt;
  bool returning = false;
};

struct Room {
  std::string code;
  std::string hostAddress;
  uint8_t mode = 0, seatsWanted = 0;
  std::vector<Seat> seats;
  // Joined while the match ran: they take the seats of the room's next
  // match, the first of them its host, once this one is over.
  std::vector<std::shared_ptr<Conn>> waiting;
  bool started = false, over = false;
  uint32_t frame = 0;  // the last frame bundled
  uint16_t gone = 0;
  uint64_t seed = 0;
  Clock::time_point t0;
  std::map<uint32_t, std::array<std::optional<uint64_t>, net::kMaxSeats>> hashes;
  // The running match so far, framed as sent: every bundle and every hash
  // the devices agreed on, for a device that rejoins or watches; where each
  // bundle starts; and the connections still being sent it.
  net::Bytes log;
  std::vector<net::Person> roster;  // who was in when the match began: every device names them alike
  std::vector<std::pair<uint32_t, size_t>> logIndex;
  bool logFull = false;  // past the cap: kept no more
  std::vector<std::shared_ptr<Conn>> catching;
};

}  // namespace server::detail
