// The storms of tools/hostile: peers that cost the server by their number
// or their rate rather than by one bad message. Plain blocking sockets
// with bounded waits (poll), each peer from a loopback address of its own
// (127.0.0.N is loopback on Linux) so that the per-address limits it meets
// are its own. Each prints one line of what it did and what the server
// did about it.
//   churn         connections opened and closed as fast as it can, from N addresses
//   hold          bare connections (not a byte) held, as many as it can
//   pingflood     four connections pinging flat out
//   profileflood  an honest host and eight peers sending names flat out in its lobby
//   guess         tries at room codes, a connection each, as fast as answered
//   handshakes    three handshakes that are not one
//   probe         another client beside them: its own round trips, timed
#include "hostile_storm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/Protocol.h"

namespace {

using Steady = std::chrono::steady_clock;

double Since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

std::string From(int n) { return "127.0.0." + std::to_string(n); }

// A WebSocket client on a plain socket: a zero mask (legal, and the
// payload goes as it is), frames read by hand.
struct Raw {
  int fd = -1;
  std::vector<uint8_t> in;
  ~Raw() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // A TCP connection only (blocking connect, then non-blocking).
  bool Connect(int port, const std::string& from) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
      return Close(), false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
  }
  bool Write(const void* data, size_t size, int waitMs = 1000) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      const ssize_t k = ::send(fd, p, size, MSG_NOSIGNAL);
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd w{fd, POLLOUT, 0};
        if (::poll(&w, 1, waitMs) <= 0) return false;
        continue;
      }
      if (k <= 0) return false;
      p += k;
      size -= static_cast<size_t>(k);
    }
    return true;
  }
  // Whatever comes within `ms`: false once the connection is closed.
  bool Read(int ms) {
    pollfd r{fd, POLLIN, 0};
    if (::poll(&r, 1, ms) <= 0) return true;
    uint8_t buffer[4096];
    const ssize_t k = ::recv(fd, buffer, sizeof buffer, 0);
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (k <= 0) return false;
    in.insert(in.end(), buffer, buffer + k);
    return true;
  }
  // The upgrade, answered within a second: false when refused or closed.
  bool Handshake() {
    static const std::string kHello =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!Write(kHello.data(), kHello.size())) return false;
    const auto start = Steady::now();
    while (Since(start) < 1) {
      const std::string got(in.begin(), in.end());
      const size_t end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        in.erase(in.begin(), in.begin() + static_cast<long>(end + 4));
        return got.rfind("HTTP/1.1 101", 0) == 0;
      }
      if (!Read(100)) return false;
    }
    return false;
  }
  bool Frame(uint8_t op, const net::Bytes& payload, int waitMs = 1000) {
    std::vector<uint8_t> f = {static_cast<uint8_t>(0x80 | op), static_cast<uint8_t>(0x80 | payload.size()), 0, 0, 0, 0};
    f.insert(f.end(), payload.begin(), payload.end());
    return Write(f.data(), f.size(), waitMs);
  }
  bool Send(const net::Bytes& message) { return Frame(0x2, message); }
  // The next whole server message already read (control frames skipped).
  std::optional<net::ServerMessage> Take(bool& closeFrame) {
    while (in.size() >= 2) {
      size_t length = in[1] & 0x7f, header = 2;
      if (length == 126) {
        if (in.size() < 4) return std::nullopt;
        length = static_cast<size_t>(in[2]) << 8 | in[3];
        header = 4;
      }
      if (in.size() < header + length) return std::nullopt;
      const uint8_t op = in[0] & 0x0f;
      const net::Bytes payload(in.begin() + static_cast<long>(header), in.begin() + static_cast<long>(header + length));
      in.erase(in.begin(), in.begin() + static_cast<long>(header + length));
      if (op == 0x8) closeFrame = true;
      if (op != 0x2) continue;
      std::string why;
      return net::ParseServer(payload.data(), payload.size(), why);
    }
    return std::nullopt;
  }
  // The next message within `ms`; none when the server closed or was silent.
  std::optional<net::ServerMessage> Next(int ms, bool& closed) {
    const auto start = Steady::now();
    closed = false;
    do {
      bool closeFrame = false;
      auto m = Take(closeFrame);
      if (m) return m;
      if (closeFrame || !Read(20)) return closed = true, std::nullopt;
    } while (Since(start) * 1000 < ms);
    return std::nullopt;
  }
};

