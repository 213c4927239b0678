/*
 * Keeps every contestant's standing and place, and settles when the match is over. Reports arrive
 * by seat and change the roster; after a contestant goes out or finishes, the rules are asked
 * whether that ends the match, and Advance asks them the same about the clock. The rules hold no
 * match state: they read the roster through the Match passed to them. The phase moves forward
 * only, and once it is Ended, standings and places no longer change.
 */
#include "match/Match.h"

#include <algorithm>

#include "platform/math.h"

namespace game {

// ------------------------------------------------------------ rewards

int RewardRules::ForTime(int seconds) const {
  // With 10 seconds a step and 5 coins a step, 44 seconds round to 4 steps and pay 20, and 46
  // round to 5 and pay 25.
  return fl::RoundToInt(static_cast<float>(seconds) / static_cast<float>(secondsPerStep)) * coinsPerStep;
}
int RewardRules::ForHexes(int hexes) const {
  return fl::RoundToInt(static_cast<float>(hexes) / static_cast<float>(hexesPerStep)) * coinsPerStep;
}

// ------------------------------------------------------------ rules

namespace {
// The sign test comes first because contestant() indexes the roster directly, and kNoSeat is -1.
bool IsPerson(const Match& match, Seat seat) { return seat >= 0 && match.contestant(seat).human; }
}  // namespace

int MatchRules::PlaceOf(const Match& match, Seat seat) const {
  const Contestant& c = match.contestant(seat);
  // left() counts the contestant itself, so with three still standing each of them places third.
  return c.standing == Standing::In ? match.left() : c.place;
}

// With one person (a match on this device alone) that is: the local player
// out, or one left. Online, the match waits for every person.
bool BattleRules::EndsAfter(const Match& match, Seat seat) const {
  // A bot going out ends the match only by leaving at most one contestant; a person going out also
  // ends it when no other person is still in.
  return (IsPerson(match, seat) && match.PeopleDone()) || match.left() <= 1;
}

Outcome BattleRules::LocalOutcome(const Match& match, const RewardRules& rewards) const {
  // With nobody in the local seat (a spectated match), as one more standing.
  const Seat local = match.localSeat();
  const int place = local >= 0 ? PlaceOf(match, local) : match.left();
  // With 10 contestants, third place is a win, pays for 7 places and gives a progress of 700 / 9,
  // about 78 percent.
  return {place, rewards.RankForBattle(place), place <= 3,
          static_cast<float>((rewards.contestants - place) * 100) / static_cast<float>(rewards.contestants - 1)};
}

// A race with nobody in a person's seat (a spectated one) runs until no
// runner is left on the track.
bool RaceRules::EndsAfter(const Match& match, Seat seat) const {
  // left() includes those over the line, so the two counts are equal exactly when nobody is still
  // running.
  if (!match.HasPeople()) return match.left() == match.finished();
  return BattleRules::EndsAfter(match, seat);
}

bool RaceRules::EndsAt(const Match& /*match*/, float seconds) const { return timeLimit_ > 0 && seconds >= timeLimit_; }

int RaceRules::PlaceOf(const Match& match, Seat seat) const {
  const Contestant& c = match.contestant(seat);
  if (c.standing != Standing::In) return c.place;
  // Still running: behind everyone over the line and every runner nearer
  // to it (an equal distance goes to the lower seat).
  int place = match.finished() + 1;
  const auto& roster = match.roster();
  for (size_t k = 0; k < roster.size(); ++k) {
    const Contestant& o = roster[k];
    if (static_cast<Seat>(k) == seat || o.standing != Standing::In) continue;
    // With two over the line, a runner in seat 4 with 30 to go, behind one at 20 and one at 30 in
    // seat 1, places 3 + 1 + 1 = 5. The seat breaks ties, so no two runners share a place.
    place += o.toGo < c.toGo || (o.toGo == c.toGo && static_cast<Seat>(k) < seat);
  }
  return place;
}

Outcome RaceRules::LocalOutcome(const Match& match, const RewardRules& rewards) const {
  const Seat local = match.localSeat();
  // A runner who is out is paid by the battle's formula, though the place still comes from this
  // class's PlaceOf.
  if (local < 0 || match.contestant(local).standing == Standing::Out) return BattleRules::LocalOutcome(match, rewards);
  // Over the line, or still running at the limit: behind every runner that
  // crossed first (and, still running, every one nearer the line).
  const int botsFinished = PlaceOf(match, local) - 1;
  return {
      botsFinished + 1, rewards.RankForRace(botsFinished), botsFinished <= 2,
      static_cast<float>((rewards.contestants - 1 - botsFinished) * 100) / static_cast<float>(rewards.contestants - 1)};
}

// ------------------------------------------------------------ the match

Match::Match(std::unique_ptr<MatchRules> rules) : rules_(std::move(rules)) {}

void Match::StartCountdown() {
  if (phase_ != Phase::WaitingForTap) return;
  // Changed before the listener runs, so the listener already sees the countdown phase.
  phase_ = Phase::Countdown;
  if (on.countdown) on.countdown();
}

void Match::Go() {
  if (phase_ == Phase::Countdown) phase_ = Phase::Running;
}

void Match::Advance(float dt) {
  if (phase_ != Phase::Running) return;
  // Wound before the rules are asked, so a limit crossed during this frame ends the match in this
  // frame.
  secondsRunning_ += dt;
  if (rules_->EndsAt(*this, secondsRunning_)) End();
}

Seat Match::Join(std::string name, bool local, bool human) {
  roster_.push_back({.name = std::move(name), .local = local, .human = human, .shownAs = {}});
  // A seat is an index into the roster, and entries are never removed, so it stays good for the
  // whole match.
  const Seat seat = static_cast<Seat>(roster_.size()) - 1;
  if (local) local_ = seat;
  return seat;
}

void Match::Rename(Seat seat, std::string name) {
  if (Valid(seat)) roster_[static_cast<size_t>(seat)].name = std::move(name);
}

void Match::ShowAs(Seat seat, std::string name) {
  if (Valid(seat)) roster_[static_cast<size_t>(seat)].shownAs = std::move(name);
}

void Match::TurnBot(Seat seat) {
  if (!Valid(seat) || !roster_[static_cast<size_t>(seat)].human) return;
  roster_[static_cast<size_t>(seat)].human = false;
  // If the others are already done, nobody is left to wait for. If the last person left,
  // PeopleDone is false for want of people, and the match goes on among the bots.
  if (phase_ == Phase::Running && PeopleDone()) End();
}

void Match::TurnPerson(Seat seat) {
  if (Valid(seat) && phase_ != Phase::Ended) roster_[static_cast<size_t>(seat)].human = true;
}

bool Match::PeopleDone() const {
  // Tells a roster without people apart from one whose people are all done.
  bool any = false;
  for (const Contestant& c : roster_) {
    if (!c.human) continue;
    any = true;
    if (c.standing == Standing::In) return false;
  }
  return any;
}

bool Match::HasPeople() const {
  return std::any_of(roster_.begin(), roster_.end(), [](const Contestant& c) { return c.human; });
}

int Match::left() const {
  return static_cast<int>(
      std::count_if(roster_.begin(), roster_.end(), [](const Contestant& c) { return c.standing != Standing::Out; }));
}

int Match::finished() const {
  return static_cast<int>(std::count_if(roster_.begin(), roster_.end(),
                                        [](const Contestant& c) { return c.standing == Standing::Finished; }));
}

// The standings are final once the match has ended.
void Match::Out(Seat seat) {
  if (phase_ == Phase::Ended || !Valid(seat) || roster_[static_cast<size_t>(seat)].standing != Standing::In) return;
  Contestant& c = roster_[static_cast<size_t>(seat)];
  c.standing = Standing::Out;
  // Counted after the standing changed: when one of five goes out, four are left and it places
  // fifth. Two reported in the same frame get different places, in the order of the calls.
  c.place = left() + 1;
  // Told before the rules are asked, so the listener hears of the new count before the results can
  // come up.
  if (on.left) on.left(seat);
  AfterStandingChanged(seat);
}

void Match::Finished(Seat seat) {
  if (phase_ == Phase::Ended || !Valid(seat) || roster_[static_cast<size_t>(seat)].standing != Standing::In) return;
  Contestant& c = roster_[static_cast<size_t>(seat)];
  c.standing = Standing::Finished;
  // Includes this contestant, so the first over the line gets place 1.
  c.place = finished();
  AfterStandingChanged(seat);
}

void Match::AfterStandingChanged(Seat seat) {
  if (rules_->EndsAfter(*this, seat)) End();
}

void Match::End() {
  // Set before the listener runs, so the results are read from standings that can no longer
  // change.
  phase_ = Phase::Ended;
  if (on.ended) on.ended();
}

void Match::TookHex(Seat seat) {
  if (Valid(seat)) ++roster_[static_cast<size_t>(seat)].hexes;
}

void Match::OnLayer(Seat seat, int layer) {
  if (Valid(seat)) roster_[static_cast<size_t>(seat)].layer = layer;
}

void Match::ToGo(Seat seat, float distance) {
  // Frozen at the end, because runners still on the track are placed by this distance.
  if (Valid(seat) && phase_ != Phase::Ended) roster_[static_cast<size_t>(seat)].toGo = distance;
}

int Match::leftOn(int layer) const {
  return static_cast<int>(std::count_if(roster_.begin(), roster_.end(), [layer](const Contestant& c) {
    // Contestants over the line keep their last layer but are not counted on it.
    return c.standing == Standing::In && c.layer == layer;
  }));
}

void Match::TookControl(Seat seat) {
  if (Valid(seat) && on.tookControl) on.tookControl(seat);
}

std::string PersonCalled(const std::string& chosen, size_t seat) {
  return chosen.empty() ? "Player " + std::to_string(seat + 1) : chosen;
}

std::vector<PersonPlace> Match::PeopleByPlace() const {
  std::vector<PersonPlace> people;
  for (size_t i = 0; i < roster_.size(); ++i) {
    const Contestant& c = roster_[i];
    if (!c.human) continue;
    const int place = rules_->PlaceOf(*this, static_cast<Seat>(i));
    const std::string& name = !c.shownAs.empty() ? c.shownAs : c.name;
    people.push_back({PersonCalled(name, i), place, c.local});
  }
  // Stable, so people with the same place, such as those still standing in a battle, stay in seat
  // order.
  std::stable_sort(people.begin(), people.end(),
                   [](const PersonPlace& a, const PersonPlace& b) { return a.place < b.place; });
  return people;
}

}  // namespace game
