// Hostile peers for the online tests: each kind misbehaves one way against
// floorless-server on 127.0.0.1 and reports, in one line, what the server
// did about it. Exit 0 when the server refused or dropped it, 1 when it let
// the peer carry on. Every wait is bounded.
//
//   hostile --port PORT --kind oversized|malformed|text|flood|seat|rejoin|neverread|rooms
//   hostile --port PORT --kind liar|laggard|newer --room CODE
//   hostile --port PORT --kind polite
//   hostile --port PORT --kind mute --wait SECONDS
//   hostile --port PORT --kind churn|hold|pingflood|profileflood|guess|handshakes|probe
//           [--seconds S] [--addresses N] [--from N] [--guess-rate R]
// The last are storms (hostile_storm.cpp), from 127.0.0.N onwards: many
// connections opened and closed, bare connections held, pings or names
// as fast as they go, tries at room codes, and a probe beside them that
// times its own round trips.
// A liar plays its seat in someone's room by the rules but for its state
// hashes, which are false: the others must be told of a desync. A laggard
// is no hostile at all but a slow device: it says nothing for 150 frames at
// a time, then sends every command it owes at once, as a device catching up
// does; it must be served throughout (exit 0 when it was, 1 when dropped).
// A polite peer is no hostile either, only unusual: its join comes in
// fragments, it pings, and it closes with a close handshake; it must be
// welcomed, answered and let go cleanly (exit 0), never dropped. A newer
// peer is no hostile either: it hosts a room in a mode of a later version
// (a value no mode of this game has), which the server carries as any
// other (exit 0 once the match begins) and the game must leave with a line.
// A mute peer opens a connection and says nothing: the server must let it
// go as silent within SECONDS (exit 0), and say nothing else to it.
#include <sys/socket.h>

#include <utility>  // before Asio: its headers use std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostile_storm.h"
#include "net/Protocol.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

asio::io_context io;
int port = 0;

struct Peer {
  websocket::stream<tcp::socket> ws{io};
  // From `from`, a loopback address of its own where the peer needs its own
  // quota: the rooms peer's rooms must not take the others' per-address room
  // quota, nor theirs its own (they run side by side).
  bool Open(bool smallReceive = false, const char* from = nullptr) {
    error_code ec;
    ws.next_layer().open(tcp::v4(), ec);
    if (from) {
      ws.next_layer().bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
      if (ec) return false;
    }
    if (smallReceive) {
      // Read nothing, hold little: the server's queue for us fills soon.
      int size = 4096;
      setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec) return false;
    ws.handshake("127.0.0.1", "/", ec);
    ws.binary(true);
    return !ec;
  }
  bool Send(const net::Bytes& b) {
    error_code ec;
    ws.write(asio::buffer(b), ec);
    return !ec;
  }
  // The next message within `seconds`, or none when the connection closed or nothing came.
  std::optional<net::ServerMessage> Next(int seconds, bool& closed) {
    beast::flat_buffer buf;
    std::optional<error_code> got;
    ws.async_read(buf, [&](error_code ec, size_t) { got = ec; });
    io.restart();
    io.run_for(std::chrono::seconds(seconds));
    if (!got) {
      closed = false;
      ws.next_layer().cancel();
      io.restart();
      io.run_for(std::chrono::seconds(1));
      return std::nullopt;
    }
    closed = static_cast<bool>(*got);
    if (closed) return std::nullopt;
    std::string why;
    auto d = buf.cdata();
    return net::ParseServer(static_cast<const uint8_t*>(d.data()), d.size(), why);
  }
  // Waits for the refusal or the close; what happened, in a few words.
  std::string Outcome(int seconds = 5) {
    for (int i = 0; i < 2000; ++i) {
      bool closed = false;
      auto m = Next(seconds, closed);
      if (closed) return "closed by the server";
      if (!m) return "";
      if (m->type == net::Type::Refused) return "refused (" + std::to_string(static_cast<int>(m->refusal)) + ")";
    }
    return "";
  }
};

std::string Code(char last) { return std::string("HSTLQRZ") + last; }

bool JoinOwn(Peer& p, char last, uint8_t seats) {
  net::Join j;
  j.code = Code(last);
  j.seats = seats;
  return p.Send(net::Encode(j));
}

