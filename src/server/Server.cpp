#include "server/Server.h"

#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>  // before Asio: its headers use std::exchange without it

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/Frames.h"
#include "net/Protocol.h"

namespace server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Sockets on the io_context's own executor type rather than the type-erased
// default: every read and write otherwise copies and destroys an erased
// executor, a fair share of the server's own (not the kernel's) time.
using Socket = asio::basic_stream_socket<tcp, asio::io_context::executor_type>;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr size_t kPendingCommands = 128;  // commands queued ahead for one person
constexpr uint32_t kMostAhead = 64;       // frames a command may name past the last bundle
constexpr int kMessagesPerBundle = 32;    // more than this between two bundles is a flood
constexpr uint32_t kHashesKept = 8;       // hash frames compared at once
constexpr auto kHandshakeTime = std::chrono::seconds(10);
constexpr auto kIdleTime = std::chrono::seconds(15);    // nothing heard for this long: half-open, gone
constexpr auto kClosingTime = std::chrono::seconds(5);  // for a close to complete
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
const net::Bytes kCloseNormal = {0x88, 2, 0x03, 0xe8};  // a close frame, 1000: normal
const net::Bytes kPingFrame = {0x89, 0};

// ------------------------------------------------------------ options

bool ParseNumber(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end || errno || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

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
         "  --quiet                     no line per room\n";
}

bool ParseSettings(int argc, const char* const* argv, Settings& s, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quiet") {
      s.quiet = true;
      continue;
    }
    if (a == "--help") {
      error = "help";
      return false;
    }
    static const char* const kTakesValue[] = {"--listen",
                                              "--port-file",
                                              "--rate",
                                              "--input-delay",
                                              "--silent-frames",
                                              "--send-queue",
                                              "--connections-per-address",
                                              "--rooms-per-address",
                                              "--rooms",
                                              "--max-frames",
                                              "--lifetime",
                                              "--matches",
                                              "--batch-us"};
    if (std::find(std::begin(kTakesValue), std::end(kTakesValue), a) == std::end(kTakesValue)) {
      error = "unknown option '" + a + "' (see --help)";
      return false;
    }
    if (i + 1 >= argc) {
      error = "option " + a + " needs a value (see --help)";
      return false;
    }
    std::string v = argv[++i];
    long long n = 0;
    auto number = [&](long long lo, long long hi) {
      if (ParseNumber(v, lo, hi, n)) return true;
      error = "option " + a + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
              ", not '" + v + "'";
      return false;
    };
    if (a == "--listen") {
      auto colon = v.rfind(':');
      boost::system::error_code ec;
      std::string host = colon == std::string::npos ? "" : v.substr(0, colon);
      if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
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
      if (!number(1, 60LL * 60 * 60 * 24)) return false;
      s.maxFrames = n;
    } else if (a == "--lifetime") {
      if (!number(1, 86400)) return false;
      s.lifetime = static_cast<double>(n);
    } else if (a == "--matches") {
      if (!number(1, 1000000)) return false;
      s.matches = static_cast<int>(n);
    } else {
      error = "unknown option '" + a + "' (see --help)";
      return false;
    }
  }
  return true;
}

namespace {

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

  void Start();
  // A connection that never gets into a match does not hold its place for
  // ever: from now, it has the lobby's time to begin one.
  void ArmLobbyTimer();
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

 private:
  // Handshake: Beast's. Open: ours. Closing: a close frame queued, nothing
  // more is read. Draining: written out and shut for sending, waiting for
  // the peer's end. Gone: closed, the server told.
  enum class State { Handshake, Open, Closing, Draining, Gone };
  void Opened();
  void Parse();
  void Write(const uint8_t* data, size_t size);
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
  bool backlogged_ = false, pinged_ = false;
  Clock::time_point heard_, deadline_;
  int lobbyTimers_ = 0;
};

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
};