// Everything waiting, read and let go of: false once the server closed.
bool Drain(Raw& r) {
  for (size_t before = SIZE_MAX; before != r.in.size();) {
    before = r.in.size();
    if (!r.Read(0)) return false;
  }
  bool closeFrame = false;
  while (r.Take(closeFrame)) {}
  return !closeFrame;
}

std::string RandomCode(std::mt19937& random) {
  std::string code;
  for (int i = 0; i < net::kCodeLength; ++i) code.push_back(net::kCodeAlphabet[random() % net::kCodeAlphabet.size()]);
  return code;
}

void RaiseHandleLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// Connections opened and closed as fast as the server lets them, from
// `addresses` addresses side by side: half join a room of a random code,
// half say nothing. Exit 0 when the server refused some at once.
int Churn(const StormArgs& a) {
  std::atomic<long> tried{0}, opened{0}, refused{0}, welcomed{0}, joinRefused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < a.addresses; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t + 1));
      const auto start = Steady::now();
      for (long i = 0; Since(start) < a.seconds; ++i) {
        Raw r;
        ++tried;
        if (!r.Connect(a.port, From(a.first + t))) continue;
        if (!r.Handshake()) {
          ++refused;
          continue;
        }
        ++opened;
        if (i % 2) continue;
        net::Join j;
        j.code = RandomCode(random);
        if (!r.Send(net::Encode(j))) continue;
        bool closed = false;
        auto m = r.Next(1000, closed);
        if (m && m->type == net::Type::Welcome) ++welcomed;
        else if (m && m->type == net::Type::Refused) ++joinRefused;
      }
    });
  for (auto& t : threads) t.join();
  std::printf(
      "hostile churn: %ld connections in %.0f s from %d addresses: %ld refused at once, %ld opened (%ld joins "
      "welcomed, %ld refused)\n",
      tried.load(), a.seconds, a.addresses, refused.load(), opened.load(), welcomed.load(), joinRefused.load());
  return refused > 0 ? 0 : 1;
}

// Bare TCP connections (not a byte sent) from `addresses` addresses, as
// many as it can, held for the whole time and opened again as the server
// closes them. Exit 0 when the server refused some past its limits.
int Hold(const StormArgs& a) {
  RaiseHandleLimit();
  struct Held {
    int fd;
    Steady::time_point since;
  };
  std::vector<Held> held;
  long refused = 0, lasted = 0, most = 0;
  const auto start = Steady::now();
  while (Since(start) < a.seconds) {
    for (int t = 0; t < a.addresses; ++t) {
      Raw r;
      if (!r.Connect(a.port, From(a.first + t))) break;  // out of our own handles
      held.push_back({r.fd, Steady::now()});
      r.fd = -1;
    }
    // A refused one is reset at once: it reads as closed within moments.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::erase_if(held, [&](const Held& h) {
      uint8_t byte;
      const ssize_t k = ::recv(h.fd, &byte, 1, MSG_DONTWAIT);
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      (std::chrono::duration<double>(Steady::now() - h.since).count() < 1 ? refused : lasted) += 1;
      ::close(h.fd);
      return true;
    });
    most = std::max(most, static_cast<long>(held.size()));
  }
  for (const Held& h : held) ::close(h.fd);
  std::printf("hostile hold: at most %ld held from %d addresses, %ld refused at once, %ld closed later\n", most,
              a.addresses, refused, lasted);
  return refused > 0 ? 0 : 1;
}

