// The online run (or the replay of an online recording): frames run in
// lockstep with the bundles, from the server or from the recording. Each
// frame's own command goes back to the server a few frames ahead; a room
// that goes quiet mid-match leaves this device to play it out with bots.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/NetLink.h"
#include "app/Online.h"
#include "app/RunCore.h"
#include "net/Protocol.h"

namespace app {

class LockstepRun {
 public:
  explicit LockstepRun(RunCore& core) : core_(core) {}

  // The run plays in lockstep from its first frame: online through `link`
  // (a --server run), or from the recording's bundles (null).
  void Expect(std::unique_ptr<NetLink> link);
  // --server: says who this player is and which room it joins.
  void JoinRoom();
  // A recorded online match: it begins at once, from the recording.
  void BeginReplay();
  // The friends screen's match begins: its room's link goes on here (to
  // `url`, in room `code`, for a reconnection).
  void BeginFromLobby(std::unique_ptr<NetLink> link, const net::Begin& begin, int64_t heardFrom, std::string url,
                      std::string code);
  // A message from the room's server.
  void HandleServer(const net::Bytes& message);
  // One tick of the frame loop; false when the run is over.
  bool Tick();
  // The run is ending: the link closes, the felt delay is said.
  void Finish();

  bool playing() const { return playing_; }
  bool linked() const { return link_ != nullptr; }
  // The room's last list of who is in (the lobby's or the server's).
  std::vector<net::Person>& roster() { return roster_; }
  // After this device has left a finished match for the menu.
  std::function<void()> afterLeave;

 private:
  bool WaitForBegin();
  void Refused(net::Refusal why);
  int NextBundle(net::Bundle& out, bool wait);
  bool StepLockstep(const net::Bundle& bundle);
  void MatchFelt(const net::Bundle& bundle);
  void SendLocal();
  void BeginLockstep(const net::Begin& begin, int localSeat);
  void ReportFeltDelay();
  void SayWaiting();
  // Rejoin.cpp: a match that runs already (a rejoin, or watching), its log
  // checked as it comes, the catch-up, and a lost connection tried again.
  void BeginRunning(const net::Begin& begin);
  bool TakeBundles(const net::BundleMsg& message);
  void CheckHash(uint32_t frame, std::optional<uint64_t> own, std::optional<uint64_t> agreed);
  void CaughtUp();
  bool MoreToCatchUp();
  void SayBehind();
  // True while it still tries (the caller waits); false once it has given up.
  bool Reconnect(const std::string& why);
  void WatchNext();
  // The room is gone mid-match: this device plays it out alone.
  void GoSolo(const std::string& why);
  void LeaveOnlineMatch();
  // The run's frame when the match began (after a lobby): bundles count
  // from the match's own first frame.
  int64_t MatchFrame() const { return core_.frame - matchBase_; }

  RunCore& core_;
  std::unique_ptr<NetLink> link_;
  Lockstep lockstep_;
  bool playing_ = false, begun_ = false, host_ = false, startSent_ = false;
  std::map<uint32_t, net::Bundle> bundles_;                    // come but not yet played
  std::map<uint32_t, std::pair<net::Command, int64_t>> sent_;  // own commands, by the frame they were sent for
  net::CommandMsg toSend_;                                     // the first frame's command waits for the second's
  std::vector<int64_t> felt_;  // frames from a command's frame to the bundle that carried it
  int localSeat_ = -1, inputDelay_ = 0;
  int64_t matchBase_ = 0;
  int64_t endAt_ = -1;     // the last frame once the match has ended
  int64_t quietFrom_ = 0;  // when the server last said anything (ms)
  int64_t waitFrom_ = -1;  // when this device began waiting for the frame's bundle (ms)
  bool waitSaid_ = false;  // that wait is on the screen
  int64_t behindAt_ = -1;  // the last match frame run as one of a backlog
  bool solo_ = false;
  bool waitForNext_ = false;  // --room found the room playing: it joins for the next match
  std::vector<net::Person> roster_;
  // The room, for a reconnection: its server, its code, this device's skin.
  std::string url_, code_;
  uint8_t skin_ = 0;
  uint64_t seed_ = 0;
  // A match joined while it runs: frames are run undrawn through its log
  // and nothing is sent until this device has caught up; one with no seat
  // only watches.
  bool catchingUp_ = false, watching_ = false, watchedOne_ = false;
  bool deferring_ = false;            // the room's next match is on its way
  std::vector<net::Bytes> deferred_;  // its messages, until the one watched is over here
  int64_t catchUpFrom_ = -1;          // when the log began (ms), for the line on stderr
  uint32_t held_ = 0;                 // the last frame whose bundle came
  std::map<uint32_t, uint64_t> ownHashes_, agreedHashes_;
  // A connection that dropped mid-match, tried again.
  int64_t droppedAt_ = -1, retryAt_ = 0;
  int attempts_ = 0;
  int behindSaid_ = 0;         // the seconds behind the line says (0: nothing)
  bool finalRefusal_ = false;  // the server refused in a way that trying again cannot mend
};

}  // namespace app
