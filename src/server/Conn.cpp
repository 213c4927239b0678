// A connection from its handshake to its close: Beast reads the opening
// request, then the socket is the server's own. Here are the frames read
// and answered (pings, closes), a message handed to the server, writing
// with its bounded queue, closing cleanly, and the connection's timeouts.
// What its messages mean is for the rooms and the clock.
#include "server/detail/Conn.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "server/detail/Core.h"
#include "server/detail/Room.h"

namespace server::detail {

namespace {

constexpr auto kHandshakeTime = std::chrono::seconds(10);
constexpr auto kIdleTime = std::chrono::seconds(15);       // nothing heard for this long: half-open, gone
constexpr auto kClosingTime = std::chrono::seconds(5);     // for a close to complete
const net::Bytes kCloseNormal = {0x88, 2, 0x03, 0xe8};     // a close frame, 1000: normal
const net::Bytes kCloseGoingAway = {0x88, 2, 0x03, 0xe9};  // 1001: going away
const net::Bytes kPingFrame = {0x89, 0};
size_t existing = 0;  // one thread: a plain count

}  // namespace

Conn::Conn(Socket socket, Server& server, std::string address)
    : address(std::move(address)), server_(server), socket_(std::move(socket)), idleTimer_(server.io()) {
  deadline_ = Clock::now() + kHandshakeTime;
  ++existing;
}

Conn::~Conn() {
  if (fd_ >= 0) ::close(fd_);
  --existing;
}

size_t Conn::Existing() { return existing; }

void Conn::Start() {
  auto self = shared_from_this();
  beast::http::async_read(socket_, handshakeBuffer_, request_, [self](error_code ec, size_t) {
    if (ec || self->state_ != State::Handshake) return self->HandshakeFailed(ec);
    self->ws_.emplace(self->socket_);
    self->ws_->async_accept(self->request_, [self](error_code e) {
      if (e || self->state_ != State::Handshake) return self->HandshakeFailed(e);
      self->Opened();
    });
  });
}

// One line (a note: a flood of them is one line a period), unless the
// peer left before sending anything or the server closed it itself.
void Conn::HandshakeFailed(error_code ec) {
  if (state_ == State::Handshake && ec && ec != beast::http::error::end_of_stream)
    server_.Note(address, "a bad handshake: " + ec.message());
  Close();
}

void Conn::Opened() {
  // Asio lets go of the socket (and stops watching it): from here it is
  // read in the server's pass. Anything the peer sent past its request is
  // its first frames.
  error_code ec;
  fd_ = socket_.release(ec);
  if (ec) return Close();
  state_ = State::Open;
  auto left = handshakeBuffer_.cdata();
  in_.assign(static_cast<const uint8_t*>(left.data()), static_cast<const uint8_t*>(left.data()) + left.size());
  handshakeBuffer_.consume(handshakeBuffer_.size());
  handshakeBuffer_.shrink_to_fit();
  request_ = {};
  heard_ = server_.now();
  server_.Watch(*this, fd_);
  auto self = shared_from_this();
  asio::post(server_.io(), [self] { self->ws_.reset(); });  // not from inside its own handler
  if (refuseOnOpen_) {
    const net::Bytes m = net::ws::Frame(net::Encode(*refuseOnOpen_));
    Write(m.data(), m.size());
    return StartClosing(kCloseNormal);
  }
  ArmIdleTimer();
  Parse();
}

void Conn::ArmIdleTimer() {
  idleTimer_.expires_after(std::chrono::seconds(server_.settings().idleSeconds));  // an earlier wait ends
  std::weak_ptr<Conn> weak = weak_from_this();
  idleTimer_.async_wait([weak](error_code e) {
    // In a room (its lobby, its match, or waiting for its next) it stays:
    // a lobby waits for as long as its people are there.
    const std::shared_ptr<Conn> self = weak.lock();
    if (!e && self && self->open() && !self->room)
      self->Drop(net::Refusal::Silent,
                 "joined no room in " + std::to_string(self->server_.settings().idleSeconds) + " seconds");
  });
}

// One read a pass, however much is waiting: what is left is read in the
// next (the server's epoll reports it again), so a peer that floods gets a
// bounded share.
void Conn::OnReadable() {
  if (fd_ < 0) return;
  uint8_t buffer[4096];
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) return Close();  // the peer's end, or a broken connection
  heard_ = server_.now();
  pinged_ = false;
  if (state_ != State::Open) return;  // closing: waiting for the peer's end
  in_.insert(in_.end(), buffer, buffer + got);
  Parse();
}