// Four connections pinging as fast as they can write for the whole time,
// each dropped one opened again. Exit 0 when the server dropped every one
// that flooded long enough to be (all but those opened last).
int PingFlood(const StormArgs& a) {
  std::vector<Raw> peers(4);
  long opened = 0, dropped = 0;
  const auto start = Steady::now();
  while (Since(start) < a.seconds) {
    for (Raw& p : peers) {
      if (p.fd < 0) {
        if (p.Connect(a.port, From(a.first)) && p.Handshake()) ++opened;
        else p.Close();
        continue;
      }
      for (int i = 0; i < 64; ++i)
        if (!p.Frame(0x9, {}, 50)) break;
      p.in.clear();  // the pongs: it reads only to see its end
      if (!p.Read(0)) {
        p.Close();
        ++dropped;
      }
    }
  }
  std::printf("hostile pingflood: %ld of %ld pinging connections dropped\n", dropped, opened);
  return opened > 0 && dropped >= opened - static_cast<long>(peers.size()) && dropped > 0 ? 0 : 1;
}

// An honest host that reads everything, and eight peers in its lobby that
// send names as fast as they can for the whole time, each dropped one
// entering again. Exit 0 when the flooders were dropped (all but those
// that entered last) and the host is still served.
int ProfileFlood(const StormArgs& a) {
  std::mt19937 random(7);
  const std::string code = RandomCode(random);
  Raw host;
  if (!host.Connect(a.port, From(a.first)) || !host.Handshake()) return std::printf("hostile profile: no host\n"), 1;
  net::Join j;
  j.code = code;
  host.Send(net::Encode(j));
  bool closed = false;
  auto welcome = host.Next(1000, closed);
  if (!welcome || welcome->type != net::Type::Welcome) return std::printf("hostile profile: host not welcomed\n"), 1;
  std::vector<Raw> flooders(8);
  long entered = 0, dropped = 0, sent = 0;
  bool hostLost = false;
  const auto start = Steady::now();
  while (!hostLost && Since(start) < a.seconds) {
    for (Raw& f : flooders) {
      if (f.fd < 0) {
        if (f.Connect(a.port, From(a.first)) && f.Handshake() && f.Send(net::Encode(net::Enter{code, 0}))) ++entered;
        else f.Close();
        continue;
      }
      if (!f.Read(0)) {
        f.Close();
        ++dropped;
        continue;
      }
      f.in.clear();  // it reads only to see its end
      for (int i = 0; i < 16; ++i, ++sent)
        if (!f.Frame(0x2, net::Encode(net::Profile{0, "FLOOD" + std::to_string(i)}), 20)) break;
    }
    hostLost = !Drain(host);
  }
  for (Raw& f : flooders) f.Close();
  // The host is still in: a name of its own brings the lobby back.
  bool served = false;
  if (!hostLost && Drain(host)) {
    host.Send(net::Encode(net::Profile{0, "HOST"}));
    for (int i = 0; i < 100 && !served; ++i) {
      auto m = host.Next(100, closed);
      if (closed) break;
      served = m && m->type == net::Type::Lobby && !m->lobby.people.empty() && m->lobby.people[0].name == "HOST";
    }
  }
  std::printf("hostile profile: %ld of %ld flooders dropped after %ld names; the host %s\n", dropped, entered, sent,
              served ? "still served" : "lost");
  return dropped > 0 && dropped >= entered - static_cast<long>(flooders.size()) && served ? 0 : 1;
}

