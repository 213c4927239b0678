// The arena: layer materials, colouring, bounds, the tile fall, the roster.
#include <gtest/gtest.h>

#include <set>

#include "Harness.h"
#include "arena/Grid.h"
#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "bots/AIController.h"
#include "bots/BotsSpawner.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/physics.h"
#include "player/PlayerController.h"

namespace {

namespace keys = game::keys;
namespace layers = game::layers;

// Checks how a layer gets its material, tint and bounds, then how a loaded battle scene lays out
// its layers and spawns bots, and last how a tile falls. The early tests call arena code on
// hand-built lists and objects. BattleScene tests must call Open before they use `gen`, and a
// FallRig needs Setup before RunUntilGone. The world is stepped in frames of 1/60 s, so delays are
// checked as frame counts. Materials are told apart by pointer, so two with equal names still
// count as different.
std::vector<fl::MaterialRef> FiveMaterials() {
  std::vector<fl::MaterialRef> m;
  for (int i = 0; i < 5; ++i) m.push_back(std::make_shared<fl::Material>(fl::Material{std::to_string(i)}));
  return m;
}

TEST(LayerMaterials, ABrokeFirstMatchStartsOnTheFirstOrThirdAndLayersDiffer) {
  auto mats = FiveMaterials();
  std::set<fl::MaterialRef> topsPoor, topsRich;
  // Many seeds, because the two sets compared after the loop must be complete: a broke start has
  // to show both permitted materials and no other, a start with money all five.
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    fl::Random r(seed);
    // The function removes what it draws from the list it is given, 5 - 3 = 2 left, so each call
    // gets its own copy.
    auto left = mats;
    // Odd seeds try a balance of 0 and even ones a debt of -5, both of which count as broke. The
    // later call with 1 is the smallest whole balance that does not.
    auto poor = game::ChooseLayerMaterials(left, seed % 2 ? 0 : -5, r);
    EXPECT_EQ(left.size(), 2u);
    topsPoor.insert(poor[0]);
    EXPECT_EQ(std::set<fl::MaterialRef>(poor.begin(), poor.end()).size(), 3u);
    auto again = mats;
    auto rich = game::ChooseLayerMaterials(again, 1, r);
    topsRich.insert(rich[0]);
  }
  EXPECT_EQ(topsPoor, (std::set<fl::MaterialRef>{mats[0], mats[2]}));
  EXPECT_EQ(topsRich.size(), 5u);
  // One material listed twice: only its first copy goes per draw.
  std::vector<fl::MaterialRef> dup = {mats[0], mats[0], mats[1]};
  fl::Random r(3);
  // Three draws from three entries use up the list, so mats[0] must come out twice in whatever
  // order they fall. Removing every equal entry at the first draw would leave too few.
  auto chosen = game::ChooseLayerMaterials(dup, 10, r);
  EXPECT_EQ(std::count(chosen.begin(), chosen.end(), mats[0]), 2);
}

TEST(LayerColouring, DecorationIsTintedOnItsOwnCopyOthersTakeTheMaterial) {
  test::World w;
  auto shared = std::make_shared<fl::Material>(fl::Material{"Stone", {0.5f, 0.5f, 0.5f, 1}});
  auto* layer = w.e.NewObject("Layer");
  auto* deco = w.e.NewObject("Deco", layer);
  auto& decoR = deco->Add<fl::MeshRenderer>(nullptr, shared);
  auto* other = w.e.NewObject("OtherDeco", layer);
  auto& otherR = other->Add<fl::MeshRenderer>(nullptr, shared);
  other->SetActive(false);  // inactive ones are coloured too
  auto* tile = w.e.NewObject("Tile", layer);
  tile->SetLayer(layers::FloorTile);
  auto& tileR = tile->Add<fl::MeshRenderer>(nullptr, shared);
  auto m = std::make_shared<fl::Material>(fl::Material{"M", {0.8f, 0.8f, 0.8f, 1}});
  // The tile's layer number is what sets it apart from its sibling decorations. Blue shows the
  // tint's factor: 0.8 * 1.25 = 1.0 here, and 1 * 1.25 = 1.25 for the white material below.
  game::ColourLayer(*layer, m);
  EXPECT_NEAR(decoR.color().r, 0.92f, 1e-5);
  EXPECT_NEAR(decoR.color().g, 0.96f, 1e-5);
  EXPECT_NEAR(decoR.color().b, 1.0f, 1e-5);
  EXPECT_NEAR(otherR.color().b, 1.0f, 1e-5);
  EXPECT_EQ(shared->color, (fl::Color{0.5f, 0.5f, 0.5f, 1}));  // the shared material is untouched
  EXPECT_EQ(tileR.material(), m);
  auto white = std::make_shared<fl::Material>(fl::Material{"W", {1, 1, 1, 1}});
  game::ColourLayer(*layer, white);
  EXPECT_FLOAT_EQ(decoR.color().b, 1.25f);  // not clamped
}

