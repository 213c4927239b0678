// The server under load, on loopback: rooms of 16 simulated people, each
// sending its commands 60 frames a second (two frames to a message, as the
// game does) at its own phase, from 10 to 200 rooms. For each size it
// reports the server's CPU (all of it, per room and per command message),
// the 50th and 99th percentile of the time from the last command of a
// bundle being sent to the bundle's delivery, and what else was running:
// the simulated people's CPU and the whole machine's.
//
// The people run in worker processes of their own, one thread each on
// plain non-blocking sockets and epoll (the WebSocket framing done by hand:
// a client frame is a two-byte header, a mask and the payload), so that
// they cost far less than the server and never stand in for its limit.
// The server is a child on 127.0.0.1 that stops by itself; every wait
// is bounded.
//
//   server_load SERVER_BINARY [SECONDS_PER_SIZE] [ROOMS...] [--core N] [--nice N]
//
// --core pins the server to core N (and keeps the people off it), --nice
// runs it at that priority: on a machine busy with other work, the server's
// one core is then its own, or nearly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/Protocol.h"

namespace {

constexpr int kPeople = 16;
constexpr int kWorkers = 6;
constexpr double kFrame = 1.0 / 60;
constexpr double kPeriod = kFrame * net::kFramesPerMessage;  // a person's messages come this far apart
constexpr double kWorkerBound = 120;                         // seconds: a worker stops by itself after this long
// A worker wakes this often, sends what is due and reads what came. It never
// waits in epoll, so the server's sends never have to wake it: on loopback
// the sender pays for the receiver's wake-up, which over a network would
// be the people's own machines' work.
constexpr double kWorkerStep = 250e-6;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The kernel stamps each read with the wall clock (SO_TIMESTAMPNS): a send
// and a delivery are timed on it, so a worker's own pace does not count.
double Wall() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// ------------------------------------------------------------ a worker's people

struct Person {
  int fd = -1;
  int room = 0, index = 0;
  double phase = 0;   // within a message period, seconds
  uint32_t sent = 0;  // messages sent so far
  std::vector<uint8_t> in;
  std::string out;  // what a full socket buffer did not take
};

struct Sent {
  uint32_t frame = 0;  // the first frame of the message
  int count = 0;       // the room's people who have sent it
  double last = 0;     // when the last of them did (wall clock)
};

struct Room {
  std::string code;
  int begun = 0;
  uint32_t delay = 4;
  double t0 = 0;
  std::array<Sent, 64> sent;  // by message, a ring
};

bool SendAll(int fd, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Connects and upgrades to a WebSocket (blocking: only while setting up).
int Connect(int port, std::string& why) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    why = std::string("connect: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
  const std::string hello =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  std::string reply;
  char buf[512];
  bool ok = SendAll(fd, hello.data(), hello.size());
  while (ok && reply.find("\r\n\r\n") == std::string::npos && reply.size() < 4096) {
    ssize_t k = recv(fd, buf, sizeof buf, 0);
    if (k <= 0) ok = false;
    else reply.append(buf, static_cast<size_t>(k));
  }
  // The server sends nothing before it is sent a join, so nothing past the
  // reply's end can be in the buffer.
  if (!ok || reply.rfind("HTTP/1.1 101", 0) != 0) {
    why = "no WebSocket upgrade";
    close(fd);
    return -1;
  }
  return fd;
}

// A client's frame: final, binary, masked (with a zero mask: the payload
// goes as it is).
bool SendMessage(Person& p, const net::Bytes& payload) {
  uint8_t frame[2 + 4 + net::kMaxClientMessage];
  frame[0] = 0x82;
  frame[1] = static_cast<uint8_t>(0x80 | payload.size());
  std::memset(frame + 2, 0, 4);
  std::memcpy(frame + 6, payload.data(), payload.size());
  const size_t n = 6 + payload.size();
  if (!p.out.empty()) {
    p.out.append(reinterpret_cast<char*>(frame), n);
    return true;
  }
  ssize_t k = send(p.fd, frame, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (k < 0 && errno != EAGAIN && errno != EINTR) return false;
  if (k < 0) k = 0;
  if (static_cast<size_t>(k) < n) p.out.assign(reinterpret_cast<char*>(frame) + k, n - static_cast<size_t>(k));
  return true;
}

void Flush(Person& p) {
  if (p.out.empty()) return;
  ssize_t k = send(p.fd, p.out.data(), p.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (k > 0) p.out.erase(0, static_cast<size_t>(k));
}

struct Worker {
  std::vector<Room> rooms;
  std::vector<Person> people;
  std::vector<float> samples;  // ms
  long byClock = 0;
  bool measuring = false;

  using Due = std::pair<double, int>;  // when, person
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due;

  // Every whole server frame in the person's buffer.
  void Received(Person& p, double now) {
    size_t at = 0;
    while (p.in.size() - at >= 2) {
      const uint8_t op = p.in[at] & 0x0f;
      size_t len = p.in[at + 1] & 0x7f, head = 2;
      if (len == 126) {
        if (p.in.size() - at < 4) break;
        len = static_cast<size_t>(p.in[at + 2] << 8 | p.in[at + 3]);
        head = 4;
      } else if (len == 127) {
        head = 10;  // never sent by this server; skipped whole below
        if (p.in.size() - at < head) break;
        len = 0;
        for (int k = 0; k < 8; ++k) len = len << 8 | p.in[at + 2 + static_cast<size_t>(k)];
      }
      if (p.in.size() - at < head + len) break;
      if (op == 0x2) Message(p, p.in.data() + at + head, len, now);
      at += head + len;
    }
    p.in.erase(p.in.begin(), p.in.begin() + static_cast<long>(at));
  }

  void Message(Person& p, const uint8_t* d, size_t n, double now) {
    std::string why;
    auto m = net::ParseServer(d, n, why);
    if (!m) return;
    Room& r = rooms[static_cast<size_t>(p.room)];
    if (m->type == net::Type::Begin) {
      r.delay = m->begin.inputDelay;
      if (++r.begun == kPeople) {
        r.t0 = Now();
        for (int i = 0; i < kPeople; ++i) {
          const int who = p.room * kPeople + i;
          due.push({r.t0 + people[static_cast<size_t>(who)].phase, who});
        }
      }
    } else if (m->type == net::Type::Bundle && measuring) {
      const Sent& s = r.sent[(m->bundle.frame / net::kFramesPerMessage) % r.sent.size()];
      if (s.frame == m->bundle.frame && s.count == kPeople && s.last <= now)
        samples.push_back(static_cast<float>(1e3 * (now - s.last)));
      else ++byClock;  // sent by the clock before every command was in
    }
  }

  // A person's next message: commands for two frames `delay` ahead.
  void Tick(int who) {
    Person& p = people[static_cast<size_t>(who)];
    Room& r = rooms[static_cast<size_t>(p.room)];
    const uint32_t first = net::kFramesPerMessage * p.sent + 1 + r.delay + r.delay % 2;
    ++p.sent;
    Sent& s = r.sent[(first / net::kFramesPerMessage) % r.sent.size()];
    if (s.frame != first) s = {first, 0, 0};
    ++s.count;
    s.last = Wall();
    net::CommandMsg c{first, {net::Command{0.5f, -0.25f, 1}, net::Command{0.5f, -0.25f, 1}}};
    SendMessage(p, net::Encode(c));
    due.push({r.t0 + p.sent * kPeriod + p.phase, who});
  }

  // Runs until the parent closes `control` (a byte 'm' starts measuring,
  // 's' stops), or for kWorkerBound seconds.
  void Run(int control) {
    const int ep = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = UINT32_MAX;
    epoll_ctl(ep, EPOLL_CTL_ADD, control, &ev);
    for (size_t i = 0; i < people.size(); ++i) {
      ev.data.u32 = static_cast<uint32_t>(i);
      epoll_ctl(ep, EPOLL_CTL_ADD, people[i].fd, &ev);
    }
    const double end = Now() + kWorkerBound;
    std::vector<epoll_event> events(256);
    std::vector<uint8_t> buf(65536);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
      double now = Now();
      if (now > end) return;
      while (!due.empty() && due.top().first <= now) {
        const int who = due.top().second;
        due.pop();
        Tick(who);
      }
      const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 0);
      for (int k = 0; k < n; ++k) {
        const uint32_t id = events[static_cast<size_t>(k)].data.u32;
        if (id == UINT32_MAX) {
          char c = 0;
          if (read(control, &c, 1) != 1) return;
          measuring = c == 'm';
          continue;
        }
        Person& p = people[id];
        iovec io{buf.data(), buf.size()};
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(timespec))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = cbuf;
        m.msg_controllen = sizeof cbuf;
        ssize_t got = recvmsg(p.fd, &m, MSG_DONTWAIT);
        double arrived = Wall();
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
          if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec t{};
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            arrived = static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
          }
        if (got <= 0) {
          if (got == 0 || (errno != EAGAIN && errno != EINTR)) epoll_ctl(ep, EPOLL_CTL_DEL, p.fd, nullptr);
          continue;
        }
        p.in.insert(p.in.end(), buf.begin(), buf.begin() + got);
        Received(p, arrived);
        Flush(p);
      }
      if (n < static_cast<int>(events.size())) {
        next.tv_nsec += static_cast<long>(kWorkerStep * 1e9);
        if (next.tv_nsec >= 1000000000) next.tv_nsec -= 1000000000, ++next.tv_sec;
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        if (t.tv_sec < next.tv_sec || (t.tv_sec == next.tv_sec && t.tv_nsec < next.tv_nsec))
          clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        else next = t;
      }
    }
  }
};

