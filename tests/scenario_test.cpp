// Whole battles, headless and seeded, the player on autopilot against
// fifteen bots, run to the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Harness.h"
#include "app/Autopilot.h"
#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "bots/AIController.h"
#include "bots/BotsSpawner.h"
#include "content/Modes.h"
#include "content/Tuning.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "player/PlayerController.h"

namespace {

using game::BattleController;
namespace keys = game::keys;

struct Outcome {
  int endings = 0;
  int rank = 0, botsAtEnd = 0, seconds = 0, hexes = 0, reward = 0;
  int moneyBefore = 0, moneyAfter = 0;
  double gameSeconds = 0;
  std::string levelFinish;
  // Races: bots over the line at the end, and whether the player crossed it.
  int botsFinished = 0;
  bool crossedLine = false;
  size_t trackTiles = 0;
  // Game seconds after the tap at which the bots-left count fell.
  std::vector<double> dropOuts;
};

// The ALIVE count: the player and every rival not out. The player's own
// fall ends the match without changing it.
int Alive(const game::Match& m) {
  int alive = 1;
  for (game::Seat s = 0; s < static_cast<game::Seat>(m.roster().size()); ++s)
    if (s != m.localSeat() && m.contestant(s).standing != game::Standing::Out) ++alive;
  return alive;
}

// Plays one battle from the match scene to the menu; checks the tile
// invariants every frame.
Outcome PlayMatch(uint64_t seed, int money, content::Mode mode = content::Mode::Battle) {
  test::World w;
  w.e.random.Seed(seed);
  w.e.prefs.Set(keys::First, 2);
  w.e.prefs.Set(keys::Money, money);
  w.Game(1, mode);
  app::Autopilot pilot;
  Outcome out;
  out.moneyBefore = money;
  std::map<std::pair<uint32_t, uint32_t>, const void*> carrier;  // tile -> the stack it was first seen on
  double tapTime = -1;
  int botsBefore = -1;
  for (int frame = 0; frame < 60 * 60 * 6 && w.e.sceneIndex() == 1; ++frame) {
    pilot.Drive(w.e);
    w.Frames(1);
    auto* bc = w.Find<BattleController>();
    if (!bc) break;
    const game::Match& match = *bc->match();
    if (tapTime < 0 && bc->countdownStarted()) tapTime = w.e.time.time;
    if (tapTime >= 0 && botsBefore >= 0 && Alive(match) < botsBefore)
      for (int k = Alive(match); k < botsBefore; ++k) out.dropOuts.push_back(w.e.time.time - tapTime);
    if (tapTime >= 0) botsBefore = Alive(match);
    // No tile is ever on two stacks, and a carried tile never changes hands.
    std::vector<game::TileRunner*> runners;
    for (fl::GameObject* r : w.e.roots())
      if (auto* t = r->Get<game::TileRunner>()) runners.push_back(t);
    std::set<std::pair<uint32_t, uint32_t>> now;
    for (auto* r : runners) {
      EXPECT_EQ(r->tileCount, static_cast<int>(r->stack().size()));
      EXPECT_EQ(r->tilesCollected() + r->tilesHanded(), r->tileCount + r->bridgesLaid());
      for (const auto& t : r->stack()) {
        if (!t) continue;
        auto id = std::make_pair(t->slot(), t->generation());
        EXPECT_TRUE(now.insert(id).second) << "a tile on two stacks";
        auto [it, fresh] = carrier.emplace(id, r);
        EXPECT_EQ(it->second, r) << "a carried tile changed hands";
        EXPECT_EQ(t->layer(), game::layers::CarriedTile);
      }
    }
    if (auto* p = w.Find<game::PlayerController>()) {
      EXPECT_EQ(match.contestant(match.localSeat()).hexes, p->tilesCollected());
    }
    if (auto* gd = w.Find<game::GridGenerator>(); gd && gd->isRace && out.trackTiles == 0)
      out.trackTiles = gd->tiles.size();
    if (match.hasEnded() && out.endings == 0) {
      if (auto* gd = w.Find<game::GridGenerator>(); gd && gd->finishMarker)
        if (auto* p = w.Find<game::PlayerController>())
          out.crossedLine = p->gameObject().position().z > gd->finishMarker->position().z;
      out.botsFinished = match.finished() - (match.contestant(match.localSeat()).standing == game::Standing::Finished);
      out.gameSeconds = w.e.time.time - tapTime;
      out.botsAtEnd = Alive(match);
      out.seconds = bc->playerTime;
      out.hexes = bc->playerHexes;
      out.reward = bc->totalReward;
      out.rank = std::stoi(bc->pRank->text().substr(1));
    }
    int finishes = 0;
    for (const auto& ev : w.e.analytics.history())
      if (ev.name == "level_finish") {
        ++finishes;
        out.levelFinish = std::get<std::string>(ev.params[1].value);
      }
    out.endings = finishes;
  }
  out.moneyAfter = w.e.prefs.Get(keys::Money);
  return out;
}

TEST(Scenario, BattlesEndOnceWithConsistentResultsAndRewards) {
  for (uint64_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    Outcome o = PlayMatch(seed, 300);
    EXPECT_EQ(o.endings, 1);
    EXPECT_EQ(o.rank, o.botsAtEnd);
    const game::RewardRules& rules = content::tuning::Rewards;
    EXPECT_EQ(o.reward, rules.RankForBattle(o.rank) + rules.ForTime(o.seconds) + rules.ForHexes(o.hexes));
    EXPECT_EQ(o.levelFinish, o.rank <= 3 ? "win" : "lose");
    EXPECT_EQ(o.moneyAfter, o.moneyBefore + o.reward);
    EXPECT_GE(o.gameSeconds, 20.0);
    EXPECT_LE(o.gameSeconds, 240.0);
  }
}

TEST(Scenario, CarBattlesEndOnceWithConsistentResultsAndRewards) {
  int wins = 0, losses = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Outcome o = PlayMatch(seed, 300, content::Mode::Car);
    EXPECT_EQ(o.endings, 1);
    EXPECT_EQ(o.rank, o.botsAtEnd);
    const game::RewardRules& rules = content::tuning::Rewards;
    EXPECT_EQ(o.reward, rules.RankForBattle(o.rank) + rules.ForTime(o.seconds) + rules.ForHexes(o.hexes));
    EXPECT_EQ(o.levelFinish, o.rank <= 3 ? "win" : "lose");
    (o.rank <= 3 ? wins : losses) += 1;
    EXPECT_EQ(o.moneyAfter, o.moneyBefore + o.reward);
    EXPECT_GT(o.hexes, 0) << "the player's car marks the tiles it drives over";
    EXPECT_GE(o.gameSeconds, 10.0);
    EXPECT_LE(o.gameSeconds, 240.0);
    // Every drop-out is one bot counted once; the bots still in at the end
    // are the rest of the field.
    EXPECT_EQ(static_cast<int>(o.dropOuts.size()), 16 - o.botsAtEnd);
    if (o.dropOuts.size() >= 4) {
      // Spread out, not all in one moment. Bots on the bottom layer wait while
      // the player's car is still heading for the top one, so the drop-outs
      // come once it leaves it: a few seconds apart, late in the match.
      EXPECT_GT(o.dropOuts.back() - o.dropOuts.front(), 1.0);
    }
  }
  EXPECT_GE(wins, 1);
  EXPECT_GE(losses, 1) << "the car bots beat the player too";
}

