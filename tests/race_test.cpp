// The race: the track and its line-up, the race bot's choice of target, the
// finish, and the race's end.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Harness.h"
#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "bots/AIRaceController.h"
#include "bots/BotsSpawner.h"
#include "content/Content.h"
#include "content/Tuning.h"
#include "hud/RaceHud.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/physics.h"
#include "player/PlayerController.h"

namespace {

namespace keys = game::keys;
namespace layers = game::layers;
using game::AIRaceController;
using game::BattleController;
using game::GridGenerator;

struct RaceScene : ::testing::Test {
  test::World w;
  GridGenerator* gen = nullptr;
  BattleController* bc = nullptr;
  void Open(uint64_t seed = 1) {
    w.e.random.Seed(seed);
    w.e.prefs.Set(keys::First, 2);
    w.Game(1, content::Mode::Race);
    w.Frames(2);
    gen = w.Find<GridGenerator>();
    bc = w.Find<BattleController>();
  }
  float finishZ() const { return gen->finishMarker->position().z; }
  // The searches' own rules, away from the track: everywhere counts as
  // within its reach.
  void Anywhere() { gen->trackReach = 1e5f; }
  // Puts `n` tiles on a runner's stack, as collected.
  void Stack(game::TileRunner* r, int n) {
    for (int i = 0; i < n; ++i) {
      fl::GameObject* t = Tile(r->gameObject().position() + fl::Vec3{0, 5, 0});
      t->SetLayer(layers::TouchedTile);
      r->CollectTile(*t);
    }
  }
  // A point on the track's centre line, `across` units to its side.
  fl::Vec3 OnTrack(float z, float across = 0) const { return {gen->TrackCentreX(z) + across, 0, z}; }
  // A floor tile away from the track, for the bots' searches.
  fl::GameObject* Tile(fl::Vec3 p) { return w.e.Clone(*content::TileTemplate(), p); }
  // A race bot seated in `match` (the scene's unless given).
  AIRaceController* Bot(fl::Vec3 p, std::shared_ptr<game::Match> match = nullptr) {
    fl::GameObject* o = w.e.Clone(*content::RaceBotTemplate(0), p, fl::Quat{});
    o->Get<fl::Rigidbody>()->SetUseGravity(false);
    auto* bot = o->Get<AIRaceController>();
    if (!match) match = bc->match();
    bot->TakeSeat(match, match->Join("bot"));
    w.Frames(1);
    return bot;
  }
};

TEST_F(RaceScene, TheTrackWindsWithinItsHalfWidthOfItsCentreLineOnTheSharedLattice) {
  Open();
  ASSERT_TRUE(gen->isRace);
  EXPECT_EQ(gen->gridSizeX, 50);
  EXPECT_EQ(gen->gridSizeZ, 300);
  // The lattice: rows 0.54375 apart from -4.348125, columns 1.875 apart from -46.875.
  EXPECT_NEAR(gen->RaceRowZ(0), -4.348125f, 1e-4f);
  EXPECT_NEAR(gen->RaceRowZ(299), 158.2331f, 1e-3f);
  EXPECT_NEAR(gen->RaceColumnX(0, 0), -46.875f - 0.56f, 1e-4f);
  EXPECT_NEAR(gen->RaceColumnX(1, 1), -46.875f + 1.875f + 0.9375f - 0.56f, 1e-4f);

  const auto& tiles = gen->tiles;
  const float half = gen->trackHalfWidth;
  EXPECT_EQ(half, content::tuning::RaceTrackHalfWidth);
  // About 2 half / 1.875 tiles a row over 300 rows.
  EXPECT_NEAR(static_cast<float>(tiles.size()), 300 * 2 * half / 1.875f, 150.f);
  auto* player = w.Find<game::PlayerController>();
  ASSERT_NE(player, nullptr);
  float minCentre = 1e9f, maxCentre = -1e9f;
  for (const auto& t : tiles) {
    ASSERT_TRUE(t);
    const fl::Vec3 p = t->position();
    const float centre = gen->TrackCentreX(p.z);
    minCentre = std::min(minCentre, centre);
    maxCentre = std::max(maxCentre, centre);
    EXPECT_LE(std::fabs(p.x - centre), half + 1e-4f);
    EXPECT_LE(std::fabs(p.x), 16.f + half);
    EXPECT_EQ(p.y, 0.f);
    EXPECT_EQ(t->layer(), layers::FloorTile);
    EXPECT_EQ(t->parent()->name, "Chunk");
    // A bridge laid just before this tile's row lands on this very cell.
    game::TileRunner::Cell c = player->ProbeCell(p - fl::Vec3{0, 0, 0.01f});
    EXPECT_NEAR(c.xWorld, p.x, 1e-3f);
    EXPECT_NEAR(c.zWorld, p.z, 0.002f);
  }
  EXPECT_GE(minCentre, -16.f);
  EXPECT_LE(maxCentre, 16.f);
  EXPECT_GT(maxCentre - minCentre, 8.f) << "the track winds";
  EXPECT_EQ(tiles.front()->parent()->layer(), layers::Chunk);

  // The finish on the centre line at row 290.
  ASSERT_TRUE(gen->finishMarker);
  EXPECT_NEAR(finishZ(), gen->RaceRowZ(290), 1e-4f);
  EXPECT_NEAR(finishZ(), 153.34f, 0.01f);
  EXPECT_NEAR(gen->finishMarker->position().x, gen->TrackCentreX(finishZ()), 1e-4f);
  auto* roster = w.Find<game::BotsSpawner>();
  EXPECT_TRUE(roster && roster->botsText == bc->botsLeft);
}

TEST(RaceLineUp, ThePlayerStartsInSlotFiveToElevenAndTheSpawnPointsFillTheOtherSlotsSideBySide) {
  std::set<int> playerSlots;
  for (uint64_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(seed);
    test::World w;
    w.e.random.Seed(seed);
    w.e.prefs.Set(keys::First, 2);
    w.Game(1, content::Mode::Race);
    w.Frames(1);
    auto* gen = w.Find<GridGenerator>();
    auto* player = w.Find<game::PlayerController>();
    auto* roster = w.Find<game::BotsSpawner>();
    ASSERT_TRUE(gen && player && roster);
    fl::GameObject& points = roster->gameObject();
    ASSERT_EQ(points.childCount(), 15);

    auto slotAt = [&](float z) {
      for (int s = 0; s < 20; ++s)
        if (std::fabs(gen->RaceRowZ(GridGenerator::SlotRow(s)) - z) < 1e-3f) return s;
      return -1;
    };
    // Slot s stands 2 units right of the centre line when even, left when odd.
    auto expectInSlot = [&](fl::Vec3 p, int s) {
      const float z = gen->RaceRowZ(GridGenerator::SlotRow(s));
      EXPECT_NEAR(p.z, z, 1e-4f) << "slot " << s;
      EXPECT_NEAR(p.x, gen->TrackCentreX(z) + 2 * GridGenerator::SlotSide(s), 1e-4f) << "slot " << s;
    };
    const fl::Vec3 pp = player->gameObject().position();
    const int p = slotAt(pp.z);
    ASSERT_GE(p, 5);
    ASSERT_LE(p, 11);
    playerSlots.insert(p);
    expectInSlot(pp, p);
    EXPECT_NEAR(pp.y, points.Child(p)->position().y, 1e-5f) << "the player takes the height of spawn point p";
    for (int j = 0; j < 15; ++j) {
      const fl::Vec3 sp = points.Child(j)->position();
      expectInSlot(sp, j < p ? j : j + 1);
      EXPECT_NEAR(sp.y, content::tuning::SpawnHeight, 1e-5f) << "spawn points keep their own height";
      // Each slot faces along the track, which runs toward +z.
      EXPECT_GT(points.Child(j)->forward().z, 0.f);
    }
    EXPECT_GT(player->gameObject().forward().z, 0.f);
  }
  EXPECT_GE(playerSlots.size(), 3u) << "the player's slot is drawn";
}

TEST_F(RaceScene, ABotAimsOnlyAtTilesAheadNearestFirst) {
  Open();
  Anywhere();
  // Away from the track; the bot faces +z.
  AIRaceController* bot = Bot({100, 0, 0});
  Tile({101.1f, 0, 0});      // nearest, but level with the bot
  Tile({100.5f, 0, -1.2f});  // behind
  Tile({100, 0, 0.5f});      // ahead but within a unit
  Tile({100, 0, 2.5f});      // the nearest ahead
  Tile({100, 0, 4.5f});
  w.Frames(1);
  bot->NewTarget(0);
  EXPECT_EQ(bot->center, (fl::Vec3{100, 0, 2.5f}));
}

TEST_F(RaceScene, WithTwentyTilesABotCutsTowardTheFinishWithTwentyOneItAimsFarthestAhead) {
  Open();
  Anywhere();
  AIRaceController* bot = Bot({100, 0, 0});
  const fl::Vec3 finish = gen->finishMarker->position();
  // In the crosswise sphere (5 ahead, radius 20): one tile nearest the
  // finish (toward it in x), one farthest along +z, and a near one.
  const fl::Vec3 towardFinish{100 - 12, 0, 10}, farthest{100 + 8, 0, 18}, near{100, 0, 2.5f};
  ASSERT_LT(fl::Distance(towardFinish, finish), fl::Distance(farthest, finish));
  for (fl::Vec3 p : {towardFinish, farthest, near}) Tile(p);
  w.Frames(1);

  struct Case {
    int tiles;
    fl::Vec3 retarget;
  };
  for (Case c : {Case{19, near}, Case{20, towardFinish}, Case{21, farthest}}) {
    SCOPED_TRACE(c.tiles);
    bot->tileCount = c.tiles;
    bot->center = bot->gameObject().position();
    bot->Retarget();
    EXPECT_EQ(bot->center, c.retarget);
  }
  // Stepping onto a tile searches the small sphere (2 ahead, radius 4): with
  // 21 tiles the farthest ahead in it, with 20 the nearest.
  bot->tileCount = 21;
  bot->center = bot->gameObject().position();
  bot->NewTarget(0);
  EXPECT_EQ(bot->center, near);
  // No tile beyond the current target: it keeps it.
  bot->center = {100, 0, 30};
  bot->NewTarget(0);
  EXPECT_EQ(bot->center, (fl::Vec3{100, 0, 30}));
}

TEST_F(RaceScene, NearTheLineABotAimsPastTheFinishMarker) {
  Open();
  Anywhere();
  const fl::Vec3 finish = gen->finishMarker->position();
  struct Case {
    float before;
    bool pastMarker;
  };
  for (Case c : {Case{35, false}, Case{29, true}}) {
    SCOPED_TRACE(c.before);
    AIRaceController* bot = Bot({200, 0, finish.z - c.before});
    Tile({200, 0, finish.z - c.before + 2.5f});
    w.Frames(1);
    bot->NewTarget(0);
    if (c.pastMarker) EXPECT_EQ(bot->center, (finish + fl::Vec3{0, 0, 10}));
    else EXPECT_EQ(bot->center, (fl::Vec3{200, 0, finish.z - c.before + 2.5f}));
    w.e.Destroy(&bot->gameObject());
  }
}

TEST_F(RaceScene, ABotOverTheLineCountsAsFinishedAndLeavesTheBotsLeftCountAlone) {
  Open();
  Anywhere();
  w.Tap();
  w.Frames(5);
  AIRaceController* bot = Bot({300, 0, finishZ() + 0.5f});
  game::Match& match = *bc->match();
  const int left = match.left();
  // Waiting: no run animation, no finish.
  fl::Animator* anim = bot->gameObject().GetInChildren<fl::Animator>();
  EXPECT_EQ(anim->GetFloat("Blend"), 0.f);
  EXPECT_EQ(match.finished(), 0);
  match.Go();
  fl::ObjectRef obj(&bot->gameObject());
  w.Frames(1);
  EXPECT_EQ(match.finished(), 1);
  EXPECT_EQ(match.contestant(bot->seat()).standing, game::Standing::Finished);
  w.Frames(1);
  EXPECT_FALSE(obj);
  EXPECT_EQ(match.left(), left);
}

TEST_F(RaceScene, AtTheEndTheBotsFreezeWhereTheyStand) {
  Open();
  Anywhere();
  auto over = test::MatchIn<game::RaceRules>(game::Phase::Ended);
  AIRaceController* bot = Bot({300, 0, finishZ() + 0.5f}, over);
  w.Frames(2);
  EXPECT_TRUE(bot->gameObject().Get<fl::Rigidbody>()->isKinematic());
  EXPECT_EQ(bot->speedFactor(), 0.f);
  EXPECT_EQ(bot->gameObject().GetInChildren<fl::Animator>()->GetFloat("Blend"), 0.f);
  EXPECT_EQ(over->finished(), 0) << "no finish after the end";
}

TEST_F(RaceScene, ThePlayerOverTheLineEndsTheRaceRankedBehindTheBotsAlreadyOver) {
  Open();
  w.e.prefs.Set(keys::Money, 100);
  w.Tap();
  w.Frames(200);  // the countdown
  game::Match& match = *bc->match();
  ASSERT_TRUE(match.hasBegun());
  auto* player = w.Find<game::PlayerController>();
  w.e.QueueInput({fl::InputEvent::Kind::Down, {270, 400}, {}});
  w.Frames(2);
  ASSERT_TRUE(player->inControl());
  for (int i = 0; i < 3; ++i) match.Finished(match.Join("ahead"));
  player->gameObject().SetPosition({gen->TrackCentreX(finishZ()), 0.05f, finishZ() + 0.2f});
  w.Frames(1);
  ASSERT_TRUE(match.hasEnded());
  EXPECT_EQ(bc->pRank->text(), "#4");
  EXPECT_EQ(bc->RankReward, (16 - 3) * 50);
  const auto& h = w.e.analytics.history();
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h.back().name, "level_finish");
  EXPECT_EQ(std::get<std::string>(h.back().params[1].value), "lose");
  EXPECT_FLOAT_EQ(std::get<float>(h.back().params[3].value), (15 - 3) * 100 / 15.f);
  w.Frames(3);
  int finishes = 0;
  for (const auto& ev : h) finishes += ev.name == "level_finish";
  EXPECT_EQ(finishes, 1) << "the race ends once";
}

