// The end of a match: results, rewards, the coin count-up and the way back.
#include <gtest/gtest.h>

#include "Harness.h"
#include "bots/AIController.h"
#include "bots/BotsSpawner.h"
#include "bots/FlagsAndNames.h"
#include "content/Tuning.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"

namespace {

using game::BattleController;
namespace keys = game::keys;

TEST(Rewards, FollowTheTables) {
  struct Row {
    int value, reward;
  };
  const game::RewardRules& rules = content::tuning::Rewards;
  for (Row r : {Row{1, 750}, Row{3, 650}, Row{4, 600}, Row{16, 0}}) EXPECT_EQ(rules.RankForBattle(r.value), r.reward);
  // A race pays by the bots over the line: 0 ahead is first place.
  for (Row r : {Row{0, 800}, Row{2, 700}, Row{15, 50}}) EXPECT_EQ(rules.RankForRace(r.value), r.reward);
  for (Row r : {Row{0, 0}, Row{2, 0}, Row{3, 50}, Row{7, 50}, Row{8, 100}, Row{12, 100}, Row{13, 150}})
    EXPECT_EQ(rules.ForTime(r.value), r.reward) << r.value << " s";
  for (Row r : {Row{14, 0}, Row{15, 0}, Row{16, 50}, Row{45, 100}, Row{75, 100}, Row{76, 150}, Row{105, 200}})
    EXPECT_EQ(rules.ForHexes(r.value), r.reward) << r.value << " hexes";
  for (Row r : {Row{0, 10}, Row{100, 10}, Row{150, 12}, Row{750, 27}, Row{800, 28}})
    EXPECT_EQ(game::CoinsForReward(r.value), r.reward) << r.value << " coins";
}

TEST(FlagDraw, ThresholdsInOrder) {
  test::World w;
  auto& pool = w.e.NewObject("FlagsAndNames")->Add<game::FlagsAndNames>();
  auto a = std::make_shared<fl::ImageData>(), b = std::make_shared<fl::ImageData>();
  pool.us = std::make_shared<fl::ImageData>();
  pool.uk = std::make_shared<fl::ImageData>();
  pool.ge = std::make_shared<fl::ImageData>();
  pool.ru = std::make_shared<fl::ImageData>();
  pool.fr = std::make_shared<fl::ImageData>();
  pool.ja = std::make_shared<fl::ImageData>();
  pool.sprites = {a, b};
  struct Row {
    float v;
    fl::ImageRef want;
  };
  for (Row r :
       {Row{1.f, pool.us}, Row{0.7500001f, pool.us}, Row{0.75f, pool.uk}, Row{0.70f, pool.ge}, Row{0.66f, pool.ge},
        Row{0.65f, pool.ru}, Row{0.60f, pool.fr}, Row{0.55f, pool.ja}, Row{0.5f, pool.ja}, Row{0.4999f, b}})
    EXPECT_EQ(pool.FlagForDraw(r.v, 1), r.want) << r.v;
}

TEST(NameList, EveryLineFeedSplits) {
  using V = std::vector<std::string>;
  EXPECT_EQ(game::SplitNames("Ann\nBo"), (V{"Ann", "Bo"}));
  EXPECT_EQ(game::SplitNames("Ann\nBo\n"), (V{"Ann", "Bo", ""}));  // a trailing line feed gives an empty name
  EXPECT_EQ(game::SplitNames("Ann\r\nBo"), (V{"Ann\r", "Bo"}));    // carriage returns stay
  EXPECT_EQ(game::SplitNames(""), (V{""}));
}

struct ResultsTest : ::testing::Test {
  test::World w;
  BattleController* bc = nullptr;
  // The battle ends with the player placed `place`, after `seconds` and
  // `hexes` lifted.
  void Ended(int place, int seconds, int hexes, int money = 100, int level = 6) {
    w.e.prefs.Set(keys::First, 2);
    w.e.prefs.Set(keys::Money, money);
    w.e.prefs.Set(keys::Level, level);
    w.Game(1);
    w.Frames(2);
    bc = w.Find<BattleController>();
    game::Match& match = *bc->match();
    bc->playerTime = seconds;
    for (int i = 0; i < hexes; ++i) match.TookHex(match.localSeat());
    test::EndAt(match, place);
    w.Frames(40);
  }
  std::string Text(const char* n) { return w.e.FindObject(n, true)->Get<fl::Text>()->text(); }
};

TEST_F(ResultsTest, EndGameShowsRankTimeHexesAndRewards) {
  Ended(4, 13, 76);
  EXPECT_TRUE(bc->hasEnded());
  EXPECT_EQ(Text("pRank"), "#4");
  EXPECT_EQ(Text("pTime"), "13 seconds");
  EXPECT_EQ(Text("pCells"), "76 hexes");
  EXPECT_EQ(Text("pRankR"), "600");
  EXPECT_EQ(Text("pTimeR"), "150");
  EXPECT_EQ(Text("pCellsR"), "150");
  EXPECT_EQ(Text("coinsTotal"), "100");
  EXPECT_EQ(bc->totalReward, 900);
  const auto& ev = w.e.analytics.history().back();
  EXPECT_EQ(ev.name, "level_finish");
  EXPECT_EQ(std::get<int>(ev.params[0].value), 6);
  EXPECT_EQ(std::get<std::string>(ev.params[1].value), "lose");
  EXPECT_EQ(std::get<int>(ev.params[2].value), 13);
  EXPECT_FLOAT_EQ(std::get<float>(ev.params[3].value), 80.f);
  EXPECT_EQ(w.e.prefs.Get(keys::Level), 7);
  EXPECT_NE(w.e.FindObject("endScreen"), nullptr);
  EXPECT_EQ(w.e.FindObject("startScreen"), nullptr);
}

TEST_F(ResultsTest, RaceRanksByBotsOverTheLine) {
  w.e.prefs.Set(keys::First, 2);
  w.Game(1, content::Mode::Race);
  w.Frames(2);
  bc = w.Find<BattleController>();
  game::Match& match = *bc->match();
  match.Finished(match.Join("first"));
  match.Finished(match.Join("second"));
  match.Join("still running");
  match.Finished(match.localSeat());
  EXPECT_EQ(Text("pRank"), "#3");
  EXPECT_EQ(bc->RankReward, 700);
  EXPECT_EQ(std::get<std::string>(w.e.analytics.history().back().params[1].value), "win");
}

TEST_F(ResultsTest, CollectBurstsCoinsCountsUpAndCreditsOnce) {
  Ended(1, 0, 0, 250);  // 750 + 0 + 0: 27 + 10 + 10 coins
  w.Click("collectBtn");
  w.Click("collectBtn");  // a second press is ignored
  int flushedMoney = -1;
  for (int i = 0; i < 400 && flushedMoney < 0; ++i) {
    w.Frames(1);
    if (w.e.FindObject("continueBtn")) flushedMoney = w.e.prefs.Get(keys::Money);
  }
  EXPECT_EQ(flushedMoney, 1000);
  EXPECT_EQ(bc->coinsArrived, 47);
  EXPECT_EQ(Text("coinsTotal"), "1000");
  EXPECT_EQ(w.e.FindObject("collectBtn"), nullptr);
  // A repeated count-up writes the same absolute balance.
  bc->LerpIngNewGold(10);
  w.Frames(2);
  EXPECT_EQ(w.e.prefs.Get(keys::Money), 1000);
  w.Click("continueBtn");
  w.Frames(31);
  EXPECT_EQ(w.e.sceneIndex(), 0);
}

// The reward is saved with the level as the match ends, so leaving on the
// results screen keeps it; the screen still shows the balance before it and
// counts up, and the count-up writes the same balance, never a second credit.
TEST_F(ResultsTest, TheRewardIsSavedAtTheMatchEndAndCreditedOnce) {
  Ended(1, 13, 76, 250);  // 750 + 150 + 150
  EXPECT_EQ(w.e.prefs.Get(keys::Money), 1300);
  EXPECT_EQ(w.e.prefs.Get(keys::Level), 7);
  EXPECT_EQ(Text("coinsTotal"), "250") << "the results screen shows the balance before the reward";
  bc->match()->Out(bc->match()->Join("late"));  // a match ends once: nothing more is banked
  EXPECT_EQ(w.e.prefs.Get(keys::Money), 1300);
  EXPECT_EQ(Text("coinsTotal"), "250");
  w.Click("collectBtn");
  for (int i = 0; i < 400 && !w.e.FindObject("continueBtn"); ++i) w.Frames(1);
  EXPECT_EQ(Text("coinsTotal"), "1300");
  EXPECT_EQ(w.e.prefs.Get(keys::Money), 1300);
}

// Counters at the 32-bit limit stay there instead of wrapping negative.
TEST_F(ResultsTest, BalanceAndLevelStopAtTheLimit) {
  Ended(1, 13, 76, INT32_MAX, INT32_MAX);
  EXPECT_EQ(w.e.prefs.Get(keys::Money), INT32_MAX);
  EXPECT_EQ(w.e.prefs.Get(keys::Level), INT32_MAX);
  w.Click("collectBtn");
  for (int i = 0; i < 400 && !w.e.FindObject("continueBtn"); ++i) {
    w.Frames(1);
    EXPECT_EQ(Text("coinsTotal").front(), '2') << Text("coinsTotal");
  }
  EXPECT_EQ(Text("coinsTotal"), std::to_string(INT32_MAX));
  EXPECT_EQ(w.e.prefs.Get(keys::Money), INT32_MAX);
}

TEST_F(ResultsTest, CountUpFinishesAfter240FramesWhenCoinsNeverArrive) {
  Ended(16, 0, 0, 40);
  bc->coin = nullptr;  // no coin ever flies
  bc->Collect();
  int frames = 0;
  while (!w.e.FindObject("continueBtn") && frames < 400) {
    w.Frames(1);
    ++frames;
  }
  EXPECT_EQ(frames, 241);
  EXPECT_EQ(w.e.prefs.Get(keys::Money), 40);  // all rewards 0: the balance is unchanged
}

}  // namespace