// Tries at room codes from one address, one connection each, as fast as
// the server answers. Exit 0 when those it answered (rather than refused)
// were no more than its stated rate allows over the time taken.
int Guess(const StormArgs& a) {
  std::mt19937 random(11);
  long answered = 0, refused = 0, refusedAtOnce = 0;
  const auto start = Steady::now();
  while (Since(start) < a.seconds) {
    Raw r;
    if (!r.Connect(a.port, From(a.first))) break;
    if (!r.Handshake()) {
      ++refusedAtOnce;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    r.Send(net::Encode(net::Enter{RandomCode(random), 0}));
    bool closed = false;
    auto m = r.Next(1000, closed);
    if (m && m->type == net::Type::Refused) (m->refusal == net::Refusal::NoRoom ? answered : refused) += 1;
  }
  const double took = Since(start);
  const double allowed = a.guessRate * (4 + took);
  std::printf(
      "hostile guess: %ld codes answered in %.1f s (%.1f a second; the rate allows %.0f), %ld refused, %ld refused "
      "at once\n",
      answered, took, static_cast<double>(answered) / took, allowed, refused, refusedAtOnce);
  return refused + refusedAtOnce > 0 && static_cast<double>(answered) <= allowed ? 0 : 1;
}

// Another client beside the storms: a match of one, played as fast as the
// server answers (each command completes the next bundle), a command every
// few milliseconds; the time from each command to its bundle.
int Probe(const StormArgs& a) {
  Raw p;
  if (!p.Connect(a.port, From(a.first)) || !p.Handshake()) return std::printf("hostile probe: no connection\n"), 1;
  std::mt19937 random(13);
  net::Join j;
  j.code = RandomCode(random);
  j.seats = 1;
  p.Send(net::Encode(j));
  bool closed = false;
  std::vector<double> trips;
  uint32_t last = 0;
  const auto start = Steady::now();
  for (bool begun = false; !begun && Since(start) < 5;) {
    auto m = p.Next(1000, closed);
    if (closed) break;
    begun = m && m->type == net::Type::Begin;
  }
  while (!closed && Since(start) < a.seconds) {
    const uint32_t frame = last + 1;
    const auto sent = Steady::now();
    if (!p.Send(net::Encode(net::CommandMsg{frame, {}}))) break;
    for (;;) {
      auto m = p.Next(1000, closed);
      if (!m) break;
      if (m->type != net::Type::Bundle) continue;
      last = m->bundle.frame + net::kFramesPerMessage - 1;
      if (m->bundle.frame >= frame) {
        trips.push_back(Since(sent) * 1000);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (trips.empty()) return std::printf("hostile probe: no round trip\n"), 1;
  std::sort(trips.begin(), trips.end());
  auto at = [&](double q) { return trips[static_cast<size_t>(q * static_cast<double>(trips.size() - 1))]; };
  std::printf("hostile probe: %zu round trips, p50 %.3f ms, p99 %.3f ms, most %.3f ms%s\n", trips.size(), at(0.5),
              at(0.99), trips.back(), closed ? " (then closed)" : "");
  return 0;
}

// Three handshakes that are not one: random bytes, a plain request with
// no upgrade, and headers of 20 kB. Exit 0 when the server closed each.
int Handshakes(const StormArgs& a) {
  std::mt19937 random(17);
  std::string noise(512, 0), huge = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (char& c : noise) c = static_cast<char>(random());
  while (huge.size() < 20000) huge += "X-Filler-" + std::to_string(huge.size()) + ": " + std::string(100, 'x') + "\r\n";
  const std::string tries[] = {noise, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", huge + "\r\n"};
  int closed = 0;
  for (const std::string& t : tries) {
    Raw r;
    if (!r.Connect(a.port, From(a.first))) continue;
    r.Write(t.data(), t.size());
    const auto start = Steady::now();
    while (Since(start) < 5)
      if (!r.Read(100)) {
        ++closed;
        break;
      }
  }
  std::printf("hostile handshakes: %d of 3 bad handshakes closed by the server\n", closed);
  return closed == 3 ? 0 : 1;
}

}  // namespace

bool IsStorm(const std::string& kind) {
  return kind == "churn" || kind == "hold" || kind == "pingflood" || kind == "profileflood" || kind == "guess" ||
         kind == "probe" || kind == "handshakes";
}

int Storm(const std::string& kind, const StormArgs& a) {
  if (kind == "churn") return Churn(a);
  if (kind == "hold") return Hold(a);
  if (kind == "pingflood") return PingFlood(a);
  if (kind == "profileflood") return ProfileFlood(a);
  if (kind == "guess") return Guess(a);
  if (kind == "handshakes") return Handshakes(a);
  return Probe(a);
}