TEST(Scenario, RacesEndOnceWithConsistentResultsAndRewards) {
  int crossed = 0;
  for (uint64_t seed : {1u, 2u, 4u}) {
    SCOPED_TRACE(seed);
    Outcome o = PlayMatch(seed, 300, content::Mode::Race);
    EXPECT_GT(o.trackTiles, 1500u);
    EXPECT_EQ(o.endings, 1);
    const game::RewardRules& rules = content::tuning::Rewards;
    const int timeAndHexes = rules.ForTime(o.seconds) + rules.ForHexes(o.hexes);
    if (o.crossedLine) {
      // Over the line: ranked behind the bots already over it.
      ++crossed;
      EXPECT_EQ(o.rank, o.botsFinished + 1);
      EXPECT_EQ(o.reward, (16 - o.botsFinished) * 50 + timeAndHexes);
      EXPECT_EQ(o.levelFinish, o.botsFinished <= 2 ? "win" : "lose");
    } else {
      // Fallen off the track: ranked as in a battle, by the runners still in.
      EXPECT_EQ(o.rank, o.botsAtEnd);
      EXPECT_EQ(o.reward, rules.RankForBattle(o.rank) + timeAndHexes);
    }
    EXPECT_EQ(o.moneyAfter, o.moneyBefore + o.reward);
    EXPECT_LE(o.gameSeconds, 240.0);
  }
  EXPECT_GE(crossed, 1);
}

}  // namespace