TEST(LayerBounds, MeasuredOnceOverTheDirectChildren) {
  test::World w;
  auto t = std::make_shared<fl::Template>(
      fl::Template{"L", fl::Quat{}, [](fl::GameObject& root) {
                     // Grid is added before the chunks exist, so finding three children shows that
                     // it measures after the whole template is built. The chunks have no renderer
                     // or collider: their positions alone make the bounds.
                     root.Add<game::Grid>();
                     for (fl::Vec3 p : {fl::Vec3{-3, 0, 2}, fl::Vec3{5, 0, -1}, fl::Vec3{1, 0, 7}})
                       fl::E().NewObject("Chunk", &root)->SetLocalPosition(p);
                   }});
  auto* layer = w.e.Clone(*t, {10, -15, 0});
  auto* g = layer->Get<game::Grid>();
  // Corners are in world space: local x runs from -3 to 5 and the layer stands at 10, giving 7 to
  // 15, while z stays -1 to 7. Both corners take the layer's own height.
  EXPECT_EQ(g->bottomLeft, (fl::Vec3{7, -15, -1}));
  EXPECT_EQ(g->topRight, (fl::Vec3{15, -15, 7}));
  EXPECT_EQ(g->children.size(), 3u);
  auto empty =
      std::make_shared<fl::Template>(fl::Template{"E", fl::Quat{}, [](fl::GameObject& r) { r.Add<game::Grid>(); }});
  auto* e = w.e.Clone(*empty, {0, -30, 0})->Get<game::Grid>();
  // With no child to narrow them, the minimum stays at +infinity and the maximum at -infinity, so
  // an empty layer's corners are inverted. Only the height is usable.
  EXPECT_EQ(e->bottomLeft.x, fl::kInfinity);
  EXPECT_EQ(e->topRight.z, -fl::kInfinity);
  EXPECT_EQ(e->bottomLeft.y, -30);
}

struct BattleScene : ::testing::Test {
  test::World w;
  game::GridGenerator* gen = nullptr;
  void Open(int money = 0) {
    // The prefs are set before the scene loads, since the top layer's material depends on the
    // money held at that time.
    w.e.prefs.Set(keys::First, 2);
    w.e.prefs.Set(keys::Money, money);
    w.Game(1);
    w.Frames(2);
    gen = w.Find<game::GridGenerator>();
  }
};

TEST_F(BattleScene, ThreeLayersTheRosterOnTopAndThePlayerNearTheSpawner) {
  Open(0);
  const char* names[3] = {"Map0", "Map1", "Map2"};
  std::set<fl::MaterialRef> mats;
  for (int i = 0; i < 3; ++i) {
    fl::GameObject* layer = w.e.FindObject(names[i]);
    ASSERT_NE(layer, nullptr) << names[i];
    EXPECT_EQ(layer->position(), (fl::Vec3{0, -15.f * i, 0}));
    EXPECT_EQ(layer->GetInChildren<game::BotsSpawner>(true), nullptr);  // kept on top, destroyed below
    mats.insert(gen->layerMaterials()[i]);
    EXPECT_NE(gen->lowDetailByLayer[i], nullptr);
    EXPECT_TRUE(gen->lowDetailByLayer[i]->empty());
  }
  EXPECT_EQ(mats.size(), 3u);
  auto* bc = w.Find<game::BattleController>();
  auto* roster = w.Find<game::BotsSpawner>();  // the lower layers' copies are gone
  ASSERT_NE(roster, nullptr);
  EXPECT_EQ(roster->gameObject().parent(), nullptr);
  EXPECT_TRUE(roster->enabled());
  EXPECT_TRUE(roster->botsText == bc->botsLeft);
  EXPECT_EQ(roster->gameObject().childCount(), 15);
  // Only the player has a seat before the tap.
  EXPECT_EQ(bc->match()->roster().size(), 1u);
  EXPECT_EQ(bc->match()->localSeat(), 0);
  auto* player = w.Find<game::PlayerController>();
  ASSERT_NE(player, nullptr);
  fl::Vec3 p = player->gameObject().position();
  // The limit is 8 from the arena's axis; the extra 0.001 absorbs float rounding.
  EXPECT_LE(std::hypot(p.x, p.z), 8.001f);
  const auto& all = content::LayerMaterials();
  EXPECT_TRUE(gen->layerMaterials()[0] == all[0] || gen->layerMaterials()[0] == all[2]);
}