void Conn::Parse() {
  size_t at = 0;
  auto self = shared_from_this();  // a message may end this connection
  while (state_ == State::Open && at < in_.size()) {
    size_t used = 0;
    std::string why;
    const auto got = reader_.Next(in_.data() + at, in_.size() - at, used, why);
    at += used;
    using Got = net::ws::Reader::Got;
    if (got == Got::Nothing) break;
    if (got == Got::Message) {
      if (reader_.text()) Drop(net::Refusal::BadMessage, "a text message");
      else if (WithinRates(reader_.payload()))
        server_.OnMessage(self, reader_.payload().data(), reader_.payload().size());
    } else if (got == Got::Ping || got == Got::Pong) {
      const int rate = server_.settings().pingRate;
      if (!control_.Take(server_.now(), rate, 4 * rate)) {
        Drop(net::Refusal::BadMessage, "flooding: pings faster than " + std::to_string(rate) + " a second");
      } else if (got == Got::Ping) {
        const net::Bytes pong = net::ws::Frame(reader_.payload(), net::ws::kPong);
        Write(pong.data(), pong.size());
      }
    } else if (got == Got::Close) {
      // The peer's close: answered with its code, no line (it left).
      saidClose_ = true;
      const net::Bytes& p = reader_.payload();
      StartClosing(net::ws::Frame(net::Bytes(p.begin(), p.begin() + static_cast<long>(std::min<size_t>(p.size(), 2))),
                                  net::ws::kClose));
    } else {
      Drop(net::Refusal::BadMessage, why);
    }
  }
  if (state_ == State::Open) in_.erase(in_.begin(), in_.begin() + static_cast<long>(at));
  else in_.clear();
}

// Commands are bounded by their frames and hashes by the match's clock
// (the rooms see to both); every other message is a lobby's, which a
// person sends a few times a minute, and a try at a room code is also
// counted against the address, however many connections it opens.
bool Conn::WithinRates(const net::Bytes& message) {
  const auto type = static_cast<net::Type>(message.empty() ? 0 : message[0]);
  if (type == net::Type::Command || type == net::Type::Hash) return true;
  const int rate = server_.settings().lobbyRate;
  if (!lobbyMessages_.Take(server_.now(), rate, 4 * rate)) {
    Drop(net::Refusal::BadMessage, "flooding: lobby messages faster than " + std::to_string(rate) + " a second");
    return false;
  }
  if (type == net::Type::Join || type == net::Type::Enter) return server_.Guess(*this);
  return true;
}

void Conn::Send(const net::Bytes& message) { SendFrame(net::ws::Frame(message)); }

void Conn::SendFrame(const net::Bytes& frame) {
  if (state_ == State::Open) Write(frame.data(), frame.size());
}

void Conn::Write(const uint8_t* data, size_t size) {
  if (fd_ < 0 || state_ == State::Draining || size == 0) return;
  if (out_.empty()) {
    ssize_t sent = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Close();
    if (sent < 0) sent = 0;
    if (static_cast<size_t>(sent) == size) return;
    data += sent;
    size -= static_cast<size_t>(sent);
    if (!backlogged_) server_.Backlogged(shared_from_this());
    backlogged_ = true;
  }
  if (++queued_ >= server_.settings().sendQueue) {
    // A reader this far behind is not coming back: drop it, never grow.
    if (state_ == State::Open) server_.Note(address, "dropped: it does not read what it is sent");
    return Close();
  }
  out_.insert(out_.end(), data, data + size);
}

bool Conn::Flush() {
  if (fd_ < 0) return true;
  if (!out_.empty()) {
    const ssize_t sent = ::send(fd_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (sent < 0) return Close(), true;
    out_.erase(out_.begin(), out_.begin() + sent);
    if (!out_.empty()) return false;
  }
  queued_ = 0;
  backlogged_ = false;
  if (state_ == State::Closing) {
    // All written: our end is shut, and the socket closes at the peer's.
    ::shutdown(fd_, SHUT_WR);
    state_ = State::Draining;
  }
  return true;
}

void Conn::StartClosing(const net::Bytes& closeFrame) {
  Write(closeFrame.data(), closeFrame.size());
  if (state_ == State::Gone) return;
  state_ = State::Closing;
  deadline_ = server_.now() + kClosingTime;
  Flush();
}

void Conn::Drop(net::Refusal why, const std::string& line) {
  if (state_ != State::Open && state_ != State::Handshake) return;
  if (refuseOnOpen_) return;
  server_.Note(address, "dropped: " + line);
  if (state_ == State::Handshake) {
    refuseOnOpen_ = why;  // told as soon as it can be
    return;
  }
  Send(net::Encode(why));
  StartClosing(kCloseNormal);
}

void Conn::GoAway() {
  if (state_ == State::Open) StartClosing(kCloseGoingAway);
}

void Conn::Finish() {
  if (state_ == State::Open) StartClosing(kCloseNormal);
}

// Timeouts, checked a few times a second: the handshake's, a silent peer's
// (pinged half-way; a half-open connection goes without a line, as it would
// on its own), and a close the peer never completes.
void Conn::Sweep(Clock::time_point now) {
  if (state_ == State::Open) {
    if (now - heard_ > kIdleTime) return Close();
    if (now - heard_ > kIdleTime / 2 && !pinged_) {
      pinged_ = true;
      Write(kPingFrame.data(), kPingFrame.size());
    }
  } else if (state_ != State::Gone && now > deadline_) {
    if (state_ == State::Handshake) server_.Note(address, "a handshake not done in time");
    Close();
  }
}

void Conn::Close() {
  if (state_ == State::Gone) return;
  state_ = State::Gone;
  error_code ec;
  if (fd_ >= 0) ::close(fd_);  // which also takes it out of the server's epoll
  fd_ = -1;
  socket_.close(ec);
  idleTimer_.cancel();
  // What it held goes now, not when the last room lets go of it.
  net::Bytes().swap(out_);
  net::Bytes().swap(in_);
  server_.Dead(shared_from_this());
}

}  // namespace server::detail