class Server {
 public:
  Server(asio::io_context& io, const Settings& s)
      : io_(io), s_(s), acceptor_(io), epoll_(epoll_create1(EPOLL_CLOEXEC)), now_(Clock::now()) {}
  ~Server() {
    if (epoll_ >= 0) ::close(epoll_);
  }

  bool Listen(std::string& why);
  void Accept();
  void OnMessage(const std::shared_ptr<Conn>& c, const uint8_t* data, size_t size);
  void OnClosed(const std::shared_ptr<Conn>& c);
  void Log(const std::string& line) const { std::fprintf(stderr, "floorless-server: %s\n", line.c_str()); }
  const Settings& settings() const { return s_; }
  // One batch: everything that came in on every open connection, then the
  // clock of every running match, then what the sockets did not take.
  void Pass();
  asio::io_context& io() { return io_; }
  Clock::time_point now() const { return now_; }
  // A connection's handshake is done: the server's pass reads it.
  void Watch(Conn& c, int fd);
  // Its socket did not take everything: the next passes write the rest.
  void Backlogged(std::shared_ptr<Conn> c) { backlog_.push_back(std::move(c)); }
  // Closed: the room hears of it at the next safe point of the pass.
  void Dead(std::shared_ptr<Conn> c) { dead_.push_back(std::move(c)); }

 private:
  void OnJoin(const std::shared_ptr<Conn>& c, const net::Join& j);
  void TakeSeat(const std::shared_ptr<Conn>& c, const std::shared_ptr<Room>& r);
  void NextLobby(const Room& over);
  void OnEnter(const std::shared_ptr<Conn>& c, const net::Enter& m);
  void OnProfile(const std::shared_ptr<Conn>& c, const net::Profile& m);
  void OnChooseMode(const std::shared_ptr<Conn>& c, uint8_t mode);
  void SendLobby(Room& r);
  void StartMatch(const std::shared_ptr<Room>& r);
  void OnCommand(const std::shared_ptr<Conn>& c, const net::CommandMsg& m);
  void OnHash(const std::shared_ptr<Conn>& c, const net::HashMsg& m);
  void CompareHashes(Room& r, uint32_t frame);
  void SendDue(const std::shared_ptr<Room>& r);
  bool Complete(const Room& r, uint32_t frame) const;
  void SendBundle(Room& r);
  void EndRoom(const std::shared_ptr<Room>& r, const char* why);
  void Broadcast(Room& r, const net::Bytes& m);
  void ReadAll();
  void Reap();
  Clock::time_point Deadline(const Room& r, uint32_t frame) const {
    return r.t0 + std::chrono::nanoseconds(static_cast<int64_t>(frame) * 1000000000LL / s_.rate);
  }

  asio::io_context& io_;
  const Settings& s_;
  tcp::acceptor acceptor_;
  std::map<std::string, std::shared_ptr<Room>> rooms_;
  std::vector<std::shared_ptr<Room>> running_;  // matches the clock drives
  std::map<std::string, int> connections_, roomsBy_;
  int matchesEnded_ = 0;
  int epoll_;
  Clock::time_point now_, nextSweep_;
  std::unordered_map<const Conn*, std::shared_ptr<Conn>> conns_;  // every connection not yet closed
  std::vector<std::shared_ptr<Conn>> backlog_, dead_;
};

// ------------------------------------------------------------ connections

Conn::Conn(Socket socket, Server& server, std::string address)
    : address(std::move(address)), server_(server), socket_(std::move(socket)) {
  deadline_ = Clock::now() + kHandshakeTime;
}

Conn::~Conn() {
  if (fd_ >= 0) ::close(fd_);
}

