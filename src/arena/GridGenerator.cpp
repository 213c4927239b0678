#include "arena/GridGenerator.h"

#include <algorithm>
#include <cstdio>

#include "arena/HexLattice.h"
#include "arena/TileLayers.h"
#include "bots/BotsSpawner.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "player/PlayerSpawner.h"
#include "platform/physics.h"

namespace game {

namespace {
constexpr float kPlayerSpawnRange = 8.f;
}  // namespace

GridGenerator::~GridGenerator() = default;

std::array<fl::MaterialRef, 3> ChooseLayerMaterials(std::vector<fl::MaterialRef>& used, int money,
                                                    fl::Random& random) {
  std::array<fl::MaterialRef, 3> chosen{};
  auto take = [&used](size_t index) {
    fl::MaterialRef m = used[index];
    used.erase(std::find(used.begin(), used.end(), m));  // the first entry equal to it
    return m;
  };
  if (money <= 0) {
    // A first match shows one of the two friendliest colours on top.
    chosen[0] = take(2 * random.Range(0, 2));
  } else {
    chosen[0] = take(random.Range(0, static_cast<int>(used.size())));
  }
  chosen[1] = take(random.Range(0, static_cast<int>(used.size())));
  chosen[2] = take(random.Range(0, static_cast<int>(used.size())));
  return chosen;
}

void GridGenerator::Started() {
  fl::Engine& e = fl::E();
  e.time.targetFrameRate = 60;
  rndVal = e.random.Range(0.f, 999.f);
  rndVal1 = e.random.Range(0.f, 999.f);
  rndVal2 = e.random.Range(0.f, 999.f);
  BC = fl::Ref<BattleController>(e.FindBehaviour<BattleController>());
  usedMats = mats;
  chunkMats = ChooseLayerMaterials(usedMats, e.prefs.Get(keys::Money), e.random);
  SpawnMaps();
}

void ColourLayer(fl::GameObject& layer, const fl::MaterialRef& m) {
  std::vector<fl::MeshRenderer*> renderers;
  layer.GetAllInChildren(renderers, true);
  const fl::Color c = m ? m->color : fl::Color{};
  for (fl::MeshRenderer* r : renderers) {
    if (r->gameObject().layer() == layers::Default)
      r->SetColor({1.15f * c.r, 1.2f * c.g, 1.25f * c.b, c.a});
    else
      r->SetMaterial(m);
  }
}

fl::GameObject* GridGenerator::CloneLayer(float height, const fl::MaterialRef& m, const char* name, bool keepRoster) {
  fl::Engine& e = fl::E();
  fl::GameObject* layer = e.Clone(*Map, {0, height, 0}, Map->rotation);
  BotsSpawner* roster = layer->GetInChildren<BotsSpawner>(true);
  if (roster) {
    if (keepRoster) {
      roster->SetEnabled(true);
      roster->gameObject().SetParent(nullptr, true);
      if (BC) {
        roster->botsText = BC->botsLeft;
        BC->BS = fl::Ref<BotsSpawner>(roster);
      }
    } else {
      e.Destroy(roster->owner());
    }
  }
  layer->name = name;
  ColourLayer(*layer, m);
  return layer;
}

void GridGenerator::SpawnMaps() {
  if (isRace) {
    GenerateRace();
    return;
  }
  if (!Map) {
    std::fprintf(stderr, "floorless: the arena has no layer template\n");
    return;
  }
  const char* names[lattice::LayerCount] = {"Map0", "Map1", "Map2"};
  for (int i = 0; i < lattice::LayerCount; ++i) {
    CloneLayer(lattice::LayerHeight(i), chunkMats[i], names[i], i == 0);
    lodLists_[i].clear();
    lods[i] = &lodLists_[i];
  }
  if (auto* spawner = fl::E().FindBehaviour<PlayerSpawner>())
    spawner->SpawnPlayer(kPlayerSpawnRange, {0, 0, 0}, false, {0, 0, 0});
}

void GridGenerator::GenerateRace() {
  // The race track is laid out by its own generator, which is not part of
  // this build yet: the race scene is refused at launch.
  std::fprintf(stderr, "floorless: race tracks are not available in this build\n");
}

// ------------------------------------------------------------ tile fall

void GridGenerator::DelayedFall(fl::GameObject* t, float delay) { StartRoutine(DelayF(fl::ObjectRef(t), delay)); }

fl::Routine GridGenerator::DelayF(fl::ObjectRef t, float delay) {
  co_await fl::Seconds{delay};
  if (!t) co_return;
  fl::Engine& e = fl::E();
  auto* r = t->Get<fl::MeshRenderer>();
  bool visible = r && r->isVisible();
  if (!visible && e.random.Value() > 0.5f) {
    e.Destroy(t.get());
    co_return;
  }
  t->SetLayer(layers::FallingTile);
  if (auto* rb = t->Get<fl::Rigidbody>()) rb->SetKinematic(false);
  StartRoutine(ScaleDown(t));
}

fl::Routine GridGenerator::ScaleDown(fl::ObjectRef t) {
  for (;;) {
    if (!t) co_return;
    t->SetLocalScale(t->localScale() * 0.975f);
    auto* r = t->Get<fl::MeshRenderer>();
    bool visible = r && r->isVisible();
    float sx = t->localScale().x;
    if (sx < 0.05f || (!visible && sx < 0.5f)) {
      fl::E().Destroy(t.get());
      co_return;
    }
    co_await fl::Seconds{0.1f};
  }
}

}  // namespace game