TEST_F(RaceScene, TrackTilesStandAtZeroWhateverTheGeneratorsHeight) {
  w.e.random.Seed(3);
  w.e.prefs.Set(keys::First, 2);
  w.Game(1, content::Mode::Race);
  gen = w.Find<GridGenerator>();
  gen->gameObject().SetPosition({0, 3, 0});  // before it lays the track
  w.Frames(1);
  ASSERT_FALSE(gen->tiles.empty());
  for (const auto& t : gen->tiles) ASSERT_EQ(t->position().y, 0.f);
  EXPECT_EQ(gen->finishMarker->position().y, 3.f) << "the marker takes the generator's height";
}

TEST(RaceStart, EveryBotStartsFacingAlongTheBentTrackAtItsSpawnPoint) {
  int bent = 0;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    test::World w;
    w.e.random.Seed(seed);
    w.e.prefs.Set(keys::First, 2);
    w.Game(1, content::Mode::Race);
    w.Frames(2);
    auto* gen = w.Find<GridGenerator>();
    fl::GameObject& points = w.Find<game::BotsSpawner>()->gameObject();
    w.Tap();
    w.Frames(172);  // every bot spawned, before "GO!"
    std::vector<AIRaceController*> bots;
    for (fl::GameObject* o : w.e.roots())
      if (auto* b = o->Get<AIRaceController>()) bots.push_back(b);
    ASSERT_EQ(bots.size(), 15u);
    for (AIRaceController* b : bots) {
      // Its spawn point: the one it stands on.
      const fl::Vec3 p = b->gameObject().position();
      fl::GameObject* point = nullptr;
      for (int j = 0; j < points.childCount(); ++j)
        if (fl::Distance(points.Child(j)->position(), {p.x, points.Child(j)->position().y, p.z}) < 0.3f)
          point = points.Child(j);
      ASSERT_NE(point, nullptr);
      // The track's heading there, from the centre line.
      const float z = point->position().z;
      const float along = std::atan2(gen->TrackCentreX(z) - gen->TrackCentreX(z - 0.54375f), 0.54375f) * 180 / fl::kPi;
      EXPECT_NEAR(fl::DeltaAngle(point->eulerAngles().y, along), 0, 1.f);
      EXPECT_LE(std::fabs(fl::DeltaAngle(b->gameObject().eulerAngles().y, along)), 15.01f);
      bent += std::fabs(along) > 20;
    }
  }
  EXPECT_GT(bent, 5) << "the line-ups stand on bends";
}

