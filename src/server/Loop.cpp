// The process's loop: one pass over everything in its fixed order, and
// Serve, which listens, then runs passes a batch apart until the lifetime,
// the match count or a signal stops it.
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "server/detail/Core.h"

namespace server {

namespace detail {

void Server::Pass() {
  now_ = Clock::now();
  Reap();
  ReadAll();
  Reap();
  Tick();
  SendLogs();
  std::erase_if(backlog_, [](const std::shared_ptr<Conn>& c) { return c->Flush(); });
  SweepConnections();
  Reap();
}

}  // namespace detail

int Serve(const Settings& s) {
  using namespace detail;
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
  std::optional<Clock::time_point> stopping;
  asio::signal_set stops(io, SIGINT, SIGTERM);
  stops.async_wait([&](error_code ec, int signal) {
    if (ec) return;
    server.Log(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") + ": stopping");
    // Every peer is told the server is going away (a client tries again),
    // and given a moment to answer the close; then the server stops.
    server.GoAway();
    stopping = Clock::now() + std::chrono::seconds(1);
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
    if (stopping && (server.AllClosed() || Clock::now() >= *stopping)) break;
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