int Report(const std::string& kind, const std::string& outcome) {
  std::printf("hostile %s: %s\n", kind.c_str(), outcome.empty() ? "still served (not refused)" : outcome.c_str());
  return outcome.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind, room;
  int waitSeconds = 5;
  StormArgs storm;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--port") port = std::stoi(argv[i + 1]);
    else if (a == "--kind") kind = argv[i + 1];
    else if (a == "--room") room = argv[i + 1];
    else if (a == "--wait") waitSeconds = std::stoi(argv[i + 1]);
    else if (a == "--seconds") storm.seconds = std::stod(argv[i + 1]);
    else if (a == "--addresses") storm.addresses = std::stoi(argv[i + 1]);
    else if (a == "--from") storm.first = std::stoi(argv[i + 1]);
    else if (a == "--guess-rate") storm.guessRate = std::stod(argv[i + 1]);
  }
  if (IsStorm(kind)) {
    storm.port = port;
    return Storm(kind, storm);
  }
  Peer p;
  if (kind == "liar") {
    if (!p.Open()) return Report(kind, "could not connect");
    net::Join j;
    j.code = room;
    p.Send(net::Encode(j));
    int delay = 4;
    for (int i = 0; i < 20000; ++i) {
      bool closed = false;
      auto m = p.Next(10, closed);
      if (!m) return Report(kind, closed ? "closed by the server" : "nothing more came");
      if (m->type == net::Type::Begin) delay = m->begin.inputDelay;
      if (m->type != net::Type::Bundle) continue;
      const uint32_t f = m->bundle.frame + net::kFramesPerMessage - 1;  // the last frame it carries
      p.Send(net::Encode(net::CommandMsg{net::FirstOfMessage(f + static_cast<uint32_t>(delay)), {}}));
      if (f % net::kHashEvery == 0) p.Send(net::Encode(net::HashMsg{f, 0xdeadbeefull}));
      if (f >= 10 * net::kHashEvery) {
        std::printf("hostile liar: lied about %d hashes and left\n", 10);
        return 0;
      }
    }
    return Report(kind, "");
  }
  if (kind == "newer") {
    if (!p.Open()) return Report(kind, "could not connect");
    net::Join j;
    j.code = room;
    j.mode = net::kModeValues - 1;
    j.seats = 2;
    p.Send(net::Encode(j));
    for (int i = 0; i < 1000; ++i) {
      bool closed = false;
      auto m = p.Next(10, closed);
      if (!m) break;
      if (m->type == net::Type::Begin) {
        std::printf("hostile newer: the room began a match of mode %d\n", m->begin.mode);
        return 0;
      }
    }
    std::printf("hostile newer: no match began\n");
    return 1;
  }
  if (kind == "laggard") {
    if (!p.Open()) return Report(kind, "could not connect");
    net::Join j;
    j.code = room;
    p.Send(net::Encode(j));
    uint32_t delay = 4, next = 0;  // the first frame of the next pair it owes
    int bursts = 0;
    for (int i = 0; i < 20000; ++i) {
      bool closed = false;
      auto m = p.Next(10, closed);
      if (!m) {
        std::printf("hostile laggard: %s after %d bursts\n", closed ? "dropped by the server" : "nothing more came",
                    bursts);
        return 1;
      }
      if (m->type == net::Type::Begin) {
        delay = m->begin.inputDelay;
        next = net::FirstOfMessage(1 + delay);
      }
      if (m->type != net::Type::Bundle) continue;
      const uint32_t f = m->bundle.frame + net::kFramesPerMessage - 1;
      if (f % 300 < 150) continue;  // stalled
      if (f >= 900) {
        std::printf("hostile laggard: served through %d bursts of catching up\n", bursts);
        return 0;
      }
      if (next + 2 * net::kFramesPerMessage < f) ++bursts;
      for (; next + net::kFramesPerMessage - 1 <= f + delay; next += net::kFramesPerMessage)
        if (!p.Send(net::Encode(net::CommandMsg{next, {}}))) break;
    }
    return 1;
  }
  if (kind == "rooms") {
    // Rooms from one address until the server says too many.
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 20; ++i) {
      auto q = std::make_unique<Peer>();
      if (!q->Open(false, "127.0.0.2")) return Report(kind, "connection refused after " + std::to_string(i) + " rooms");
      JoinOwn(*q, net::kCodeAlphabet[static_cast<size_t>(i)], 0);
      bool closed = false;
      auto m = q->Next(5, closed);
      if (m && m->type == net::Type::Refused)
        return Report(
            kind, "refused (" + std::to_string(static_cast<int>(m->refusal)) + ") at room " + std::to_string(i + 1));
      peers.push_back(std::move(q));
    }
    return Report(kind, "");
  }
  if (!p.Open(kind == "neverread")) return Report(kind, "could not connect");
  if (kind == "polite") {
    p.ws.auto_fragment(true);
    p.ws.write_buffer_bytes(8);  // Beast's least: the join goes in two frames
    JoinOwn(p, 'G', 0);
    bool closed = false;
    auto m = p.Next(5, closed);
    if (!m || m->type != net::Type::Welcome)
      return std::printf("hostile polite: no welcome for a fragmented join (%s)\n", closed ? "closed" : "nothing came"),
             1;
    bool pong = false;
    p.ws.control_callback(
        [&](websocket::frame_type k, beast::string_view) { pong |= k == websocket::frame_type::pong; });
    error_code ec;
    p.ws.ping({}, ec);
    // A name after the ping: the lobby it brings back comes after the pong,
    // so reading up to it never waits out a timeout (which would cancel).
    p.Send(net::Encode(net::Profile{0, "POLITE"}));
    for (int i = 0; i < 3 && !pong && !closed; ++i) p.Next(5, closed);
    if (!pong) return std::printf("hostile polite: its ping went unanswered\n"), 1;
    p.ws.close(websocket::close_code::normal, ec);
    if (ec) return std::printf("hostile polite: the close failed: %s\n", ec.message().c_str()), 1;
    std::printf("hostile polite: welcomed after a fragmented join, its ping answered, closed cleanly\n");
    return 0;
  }
  if (kind == "mute") {
    const std::string outcome = p.Outcome(waitSeconds);
    const std::string silent = "refused (" + std::to_string(static_cast<int>(net::Refusal::Silent)) + ")";
    return Report(kind, outcome == silent ? outcome + ": let go as silent" : "");
  }
  if (kind == "oversized") {
    p.Send(net::Bytes(100000, 0x03));
    return Report(kind, p.Outcome());
  }
  if (kind == "malformed") {
    p.Send({0x03, 1, 2, 3});
    return Report(kind, p.Outcome());
  }
  if (kind == "text") {
    p.ws.text(true);
    error_code ec;
    p.ws.write(asio::buffer(std::string("hello")), ec);
    return Report(kind, p.Outcome());
  }
  if (kind == "rejoin") {
    // One connection, one seat: a second join (here for the shared room) is refused.
    JoinOwn(p, 'B', 0);
    bool closed = false;
    p.Next(5, closed);  // the welcome
    JoinOwn(p, 'C', 0);
    return Report(kind, p.Outcome());
  }
  // The rest play a match of their own of one person.
  JoinOwn(p, kind == "flood" ? 'D' : kind == "seat" ? 'E' : 'F', 1);
  if (kind == "neverread") {
    // Commands as fast as it can write, and not one message read, until the
    // server closes it or a minute has gone. The server drops it once what it
    // owes this peer piles up, which takes the peer's own match some seconds
    // of its clock, not a number of commands: on a busy machine the writes
    // can run far ahead of that clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (uint32_t f = 1; std::chrono::steady_clock::now() < deadline; f += net::kFramesPerMessage)
      if (!p.Send(net::Encode(net::CommandMsg{f, {}})))
        return Report(kind, "closed by the server at frame " + std::to_string(f));
    return Report(kind, "");
  }
  bool closed = false;
  for (int i = 0; i < 3; ++i) {
    auto m = p.Next(5, closed);
    if (m && m->type == net::Type::Begin) break;
  }
  if (kind == "flood") {
    for (int i = 0; i < 5000; ++i)
      if (!p.Send(net::Encode(net::CommandMsg{1, {}}))) break;
    return Report(kind, p.Outcome());
  }
  if (kind == "seat") {
    // A command that names a seat (seat 0, the host's): no such field exists.
    net::Bytes b = net::Encode(net::CommandMsg{1, {net::Command{0.5f, 0.5f, 1}, net::Command{0.5f, 0.5f, 1}}});
    b.push_back(0);
    p.Send(b);
    return Report(kind, p.Outcome());
  }
  std::fprintf(stderr, "hostile: unknown --kind '%s'\n", kind.c_str());
  return 2;
}
