// The rules of a mode: when its match ends and where everyone placed,
// decided from the contestants' reports and the match's clock alone. One
// small object per mode; the mode table names it.
#pragma once

#include <memory>

namespace game {

class Match;
using Seat = int;

// How a match end pays, in coins (halves round to even). Designer values,
// set by the scene.
struct RewardRules {
  int contestants = 0;     // the player and every bot
  int coinsPerPlace = 0;   // rank: per place above the last
  int secondsPerStep = 0;  // time: coinsPerStep for every step of seconds
  int hexesPerStep = 0;    // hexes: coinsPerStep for every step of hexes
  int coinsPerStep = 0;

  // A battle ranks by the contestants still in; a race by the bots over the line.
  int RankForBattle(int rank) const { return (contestants - rank) * coinsPerPlace; }
  int RankForRace(int botsFinished) const { return (contestants - botsFinished) * coinsPerPlace; }
  int ForTime(int seconds) const;
  int ForHexes(int hexes) const;
};

// How the match went for the local player.
struct Outcome {
  int place = 0;
  int rankReward = 0;
  bool won = false;
  float progress = 0;  // percent of the other contestants outlasted or beaten
};

class MatchRules {
 public:
  virtual ~MatchRules() = default;
  // Whether the match ends now that `seat` is out or over the line.
  virtual bool EndsAfter(const Match& match, Seat seat) const = 0;
  // Whether the match ends at this moment, `seconds` of game time after
  // "GO!"; asked every frame while it runs. No rule ends a match on time
  // unless it says so.
  virtual bool EndsAt(const Match& /*match*/, float /*seconds*/) const { return false; }
  // Where `seat` places: where it went out or crossed the line, or, still
  // standing, behind everyone else still standing.
  virtual int PlaceOf(const Match& match, Seat seat) const;
  virtual Outcome LocalOutcome(const Match& match, const RewardRules& rewards) const = 0;
};

// Last one standing: the match ends when every person (on one device, the
// local player) is out, or one contestant is left; the place is one more
// than those still in.
class BattleRules : public MatchRules {
 public:
  bool EndsAfter(const Match& match, Seat seat) const override;
  Outcome LocalOutcome(const Match& match, const RewardRules& rewards) const override;
};

// The race: it ends as a battle, a person over the line counting as done,
// or for everyone at the time limit. A runner over the line places in the
// order it crossed; one still running, behind everyone over the line, by
// how far it has to go (the nearer the line, the better). With nobody in a
// person's seat (a spectated race) it runs until no runner is left on the
// track, or to the limit.
class RaceRules : public BattleRules {
 public:
  // Seconds from "GO!" after which the race ends; 0: no limit.
  explicit RaceRules(float timeLimit = 0) : timeLimit_(timeLimit) {}
  bool EndsAfter(const Match& match, Seat seat) const override;
  bool EndsAt(const Match& match, float seconds) const override;
  int PlaceOf(const Match& match, Seat seat) const override;
  Outcome LocalOutcome(const Match& match, const RewardRules& rewards) const override;
  float timeLimit() const { return timeLimit_; }

 private:
  float timeLimit_;
};

// The car battle: last car standing, as the battle.
class CarBattleRules : public BattleRules {};

}  // namespace game
