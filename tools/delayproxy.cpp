// A TCP proxy on 127.0.0.1 that holds every chunk for a delay with jitter
// before passing it on, in order, each way: a far-away network for the
// online tests. It serves one connection, then stops; or stops by itself
// after --lifetime seconds. SIGUSR1 pauses it (both ways hold everything,
// as a network that stalls), SIGUSR2 lets it go on; SIGHUP cuts the
// connection (as a network that drops) and serves the next one.
//
//   delayproxy --to PORT --port-file FILE [--delay MS] [--jitter MS] [--seed N] [--lifetime S]
#include <utility>  // before Asio: its headers use std::exchange without it

#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

struct Settings {
  int to = 0, delay = 80, jitter = 30, lifetime = 120;
  unsigned seed = 1;
  std::string portFile;
};

// One direction: reads from `from`, writes to `to` once each chunk's time has come.
bool paused = false;

class Pipe : public std::enable_shared_from_this<Pipe> {
 public:
  Pipe(tcp::socket& from, tcp::socket& to, const Settings& s, unsigned seed, std::function<void()> done)
      : from_(from), to_(to), timer_(from.get_executor()), s_(s), rng_(seed), done_(std::move(done)) {}
  void Start() { Read(); }
  void Resume() { Pump(); }

 private:
  void Read() {
    auto self = shared_from_this();
    from_.async_read_some(asio::buffer(buf_), [self](error_code ec, size_t n) {
      if (ec) {
        self->eof_ = true;
        self->Pump();
        return;
      }
      std::uniform_int_distribution<int> j(-self->s_.jitter, self->s_.jitter);
      auto due = Clock::now() + std::chrono::milliseconds(std::max(0, self->s_.delay + j(self->rng_)));
      // In order: a chunk never overtakes the one before it.
      if (!self->queue_.empty() && due < self->queue_.back().first) due = self->queue_.back().first;
      self->queue_.emplace_back(due, std::vector<char>(self->buf_, self->buf_ + n));
      self->Pump();
      self->Read();
    });
  }
  void Pump() {
    if (busy_ || paused) return;
    if (queue_.empty()) {
      if (eof_ && done_) {
        error_code ec;
        to_.shutdown(tcp::socket::shutdown_send, ec);
        std::exchange(done_, nullptr)();
      }
      return;
    }
    busy_ = true;
    auto self = shared_from_this();
    timer_.expires_at(queue_.front().first);
    timer_.async_wait([self](error_code) {
      asio::async_write(self->to_, asio::buffer(self->queue_.front().second), [self](error_code ec, size_t) {
        self->busy_ = false;
        if (ec) {
          self->queue_.clear();
          self->eof_ = true;
          self->Pump();
          return;
        }
        self->queue_.pop_front();
        self->Pump();
      });
    });
  }

  tcp::socket& from_;
  tcp::socket& to_;
  asio::steady_timer timer_;
  const Settings& s_;
  std::mt19937 rng_;
  char buf_[16384];
  std::deque<std::pair<Clock::time_point, std::vector<char>>> queue_;
  bool busy_ = false, eof_ = false;
  std::function<void()> done_;
};

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--to") s.to = std::stoi(v);
    else if (a == "--delay") s.delay = std::stoi(v);
    else if (a == "--jitter") s.jitter = std::stoi(v);
    else if (a == "--seed") s.seed = static_cast<unsigned>(std::stoul(v));
    else if (a == "--lifetime") s.lifetime = std::stoi(v);
    else if (a == "--port-file") s.portFile = v;
    else {
      std::fprintf(stderr, "delayproxy: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (s.to <= 0 || s.portFile.empty()) {
    std::fprintf(stderr, "delayproxy: needs --to PORT and --port-file FILE\n");
    return 2;
  }
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  {
    std::ofstream(s.portFile + ".tmp") << acceptor.local_endpoint().port() << "\n";
    std::rename((s.portFile + ".tmp").c_str(), s.portFile.c_str());
  }
  // One connection at a time. SIGHUP cuts the current one (both sockets
  // closed, as a network that drops), and the next is accepted.
  struct Link {
    explicit Link(asio::io_context& io) : client(io), server(io) {}
    tcp::socket client, server;
    std::vector<std::shared_ptr<Pipe>> pipes;
  };
  std::shared_ptr<Link> link;
  bool cut = false;
  asio::signal_set pause(io, SIGUSR1), resume(io, SIGUSR2), hangup(io, SIGHUP);
  std::function<void()> waitPause = [&] {
    pause.async_wait([&](error_code ec, int) {
      if (ec) return;
      paused = true;
      std::fprintf(stderr, "delayproxy: paused\n");
      waitPause();
    });
  };
  std::function<void()> waitResume = [&] {
    resume.async_wait([&](error_code ec, int) {
      if (ec) return;
      paused = false;
      std::fprintf(stderr, "delayproxy: resumed\n");
      if (link)
        for (auto& p : link->pipes) p->Resume();
      waitResume();
    });
  };
  std::function<void()> accept = [&] {
    auto l = std::make_shared<Link>(io);
    acceptor.async_accept(l->client, [&, l](error_code ec) {
      if (ec) return;
      link = l;
      l->server.async_connect(
          tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(s.to)), [&, l](error_code e) {
            if (e) return;
            // Both ways over: the proxy is done, unless it was cut.
            auto stop = [&io, &cut, left = std::make_shared<int>(2)] {
              if (--*left == 0 && !cut) io.stop();
            };
            l->pipes.push_back(std::make_shared<Pipe>(l->client, l->server, s, s.seed, stop));
            l->pipes.push_back(std::make_shared<Pipe>(l->server, l->client, s, s.seed * 7919u + 1, stop));
            for (auto& p : l->pipes) p->Start();
          });
    });
  };
  std::function<void()> waitHangup = [&] {
    hangup.async_wait([&](error_code ec, int) {
      if (ec) return;
      std::fprintf(stderr, "delayproxy: cut\n");
      cut = true;
      if (link) {
        error_code e;
        link->client.close(e);
        link->server.close(e);
      }
      accept();
      waitHangup();
    });
  };
  waitPause();
  waitResume();
  waitHangup();
  accept();
  asio::steady_timer lifetime(io, std::chrono::seconds(s.lifetime));
  lifetime.async_wait([&](error_code) { io.stop(); });
  io.run();  // until both ways have ended, or the lifetime
  pause.cancel();
  resume.cancel();
  hangup.cancel();
  return 0;
}