void Conn::Start() {
  auto self = shared_from_this();
  beast::http::async_read(socket_, handshakeBuffer_, request_, [self](error_code ec, size_t) {
    if (ec || self->state_ != State::Handshake) return self->Close();
    self->ws_.emplace(self->socket_);
    self->ws_->async_accept(self->request_, [self](error_code e) {
      if (e || self->state_ != State::Handshake) return self->Close();
      self->Opened();
    });
  });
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
  heard_ = server_.now();
  server_.Watch(*this, fd_);
  auto self = shared_from_this();
  asio::post(server_.io(), [self] { self->ws_.reset(); });  // not from inside its own handler
  if (refuseOnOpen_) {
    const net::Bytes m = net::ws::Frame(net::Encode(*refuseOnOpen_));
    Write(m.data(), m.size());
    return StartClosing(kCloseNormal);
  }
  ArmLobbyTimer();
  Parse();
}

void Conn::ArmLobbyTimer() {
  auto self = shared_from_this();
  auto timer =
      std::make_shared<asio::steady_timer>(server_.io(), std::chrono::seconds(server_.settings().lobbySeconds));
  const int armed = ++lobbyTimers_;
  timer->async_wait([self, timer, armed](error_code e) {
    // The newest timer only (a lobby opened again for it re-arms it); one
    // that waits for a running match is not in a lobby yet.
    if (!e && armed == self->lobbyTimers_ && self->open() && !(self->room && (self->room->started || self->seat < 0)))
      self->Drop(net::Refusal::Silent, "never started a match");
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
      else server_.OnMessage(self, reader_.payload().data(), reader_.payload().size());
    } else if (got == Got::Ping) {
      const net::Bytes pong = net::ws::Frame(reader_.payload(), net::ws::kPong);
      Write(pong.data(), pong.size());
    } else if (got == Got::Close) {
      // The peer's close: answered with its code, no line (it left).
      const net::Bytes& p = reader_.payload();
      StartClosing(net::ws::Frame(net::Bytes(p.begin(), p.begin() + static_cast<long>(std::min<size_t>(p.size(), 2))),
                                  net::ws::kClose));
    } else if (got != Got::Pong) {
      Drop(net::Refusal::BadMessage, why);
    }
  }
  if (state_ == State::Open) in_.erase(in_.begin(), in_.begin() + static_cast<long>(at));
  else in_.clear();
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
    if (state_ == State::Open) server_.Log(address + ": dropped: it does not read what it is sent");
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
  server_.Log(address + ": dropped: " + line);
  if (state_ == State::Handshake) {
    refuseOnOpen_ = why;  // told as soon as it can be
    return;
  }
  Send(net::Encode(why));
  StartClosing(kCloseNormal);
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
  out_.clear();
  in_.clear();
  server_.Dead(shared_from_this());
}

// ------------------------------------------------------------ the server

bool Server::Listen(std::string& why) {
  if (epoll_ < 0) {
    why = std::string("cannot make an epoll: ") + std::strerror(errno);
    return false;
  }
  error_code ec;
  tcp::endpoint at(asio::ip::make_address(s_.address, ec), s_.port);
  if (!ec) acceptor_.open(at.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    why = "cannot listen on " + s_.address + ":" + std::to_string(s_.port) + ": " + ec.message();
    return false;
  }
  const uint16_t port = acceptor_.local_endpoint().port();
  if (!s_.portFile.empty()) {
    const std::string tmp = s_.portFile + ".tmp";
    std::ofstream(tmp) << port << "\n";
    if (std::rename(tmp.c_str(), s_.portFile.c_str()) != 0) {
      why = "cannot write the port file " + s_.portFile;
      return false;
    }
  }
  if (!s_.quiet) Log("listening on " + s_.address + ":" + std::to_string(port));
  return true;
}

void Server::Accept() {
  auto peer = std::make_shared<Socket>(io_.get_executor());
  acceptor_.async_accept(*peer, [this, peer](error_code ec) {
    Socket& socket = *peer;
    if (!ec) {
      error_code e;
      std::string address = socket.remote_endpoint(e).address().to_string();
      socket.set_option(tcp::no_delay(true), e);
      // A small send buffer, so a peer that stops reading shows in the queue soon.
      socket.set_option(asio::socket_base::send_buffer_size(32 * 1024), e);
      auto c = std::make_shared<Conn>(std::move(socket), *this, address);
      conns_[c.get()] = c;
      c->Start();
      if (++connections_[address] > s_.connectionsPerAddress)
        c->Drop(net::Refusal::TooMany, "too many connections from this address");
    }
    Accept();
  });
}

