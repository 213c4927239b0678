// The command line: each option, its range and the usage text. A setting
// parsed here is used as it stands; the defaults live in Server.h.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "server/Server.h"
#include "server/detail/Asio.h"

namespace server {

namespace {

namespace asio = boost::asio;

// Takes s only if the whole of it is one decimal number within lo to hi, both included. strtoll
// skips leading blanks and takes a sign, so "+5" passes, while "5x" fails because end stops at the
// x. On failure out keeps its old value.
bool ParseNumber(const std::string& s, long long lo, long long hi, long long& out) {
  // strtoll reads an empty string as 0 with end at the terminator, which would pass wherever lo
  // allows 0.
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
  // refuse a good number.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end || errno || v < lo || v > hi) return false;
  out = v;
  return true;
}

// The limits' options: false for another option or a value out of range
// (`number` says which).
template <class Number>
bool ParseLimit(const std::string& a, Number& number, const long long& n, Settings& s) {
  // A pointer to member lets one loop fill whichever int field the row names. A new limit needs a
  // row here and its name in kTakesValue.
  struct Limit {
    const char* option;
    int Settings::*field;
    long long lo;
  };
  // The lower bound is 0 for --connections alone, since 0 there means the cap is worked out from
  // the file-handle limit.
  static const Limit kLimits[] = {{"--connections", &Settings::connections, 0},
                                  {"--connect-rate", &Settings::connectRate, 1},
                                  {"--guess-rate", &Settings::guessRate, 1},
                                  {"--ping-rate", &Settings::pingRate, 1},
                                  {"--lobby-rate", &Settings::lobbyRate, 1}};
  for (const Limit& l : kLimits) {
    if (a != l.option) continue;
    // number is the caller's lambda: it parses into the caller's n, which this function sees
    // through its reference. Taken by value, n would still hold what it had before the call.
    if (!number(l.lo, 1000000)) return false;
    s.*l.field = static_cast<int>(n);
    return true;
  }
  // No row matched and error is untouched, which is how the caller tells this from a value out of
  // range.
  return false;
}

}  // namespace

// The defaults in the text are typed by hand, so a change in Server.h has to be repeated here:
// 54000 is maxFrames' 60 * 60 * 15.
const char* ServerUsage() {
  return "usage: floorless-server [options]\n"
         "  --listen ADDR:PORT          where to listen (127.0.0.1:0, any free port)\n"
         "  --port-file FILE            write the port listened on to FILE\n"
         "  --rate N                    frames a second the clock runs at the latest (60)\n"
         "  --input-delay N             frames a command is sent ahead (4)\n"
         "  --silent-frames N           frames without a command before a person turns bot (180)\n"
         "  --send-queue N              messages queued to a connection before it is dropped (256)\n"
         "  --batch-us N                microseconds between passes over what came in (500)\n"
         "  --connections-per-address N (64)   --rooms-per-address N (8)   --rooms N (4096)\n"
         "  --max-frames N              a match stops at this frame (54000)\n"
         "  --lifetime SECONDS          stop by itself after this long (SIGINT or SIGTERM stop it too)\n"
         "  --matches N                 stop by itself once N matches have ended\n"
         "  --quiet                     no line per room\n"
         "  --idle-seconds N            a connection that joins no room goes after N seconds (60);\n"
         "                              one in a room's lobby stays as long as it is connected\n"
         "limits on what anyone can make the server spend (each rate with a burst of four times it):\n"
         "  --connections N             connections at once (0: the file-handle limit less 64, the default)\n"
         "  --connect-rate N            connections a second from one address (8); past it, or past\n"
         "                              --connections-per-address, refused at once, before the handshake\n"
         "  --guess-rate N              joins and enters (tries at a room code) a second from one address (4)\n"
         "  --ping-rate N               pings a second on one connection (4)\n"
         "  --lobby-rate N              other messages outside a match (names, modes) a second on one\n"
         "                              connection (4); a connection past a rate is dropped\n"
         "  (an IPv6 address counts by its /64; refusals of one kind from one address are one log line\n"
         "   and a count every 10 s, and the log writes at most 20 lines a second past a burst of 200)\n"
         "  --rejoin-seconds N          a person whose connection dropped may take its seat back\n"
         "                              this long; a bot plays it meanwhile (60)\n"
         "  --log-kb N                  a running match's log kept for devices that rejoin or\n"
         "                              watch it, at most (8192: a match of 16 to the frame cap)\n";
}

// Options are stored as they are read: a repeated one takes its last value, one left out keeps
// what s held, and after a failure the earlier ones stay set. error should come in empty, because
// the last branch tests that.
bool ParseSettings(int argc, const char* const* argv, Settings& s, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quiet") {
      s.quiet = true;
      continue;
    }
    if (a == "--help") {
      // Help also returns false, with the bare word "help" as the message, and whatever follows it
      // is not looked at.
      error = "help";
      return false;
    }
    static const char* const kTakesValue[] = {
        "--listen", "--port-file", "--rate", "--input-delay", "--silent-frames", "--send-queue",
        "--connections-per-address", "--rooms-per-address", "--rooms", "--max-frames", "--lifetime", "--matches",
        "--batch-us", "--idle-seconds", "--rejoin-seconds", "--log-kb",
        // the limits
        "--connections", "--connect-rate", "--guess-rate", "--ping-rate", "--lobby-rate"};
    // Checked before the value is fetched, so an unknown option at the end of the line is reported
    // as unknown rather than as lacking a value.
    if (std::find(std::begin(kTakesValue), std::end(kTakesValue), a) == std::end(kTakesValue)) {
      error = "unknown option '" + a + "' (see --help)";
      return false;
    }
    if (i + 1 >= argc) {
      error = "option " + a + " needs a value (see --help)";
      return false;
    }
    // The next argument is the value whatever it looks like: "--port-file --quiet" names a file
    // "--quiet" and does not set quiet.
    std::string v = argv[++i];
    long long n = 0;
    // Everything is captured by reference: success leaves the number in n for the branch to store,
    // failure writes the message, so a branch only has to return false.
    auto number = [&](long long lo, long long hi) {
      if (ParseNumber(v, lo, hi, n)) return true;
      error = "option " + a + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
              ", not '" + v + "'";
      return false;
    };
    if (a == "--listen") {
      // The last colon splits off the port, since an IPv6 address has colons of its own:
      // "[::1]:8080" gives "[::1]" and 8080, and the brackets come off below.
      auto colon = v.rfind(':');
      boost::system::error_code ec;
      std::string host = colon == std::string::npos ? "" : v.substr(0, colon);
      if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
      // The missing colon is tested first, as npos + 1 wraps to 0 and the whole value would be
      // read as a port. The comma drops the parsed address and tests ec, so a host name such as
      // "localhost" is refused.
      if (colon == std::string::npos || !ParseNumber(v.substr(colon + 1), 0, 65535, n) ||
          (asio::ip::make_address(host, ec), ec)) {
        error = "option --listen takes ADDRESS:PORT with a numeric address, not '" + v + "'";
        return false;
      }
      s.address = host;
      s.port = static_cast<uint16_t>(n);
    } else if (a == "--port-file") {
      s.portFile = v;
    } else if (a == "--rate") {
      if (!number(1, 1000)) return false;
      s.rate = static_cast<int>(n);
    } else if (a == "--input-delay") {
      if (!number(0, 30)) return false;
      s.inputDelay = static_cast<int>(n);
    } else if (a == "--silent-frames") {
      if (!number(1, 36000)) return false;
      s.silentFrames = static_cast<int>(n);
    } else if (a == "--send-queue") {
      if (!number(1, 100000)) return false;
      s.sendQueue = static_cast<size_t>(n);
    } else if (a == "--batch-us") {
      if (!number(50, 8000)) return false;
      s.batchMicros = static_cast<int>(n);
    } else if (a == "--connections-per-address") {
      if (!number(1, 1000000)) return false;
      s.connectionsPerAddress = static_cast<int>(n);
    } else if (a == "--rooms-per-address") {
      if (!number(1, 1000000)) return false;
      s.roomsPerAddress = static_cast<int>(n);
    } else if (a == "--rooms") {
      if (!number(1, 1000000)) return false;
      s.rooms = static_cast<int>(n);
    } else if (a == "--max-frames") {
      // The top is 5184000 frames, a day at 60 frames a second.
      if (!number(1, 60LL * 60 * 60 * 24)) return false;
      s.maxFrames = n;
    } else if (a == "--lifetime") {
      // Zero is refused, so running without a limit is had only by leaving the option out;
      // --matches works the same way.
      if (!number(1, 86400)) return false;
      s.lifetime = static_cast<double>(n);
    } else if (a == "--rejoin-seconds") {
      if (!number(0, 3600)) return false;
      s.rejoinSeconds = static_cast<int>(n);
    } else if (a == "--log-kb") {
      if (!number(0, 1 << 20)) return false;
      // Widened before multiplying: the largest value, 1048576 KB, becomes 1073741824 bytes.
      s.logBytes = static_cast<size_t>(n) * 1024;
    } else if (a == "--matches") {
      if (!number(1, 1000000)) return false;
      s.matches = static_cast<int>(n);
    } else if (a == "--idle-seconds") {
      if (!number(1, 86400)) return false;
      s.idleSeconds = static_cast<int>(n);
    } else if (!ParseLimit(a, number, n, s)) {
      // A message already present is number's, about the range, and must not be overwritten. An
      // empty one means the option is in kTakesValue but no branch or row handles it.
      if (error.empty()) error = "unknown option '" + a + "' (see --help)";
      return false;
    }
  }
  return true;
}

}  // namespace server
