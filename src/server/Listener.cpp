// Who is connected: the listening socket, each connection accepted (or
// refused at once, before its handshake, past the limits), the one epoll
// every open connection is read from, the sweep of their timeouts, and the
// reaping of the closed, which gives back their place under the limits and
// lets their rooms know.
#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "server/detail/Core.h"

namespace server::detail {

namespace {

constexpr auto kSweepEvery = std::chrono::milliseconds(100);
// Connections never take the last handles: the listener, the epoll, Asio's
// own, the log and a port file stay openable, and a full server refuses a
// connection it has accepted rather than failing to accept it.
constexpr rlim_t kHandlesKept = 64;
constexpr rlim_t kMostHandles = 1 << 20;
constexpr int kAcceptsPerPass = 64;  // the rest wait for the next pass: a connection storm never starves it
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// The process's file-handle limit, raised to its hard limit when it may be.
rlim_t HandleLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  const rlim_t hard = std::min(lim.rlim_max, kMostHandles);
  if (lim.rlim_cur < hard) {
    rlimit raised = lim;
    raised.rlim_cur = hard;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return hard;
  }
  return std::min(lim.rlim_cur, kMostHandles);
}

}  // namespace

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
  const rlim_t handles = HandleLimit();
  connectionCap_ = static_cast<size_t>(handles > 2 * kHandlesKept ? handles - kHandlesKept : handles / 2);
  if (s_.connections > 0) connectionCap_ = std::min(connectionCap_, static_cast<size_t>(s_.connections));
  if (!s_.quiet)
    Log("listening on " + s_.address + ":" + std::to_string(port) + ", up to " + std::to_string(connectionCap_) +
        " connections (" + std::to_string(handles) + " file handles)");
  return true;
}

void Server::Accept() {
  if (acceptsThisPass_ >= kAcceptsPerPass) {
    acceptPaused_ = true;
    return;
  }
  auto peer = std::make_shared<Socket>(io_.get_executor());
  acceptor_.async_accept(*peer, [this, peer](error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of handles or of the kernel's memory: an accept tried again at
      // once fails at once, for ever. A pause lets the sweep and the rooms go on.
      Note("the listener", "an accept failed: " + ec.message());
      acceptRetry_.expires_after(kAcceptPause);
      acceptRetry_.async_wait([this](error_code e) {
        if (!e) Accept();
      });
      return;
    }
    ++acceptsThisPass_;
    OnAccepted(*peer);
    Accept();
  });
}

void Server::OnAccepted(Socket& socket) {
  error_code e;
  const tcp::endpoint remote = socket.remote_endpoint(e);
  if (e) {
    socket.close(e);
    return;
  }
  const std::string address = LimitKey(remote.address());
  if (const char* refusal = Admit(address)) {
    // A reset rather than a close: nothing of it stays, here or in the kernel.
    socket.set_option(asio::socket_base::linger(true, 0), e);
    socket.close(e);
    return Note(address, refusal);
  }
  socket.set_option(tcp::no_delay(true), e);
  // A small send buffer, so a peer that stops reading shows in the queue soon.
  socket.set_option(asio::socket_base::send_buffer_size(32 * 1024), e);
  auto c = std::make_shared<Conn>(std::move(socket), *this, address);
  conns_[c.get()] = c;
  c->Start();
}

void Server::Watch(Conn& c, int fd) {
  epoll_event e{};
  e.events = EPOLLIN;  // level-triggered: what one pass leaves, the next reads
  e.data.ptr = &c;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) c.Drop(net::Refusal::TooMany, "cannot watch this connection");
}

void Server::ReadAll() {
  acceptsThisPass_ = 0;
  if (acceptPaused_) {
    acceptPaused_ = false;
    Accept();
  }
  std::array<epoll_event, 512> events;
  for (int round = 0; round < 16; ++round) {
    const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 0);
    for (int i = 0; i < n; ++i) static_cast<Conn*>(events[static_cast<size_t>(i)].data.ptr)->OnReadable();
    if (n < static_cast<int>(events.size())) break;
  }
}

// Timeouts, a few times a second rather than every pass.
void Server::SweepConnections() {
  if (now_ >= nextSweep_) {
    nextSweep_ = now_ + kSweepEvery;
    for (auto& [_, c] : conns_) c->Sweep(now_);
    Summarise();
    ForgetAddresses();
  }
}

// Closed connections leave their rooms here, never from inside a send or a
// read of another, so no room changes under a loop over its seats.
void Server::Reap() {
  for (size_t i = 0; i < dead_.size(); ++i) {
    std::shared_ptr<Conn> c = dead_[i];
    auto a = addresses_.find(c->address);
    if (a != addresses_.end()) --a->second.connections;
    OnClosed(c);
    conns_.erase(c.get());
  }
  dead_.clear();
}

}  // namespace server::detail
