// Lockstep: every device simulates the whole online match from the same
// commands. Before each frame the frame's bundle (every person's command,
// from the server or a recording) goes into the seat table that each
// person's driver reads; after it, the local touch driver's command is
// what this device sends for a frame a few ahead. Seats the bundle marks
// gone turn bot at that frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "car/CarDriver.h"
#include "content/Modes.h"
#include "content/Online.h"
#include "net/Protocol.h"
#include "platform/engine.h"
#include "player/RunDriver.h"

namespace app {

class Lockstep {
 public:
  // Seeds the engine and loads the match every device loads alike, of
  // `mode` (the one the begin's wire value names); the room's last list of
  // who is in names the people.
  void Begin(fl::Engine& e, const net::Begin& begin, content::Mode mode, const std::vector<net::Person>& roster,
             int localSeat, bool frameTime);
  // The bundle of the frame about to run.
  void Apply(fl::Engine& e, const net::Bundle& bundle);
  // This device's command after the frame: what its finger did.
  net::Command SampleLocal(fl::Engine& e, float dt);
  // The simulation's state: every body's pose and motion, the roster, the
  // random generator. Equal on every device while they agree.
  uint64_t Hash(fl::Engine& e) const;
  // What this device's screen says of the network (never the simulation's):
  // the frame about to run came, or still waits, `frames` late; the room is
  // gone and the others play on as bots.
  void Late(int frames);
  void Lost();
  void Reconnecting(bool trying);
  // The seat's claim ran out while this device was away: a bot plays it on.
  void SeatLost();
  void Behind(int seconds);
  bool ended() const { return online_ && online_->match && online_->match->hasEnded(); }
  int people() const { return online_ ? static_cast<int>(online_->skins.size()) : 0; }
  bool car() const { return online_ && content::SpecOf(online_->mode).controls == content::Controls::Driving; }

 private:
  std::shared_ptr<content::OnlineMatch> online_;
  std::shared_ptr<std::vector<net::Command>> table_;
  uint16_t gone_ = 0;
  std::unique_ptr<game::TouchDrag> touch_;
  std::unique_ptr<game::JoystickDriver> stick_;
};

// The trace kinds an online match leaves out: one device's own screen and
// saved progress, which differ from device to device.
std::vector<std::string> OnlineTraceSkips();

}  // namespace app
