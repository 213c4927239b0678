// One connection, private to src/server/: its handshake (Beast's), then the
// socket read, framed and written by the server itself, its bounded queue,
// its close and its timeouts. Defined in Conn.cpp; what a person's messages
// mean is the server's (Core.h).
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/Frames.h"
#include "net/Protocol.h"
#include "server/detail/Asio.h"
#include "server/detail/Limits.h"

namespace server::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

class Server;
struct Room;

// One connection. Beast reads its opening handshake; from then on the
// socket is the server's own: every open connection is read in one pass a
// batch (the server's epoll), and messages are framed by the server and
// written straight to the socket, so a bundle framed once for its room
// costs each person one send. What the socket does not take at once waits
// in a bounded queue of bytes, written out a batch later.
class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(Socket socket, Server& server, std::string address);
  ~Conn();
  // Connections that exist, open or closed: a closed one that nothing
  // holds any more is gone, so past the rooms still playing this is the
  // open ones.
  static size_t Existing();

  void Start();
  // A connection that never joins a room does not hold its place for ever:
  // from now, it has the idle limit to join one. The timer is the
  // connection's own, stopped when it closes.
  void ArmIdleTimer();
  void Send(const net::Bytes& message);  // frames it
  void SendFrame(const net::Bytes& frame);
  // Says why (one log line), tells the peer when it still reads, and closes.
  void Drop(net::Refusal why, const std::string& line);
  // The match is over: close cleanly once everything queued is written.
  void Finish();
  bool open() const { return state_ == State::Open; }

  // The server's loop: what came in, what waits to go out, and the timeouts.
  void OnReadable();
  bool Flush();  // true once nothing waits
  void Sweep(Clock::time_point now);

  const std::string address;
  std::shared_ptr<Room> room;
  int seat = -1;   // -1 while it waits for the room's next match
  net::Join join;  // what it asked for, kept for the next match it waits for
  int messagesSinceBundle = 0;
  net::Profile profile;  // the last one it sent (an empty name: none yet)
  // A running match (Rejoin.cpp): the seat claim it showed, whether it
  // watches (no seat: it waits for the next match), and how far into its
  // room's log it has been sent while it catches up.
  std::optional<net::Claim> claim;
  bool watching = false, catchingUp = false;
  size_t logAt = 0;
  bool idle() const { return out_.empty(); }
  // The peer closed with a close handshake: it left, it did not drop.
  bool saidClose() const { return saidClose_; }
  // The server stops: a close of 1001 (going away), and the peer may try again.
  void GoAway();
  void Write(const uint8_t* data, size_t size);

 private:
  // Handshake: Beast's. Open: ours. Closing: a close frame queued, nothing
  // more is read. Draining: written out and shut for sending, waiting for
  // the peer's end. Gone: closed, the server told.
  enum class State { Handshake, Open, Closing, Draining, Gone };
  void Opened();
  void HandshakeFailed(error_code ec);
  void Parse();
  // Whether a message may be taken at this connection's and its address's
  // rates (dropped when not).
  bool WithinRates(const net::Bytes& message);
  void StartClosing(const net::Bytes& closeFrame);
  void Close();

  Server& server_;
  State state_ = State::Handshake;
  Socket socket_;  // until the handshake is done
  std::optional<websocket::stream<Socket&>> ws_;
  beast::flat_buffer handshakeBuffer_{8192};
  beast::http::request<beast::http::empty_body> request_;
  std::optional<net::Refusal> refuseOnOpen_;
  int fd_ = -1;  // once open
  net::ws::Reader reader_{net::kMaxClientMessage};
  net::Bytes in_, out_;
  size_t queued_ = 0;  // messages that went into out_ since it was last empty
  bool backlogged_ = false, pinged_ = false, saidClose_ = false;
  Clock::time_point heard_, deadline_;
  asio::steady_timer idleTimer_;
  Bucket control_, lobbyMessages_;  // pings and pongs; the messages of a lobby
};

}  // namespace server::detail
