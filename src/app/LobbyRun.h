// Friends from the menu: the lobby model the friends screen shows, and the
// room server behind it until the match begins, when the room's link goes
// on to the lockstep run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/LockstepRun.h"
#include "app/NetLink.h"
#include "app/RunCore.h"
#include "menu/Lobby.h"

namespace app {

// The page address FRIENDS shares (a room's link is it with ?room=CODE):
// `shareLink` when given; else the page beside the room server `friends`
// (port 8080 of its machine). A server on this machine's loopback is shared
// as this machine's `lan` address where it has one: a link to 127.0.0.1 would
// take a phone to itself.
std::string ShareBase(const std::string& shareLink, const std::string& friends, const std::string& lan);
// This machine's first address on a network (IPv4, not loopback), or empty.
std::string LanAddress();

class LobbyRun {
 public:
  // Registers the friends screen; its match, once begun, plays in `match`.
  LobbyRun(RunCore& core, LockstepRun& match);

  // A friend's link: straight into the room's lobby.
  void EnterRoom(const std::string& code);
  // After a frame: what the player asked of the friends screen, and what
  // the room server said back.
  void Serve();
  // The match is over and left: the screen is back to its start.
  void AfterMatch();
  // The run is ending.
  void Finish();

 private:
  void Answer(const game::LobbyModel::Request& r);
  void OpenRoom(const game::LobbyModel::Request& r);
  // One message from the room's server; false when the room is gone.
  bool Hear(const net::Bytes& message);
  void HearRoster(const net::Lobby& lobby);

  RunCore& core_;
  LockstepRun& match_;
  std::shared_ptr<game::LobbyModel> lobby_;
  std::unique_ptr<NetLink> link_;
  int64_t quietFrom_ = 0;  // when the server last said anything (ms)
  std::string code_;       // the room asked for
  std::string lobbyLine_;  // the last "who is in" line said on stderr
};

}  // namespace app
