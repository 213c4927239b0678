// The rules of each kind of match, fed sequences of contestants' reports:
// who is out, when the match ends, and how the local player placed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/Modes.h"
#include "content/Tuning.h"
#include "match/Match.h"

namespace {

using game::Match;
using game::Phase;
using game::Seat;

// A report: 'o' out, 'f' finished, seat 0 is the local player.
struct Report {
  // Play tests only for 'o' and takes any other letter as a finish, so a mistyped letter in a row
  // would be reported as a finish without complaint.
  char what;
  Seat seat;
};

struct Row {
  const char* story;
  int rivals;
  std::vector<Report> reports;
  int endsAfter;  // reports made when it ended, -1 for never
  int place;      // the local player's, once ended
  bool won;
};

// Plays one row under the given rules in a fresh match: seats the player and rivals, feeds the
// reports in order, and notes after which one the match first counted as ended.
template <class Rules>
void Play(const Row& row) {
  SCOPED_TRACE(row.story);
  Match m(std::make_unique<Rules>());
  int ended = 0;
  m.on.ended = [&] { ++ended; };
  // The player joins first and so gets seat 0, which the rows rely on; the rivals then take seats
  // 1 to `rivals`.
  m.Join("player", true);
  m.StartCountdown();
  // Rivals who join during the countdown still count towards the places: with 15 of them, a player
  // who falls first is placed 16th.
  for (int i = 0; i < row.rivals; ++i) m.Join("rival");
  m.Go();
  int endedAt = -1;
  for (size_t i = 0; i < row.reports.size(); ++i) {
    const Report r = row.reports[i];
    if (r.what == 'o') m.Out(r.seat);
    else m.Finished(r.seat);
    // Only the first ending is kept, as a count of reports rather than an index. The loop goes on
    // feeding later reports, so a row can show that they alter neither the place nor the number of
    // endings.
    if (m.hasEnded() && endedAt < 0) endedAt = static_cast<int>(i) + 1;
  }
  EXPECT_EQ(endedAt, row.endsAfter);
  EXPECT_EQ(ended, row.endsAfter < 0 ? 0 : 1) << "a match ends once";
  // In a row that never ends, `place` and `won` are mere fillers (0, false) and are not compared.
  if (row.endsAfter < 0) return;
  EXPECT_EQ(m.phase(), Phase::Ended);
  const game::Outcome o = m.LocalOutcome(content::tuning::Rewards);
  EXPECT_EQ(o.place, row.place);
  EXPECT_EQ(o.won, row.won);
}

TEST(BattleRules, LastOneStandingOrThePlayersFall) {
  const Row rows[] = {
      {"the player falls first of sixteen", 15, {{'o', 0}}, 1, 16, false},
      {"the player falls with three rivals still in",
       15,
       {{'o', 1},
        {'o', 2},
        {'o', 3},
        {'o', 4},
        {'o', 5},
        {'o', 6},
        {'o', 7},
        {'o', 8},
        {'o', 9},
        {'o', 10},
        {'o', 11},
        {'o', 12},
        {'o', 0}},
       13,
       4,
       false},
      {"the player falls with two still in: a top-three finish", 3, {{'o', 1}, {'o', 0}}, 2, 3, true},
      {"every rival goes: the player wins", 3, {{'o', 3}, {'o', 1}, {'o', 2}}, 3, 1, true},
      {"a seat reported out twice counts once", 3, {{'o', 1}, {'o', 1}, {'o', 2}}, -1, 0, false},
      {"reports after the end change nothing", 2, {{'o', 1}, {'o', 2}, {'o', 0}}, 2, 1, true},
      {"a finish in a battle is no drop-out", 2, {{'f', 1}, {'o', 2}}, -1, 0, false},
  };
  for (const Row& row : rows) Play<game::BattleRules>(row);
}

TEST(RaceRules, ThePlayersFinishOrFall) {
  // A finisher is placed behind those already over the line, so three bots ahead give place 4;
  // fallen bots don't count. A player who falls ranks behind both finishers and runners: of 6
  // contestants, place 6.
  const Row rows[] = {
      {"the player crosses first", 15, {{'f', 0}}, 1, 1, true},
      {"the player crosses behind three bots", 15, {{'f', 4}, {'f', 2}, {'f', 9}, {'f', 0}}, 4, 4, false},
      {"behind two bots still wins", 15, {{'f', 4}, {'f', 2}, {'o', 7}, {'f', 0}}, 4, 3, true},
      {"bots over the line keep the race going", 3, {{'f', 1}, {'f', 2}, {'f', 3}}, -1, 0, false},
      {"the player falls with five still standing", 5, {{'f', 1}, {'o', 0}}, 2, 6, false},
      {"every bot falls: the player is first", 2, {{'o', 1}, {'o', 2}}, 2, 1, true},
  };
  for (const Row& row : rows) Play<game::RaceRules>(row);
}

// The race's time limit ends it for everyone at once: those over the line
// keep their order, the runners still going follow nearest the line first,
// and those who fell keep the places they fell in. Before the limit, and
// with no limit, the clock ends nothing.
TEST(RaceRules, TheTimeLimitEndsTheRaceAndPlacesTheRunnersByDistanceToTheLine) {
  struct Case {
    const char* story;
    float limit;
    std::vector<Report> reports;  // before the clock runs
    std::vector<float> toGo;      // per seat, the player's first
    float seconds;                // the clock wound to
    bool ended;
    int place;  // the player's
    bool won;
  };
  const Case cases[] = {
      {"at the limit the player nearest the line of four still running", 90, {}, {10, 40, 20, 30}, 90, true, 1, true},
      {"behind two runners nearer and one over the line", 90, {{'f', 3}}, {30, 10, 20, 0, 50}, 90, true, 4, false},
      {"those who fell are behind every runner still going",
       90,
       {{'o', 1}, {'o', 2}},
       {80, 1, 1, 60},
       90,
       true,
       2,
       true},
      {"an equal distance goes to the lower seat", 90, {}, {20, 20, 20, 20}, 90, true, 1, true},
      {"a second before the limit the race goes on", 90, {}, {10, 20}, 89, false, 0, false},
      {"no limit: the clock never ends it", 0, {}, {10, 20}, 1000, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    Match m(std::make_unique<game::RaceRules>(c.limit));
    int ended = 0;
    m.on.ended = [&] { ++ended; };
    m.Join("player", true);
    m.StartCountdown();
    for (size_t i = 1; i < c.toGo.size(); ++i) m.Join("rival");
    m.Go();
    for (const Report& r : c.reports) r.what == 'o' ? m.Out(r.seat) : m.Finished(r.seat);
    for (size_t i = 0; i < c.toGo.size(); ++i) m.ToGo(static_cast<Seat>(i), c.toGo[i]);
    for (float t = 0; t + 0.5f <= c.seconds; t += 0.5f) m.Advance(0.5f);
    EXPECT_EQ(m.hasEnded(), c.ended);
    EXPECT_EQ(ended, c.ended ? 1 : 0);
    if (!c.ended) continue;
    m.ToGo(0, 0.5f);  // a report after the end changes nothing
    const game::Outcome o = m.LocalOutcome(content::tuning::Rewards);
    EXPECT_EQ(o.place, c.place);
    EXPECT_EQ(o.won, c.won);
    EXPECT_EQ(o.rankReward, content::tuning::Rewards.RankForRace(c.place - 1));
  }
  Match limited(content::SpecOf(content::Mode::Race).rules());
  limited.Join("player", true);
  limited.StartCountdown();
  limited.Go();
  for (int frame = 0; frame < 60 * 120 && !limited.hasEnded(); ++frame) limited.Advance(1.f / 60);
  EXPECT_NEAR(limited.secondsRunning(), content::tuning::RaceTimeLimit, 0.02f) << "every race ends at the limit";
}

TEST(CarBattleRules, LastCarStanding) {
  const Row rows[] = {
      {"the player's car goes out first", 15, {{'o', 0}}, 1, 16, false},
      {"every other car goes", 2, {{'o', 2}, {'o', 1}}, 2, 1, true},
      {"the player's car goes with one rival left", 2, {{'o', 2}, {'o', 0}}, 2, 2, true},
  };
  for (const Row& row : rows) Play<game::CarBattleRules>(row);
}

TEST(Match, PhasesMoveOneWayAndOnlyTheLocalSeatTakesControl) {
  Match m(std::make_unique<game::BattleRules>());
  int countdowns = 0, controls = 0;
  m.on.countdown = [&] { ++countdowns; };
  m.on.tookControl = [&](Seat) { ++controls; };
  // The rival joins first here, so the local player isn't in seat 0: the local seat comes from the
  // flag passed to Join, not from the order.
  const Seat rival = m.Join("rival");
  const Seat player = m.Join("player", true);
  m.Go();  // no "GO!" before the countdown
  EXPECT_EQ(m.phase(), Phase::WaitingForTap);
  m.StartCountdown();
  m.StartCountdown();
  EXPECT_EQ(countdowns, 1);
  EXPECT_FALSE(m.hasBegun());
  m.Go();
  EXPECT_TRUE(m.hasBegun());
  m.TookControl(player);
  m.TookControl(rival);
  m.TookControl(7);  // no such seat
  EXPECT_EQ(controls, 2) << "the listener hears every seat; the controller keeps the local one";
  // With one rival, its drop-out leaves the player last standing and ends the match, which sets up
  // the check that a late Go can't restart it.
  m.Out(rival);
  EXPECT_TRUE(m.hasEnded());
  m.Go();
  EXPECT_EQ(m.phase(), Phase::Ended);
}

// The results' list of people: who is listed (people only, a nameless one as
// "Player N"), in which order and with which place.
TEST(Match, PeopleByPlaceListsEveryPersonBestFirst) {
  struct Case {
    const char* story;
    bool race;
    std::vector<Report> reports;        // seats: 0 Ann (here), 1 bot, 2 Ben, 3 nameless, 4 bot
    std::vector<std::string> expected;  // "place name", best first
  };
  const Case cases[] = {
      {"nobody out yet: all share the standing place", false, {}, {"5 Ann", "5 Ben", "5 Player 4"}},
      {"Ben falls first, then a bot, then Ann",
       false,
       {{'o', 2}, {'o', 1}, {'o', 0}},
       {"2 Player 4", "3 Ann", "5 Ben"}},
      {"the nameless one outlasts everyone",
       false,
       {{'o', 0}, {'o', 1}, {'o', 2}, {'o', 4}},
       {"1 Player 4", "3 Ben", "5 Ann"}},
      {"race: Ben over the line, Ann falls, the nameless one still running",
       true,
       {{'f', 4}, {'f', 2}, {'o', 0}, {'f', 1}},
       {"2 Ben", "4 Player 4", "5 Ann"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    Match m(c.race ? std::unique_ptr<game::MatchRules>(std::make_unique<game::RaceRules>())
                   : std::unique_ptr<game::MatchRules>(std::make_unique<game::BattleRules>()));
    m.Join("Ann", true);
    m.Join("bot");
    m.Join("Ben", false, true);
    m.Join("", false, true);
    m.Join("bot");
    m.StartCountdown();
    m.Go();
    for (const Report& r : c.reports) r.what == 'o' ? m.Out(r.seat) : m.Finished(r.seat);
    std::vector<std::string> got;
    for (const game::PersonPlace& p : m.PeopleByPlace()) got.push_back(std::to_string(p.place) + " " + p.name);
    EXPECT_EQ(got, c.expected);
  }
  Match m(std::make_unique<game::BattleRules>());
  m.Join("Ann", true);
  const Seat ben = m.Join("Ben", false, true);
  m.TurnBot(ben);
  ASSERT_EQ(m.PeopleByPlace().size(), 1u) << "a person who left is a bot now, not listed";
  EXPECT_TRUE(m.PeopleByPlace()[0].local);
  m.ShowAs(0, "Priya");
  EXPECT_EQ(m.PeopleByPlace()[0].name, "Priya") << "a person's chosen name over the seat's own";
}

// Rules may end a match on the clock and place people themselves: the
// clock runs only between "GO!" and the end, and the results' list and the
// local outcome both take the rules' places.
TEST(Match, TheRulesClockEndsAMatchAndTheirPlacesAreEveryonesPlaces) {
  struct TenSecondsAllStandingWin : game::BattleRules {
    bool EndsAt(const Match&, float seconds) const override { return seconds >= 10; }
    int PlaceOf(const Match& m, Seat seat) const override {
      return m.contestant(seat).standing == game::Standing::In ? 1 : BattleRules::PlaceOf(m, seat);
    }
  };
  Match m(std::make_unique<TenSecondsAllStandingWin>());
  int ended = 0;
  m.on.ended = [&] { ++ended; };
  m.Join("Ann", true);
  const Seat ben = m.Join("Ben", false, true);
  m.Join("bot");
  m.Join("bot");
  m.Advance(60);
  m.StartCountdown();
  m.Advance(60);
  EXPECT_FALSE(m.hasEnded()) << "the clock stands still before \"GO!\"";
  m.Go();
  m.Out(ben);
  for (int frame = 0; frame < 599; ++frame) m.Advance(1.f / 60);
  EXPECT_FALSE(m.hasEnded());
  for (int frame = 0; frame < 2; ++frame) m.Advance(1.f / 60);
  EXPECT_TRUE(m.hasEnded());
  EXPECT_EQ(ended, 1);
  EXPECT_NEAR(m.secondsRunning(), 10, 0.02f);
  m.Advance(60);
  EXPECT_LT(m.secondsRunning(), 10.1f) << "the clock stops with the match";
  std::vector<std::string> got;
  for (const game::PersonPlace& p : m.PeopleByPlace()) got.push_back(std::to_string(p.place) + " " + p.name);
  EXPECT_EQ(got, (std::vector<std::string>{"1 Ann", "4 Ben"}));
  const game::Outcome o = m.LocalOutcome(content::tuning::Rewards);
  EXPECT_EQ(o.place, 1);
  EXPECT_TRUE(o.won);
}

}  // namespace