// The worker for every `workers`-th room from `first`: connects its people,
// joins them, plays, and leaves its samples in `out`.
int RunWorker(int port, int rooms, int first, int workers, int control, int ready, const std::string& out) {
  Worker w;
  std::mt19937 rng(static_cast<unsigned>(7 + first));
  std::uniform_real_distribution<double> phase(0, kPeriod);
  for (int r = first; r < rooms; r += workers) {
    Room room;
    room.code = "BENCH";
    for (int k = 0, v = r; k < 3; ++k, v /= 32) room.code.push_back(net::kCodeAlphabet[static_cast<size_t>(v % 32)]);
    const int index = static_cast<int>(w.rooms.size());
    for (int i = 0; i < kPeople; ++i) {
      Person p;
      std::string why;
      p.fd = Connect(port, why);
      if (p.fd < 0) {
        std::fprintf(stderr, "server_load: cannot connect person %d of room %d: %s\n", i, r, why.c_str());
        return 1;
      }
      p.room = index;
      p.index = i;
      p.phase = phase(rng);
      w.people.push_back(std::move(p));
    }
    w.rooms.push_back(room);
  }
  for (Person& p : w.people) {
    fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) | O_NONBLOCK);
    net::Join j;
    j.code = w.rooms[static_cast<size_t>(p.room)].code;
    j.seats = kPeople;
    SendMessage(p, net::Encode(j));
  }
  if (write(ready, "r", 1) != 1) return 1;
  close(ready);
  w.Run(control);
  std::ofstream f(out, std::ios::binary);
  f.write(reinterpret_cast<const char*>(&w.byClock), sizeof w.byClock);
  f.write(reinterpret_cast<const char*>(w.samples.data()),
          static_cast<std::streamsize>(w.samples.size() * sizeof(float)));
  return f ? 0 : 1;
}