void Server::Watch(Conn& c, int fd) {
  epoll_event e{};
  e.events = EPOLLIN;  // level-triggered: what one pass leaves, the next reads
  e.data.ptr = &c;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) c.Drop(net::Refusal::TooMany, "cannot watch this connection");
}

void Server::ReadAll() {
  std::array<epoll_event, 512> events;
  for (int round = 0; round < 16; ++round) {
    const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 0);
    for (int i = 0; i < n; ++i) static_cast<Conn*>(events[static_cast<size_t>(i)].data.ptr)->OnReadable();
    if (n < static_cast<int>(events.size())) break;
  }
}

// Closed connections leave their rooms here, never from inside a send or a
// read of another, so no room changes under a loop over its seats.
void Server::Reap() {
  for (size_t i = 0; i < dead_.size(); ++i) {
    std::shared_ptr<Conn> c = dead_[i];
    OnClosed(c);
    conns_.erase(c.get());
  }
  dead_.clear();
}

void Server::Pass() {
  now_ = Clock::now();
  Reap();
  ReadAll();
  Reap();
  // A room whose commands are all in has had its bundle at the last of
  // them: only the clock is left to look at.
  for (size_t i = 0; i < running_.size(); ++i)
    if (now_ >= Deadline(*running_[i], running_[i]->frame + net::kFramesPerMessage)) SendDue(running_[i]);
  std::erase_if(running_, [](const std::shared_ptr<Room>& r) { return r->over; });
  std::erase_if(backlog_, [](const std::shared_ptr<Conn>& c) { return c->Flush(); });
  if (now_ >= nextSweep_) {
    nextSweep_ = now_ + kSweepEvery;
    for (auto& [_, c] : conns_) c->Sweep(now_);
  }
  Reap();
}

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
    // Too late for this match: it waits, and plays the room's next one.
    if (static_cast<int>(r->waiting.size()) >= net::kMaxSeats)
      return c->Drop(net::Refusal::RoomFull, "joined room " + j.code + " while its match runs and its next is full");
    c->room = r;
    c->join = j;
    r->waiting.push_back(c);
    if (!s_.quiet) Log("room " + j.code + ": " + c->address + " waits for the next match");
    return;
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
    if (r->started) {
      // The host's seat count was reached: the rest wait again.
      c->room = r;
      r->waiting.push_back(c);
      continue;
    }
    TakeSeat(c, r);
    c->ArmLobbyTimer();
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
  if (r->started) return c->Drop(net::Refusal::MatchRunning, "entered room " + m.code + " while its match runs");
  if (static_cast<int>(r->seats.size()) >= net::kMaxSeats)
    return c->Drop(net::Refusal::RoomFull, "entered full room " + m.code);
  c->join.code = m.code;
  c->join.skin = m.skin;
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
  for (const Seat& s : r->seats) b.skins.push_back(s.skin);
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

void Server::OnCommand(const std::shared_ptr<Conn>& c, const net::CommandMsg& m) {
  Room* r = c->room.get();
  if (!r || !r->started) return c->Drop(net::Refusal::BadMessage, "a command outside a match");
  Seat& seat = r->seats[static_cast<size_t>(c->seat)];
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
  if (!differ) return;
  Log("room " + r.code + ": desync at frame " + std::to_string(frame));
  Broadcast(r, net::Encode(net::Desync{frame, differ}));
}

// ------------------------------------------------------------ the clock

bool Server::Complete(const Room& r, uint32_t frame) const {
  for (const Seat& s : r.seats)
    if (!s.gone && s.conn && s.conn->open() && s.newest < frame) return false;
  return true;
}