// Out only by falling: a runner that leaves the track drops past its top
// for about a second (the track's fall depth) and is out then, having laid
// nothing into the air; one that stands on anything, however far its x is
// from the line, stays in.
TEST_F(RaceScene, ARunnerIsOutOnlyAfterFallingPastTheTrackNeverForWhereItStands) {
  Open();
  enum Floor { Hole, OwnBridge, FarTile, Air };
  struct Case {
    const char* where;
    float across;  // from the centre line
    Floor floor;
    bool out;
  };
  const float z = 60;
  const float edge = gen->trackHalfWidth + gen->trackReach;
  for (Case c :
       {Case{"over a hole inside the track", 2, Hole, false},
        Case{"on its own bridge at the edge's reach, the tiles around it gone", edge - 0.3f, OwnBridge, false},
        Case{"on a tile far off the line", edge + 4, FarTile, false},
        Case{"off the side, in the air", edge + 0.5f, Air, true}, Case{"behind the track's start", 0, Air, true}}) {
    SCOPED_TRACE(c.where);
    fl::Vec3 at = OnTrack(z, c.across) + fl::Vec3{0, 0.05f, 0};
    if (c.floor == Air && c.across == 0) at = {0, 0.05f, gen->RaceRowZ(0) - 3};
    // The track's tiles around the spot go; a tile far off stands alone.
    for (auto& t : gen->tiles)
      if (t && fl::Distance(t->position(), {at.x, 0, at.z}) < 1.5f) w.e.Destroy(t.get());
    if (c.floor == FarTile) Tile({at.x, 0, at.z});
    auto match = test::MatchIn<game::RaceRules>(game::Phase::Countdown);
    AIRaceController* bot = Bot(at, match);
    bot->gameObject().Get<fl::Rigidbody>()->SetUseGravity(true);
    Stack(bot, c.floor == Hole || c.floor == OwnBridge ? 20 : 0);
    bot->center = at;  // it heads for where it stands
    match->Go();
    fl::ObjectRef obj(&bot->gameObject());
    w.Frames(3);
    EXPECT_FALSE(match->contestant(bot->seat()).standing == game::Standing::Out) << "nobody pops out at once";
    int frames = 3;
    float lowest = 0;
    while (obj && frames < 180) {
      lowest = std::min(lowest, obj->position().y);
      bot->center = at;
      w.Frames(1);
      ++frames;
    }
    EXPECT_EQ(match->contestant(bot->seat()).standing == game::Standing::Out, c.out);
    EXPECT_EQ(!obj, c.out);
    if (c.out) {
      EXPECT_EQ(bot->bridgesLaid(), 0);
      EXPECT_LT(lowest, -0.8f * gen->fallDepth) << "it fell past the track before it went";
      EXPECT_GT(frames, 40) << "the fall takes most of a second";
      EXPECT_LT(frames, 90);
    } else {
      if (c.floor != FarTile) { EXPECT_GT(bot->bridgesLaid(), 0) << "a hole in the track is bridged"; }
      EXPECT_GT(obj->position().y, -0.5f);
      w.e.Destroy(obj.get());
    }
    w.Frames(1);
  }
}

