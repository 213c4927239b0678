// The server under load, on loopback: rooms of 16 simulated people, each
// sending a command 60 times a second at its own phase within the frame,
// from 10 to 200 rooms. For each size it reports the server's CPU (all of
// it, and per room) and the 50th and 99th percentile of the time from the
// last command of a bundle being sent to the bundle's delivery. The server
// is a child process on 127.0.0.1 that stops by itself; every run is
// bounded in time.
//
//   server_load SERVER_BINARY [SECONDS_PER_SIZE] [ROOMS...]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before Asio: its headers use std::exchange without it

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/Protocol.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr int kPeople = 16;
constexpr int kThreads = 6;

double Since(Clock::time_point t0, Clock::time_point t) { return std::chrono::duration<double>(t - t0).count(); }

struct Room;

struct Person : std::enable_shared_from_this<Person> {
  Person(asio::io_context& io, Room& room, int index) : ws(io), timer(io), room(room), index(index) {}
  websocket::stream<tcp::socket> ws;
  asio::steady_timer timer;
  Room& room;
  int index;
  beast::flat_buffer buf;
  std::deque<std::shared_ptr<net::Bytes>> out;
  bool writing = false;
  uint32_t sent = 0;  // frames sent so far
  void Send(net::Bytes b);
  void Write();
  void Read();
  void Tick();
};

struct Room {
  std::string code;
  std::vector<std::shared_ptr<Person>> people;
  int begun = 0;
  int delay = 4;
  Clock::time_point t0;
  std::vector<double> phase;                 // each person's offset within a frame, seconds
  std::map<uint32_t, std::pair<int, Clock::time_point>> lastSend;  // per frame: commands sent, the last one's time
  std::vector<double>* samples = nullptr;
  std::atomic<bool>* measuring = nullptr;
  long* byClock = nullptr;
};

void Person::Send(net::Bytes b) {
  out.push_back(std::make_shared<net::Bytes>(std::move(b)));
  Write();
}

void Person::Write() {
  if (writing || out.empty()) return;
  writing = true;
  auto self = shared_from_this();
  ws.async_write(asio::buffer(*out.front()), [self](error_code ec, size_t) {
    self->writing = false;
    if (ec) return;
    self->out.pop_front();
    self->Write();
  });
}

void Person::Read() {
  auto self = shared_from_this();
  ws.async_read(buf, [self](error_code ec, size_t) {
    if (ec) return;
    const auto now = Clock::now();
    auto d = self->buf.cdata();
    std::string why;
    auto m = net::ParseServer(static_cast<const uint8_t*>(d.data()), d.size(), why);
    self->buf.consume(self->buf.size());
    Room& r = self->room;
    if (m && m->type == net::Type::Begin) {
      r.delay = m->begin.inputDelay;
      if (++r.begun == kPeople) {
        r.t0 = Clock::now();
        for (auto& p : r.people) p->Tick();
      }
    } else if (m && m->type == net::Type::Bundle) {
      auto it = r.lastSend.find(m->bundle.frame);
      if (r.measuring->load() && it != r.lastSend.end()) {
        if (it->second.first == kPeople && it->second.second <= now)
          r.samples->push_back(std::chrono::duration<double, std::milli>(now - it->second.second).count());
        else
          ++*r.byClock;  // sent by the clock before every command was in
      }
      if (self->index == 0) r.lastSend.erase(r.lastSend.begin(), r.lastSend.upper_bound(m->bundle.frame > 120 ? m->bundle.frame - 120 : 0));
    }
    self->Read();
  });
}

// One command a frame, for the frame `delay` ahead, at this person's phase.
void Person::Tick() {
  ++sent;
  const uint32_t frame = sent + static_cast<uint32_t>(room.delay);
  auto& last = room.lastSend[frame];
  ++last.first;
  last.second = Clock::now();
  Send(net::Encode(net::CommandMsg{frame, {0.5f, -0.25f, 1}}));
  timer.expires_at(room.t0 + std::chrono::microseconds(static_cast<int64_t>((sent / 60.0 + room.phase[static_cast<size_t>(index)]) * 1e6)));
  auto self = shared_from_this();
  timer.async_wait([self](error_code ec) {
    if (!ec) self->Tick();
  });
}

double ServerCpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  auto close = s.rfind(')');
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