// The bundle of frames F and F+1 goes out as soon as every person's command
// for F+1 is in, and at F+1's tick of the clock at the latest with whatever
// is there.
void Server::SendDue(const std::shared_ptr<Room>& r) {
  auto anyone = [&] {
    for (const Seat& s : r->seats)
      if (!s.gone) return true;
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
    if (!s.gone && s.conn && s.conn->open() && frame - s.lastHeard > grace && frame > grace)
      s.conn->Drop(net::Refusal::Silent, "no command for " + std::to_string(s_.silentFrames) + " frames");
    if (!s.gone && !(s.conn && s.conn->open())) {
      s.gone = true;
      r.gone |= static_cast<uint16_t>(1u << i);
      if (!s_.quiet)
        Log("room " + r.code + ": seat " + std::to_string(i) + " turns bot at frame " + std::to_string(frame));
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
  Broadcast(r, net::Encode(b));
  // Hash frames nobody else will report any more are compared with what came.
  for (uint32_t f = frame; f <= r.frame; ++f)
    if (f > kHashesKept * net::kHashEvery) CompareHashes(r, f - kHashesKept * net::kHashEvery);
}

// Framed once, the same bytes for everyone.
void Server::Broadcast(Room& r, const net::Bytes& m) {
  const net::Bytes frame = net::ws::Frame(m);
  for (Seat& s : r.seats)
    if (!s.gone && s.conn) s.conn->SendFrame(frame);
}

void Server::EndRoom(const std::shared_ptr<Room>& r, const char* why) {
  if (r->over) return;
  r->over = true;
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
  if (--connections_[c->address] <= 0) connections_.erase(c->address);
  std::shared_ptr<Room> r = c->room;
  c->room.reset();
  if (!r || r->over) return;
  if (c->seat < 0) {
    std::erase(r->waiting, c);
    return;
  }
  if (r->started) {
    // Its seat turns bot at the next bundle; the room ends when nobody is left.
    SendDue(r);
    return;
  }
  // Left the lobby: the seats after it move up.
  r->seats.erase(r->seats.begin() + c->seat);
  for (size_t i = 0; i < r->seats.size(); ++i) r->seats[i].conn->seat = static_cast<int>(i);
  if (r->seats.empty()) EndRoom(r, "everyone left the lobby");
  else SendLobby(*r);
}

}  // namespace

int Serve(const Settings& s) {
  asio::io_context io(1);
  Server server(io, s);
  std::string why;
  if (!server.Listen(why)) {
    server.Log(why);
    return 1;
  }
  server.Accept();
  asio::steady_timer lifetime(io);
  if (s.lifetime > 0) {
    lifetime.expires_after(std::chrono::milliseconds(static_cast<int64_t>(s.lifetime * 1000)));
    lifetime.async_wait([&](error_code ec) {
      if (!ec) {
        server.Log("lifetime over: stopping");
        io.stop();
      }
    });
  }
  // Stopped from outside, it stops as it would by itself: the same last line.
  asio::signal_set stops(io, SIGINT, SIGTERM);
  stops.async_wait([&](error_code ec, int signal) {
    if (ec) return;
    server.Log(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") + ": stopping");
    io.stop();
  });
  // One pass over everything that has come in, then the clock, a batch
  // period apart: under load each pass takes many messages for one wake-up,
  // and a command waits at most a batch for its bundle.
  // Asio has only the listening socket, handshakes, lobby timers and signals
  // left: a few milliseconds' wait is nothing to them, and sparing its
  // epoll most passes spares a system call a pass.
  const auto batch = std::chrono::microseconds(s.batchMicros);
  auto next = Clock::now(), nextPoll = next;
  while (!io.stopped()) {
    if (next >= nextPoll) {
      io.poll();
      nextPoll = next + std::chrono::milliseconds(2);
    }
    server.Pass();
    next += batch;
    const auto now = Clock::now();
    if (next < now) next = now;
    else std::this_thread::sleep_until(next);
  }
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  server.Log("stopped; peak memory " + std::to_string(use.ru_maxrss) + " kB");
  return 0;
}

}  // namespace server
