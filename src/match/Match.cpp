#include "match/Match.h"

#include <algorithm>

#include "platform/math.h"

namespace game {

// ------------------------------------------------------------ rewards

int RewardRules::ForTime(int seconds) const {
  return fl::RoundToInt(static_cast<float>(seconds) / static_cast<float>(secondsPerStep)) * coinsPerStep;
}
int RewardRules::ForCells(int hexes) const {
  return fl::RoundToInt(static_cast<float>(hexes) / static_cast<float>(hexesPerStep)) * coinsPerStep;
}

// ------------------------------------------------------------ rules

namespace {
bool IsLocal(const Match& match, Seat seat) { return seat == match.localSeat() && seat >= 0; }
}  // namespace

bool BattleRules::EndsAfter(const Match& match, Seat seat) const {
  return (IsLocal(match, seat) && match.contestant(seat).standing == Standing::Out) || match.left() <= 1;
}

Outcome BattleRules::LocalOutcome(const Match& match, const RewardRules& rewards) const {
  // The local player places behind everyone still standing.
  const Seat local = match.localSeat();
  const bool out = local >= 0 && match.contestant(local).standing == Standing::Out;
  const int place = match.left() + (out ? 1 : 0);
  return {place, rewards.RankForBattle(place), place <= 3,
          static_cast<float>((rewards.contestants - place) * 100) / static_cast<float>(rewards.contestants - 1)};
}

bool RaceRules::EndsAfter(const Match& match, Seat seat) const {
  if (match.localSeat() == kNoSeat) return match.left() == match.finished();
  return (IsLocal(match, seat) && match.contestant(seat).standing == Standing::Finished) ||
         BattleRules::EndsAfter(match, seat);
}

Outcome RaceRules::LocalOutcome(const Match& match, const RewardRules& rewards) const {
  const Seat local = match.localSeat();
  if (local < 0 || match.contestant(local).standing != Standing::Finished)
    return BattleRules::LocalOutcome(match, rewards);
  // Over the line: behind every bot that crossed first.
  const int botsFinished = match.contestant(local).place - 1;
  return {botsFinished + 1, rewards.RankForRace(botsFinished), botsFinished <= 2,
          static_cast<float>((rewards.contestants - 1 - botsFinished) * 100) /
              static_cast<float>(rewards.contestants - 1)};
}

// ------------------------------------------------------------ the match

Match::Match(std::unique_ptr<MatchRules> rules) : rules_(std::move(rules)) {}

void Match::StartCountdown() {
  if (phase_ != Phase::WaitingForTap) return;
  phase_ = Phase::Countdown;
  if (on.countdown) on.countdown();
}

void Match::Go() {
  if (phase_ == Phase::Countdown) phase_ = Phase::Running;
}

Seat Match::Join(std::string name, bool local) {
  roster_.push_back({std::move(name), Standing::In, 0, 0, local});
  const Seat seat = static_cast<Seat>(roster_.size()) - 1;
  if (local) local_ = seat;
  return seat;
}

void Match::Rename(Seat seat, std::string name) {
  if (Valid(seat)) roster_[static_cast<size_t>(seat)].name = std::move(name);
}

int Match::left() const {
  return static_cast<int>(std::count_if(roster_.begin(), roster_.end(),
                                        [](const Contestant& c) { return c.standing != Standing::Out; }));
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
  c.place = left() + 1;
  if (on.left) on.left(seat);
  AfterStandingChanged(seat);
}

void Match::Finished(Seat seat) {
  if (phase_ == Phase::Ended || !Valid(seat) || roster_[static_cast<size_t>(seat)].standing != Standing::In) return;
  Contestant& c = roster_[static_cast<size_t>(seat)];
  c.standing = Standing::Finished;
  c.place = finished();
  AfterStandingChanged(seat);
}

void Match::AfterStandingChanged(Seat seat) {
  if (!rules_->EndsAfter(*this, seat)) return;
  phase_ = Phase::Ended;
  if (on.ended) on.ended();
}

void Match::TileMarked(Seat seat) {
  if (Valid(seat)) ++roster_[static_cast<size_t>(seat)].tilesMarked;
}

void Match::OnLayer(Seat seat, int layer) {
  if (Valid(seat)) roster_[static_cast<size_t>(seat)].layer = layer;
}

int Match::leftOn(int layer) const {
  return static_cast<int>(std::count_if(roster_.begin(), roster_.end(), [layer](const Contestant& c) {
    return c.standing == Standing::In && c.layer == layer;
  }));
}

void Match::TookControl(Seat seat) {
  if (Valid(seat) && on.tookControl) on.tookControl(seat);
}

}  // namespace game
