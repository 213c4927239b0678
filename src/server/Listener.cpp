// Who is connected: the listening socket, each connection accepted (and
// refused past the per-address limit), the one epoll every open connection
// is read from, the sweep of their timeouts, and the reaping of the closed,
// which gives back their place under the limit and lets their rooms know.
#include <sys/epoll.h>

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

// Timeouts, a few times a second rather than every pass.
void Server::SweepConnections() {
  if (now_ >= nextSweep_) {
    nextSweep_ = now_ + kSweepEvery;
    for (auto& [_, c] : conns_) c->Sweep(now_);
  }
}

// Closed connections leave their rooms here, never from inside a send or a
// read of another, so no room changes under a loop over its seats.
void Server::Reap() {
  for (size_t i = 0; i < dead_.size(); ++i) {
    std::shared_ptr<Conn> c = dead_[i];
    if (--connections_[c->address] <= 0) connections_.erase(c->address);
    OnClosed(c);
    conns_.erase(c.get());
  }
  dead_.clear();
}

}  // namespace server::detail