// ------------------------------------------------------------ the parent

double ProcessCpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15; ++i) {
    in >> field;
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Seconds of CPU the whole machine has been busy (all cores).
double MachineBusy() {
  std::ifstream f("/proc/stat");
  std::string cpu;
  f >> cpu;
  double busy = 0;
  for (int i = 0; i < 8; ++i) {
    double v = 0;
    f >> v;
    if (i != 3 && i != 4) busy += v;  // all but idle and iowait
  }
  return busy / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double LoadAverage() {
  double l = 0;
  std::ifstream("/proc/loadavg") >> l;
  return l;
}

int serverCore = -1, serverNice = 0;

// The people never run on the server's core when it has one.
void KeepOffServerCore() {
  if (serverCore < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = 0; c < CPU_SETSIZE && c < static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); ++c)
    if (c != serverCore) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

pid_t StartServer(const std::string& binary, const std::string& portFile) {
  std::remove(portFile.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    if (serverCore >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(serverCore, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("server_load: --core");
    }
    if (serverNice != 0 && setpriority(PRIO_PROCESS, 0, serverNice) != 0) std::perror("server_load: --nice");
    execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", "--port-file", portFile.c_str(), "--quiet",
          // Every simulated person is on one address: its limits are lifted.
          "--connections-per-address", "100000", "--rooms-per-address", "100000", "--connect-rate", "100000",
          "--guess-rate", "100000", "--lifetime", "120", "--silent-frames", "600",
          // The benchmark measures the server: a moment when a worker falls
          // behind reading must not get its people dropped.
          "--send-queue", "8192", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool Measure(const std::string& binary, int rooms, double seconds) {
  const std::string base = "/tmp/floorless-server-bench-" + std::to_string(getpid());
  const std::string portFile = base + ".port";
  const pid_t server = StartServer(binary, portFile);
  int port = 0;
  for (int i = 0; i < 100 && !port; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream(portFile) >> port;
  }
  std::remove(portFile.c_str());
  if (!port) {
    std::fprintf(stderr, "server_load: the server did not start\n");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return false;
  }
  const int workers = std::min(kWorkers, rooms);
  std::vector<pid_t> pids;
  std::vector<int> controls, readies;
  for (int w = 0; w < workers; ++w) {
    int control[2], ready[2];
    if (pipe(control) != 0 || pipe(ready) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      close(control[1]);
      close(ready[0]);
      KeepOffServerCore();
      _exit(RunWorker(port, rooms, w, workers, control[0], ready[1], base + ".w" + std::to_string(w)));
    }
    close(control[0]);
    close(ready[1]);
    pids.push_back(pid);
    controls.push_back(control[1]);
    readies.push_back(ready[0]);
  }
  bool ok = true;
  for (int fd : readies) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, 60000) != 1 || read(fd, &c, 1) != 1) ok = false;
    close(fd);
  }
  if (ok) {
    std::this_thread::sleep_for(std::chrono::seconds(2));  // everyone in, the first bundles out
    auto cpuOf = [&] {
      double c = 0;
      for (pid_t p : pids) c += ProcessCpu(p);
      return c;
    };
    const double server0 = ProcessCpu(server), people0 = cpuOf(), machine0 = MachineBusy(), t0 = Now();
    for (int fd : controls) ok = write(fd, "m", 1) == 1 && ok;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (int fd : controls) ok = write(fd, "s", 1) == 1 && ok;
    const double span = Now() - t0;
    const double serverCpu = (ProcessCpu(server) - server0) / span, peopleCpu = (cpuOf() - people0) / span,
                 machine = (MachineBusy() - machine0) / span, load = LoadAverage();
    for (int fd : controls) close(fd);
    std::vector<float> samples;
    long byClock = 0;
    for (size_t w = 0; w < pids.size(); ++w) {
      int status = 0;
      waitpid(pids[w], &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
      const std::string file = base + ".w" + std::to_string(w);
      std::ifstream f(file, std::ios::binary);
      long c = 0;
      f.read(reinterpret_cast<char*>(&c), sizeof c);
      byClock += c;
      float v;
      while (f.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
      std::remove(file.c_str());
    }
    std::sort(samples.begin(), samples.end());
    auto pct = [&](double q) {
      return samples.empty()
                 ? 0.0
                 : samples[std::min(samples.size() - 1, static_cast<size_t>(q * static_cast<double>(samples.size())))];
    };
    const double deliveries = static_cast<double>(samples.size()) + static_cast<double>(byClock);
    std::printf("%5d  %7d  %8.1f  %9.3f  %8.2f  %9.1f  %8.1f  %5.0f  %7.3f  %7.3f  %8.2f\n", rooms, rooms * kPeople,
                100 * serverCpu, 100 * serverCpu / rooms, deliveries > 0 ? 1e6 * serverCpu * span / deliveries : 0.0,
                100 * peopleCpu, machine, load, pct(0.5), pct(0.99),
                deliveries > 0 ? 100.0 * static_cast<double>(byClock) / deliveries : 0.0);
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "server_load: a worker did not get its people in\n");
    for (pid_t p : pids) kill(p, SIGTERM);
    for (pid_t p : pids) waitpid(p, nullptr, 0);
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--core" || a == "--nice") && i + 1 < argc)
      (a == "--core" ? serverCore : serverNice) = std::stoi(argv[++i]);
    else args.push_back(a);
  }
  if (args.empty() || args[0][0] == '-') {
    std::fprintf(stderr, "usage: server_load SERVER_BINARY [SECONDS_PER_SIZE] [ROOMS...] [--core N] [--nice N]\n");
    return 2;
  }
  const double seconds = args.size() > 1 ? std::stod(args[1]) : 5;
  std::vector<int> sizes;
  for (size_t i = 2; i < args.size(); ++i) sizes.push_back(std::stoi(args[i]));
  if (sizes.empty()) sizes = {10, 50, 100, 150, 200};
  // Every person is a socket here and one in the server.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  std::printf(
      "rooms  clients  server %%core  %%core/room  us/delivery  people %%core  machine cores  load  p50 ms  p99 ms  by "
      "clock %%\n");
  for (int rooms : sizes)
    if (!Measure(args[0], rooms, seconds)) return 1;
  return 0;
}