TEST_F(BattleScene, TapSpawnsOneBotPerSpawnPointAFifthOfASecondApart) {
  Open(500);
  auto* bc = w.Find<game::BattleController>();
  w.Tap();
  EXPECT_EQ(bc->match()->left(), 16);
  std::vector<int64_t> spawnFrames;
  size_t seen = 0;
  for (int i = 0; i < 200; ++i) {
    std::vector<game::AIController*> bots;
    for (fl::GameObject* r : w.e.roots())
      if (auto* ai = r->Get<game::AIController>()) bots.push_back(ai);
    // `seen` moves on only when the list has grown, so each bot is recorded once, at the frame it
    // was first found. Two bots in one frame would show up as a gap of 0.
    for (; seen < bots.size(); ++seen) spawnFrames.push_back(w.e.time.frameCount);
    // Fifteen spawns 12 frames apart span 14 * 12 = 168 frames, so by 190 the last bot is there to
    // be checked.
    if (i == 190) {
      for (auto* ai : bots) {
        ASSERT_TRUE(ai->match() == bc->match().get());
        EXPECT_EQ(bc->match()->contestant(ai->seat()).name, ai->nameText->text());
        EXPECT_FALSE(ai->nameText->text().empty());
        EXPECT_TRUE(ai->flagImage->sprite);
      }
    }
    w.Frames(1);
  }
  ASSERT_EQ(spawnFrames.size(), 15u);
  for (size_t i = 1; i < spawnFrames.size(); ++i) EXPECT_EQ(spawnFrames[i] - spawnFrames[i - 1], 12);
  EXPECT_EQ(bc->botsLeft->text(), "16");
}

}  // namespace

namespace {

// A tile in front of (or behind) a camera, handed to the tile fall.
struct FallRig {
  test::World w;
  game::GridGenerator* gen = nullptr;
  fl::GameObject* tile = nullptr;
  void Setup(bool inSight, uint64_t seed = 1) {
    // Seeded before the fall starts, because out of sight chance decides whether the tile vanishes
    // at once or shrinks first.
    w.e.random.Seed(seed);
    auto* cam = w.e.NewObject("Camera");
    cam->Add<fl::Camera>();
    cam->SetPosition({0, 0, inSight ? -10.f : 10.f});  // looking along +z
    gen = &w.e.NewObject("GridGenerator")->Add<game::GridGenerator>();
    gen->SetEnabled(false);  // only its routines are wanted here
    tile = w.e.Clone(*content::TileTemplate(), {0, 0, 0});
    tile->SetActive(true);
  }
  // Frames until the tile is gone, and the frame it started falling.
  int64_t fellAt = -1;
  // Returns the engine's frame count at the moment the tile vanished, or -1 if it outlasted
  // `maxFrames`. The ObjectRef turns false when the tile is destroyed; the raw `tile` pointer must
  // not be used after that. `fellAt` stays -1 for a tile that went without being seen on the
  // falling layer.
  int64_t RunUntilGone(int maxFrames) {
    fl::ObjectRef t(tile);
    for (int i = 0; i < maxFrames && t; ++i) {
      w.Frames(1);
      if (t && fellAt < 0 && t->layer() == layers::FallingTile) fellAt = w.e.time.frameCount;
    }
    return t ? -1 : w.e.time.frameCount;
  }
};

TEST(TileFall, InSightItFallsAfterTheDelayAndShrinksAwayIn128Steps) {
  FallRig f;
  f.Setup(true);
  f.tile->Get<fl::Rigidbody>()->SetUseGravity(false);  // it stays in front of the camera
  f.gen->DelayedFall(f.tile, 0.5f);
  // The 0.5 s delay is 30 frames, so frame 29 is the last on which the tile must still be a fixed
  // part of the floor.
  f.w.Frames(29);
  EXPECT_EQ(f.tile->layer(), layers::FloorTile);
  EXPECT_TRUE(f.tile->Get<fl::Rigidbody>()->isKinematic());
  int64_t gone = f.RunUntilGone(2000);
  EXPECT_EQ(f.fellAt, 30);
  // 127 waits of 0.1 s between the first and the 128th shrink step.
  EXPECT_NEAR((gone - f.fellAt) / 60.0, 12.7, 0.05);
}

TEST(TileFall, OutOfSightItGoesAtOnceOrAtTheFirstStepBelowHalfScale) {
  int atOnce = 0, later = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    FallRig f;
    f.Setup(false, seed);
    // Gravity can stay on here: the camera looks away along +z, so a tile dropping straight down
    // never comes into view.
    f.gen->DelayedFall(f.tile, 0.5f);
    int64_t gone = f.RunUntilGone(2000);
    if (f.fellAt < 0) {
      EXPECT_EQ(gone, 30);
      ++atOnce;
    } else {
      // 1.25 * 0.975^n < 0.5 first at n = 37: 36 waits after the first step.
      EXPECT_NEAR((gone - f.fellAt) / 60.0, 3.6, 0.05);
      ++later;
    }
  }
  // Both outcomes must occur among the twelve seeds, or one branch above would pass without having
  // been tested.
  EXPECT_GT(atOnce, 0);
  EXPECT_GT(later, 0);
}

}  // namespace