TEST_F(RaceScene, NoBridgeGoesIntoTheAirBesideTheTrack) {
  Open();
  auto match = test::MatchIn<game::RaceRules>(game::Phase::Countdown);
  // Just past the edge, still within reach of it, with a full stack.
  const float z = 80;
  AIRaceController* bot = Bot(OnTrack(z, gen->trackHalfWidth + 0.9f), match);
  Stack(bot, 5);
  match->Go();
  w.Frames(4);
  // Cells past the edge's reach are never filled; cells within it are.
  for (fl::GameObject* o : w.e.roots())
    if (o->layer() == layers::BridgeTile) { EXPECT_TRUE(gen->OnTrack(o->position())); }
}

TEST_F(RaceScene, ARaceBotBridgesOnlyWhileRunning) {
  Open();
  Anywhere();
  struct Case {
    game::Phase phase;
    bool bridges;
  };
  for (Case c :
       {Case{game::Phase::Countdown, false}, Case{game::Phase::Running, true}, Case{game::Phase::Ended, false}}) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    auto match = test::MatchIn<game::RaceRules>(c.phase);
    AIRaceController* bot = Bot({400, 0.05f, 0}, match);  // nothing under it
    Stack(bot, 4);
    w.Frames(4);
    EXPECT_EQ(bot->bridgesLaid() > 0, c.bridges);
    w.e.Destroy(&bot->gameObject());
    w.Frames(1);
  }
}

