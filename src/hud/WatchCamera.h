// Online, once this device's player is out while others play on, the chase
// camera watches someone still in: another person first, else the bot best
// placed, and the next when that one goes, until the results. The network
// line says whom. The camera is this device's own view: nothing here feeds
// the simulation. A device with no seat (one that watches a running match)
// watches from the start, and a tap moves the camera on to the next person.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "match/Match.h"
#include "platform/behaviour.h"

namespace game {

class Cam_Follow;
class NetNotice;

// One contestant the camera could watch: still in, on the field.
struct Watchable {
  Seat seat = kNoSeat;
  bool person = false;
  float ahead = 0;  // how far on it is; more is better placed
};

// Whom to watch among `in`: `watching` while it is there (a bot only while
// no person is), else the best-placed person, else the best-placed bot, the
// lower seat on a tie; kNoSeat when `in` is empty.
Seat ChooseWatched(const std::vector<Watchable>& in, Seat watching);
// A tap: the next person in seat order after `watching` (round to the first).
Seat NextWatched(const std::vector<Watchable>& in, Seat watching);

class WatchCamera : public fl::Behaviour {
 public:
  fl::Ref<Cam_Follow> camera;
  std::shared_ptr<const Match> match;
  fl::Ref<NetNotice> notice;
  std::vector<std::string> names;  // each person's chosen name by seat (empty: none)
  bool alongTrack = false;         // a race: ahead is down the track, not up the layers

  void Frame() override;

 private:
  Seat watching_ = kNoSeat;
  std::string CalledOnScreen(Seat seat) const;
};

}  // namespace game
