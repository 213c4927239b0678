/*
 * Builds the ground of a match, as stacked layers or as a winding race track, and lets single
 * tiles drop away. Started draws the bend phases and the colours, then SpawnLayers clones and
 * colours the layers or leaves the work to GenerateRace. Both report the player's start and hand
 * on the roster through callbacks, which are skipped if not set by then. TrackCentreX gives the
 * track its shape, so the tiles, the line-up, the finish and OnTrack agree. A falling tile goes
 * through two routines, a delay and then a slow shrink.
 */
#include "arena/GridGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arena/HexLattice.h"
#include "arena/TileLayers.h"
#include "match/SavedProgress.h"
#include "platform/physics.h"

namespace game {

namespace {
constexpr float kPlayerSpawnRange = 8.f;
}  // namespace

GridGenerator::~GridGenerator() = default;

// used needs at least three entries and comes back three shorter, so no entry is picked twice.
// With no money Range(0, 2) gives 0 or 1, hence index 0 or 2 for the top layer; otherwise the top
// is drawn from the whole list.
std::array<fl::MaterialRef, LayerPaletteSize> ChooseLayerMaterials(std::vector<fl::MaterialRef>& used, int money,
                                                                   fl::Random& random) {
  std::array<fl::MaterialRef, LayerPaletteSize> chosen{};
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
  for (float& phase : trackPhases_) phase = e.random.Range(0.f, 999.f);
  // A copy, because the choice takes entries out of the list it is given.
  std::vector<fl::MaterialRef> candidates = candidateMaterials;
  const auto palette = ChooseLayerMaterials(candidates, e.prefs.Get(keys::Money), e.random);
  // At least one even with a layerCount of 0, since GenerateRace reads layerMaterials_[0].
  const size_t layers = static_cast<size_t>(std::max(layerCount, 1));
  layerMaterials_.resize(layers);
  for (size_t i = 0; i < layers; ++i) layerMaterials_[i] = palette[i % palette.size()];
  lowDetailLists_.assign(layers, {});
  lowDetailByLayer.assign(layers, nullptr);
  SpawnLayers();
}

// Renderers on the Default layer get a brightened tint, strongest in blue, and the others share m
// itself. A colour of (0.4, 0.5, 0.6) becomes (0.46, 0.6, 0.75).
void ColourLayer(fl::GameObject& layer, const fl::MaterialRef& m) {
  std::vector<fl::MeshRenderer*> renderers;
  layer.GetAllInChildren(renderers, true);
  const fl::Color c = m ? m->color : fl::Color{};
  for (fl::MeshRenderer* r : renderers) {
    if (r->gameObject().layer() == layers::Default) r->SetColor({1.15f * c.r, 1.2f * c.g, 1.25f * c.b, c.a});
    else r->SetMaterial(m);
  }
}

// Lower layers take lowerLayerTemplates in turn and then repeat the last, so with two of them
// layers 1, 2 and 3 use entries 0, 1 and 1. The clone's roster is detached and passed on, or
// destroyed; SpawnLayers keeps just the top layer's, so that one roster remains.
fl::GameObject* GridGenerator::CloneLayer(int index, const fl::MaterialRef& m, const char* name, bool keepRoster) {
  fl::Engine& e = fl::E();
  const fl::TemplateRef& from =
      index == 0 || lowerLayerTemplates.empty()
          ? layerTemplate
          : lowerLayerTemplates[std::min(static_cast<size_t>(index - 1), lowerLayerTemplates.size() - 1)];
  fl::GameObject* layer = e.Clone(*from, {0, lattice::LayerHeight(index), 0}, from->rotation);
  if (fl::GameObject* roster = layer->Find(kRosterName)) {
    if (keepRoster) {
      roster->SetParent(nullptr, true);
      if (onRosterKept) onRosterKept(*roster);
    } else {
      e.Destroy(roster);
    }
  }
  layer->name = name;
  ColourLayer(*layer, m);
  return layer;
}

void GridGenerator::SpawnLayers() {
  if (isRace) {
    GenerateRace();
    return;
  }
  if (!layerTemplate) {
    std::fprintf(stderr, "floorless: the arena has no layer template\n");
    return;
  }
  for (int i = 0; i < layerCount; ++i) {
    CloneLayer(i, layerMaterials_[i], ("Map" + std::to_string(i)).c_str(), i == 0);
    // Points into lowDetailLists_, which must not be resized afterwards or these pointers would
    // dangle.
    lowDetailByLayer[i] = &lowDetailLists_[i];
  }
  if (onPlayerStart) onPlayerStart(kPlayerSpawnRange, {0, 0, 0}, false, {0, 0, 0});
}

// ------------------------------------------------------------ race track

namespace {
constexpr int kRaceColumns = 50;
constexpr int kRaceRows = 300;
constexpr int kFinishRowsFromEnd = 10;
constexpr float kSlotShift = 2.f;  // line-up slots stand this far either side of the centre line
constexpr int kFirstPlayerSlot = 5;
constexpr int kPlayerSlotsFromBack = 3;  // the player's slot lies below n - 3
}  // namespace

// A sum of sine waves. The phases are drawn in Started, before the track is built, so later calls
// find the same centre for the same z; trackPhases_ needs an entry for each bend.
float GridGenerator::TrackCentreX(float z) const {
  float x = 0;
  for (size_t k = 0; k < trackBends.size(); ++k)
    x += trackBends[k].amplitude * std::sin((trackPhases_[k] + z) / trackBends[k].length);
  return x;
}

// The track starts just behind the origin and runs toward +z; its columns
// are centred on x = 0. Rows and columns coincide with the ground probe's
// cells, so bridge tiles fill the track's holes.
float GridGenerator::RaceRowZ(int i) const {
  // With 300 rows the second term is -300 / 40 = -7.5 pitches, so row 0 lies that far behind the
  // origin, and a further 0.27.
  const float pitch = lattice::TileScale * stepZ;
  return pitch * static_cast<float>(i) + (pitch * static_cast<float>(-gridSizeZ)) / 40 - 0.27f;
}

// With 50 columns, column 25 of an even row lies at lattice::OffsetX; odd rows are shifted by half
// a pitch.
float GridGenerator::RaceColumnX(int k, int i) const {
  const float pitch = 2 * lattice::TileScale * stepX;
  const float c = pitch * static_cast<float>(k) + 0.5f * (pitch * static_cast<float>(-gridSizeX));
  return (i % 2 == 0 ? c : c + lattice::TileScale * stepX) + lattice::OffsetX;
}

bool GridGenerator::OnTrack(fl::Vec3 p) const {
  if (p.z < RaceRowZ(0) - trackReach || p.z > RaceRowZ(gridSizeZ - 1) + trackReach) return false;
  return std::fabs(p.x - TrackCentreX(p.z)) <= trackHalfWidth + trackReach;
}

void GridGenerator::GenerateRace() {
  fl::Engine& e = fl::E();
  fl::GameObject* track = e.NewObject("Chunk");
  track->SetLayer(layers::Chunk);
  if (gridParent) {
    track->SetPosition(gridParent->position());
    track->SetRotation(gridParent->rotation());
  }
  gridSizeX = kRaceColumns;
  gridSizeZ = kRaceRows;

  fl::GameObject* points = lineUp.get();
  const int n = points ? points->childCount() : 0;
  // A roster too small for the player's range still gets the player on the
  // track: at the back of the line-up rather than nowhere.
  const int p = std::min(e.random.Range(kFirstPlayerSlot, n - kPlayerSlotsFromBack), n);
  const float side = kSlotShift * SlotSide(p);
  const float height = gameObject().position().y;

  // One material for the whole band, a shade of the track's own.
  fl::MaterialRef edge = layerMaterials_[0];
  if (edgeBand > 0 && edge) {
    // A copy, since the original is shared with the other tiles and must keep its colour.
    edge = std::make_shared<fl::Material>(*edge);
    edge->name += " edge";
    edge->color = {edgeShade * edge->color.r, edgeShade * edge->color.g, edgeShade * edge->color.b, edge->color.a};
  }

  fl::Vec3 prev{};
  int a = 0;  // next spawn point to place
  int b = 0;  // next free slot
  bool playerPlaced = false, finishPlaced = false;
  tiles.clear();
  tiles.reserve(static_cast<size_t>(gridSizeZ) * 6);
  // The line-up is placed during the first column, whose 300 rows give slots 0 to 73, slot b at
  // row 4 * (b + 1). With p at 6, spawn point 5 stands at row 24, the player at row 28 and spawn
  // point 6 at row 32, because placing the player advances b but not a.
  for (int k = 0; k < gridSizeX; ++k) {
    for (int i = 0; i < gridSizeZ; ++i) {
      const float z = RaceRowZ(i);
      const float centre = TrackCentreX(z);
      const fl::Vec3 q{centre, height, z};
      // The direction along the centre line from the row before. At a column's first row prev is
      // no neighbour, but the line-up starts at row 4.
      const fl::Vec3 d = (q - prev).Normalized();
      prev = q;

      // The line-up: one slot every four rows, the player's among them.
      if (i / 4 - 1 == a && a == p && !playerPlaced) {
        // The player stands at the height of the spawn point whose slot it takes.
        const float y = p < n ? points->Child(p)->position().y : height;
        if (onPlayerStart) onPlayerStart(0, {side + centre, y, z}, true, d);
        playerPlaced = true;
        ++b;
      } else if (i / 4 - 1 == b && a < n) {
        fl::GameObject* sp = points->Child(a);
        sp->SetPosition({centre + kSlotShift * SlotSide(b), sp->position().y, z});
        sp->SetRotation(fl::Quat::LookRotation(d));
        ++a;
        ++b;
      }

      const float x = RaceColumnX(k, i);
      if (centre - trackHalfWidth <= x && x <= centre + trackHalfWidth) {
        if (i == gridSizeZ - kFinishRowsFromEnd && !finishPlaced && finish) {
          finishMarker = fl::ObjectRef(e.Clone(*finish, {TrackCentreX(z), height, z}, fl::Quat{}));
          finishPlaced = true;
        }
        fl::GameObject* t = e.Clone(*tile, {x, 0, z}, tile->rotation);
        t->SetLocalScale(fl::Vec3::One() * lattice::TileScale);
        const bool onEdge = std::fabs(x - centre) > trackHalfWidth - edgeBand;
        if (auto* r = t->Get<fl::MeshRenderer>()) r->SetMaterial(onEdge ? edge : layerMaterials_[0]);
        t->SetParent(track, true);
        tiles.emplace_back(t);
      }
    }
  }

  if (points && onRosterKept) onRosterKept(*points);
}

// ------------------------------------------------------------ tile fall

void GridGenerator::DelayedFall(fl::GameObject* t, float delay) { StartRoutine(DelayF(fl::ObjectRef(t), delay)); }

// Takes an ObjectRef since the tile may be destroyed during the wait, which the test after it
// catches. An unseen tile is removed outright about half the time instead of falling.
fl::Routine GridGenerator::DelayF(fl::ObjectRef t, float delay) {
  co_await fl::Seconds{delay};
  if (!t) co_return;
  fl::Engine& e = fl::E();
  auto* r = t->Get<fl::MeshRenderer>();
  bool visible = viewIndependent || (r && r->isVisible());
  if (!visible && e.random.Value() > 0.5f) {
    e.Destroy(t.get());
    co_return;
  }
  t->SetLayer(layers::FallingTile);
  if (auto* rb = t->Get<fl::Rigidbody>()) rb->SetKinematic(false);
  StartRoutine(ScaleDown(t));
}

// Shrinks by 2.5 percent every 0.1 seconds. From a scale of 1 it takes 28 steps to fall below 0.5,
// where an unseen tile goes, and 119 to fall below 0.05, where a visible one does.
fl::Routine GridGenerator::ScaleDown(fl::ObjectRef t) {
  for (;;) {
    if (!t) co_return;
    t->SetLocalScale(t->localScale() * 0.975f);
    auto* r = t->Get<fl::MeshRenderer>();
    bool visible = viewIndependent || (r && r->isVisible());
    float sx = t->localScale().x;
    if (sx < 0.05f || (!visible && sx < 0.5f)) {
      fl::E().Destroy(t.get());
      co_return;
    }
    co_await fl::Seconds{0.1f};
  }
}

}  // namespace game