TEST_F(RaceScene, ABotsSearchWidensFiltersByHeightAndFallsBack) {
  Open();
  Anywhere();
  AIRaceController* bot = Bot({500, 0, 0});
  Tile({500, 6, 3});   // nearer, but on another height
  Tile({500, 0, 20});  // only a wider sphere reaches it
  w.Frames(1);
  bot->NewTarget(0);
  EXPECT_EQ(bot->center, (fl::Vec3{500, 0, 20}));
  // Nothing ahead at all: a random point at most 10 from the world's axis, at its height.
  AIRaceController* lone = Bot({-500, 2, 0});
  lone->NewTarget(0);
  EXPECT_LE(std::hypot(lone->center.x, lone->center.z), 10.001f);
  EXPECT_EQ(lone->center.y, 2.f);
  // The crosswise search (20 tiles) finding nothing goes on as the ordinary
  // one, whose widest spheres reach farther than its own.
  AIRaceController* crossing = Bot({900, 0, 0});
  crossing->tileCount = 20;
  Tile({900, 0, 30});  // beyond the crosswise sphere (5 ahead, radius 20)
  w.Frames(1);
  crossing->Retarget();
  EXPECT_EQ(crossing->center, (fl::Vec3{900, 0, 30}));
}

TEST_F(RaceScene, WithTwentyOneTilesAStepOntoATileAimsFarthestAheadInTheSmallSphere) {
  Open();
  Anywhere();
  AIRaceController* bot = Bot({600, 0, 0});
  // Several tiles in the small sphere (2 ahead, radius 4): nearest, middle, farthest ahead.
  const fl::Vec3 nearest{600, 0, 1.5f}, middle{601, 0, 3}, farthest{599, 0, 5.5f};
  for (fl::Vec3 p : {middle, farthest, nearest}) Tile(p);
  w.Frames(1);
  for (auto [tiles, want] : {std::pair{19, nearest}, std::pair{20, nearest}, std::pair{21, farthest}}) {
    SCOPED_TRACE(tiles);
    bot->tileCount = tiles;
    bot->center = bot->gameObject().position();
    bot->NewTarget(0);
    EXPECT_EQ(bot->center, want);
  }
}