pid_t StartServer(const std::string& binary, const std::string& portFile) {
  std::remove(portFile.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", "--port-file", portFile.c_str(), "--quiet",
          "--connections-per-address", "100000", "--rooms-per-address", "100000", "--lifetime", "120",
          "--silent-frames", "600",
          // The benchmark measures the server: a moment when this process
          // falls behind reading must not get its people dropped.
          "--send-queue", "8192", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool Measure(const std::string& binary, int rooms, double seconds) {
  const std::string portFile = "/tmp/floorless-server-bench-" + std::to_string(getpid());
  const pid_t pid = StartServer(binary, portFile);
  int port = 0;
  for (int i = 0; i < 100 && !port; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream(portFile) >> port;
  }
  if (!port) {
    std::fprintf(stderr, "server_load: the server did not start\n");
    kill(pid, SIGTERM);
    return false;
  }
  std::vector<std::unique_ptr<asio::io_context>> ios;
  for (int t = 0; t < kThreads; ++t) ios.push_back(std::make_unique<asio::io_context>(1));
  std::vector<std::unique_ptr<Room>> all;
  std::vector<std::vector<double>> samples(kThreads);
  std::vector<long> byClock(kThreads, 0);
  std::atomic<bool> measuring{false};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> phase(0, 1.0 / 60);
  for (int r = 0; r < rooms; ++r) {
    const int t = r % kThreads;
    auto room = std::make_unique<Room>();
    room->code = "BENCH";
    for (int k = 0, v = r; k < 3; ++k, v /= 32) room->code.push_back(net::kCodeAlphabet[static_cast<size_t>(v % 32)]);
    room->samples = &samples[static_cast<size_t>(t)];
    room->byClock = &byClock[static_cast<size_t>(t)];
    room->measuring = &measuring;
    for (int i = 0; i < kPeople; ++i) {
      room->phase.push_back(phase(rng));
      auto p = std::make_shared<Person>(*ios[static_cast<size_t>(t)], *room, i);
      error_code ec;
      p->ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
      if (!ec) p->ws.next_layer().set_option(tcp::no_delay(true), ec);
      if (!ec) p->ws.handshake("127.0.0.1", "/", ec);
      if (ec) {
        std::fprintf(stderr, "server_load: cannot connect person %d of room %d: %s\n", i, r, ec.message().c_str());
        kill(pid, SIGTERM);
        return false;
      }
      p->ws.binary(true);
      room->people.push_back(p);
    }
    all.push_back(std::move(room));
  }
  for (auto& room : all) {
    for (auto& p : room->people) {
      net::Join j;
      j.code = room->code;
      j.seats = kPeople;
      p->Send(net::Encode(j));
      p->Read();
    }
  }
  std::vector<std::thread> threads;
  for (auto& io : ios) threads.emplace_back([&io] { io->run_for(std::chrono::seconds(90)); });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // everyone in, the first bundles out
  const double cpu0 = ServerCpu(pid);
  const auto t0 = Clock::now();
  measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  const double cpu = (ServerCpu(pid) - cpu0) / Since(t0, Clock::now());
  for (auto& io : ios) io->stop();
  for (auto& t : threads) t.join();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::remove(portFile.c_str());

  std::vector<double> all_samples;
  long clocked = 0;
  for (size_t t = 0; t < samples.size(); ++t) {
    all_samples.insert(all_samples.end(), samples[t].begin(), samples[t].end());
    clocked += byClock[t];
  }
  std::sort(all_samples.begin(), all_samples.end());
  auto pct = [&](double q) {
    return all_samples.empty() ? 0.0 : all_samples[std::min(all_samples.size() - 1, static_cast<size_t>(q * static_cast<double>(all_samples.size())))];
  };
  const double deliveries = static_cast<double>(all_samples.size() + static_cast<size_t>(clocked));
  std::printf("%5d  %7d  %8.1f  %9.3f  %7.3f  %7.3f  %8.2f\n", rooms, rooms * kPeople, 100 * cpu, 100 * cpu / rooms,
              pct(0.5), pct(0.99), deliveries > 0 ? 100.0 * static_cast<double>(clocked) / deliveries : 0.0);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: server_load SERVER_BINARY [SECONDS_PER_SIZE] [ROOMS...]\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::stod(argv[2]) : 5;
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(std::stoi(argv[i]));
  if (sizes.empty()) sizes = {10, 50, 100, 200};
  std::printf("rooms  clients  cpu %%core  %%core/room  p50 ms  p99 ms  by clock %%\n");
  for (int rooms : sizes)
    if (!Measure(argv[1], rooms, seconds)) return 1;
  return 0;
}
