// floorless-server: rooms and the clock of each match, one thread: Boost.Beast
// on Asio accepts each WebSocket, then the server reads and writes the frames
// itself. It runs no game rules: it seats people, hands out the seed, and
// every frame sends each room one bundle with every person's latest command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace server {

struct Settings {
  std::string address = "127.0.0.1";  // never every interface unless asked
  uint16_t port = 0;                  // 0: any free port (see portFile)
  std::string portFile;               // where the port chosen is written, for scripts
  int rate = 60;                      // the clock: bundles a second at the latest
  int inputDelay = 4;                 // frames a command is sent ahead
  int silentFrames = 180;             // a person with no command for this long turns bot
  size_t sendQueue = 256;             // messages queued to one connection before it is dropped
  int batchMicros = 500;              // between passes over what came in (and the clock)
  int connectionsPerAddress = 64;
  int roomsPerAddress = 8;
  int rooms = 4096;                  // rooms at once
  int64_t maxFrames = 60 * 60 * 15;  // a match that never ends stops here
  double lifetime = 0;               // >0: the server stops by itself after this many seconds
  int matches = 0;                   // >0: the server stops once this many matches have ended
  bool quiet = false;                // no line per room (the benchmark)
  // A connection in no room (it never joined one) goes after this long; one
  // in a lobby stays for as long as it answers, however long the lobby waits.
  int idleSeconds = 60;

  // What a stranger can make the server spend (see --help). Each rate has
  // a burst of four times it: so many at once, then so many a second.
  int connections = 0;  // open at once; 0: what the file-handle limit leaves room for
  int connectRate = 8;  // connections accepted a second from one address
  int guessRate = 4;    // joins and enters (tries at a room code) a second from one address
  int pingRate = 4;     // pings (and pongs) a second on one connection
  int lobbyRate = 4;    // other messages outside a match (names, modes) a second on one connection

  // Rejoining and watching a running match (Rejoin.cpp).
  int rejoinSeconds = 60;         // a person whose connection dropped keeps its seat's claim this long
  size_t logBytes = 8192 * 1024;  // a running match's log kept for those who catch up (a match of 16 to the frame cap)
};

// Parses the command line; false with a one-line message.
bool ParseSettings(int argc, const char* const* argv, Settings& out, std::string& error);
const char* ServerUsage();

// Runs until the lifetime or the match count is reached (or for ever).
// Returns the process's exit code.
int Serve(const Settings& settings);

}  // namespace server
