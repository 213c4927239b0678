// One match: its phase, its roster of contestants, its clock and the rules
// of its mode. Contestants report what happens to them (out, finished, a
// hex taken, taking control, the layer they are on) and the match
// controller winds the clock; the rules decide from those when the match
// ends and who placed where. The match scene owns it and hands it to
// whatever needs it: there is no match state anywhere else.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "match/MatchRules.h"

namespace game {

enum class Phase { WaitingForTap, Countdown, Running, Ended };
enum class Standing { In, Out, Finished };

using Seat = int;
inline constexpr Seat kNoSeat = -1;

struct Contestant {
  std::string name;
  Standing standing = Standing::In;
  int place = 0;        // once out or finished; 0 while still in
  int hexes = 0;        // tiles lifted or marked on the way: the hexes the results count
  bool local = false;   // the player on this device: followed by the camera, its results saved
  int layer = 0;        // the layer it is on or falling toward, top first (the stacked layers' modes)
  bool human = false;   // a person plays it (here or over the network), not a bot
  std::string shownAs;  // a person's chosen name, for the results' list; empty: `name`
  float toGo = 1e9f;    // a race runner's last reported distance to the line (none yet: farthest)
};

// How a person is called on every screen: the name they chose, else by
// seat ("Player 1" for seat 0).
std::string PersonCalled(const std::string& chosen, size_t seat);

// A person in the match and where they placed, for the results' list.
struct PersonPlace {
  std::string name;
  int place = 0;
  bool local = false;
};

class Match {
 public:
  explicit Match(std::unique_ptr<MatchRules> rules);

  // ---- lifecycle, driven by the match controller
  Phase phase() const { return phase_; }
  bool hasBegun() const { return phase_ == Phase::Running || phase_ == Phase::Ended; }
  bool hasEnded() const { return phase_ == Phase::Ended; }
  void StartCountdown();  // the first tap
  void Go();              // "GO!": contestants may move
  // The match's clock, wound every frame by the match controller: game time
  // since "GO!", which the rules may end the match on.
  void Advance(float dt);
  float secondsRunning() const { return secondsRunning_; }

  // ---- the roster
  Seat Join(std::string name, bool local = false) { return Join(std::move(name), local, local); }
  Seat Join(std::string name, bool local, bool human);
  // A person who left: a bot plays the seat from now on, and the match no
  // longer waits for it.
  void TurnBot(Seat seat);
  // The person whose seat a bot played is back (online, a rejoin).
  void TurnPerson(Seat seat);
  // Whether every seat a person plays is out or over the line (false with
  // no person in the match).
  bool PeopleDone() const;
  bool HasPeople() const;
  void Rename(Seat seat, std::string name);
  void ShowAs(Seat seat, std::string name);
  const Contestant& contestant(Seat seat) const { return roster_[static_cast<size_t>(seat)]; }
  const std::vector<Contestant>& roster() const { return roster_; }
  Seat localSeat() const { return local_; }
  // Contestants not out (still running or over the line): the ALIVE count.
  int left() const;
  int finished() const;

  // ---- what contestants report
  void Out(Seat seat);
  void Finished(Seat seat);
  void TookHex(Seat seat);
  void TookControl(Seat seat);
  void OnLayer(Seat seat, int layer);
  // How far a race runner still has to go to the line, reported as it runs.
  void ToGo(Seat seat, float distance);
  // Contestants still in on `layer`.
  int leftOn(int layer) const;

  // Every person in the match (bots left out), best place first, each placed
  // by the rules. A person without a name is "Player N".
  std::vector<PersonPlace> PeopleByPlace() const;

  // How the match went for the local player, once it has ended.
  Outcome LocalOutcome(const RewardRules& rewards) const { return rules_->LocalOutcome(*this, rewards); }

  // Who listens: set once each, by the behaviour that acts on it.
  struct Listeners {
    std::function<void()> countdown;        // the roster fills its seats
    std::function<void(Seat)> left;         // `seat` went out: the ALIVE count changed
    std::function<void(Seat)> tookControl;  // the local player moved for the first time
    std::function<void()> ended;            // the results come up
  } on;

 private:
  void AfterStandingChanged(Seat seat);
  void End();
  bool Valid(Seat seat) const { return seat >= 0 && seat < static_cast<Seat>(roster_.size()); }

  std::unique_ptr<MatchRules> rules_;
  Phase phase_ = Phase::WaitingForTap;
  float secondsRunning_ = 0;
  std::vector<Contestant> roster_;
  Seat local_ = kNoSeat;
};

// A contestant's hold on its match and seat, given by whoever spawned it. A
// contestant without a match (a test scene's lone runner) waits for ever.
class Entrant {
 public:
  void TakeSeat(std::shared_ptr<Match> match, Seat seat) {
    match_ = std::move(match);
    seat_ = seat;
  }
  Match* match() const { return match_.get(); }
  Seat seat() const { return seat_; }
  bool MatchBegun() const { return match_ && match_->hasBegun(); }
  bool MatchEnded() const { return match_ && match_->hasEnded(); }
  void ReportOut() const {
    if (match_) match_->Out(seat_);
  }
  void ReportFinished() const {
    if (match_) match_->Finished(seat_);
  }
  void ReportHex() const {
    if (match_) match_->TookHex(seat_);
  }
  void ReportControl() const {
    if (match_) match_->TookControl(seat_);
  }
  void ReportLayer(int layer) const {
    if (match_) match_->OnLayer(seat_, layer);
  }
  void ReportToGo(float distance) const {
    if (match_) match_->ToGo(seat_, distance);
  }
  // The player on this device (or one with no match: a test scene's).
  bool Local() const { return !match_ || seat_ < 0 || match_->contestant(seat_).local; }

 protected:
  ~Entrant() = default;

 private:
  std::shared_ptr<Match> match_;
  Seat seat_ = kNoSeat;
};

}  // namespace game
