// An online match as the scene builder sees it: who sits where, and who
// drives each person's contestant. Every device builds the same scene from
// it; only the local seat (the camera, the results) differs.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "car/CarDriver.h"
#include "content/Content.h"
#include "hud/NetNotice.h"
#include "match/Match.h"
#include "platform/object.h"
#include "player/RunDriver.h"

namespace content {

struct OnlineMatch {
  Mode mode = Mode::Battle;
  std::vector<int> skins;  // one per person, seat 0 first
  // What the room was told of each person (empty: nothing): shown over
  // their contestant on every other device.
  std::vector<std::string> names;
  std::vector<int> flags;
  game::Seat localSeat = 0;
  std::function<std::shared_ptr<game::RunDriver>(game::Seat)> runDriver;
  std::function<std::shared_ptr<game::CarDriver>(game::Seat)> carDriver;

  // Filled by the scene: the match, and each person's contestant once spawned.
  std::shared_ptr<game::Match> match;
  std::vector<fl::ObjectRef> people;
  std::vector<fl::ObjectRef> bots;  // the bot playing a person's seat, while it does
  // This device's line about the network, under the match's pills.
  fl::Ref<game::NetNotice> notice;
};

// Registers the online match as scene 1, the only scene of the run.
void RegisterOnlineScene(fl::Engine& e, std::shared_ptr<OnlineMatch> online, bool frameTime = false);
// A person left at this frame: a bot takes the seat over where it stands.
void TurnBot(fl::Engine& e, OnlineMatch& online, game::Seat seat);
// The person is back at this frame: it takes the seat over from the bot.
void TurnPerson(fl::Engine& e, OnlineMatch& online, game::Seat seat);

}  // namespace content
