// The server's state and its loop, private to src/server/: one Server holds
// the listening socket, every connection, the rooms and the matches the
// clock drives. Its work is split by concern, one file each:
//   Listener.cpp  listening, accepting within the limits, the epoll
//                 every open connection is read from, the sweep, the reaping
//   Rooms.cpp     what a person says, the lobby, seats, rooms opened again
//   Rejoin.cpp    a running match's log, a device rejoining its seat or
//                 watching, and sending the log to those catching up
//   Clock.cpp     commands and hashes in a match, bundles on the clock
//   Loop.cpp      one pass in its order, and Serve's run loop
//   Limits.cpp    the budgets of an address and of the log, and the notes
//                 that sum up what an address was refused
#pragma once

#include <sys/epoll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/Protocol.h"
#include "server/Server.h"
#include "server/detail/Asio.h"
#include "server/detail/Conn.h"
#include "server/detail/Limits.h"
#include "server/detail/Room.h"

namespace server::detail {

class Server {
 public:
  Server(asio::io_context& io, const Settings& s)
      : io_(io), s_(s), acceptor_(io), acceptRetry_(io), epoll_(epoll_create1(EPOLL_CLOEXEC)), now_(Clock::now()) {}
  ~Server() {
    now_ = Clock::now();
    Log("stopping with " + std::to_string(conns_.size()) + " connections open and " +
        std::to_string(Conn::Existing() - conns_.size()) + " closed ones still kept");
    Summarise(true);
    if (epoll_ >= 0) ::close(epoll_);
  }

  bool Listen(std::string& why);
  void Accept();
  void OnMessage(const std::shared_ptr<Conn>& c, const uint8_t* data, size_t size);
  // One line on stderr, from the log's budget: past it lines are counted
  // and the count written once the budget is back (see Note).
  void Log(const std::string& line) const;
  // Something about one address that may come thousands of times (a
  // refusal, a drop, a bad handshake): the first of its kind in a period
  // is logged as it stands, the rest summed up in one line at the period's
  // end. The kind is the line with any room code in it taken out.
  void Note(const std::string& address, const std::string& line);
  // A try at a room code (a join or an enter) from this connection's
  // address: false, and the connection dropped, past the address's rate.
  bool Guess(Conn& c);
  const Settings& settings() const { return s_; }
  // One batch: everything that came in on every open connection, then the
  // clock of every running match, then what the sockets did not take.
  void Pass();
  asio::io_context& io() { return io_; }
  // SIGTERM: every connection closes with 1001 (going away); true once all are closed.
  void GoAway();
  bool AllClosed() const { return conns_.empty(); }
  Clock::time_point now() const { return now_; }
  // A connection's handshake is done: the server's pass reads it.
  void Watch(Conn& c, int fd);
  // Its socket did not take everything: the next passes write the rest.
  void Backlogged(std::shared_ptr<Conn> c) { backlog_.push_back(std::move(c)); }
  // Closed: the room hears of it at the next safe point of the pass.
  void Dead(std::shared_ptr<Conn> c) { dead_.push_back(std::move(c)); }

 private:
  // Listener.cpp
  void OnAccepted(Socket& socket);
  void ReadAll();
  // Limits.cpp
  const char* Admit(const std::string& address);  // why a new connection is refused, or null
  void Summarise(bool stopping = false);
  void ForgetAddresses();
  void SweepConnections();
  void Reap();

  // Rooms.cpp
  void OnJoin(const std::shared_ptr<Conn>& c, const net::Join& j);
  void TakeSeat(const std::shared_ptr<Conn>& c, const std::shared_ptr<Room>& r);
  void NextLobby(const Room& over);
  void OnEnter(const std::shared_ptr<Conn>& c, const net::Enter& m);
  void OnProfile(const std::shared_ptr<Conn>& c, const net::Profile& m);
  void OnChooseMode(const std::shared_ptr<Conn>& c, uint8_t mode);
  void SendLobby(Room& r);
  void StartMatch(const std::shared_ptr<Room>& r);
  void EndRoom(const std::shared_ptr<Room>& r, const char* why);
  // A closed connection leaves its room (called from the reaping only).
  void OnClosed(const std::shared_ptr<Conn>& c);

  // Rejoin.cpp
  // A join or an enter to a room whose match runs: its seat back for a
  // device with the seat's claim, else it watches (and waits for the next).
  void JoinRunning(const std::shared_ptr<Conn>& c, const std::shared_ptr<Room>& r);
  bool ClaimHolds(const Seat& s) const;
  void Rejoin(const std::shared_ptr<Conn>& c, const std::shared_ptr<Room>& r, size_t seat);
  void StartCatchUp(const std::shared_ptr<Conn>& c, Room& r, uint32_t held);
  void SendRoster(Conn& c, const Room& r, size_t place);
  void AppendLog(Room& r, uint32_t bundleFrame, const net::Bytes& frame);
  // The log's next part to each connection catching up whose socket took the last.
  void SendLogs();
  void FinishLogs(Room& r);

  // Clock.cpp
  void OnCommand(const std::shared_ptr<Conn>& c, const net::CommandMsg& m);
  void OnHash(const std::shared_ptr<Conn>& c, const net::HashMsg& m);
  void CompareHashes(Room& r, uint32_t frame);
  // The running matches whose next tick has come.
  void Tick();
  void SendDue(const std::shared_ptr<Room>& r);
  bool Complete(const Room& r, uint32_t frame) const;
  void SendBundle(Room& r);
  void Broadcast(Room& r, const net::Bytes& m);
  void BroadcastFrame(Room& r, const net::Bytes& frame);
  Clock::time_point Deadline(const Room& r, uint32_t frame) const {
    return r.t0 + std::chrono::nanoseconds(static_cast<int64_t>(frame) * 1000000000LL / s_.rate);
  }

  asio::io_context& io_;
  const Settings& s_;
  tcp::acceptor acceptor_;
  asio::steady_timer acceptRetry_;  // after a failed accept: a pause, never a spin
  int acceptsThisPass_ = 0;
  bool acceptPaused_ = false;  // this pass had its share of accepts: the next one goes on
  size_t connectionCap_ = 0;   // open connections at once, below the file-handle limit
  std::unordered_map<std::string, AddressBudget> addresses_;
  std::map<std::pair<std::string, std::string>, int> notes_;  // (address, kind): how many more this period
  Clock::time_point notesSince_ = Clock::now(), nextForget_;
  mutable Bucket logBudget_;
  mutable Clock::time_point logAt_;
  mutable int logLeftOut_ = 0;
  std::map<std::string, std::shared_ptr<Room>> rooms_;
  std::vector<std::shared_ptr<Room>> running_;  // matches the clock drives
  std::map<std::string, int> roomsBy_;
  int matchesEnded_ = 0;
  int epoll_;
  Clock::time_point now_, nextSweep_;
  std::unordered_map<const Conn*, std::shared_ptr<Conn>> conns_;  // every connection not yet closed
  std::vector<std::shared_ptr<Conn>> backlog_, dead_;
};

}  // namespace server::detail