namespace {

TEST(Scenario, TheSameSeedAndInputGiveTheSameTraceForAWholeMatch) {
  std::string dir = ::testing::TempDir() + "floorless_replay_" + std::to_string(::getpid());
  for (const content::ModeSpec& spec : content::Modes()) {
    const char* mode = spec.name;
    SCOPED_TRACE(mode);
    std::string traces[2];
    for (int run = 0; run < 2; ++run) {
      std::string d = dir + "_" + std::to_string(run), t = d + ".jsonl";
      std::system(("rm -rf '" + d + "'").c_str());
      std::string cmd = std::string(FLOORLESS_BINARY) + " --headless --autopilot --matches 1 --seed 21 --mode " + mode +
                        " --data-dir '" + d + "' --trace '" + t + "' > /dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      std::ifstream f(t);
      std::stringstream s;
      s << f.rdbuf();
      traces[run] = s.str();
      std::system(("rm -rf '" + d + "' '" + t + "'").c_str());
    }
    EXPECT_NE(traces[0].find("level_finish"), std::string::npos);
    EXPECT_NE(traces[0].find("\"kind\":\"out\""), std::string::npos);
    EXPECT_EQ(traces[0], traces[1]);
  }
}

}  // namespace

namespace {

// A battle the player cannot lose: it takes no control and stands on a body
// that nothing moves, so the bots play to the end among themselves. Returns
// the frame at which the match ended, or -1 when it never did.
struct SafeBattle {
  int endFrame = -1;
  int botsLeft = 0;
  std::string stuck;  // where the bots still in stood when the run gave up
};

SafeBattle PlaySafeBattle(uint64_t seed, int frameCap) {
  test::World w;
  w.e.random.Seed(seed);
  w.e.prefs.Set(keys::First, 2);
  w.Game(1);
  w.Frames(2);
  w.Tap();
  SafeBattle out;
  for (int frame = 0; frame < frameCap; ++frame) {
    if (auto* p = w.Find<game::PlayerController>()) p->gameObject().Get<fl::Rigidbody>()->SetKinematic(true);
    w.Frames(1);
    if (w.Find<BattleController>()->hasEnded()) {
      out.endFrame = frame;
      break;
    }
  }
  out.botsLeft = Alive(*w.Find<BattleController>()->match()) - 1;
  for (fl::GameObject* r : w.e.roots())
    if (r->Get<game::AIController>()) {
      fl::Vec3 p = r->position();
      out.stuck += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ") ";
    }
  return out;
}

TEST(Scenario, EveryBattleEndsWhenThePlayerOutlastsTheBots) {
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    SafeBattle b = PlaySafeBattle(seed, 60 * 60 * 5);
    EXPECT_GE(b.endFrame, 0) << b.botsLeft << " bots still in at " << b.stuck;
    EXPECT_EQ(b.botsLeft, 0);
  }
}

}  // namespace