namespace {

// The whole match scene: the player kept where it stands, the bots dropped
// out one by one; the last drop-out hands the player the win.
TEST(LastDropOut, MakesThePlayerTheWinner) {
  test::World w;
  w.e.prefs.Set(keys::First, 2);
  w.e.prefs.Set(keys::Money, 100);
  w.Game(1);
  w.Frames(2);
  w.Tap();
  w.Frames(60 * 4);  // every bot spawned, past "GO!"
  auto* bc = w.Find<BattleController>();
  ASSERT_TRUE(bc->match()->hasBegun());
  fl::GameObject* player = w.e.FindObject("Player");
  ASSERT_NE(player, nullptr);
  player->Get<fl::Rigidbody>()->SetKinematic(true);
  std::vector<fl::GameObject*> bots;
  for (fl::GameObject* r : w.e.roots())
    if (r->Get<game::AIController>()) bots.push_back(r);
  ASSERT_EQ(static_cast<int>(bots.size()), content::tuning::Contestants - 1);
  for (size_t i = 0; i < bots.size(); ++i) {
    EXPECT_FALSE(bc->hasEnded()) << "ended with " << bots.size() - i << " bots still in";
    bots[i]->SetPosition({0, -50, 0});
    w.Frames(2);
  }
  EXPECT_TRUE(bc->hasEnded());
  EXPECT_EQ(bc->match()->left(), 1);
  w.Frames(40);
  EXPECT_EQ(w.e.FindObject("pRank", true)->Get<fl::Text>()->text(), "#1");
  EXPECT_EQ(bc->RankReward, content::tuning::Rewards.RankForBattle(1));
  EXPECT_EQ(w.e.FindObject("pRankR", true)->Get<fl::Text>()->text(), "750");
  EXPECT_EQ(std::get<std::string>(w.e.analytics.history().back().params[1].value), "win");
  EXPECT_TRUE(bc->won);
  EXPECT_EQ(bc->playerRank, 1);
  // The results look like a first place: its headline, not the others.
  EXPECT_NE(w.e.FindObject("VictoryBanner"), nullptr);
  EXPECT_EQ(w.e.FindObject("TopBanner"), nullptr);
  EXPECT_EQ(w.e.FindObject("LossBanner"), nullptr);
}

TEST_F(ResultsTest, ALossShowsItsOwnHeadline) {
  Ended(9, 20, 40);
  EXPECT_NE(w.e.FindObject("LossBanner"), nullptr);
  EXPECT_EQ(w.e.FindObject("VictoryBanner"), nullptr);
}

// A spectated match's results are nobody's: no headline, no place, nothing
// earned, nothing saved.
TEST(SpectatedResults, ShowNoHeadlineNoPlaceAndBankNothing) {
  test::World w;
  w.e.prefs.Set(keys::First, 2);
  w.e.prefs.Set(keys::Money, 100);
  w.e.prefs.Set(keys::Level, 6);
  content::ChooseMode(w.e.prefs, content::Mode::Battle);
  content::RegisterScenes(w.e, false, true);
  w.e.LoadSceneNow(1);
  w.Frames(2);
  auto* bc = w.Find<BattleController>();
  ASSERT_TRUE(bc);
  game::Match& match = *bc->match();
  ASSERT_EQ(match.localSeat(), game::kNoSeat);
  const game::Seat a = match.Join("a");
  match.Join("b");
  match.Out(a);
  w.Frames(40);
  ASSERT_TRUE(bc->hasEnded());
  for (const char* banner : {"VictoryBanner", "TopBanner", "LossBanner"})
    EXPECT_EQ(w.e.FindObject(banner), nullptr) << banner;
  EXPECT_EQ(w.e.FindObject("pRank", true)->Get<fl::Text>()->text(), "-");
  EXPECT_EQ(bc->totalReward, 0);
  EXPECT_EQ(w.e.prefs.Get(keys::Money), 100);
  EXPECT_EQ(w.e.prefs.Get(keys::Level), 6);
}

}  // namespace