TEST_F(RaceScene, ARaceBotRampsToElevenTenthsAndStays) {
  Open();
  Anywhere();
  auto match = test::MatchIn<game::RaceRules>(game::Phase::Running);
  AIRaceController* bot = Bot({700, 0, 0}, match);
  Tile({700, 0, 30});
  float last = 0;
  for (int i = 1; i <= 30; ++i) {
    w.Frames(1);
    if (i < 21) {
      EXPECT_LT(bot->speedFactor(), 1.1f) << i;  // one active frame came before
    }
    last = bot->speedFactor();
  }
  EXPECT_FLOAT_EQ(last, 1.1f);
}

TEST_F(RaceScene, ThePlacePillCountsOnlyRunnersStillInTheRace) {
  Open();
  Anywhere();
  auto match = test::MatchIn<game::RaceRules>(game::Phase::Running);
  Bot({800, 0, 50}, match);      // running ahead
  Bot({802, -0.8f, 50}, match);  // sunk into a hole ahead
  AIRaceController* out = Bot({804, 0, 50}, match);
  Bot({806, 0, 5}, match);  // behind the player
  match->Out(out->seat());
  match->Finished(match->Join("over"));  // one over the line already
  EXPECT_EQ(game::RaceHud::PlaceOf(*match, 20), 3) << "behind the one over and the one running ahead";
}

}  // namespace
