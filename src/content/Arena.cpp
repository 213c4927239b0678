// The floor: the hex tile and the layer template, a disc of tiles on the
// shared lattice, cut into chunks that open when a character comes near.
#include <cmath>
#include <map>

#include "arena/Grid.h"
#include "arena/TileLayers.h"
#include "bots/BotsSpawner.h"
#include "content/Content.h"
#include "content/Tuning.h"
#include "content/meshes.h"
#include "platform/physics.h"

namespace content {

using namespace tuning;
namespace layers = game::layers;

namespace {

fl::MeshRef TileMesh() {
  static fl::MeshRef m = HexPrism(HexRadius, HexThickness);
  return m;
}

const fl::Quat kFlat = fl::Quat::Euler(-90, 0, 0);

// A floor tile as it stands in a layer or on the race track.
void BuildTile(fl::GameObject& t) {
  t.SetLayer(layers::FloorTile);
  t.Add<fl::MeshRenderer>(TileMesh(), LayerMaterials()[0]);
  auto& col = t.Add<fl::HexPrismCollider>(HexRadius, HexColliderThickness);
  col.center = {0, 0, -HexColliderThickness * 0.5f};
  auto& rb = t.Add<fl::Rigidbody>();
  rb.SetKinematic(true);
}

// The car layers' tiles carry a low-detail form as their child at index 0:
// a flat hexagon level with the tile's top, its renderer off until a car
// bot below the player shows it in the tile's place.
void AddLowDetail(fl::GameObject& t) {
  static fl::MeshRef flat = Disc(HexRadius, 6, {1, 1, 1, 1}, {1, 1, 1, 1});
  fl::GameObject* lod = fl::E().NewObject("LowDetail", &t);
  lod->SetLayer(layers::FloorTile);  // coloured with the layer, like its tile
  lod->SetLocalRotation(kFlat.Inverse());
  lod->Add<fl::MeshRenderer>(flat, LayerMaterials()[0]).SetEnabled(false);
}

// Lattice position of column k in row z, relative to the layer root.
fl::Vec3 LatticePoint(int k, int z) { return {game::lattice::ColumnX(k, z), 0, game::lattice::RowZ(z)}; }

// A bot roster under `parent` spawning the bots `bot` builds, no spawn points yet.
fl::GameObject* Roster(fl::Engine& e, fl::GameObject* parent, fl::TemplateRef (*bot)(int)) {
  fl::GameObject* rosterObj = e.NewObject("BotsSpawner", parent);
  auto& roster = rosterObj->Add<game::BotsSpawner>();
  roster.botTemplates.clear();
  for (int v = 0; v < BotVariants(); ++v) roster.botTemplates.push_back(bot(v));
  return rosterObj;
}

// The floor is made of whole chunks (3 columns by 8 rows, every chunk the
// same pattern, so one merged mesh serves them all and a whole layer of
// untouched chunks draws in one instanced call): those whose middle lies
// within the layer's radius, each with its tiles' lattice points.
std::map<std::pair<int, int>, std::vector<fl::Vec3>> ChunksWithin(float radius) {
  std::map<std::pair<int, int>, std::vector<fl::Vec3>> chunks;
  int reach = static_cast<int>(std::ceil(radius / (ChunkRows * game::lattice::RowPitch))) + 1;
  for (int cz = -reach; cz <= reach; ++cz)
    for (int cx = -reach; cx <= reach; ++cx) {
      std::vector<fl::Vec3> points;
      fl::Vec3 mid{};
      for (int z = cz * ChunkRows; z < (cz + 1) * ChunkRows; ++z)
        for (int k = cx * ChunkColumns; k < (cx + 1) * ChunkColumns; ++k) {
          points.push_back(LatticePoint(k, z));
          mid += points.back();
        }
      mid = mid / static_cast<float>(points.size());
      if (mid.x * mid.x + mid.z * mid.z <= radius * radius) chunks[{cx, cz}] = std::move(points);
    }
  return chunks;
}

// The mesh every chunk draws while none of its tiles has opened: its tiles
// merged, `centre` at its middle.
fl::MeshRef ChunkMesh(const std::vector<fl::Vec3>& points, fl::Vec3 centre) {
  static fl::MeshRef chunkMesh;  // every chunk has the same tiles around its centre
  if (!chunkMesh) {
    std::vector<MeshPart> parts;
    for (const fl::Vec3& p : points) parts.push_back({TileMesh(), p - centre, kFlat, fl::Vec3::One() * TileScale});
    chunkMesh = MergeMeshes(parts);
    std::vector<fl::Vec3> centres;
    for (const fl::Vec3& p : points) centres.push_back(p - centre);
    // A chunk never tips, and the chase cameras look down on the floor
    // they follow: the faces left out are never in view.
    DropHiddenTileFaces(*chunkMesh, centres, HexRadius * TileScale * std::sqrt(3.f) * 0.5f);
  }
  return chunkMesh;
}

// One chunk: its merged mesh, the trigger that opens it, its tiles (off until then).
void BuildChunk(fl::Engine& e, fl::GameObject& root, const std::vector<fl::Vec3>& points, bool cars) {
  fl::Vec3 lo = points[0], hi = points[0];
  for (const fl::Vec3& p : points) {
    lo = {std::min(lo.x, p.x), 0, std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), 0, std::max(hi.z, p.z)};
  }
  fl::Vec3 centre = (lo + hi) * 0.5f;
  fl::GameObject* chunk = e.NewObject("Chunk", &root);
  chunk->SetLayer(layers::Chunk);
  chunk->SetLocalPosition(centre);
  chunk->Add<fl::MeshRenderer>(ChunkMesh(points, centre), LayerMaterials()[0]);
  // Tall enough that a character reaches it before it needs the tiles as
  // floor, falling from above included.
  fl::Vec3 size{hi.x - lo.x + 2 * (HexRadius * TileScale + ChunkMargin), ChunkBoxBelow + ChunkBoxAbove,
                hi.z - lo.z + 2 * (HexRadius * TileScale + ChunkMargin)};
  auto& box = chunk->Add<fl::BoxCollider>(size);
  box.center = {0, (ChunkBoxAbove - ChunkBoxBelow) * 0.5f, 0};
  box.SetTrigger(true);
  for (const fl::Vec3& p : points) {
    fl::GameObject* t = e.NewObject("Tile", chunk);
    BuildTile(*t);
    if (cars) AddLowDetail(*t);
    t->SetLocalPosition(p - centre);
    t->SetLocalRotation(kFlat);
    t->SetLocalScale(fl::Vec3::One() * TileScale);
    t->SetActive(false);
  }
}

// Decoration: posts around the rim, tinted from the layer's colour.
void RimPosts(fl::Engine& e, fl::GameObject& root, float radius) {
  fl::GameObject* decor = e.NewObject("Decor", &root);
  static fl::MeshRef post = Cylinder(0.35f, 1.2f, 12);  // centred: stands from -1.2 to 0
  static auto stone = std::make_shared<fl::Material>(fl::Material{"Stone", {0.8f, 0.8f, 0.8f, 1}});
  for (int i = 0; i < 12; ++i) {
    float a = 2 * fl::kPi * i / 12;
    fl::GameObject* p = e.NewObject("Post", decor);
    p->SetLayer(layers::Default);
    p->SetLocalPosition({(radius + 1.2f) * std::cos(a), -0.6f, (radius + 1.2f) * std::sin(a)});
    p->Add<fl::MeshRenderer>(post, stone);
  }
}

// A layer of `radius`: for the battle, or for the cars (tiles with their
// low-detail form, the car bots in the roster).
void BuildLayer(fl::GameObject& root, bool cars, float radius) {
  fl::Engine& e = fl::E();
  root.Add<game::Grid>();
  for (auto& [key, points] : ChunksWithin(radius)) BuildChunk(e, root, points, cars);
  RimPosts(e, root, radius);

  // The bot roster, switched off until the arena generator keeps it; the
  // spawn points stand on a ring, facing the middle.
  fl::GameObject* rosterObj = Roster(e, &root, cars ? CarBotTemplate : BotTemplate);
  rosterObj->Get<game::BotsSpawner>()->SetEnabled(false);
  for (int i = 0; i < SpawnPoints; ++i) {
    float a = 2 * fl::kPi * (i + 0.5f) / SpawnPoints;
    fl::Vec3 p{SpawnRingRadius * std::cos(a), SpawnHeight, SpawnRingRadius * std::sin(a)};
    fl::GameObject* sp = e.NewObject("SpawnPoint", rosterObj);
    sp->SetLocalPosition(p);
    sp->SetLocalRotation(fl::Quat::LookRotation({-p.x, 0, -p.z}));
  }
}

// The finish: a checkered line across the track under an arch with a
// checkered banner, tall enough to be seen from far down the track.
fl::MeshRef FinishMesh() {
  static fl::MeshRef m = [] {
    const fl::Color black{0.12f, 0.12f, 0.14f, 1}, white{0.97f, 0.97f, 0.97f, 1};
    const fl::Color post{0.95f, 0.3f, 0.35f, 1};
    std::vector<MeshPart> parts;
    fl::MeshRef square = Box({1, 1, 1});
    const int across = static_cast<int>(2 * FinishHalfWidth / FinishSquare);
    for (int row = 0; row < 2; ++row)
      for (int k = 0; k < across; ++k) {
        const fl::Color c = (row + k) % 2 == 0 ? black : white;
        const float x = -FinishHalfWidth + (k + 0.5f) * FinishSquare;
        // On the track, just above the tiles' tops.
        parts.push_back(
            {square, {x, FinishLineHeight, (row - 0.5f) * FinishSquare}, {}, {FinishSquare, 0.03f, FinishSquare}, c});
        // The banner, both faces.
        parts.push_back({square,
                         {x, FinishArchHeight - (row + 0.5f) * FinishSquare, 0},
                         {},
                         {FinishSquare, FinishSquare, 0.2f},
                         c});
      }
    for (float side : {-1.f, 1.f})
      parts.push_back({Cylinder(0.35f, 1, 16),
                       {side * (FinishHalfWidth + 0.35f), FinishArchHeight * 0.5f, 0},
                       {},
                       {1, FinishArchHeight, 1},
                       post});
    for (float side : {-1.f, 1.f})
      parts.push_back(
          {Sphere(0.6f, 16, 10), {side * (FinishHalfWidth + 0.35f), FinishArchHeight + 0.3f, 0}, {}, {1, 1, 1}, post});
    return MergeMeshes(parts);
  }();
  return m;
}

}  // namespace

fl::GameObject* BuildRaceRoster(fl::Engine& e) {
  // The arena generator lines the spawn points up along the track; they keep
  // their own height.
  fl::GameObject* rosterObj = Roster(e, nullptr, RaceBotTemplate);
  rosterObj->Get<game::BotsSpawner>()->lineUp = true;
  for (int i = 0; i < SpawnPoints; ++i) e.NewObject("SpawnPoint", rosterObj)->SetLocalPosition({0, SpawnHeight, 0});
  return rosterObj;
}

fl::TemplateRef FinishTemplate() {
  static fl::TemplateRef t = std::make_shared<fl::Template>(
      fl::Template{"Finish", fl::Quat{}, [](fl::GameObject& o) {
                     static auto mat = std::make_shared<fl::Material>(fl::Material{"Finish", {1, 1, 1, 1}});
                     o.Add<fl::MeshRenderer>(FinishMesh(), mat);
                   }});
  return t;
}

fl::TemplateRef TileTemplate() {
  static fl::TemplateRef t = std::make_shared<fl::Template>(fl::Template{"Tile", kFlat, [](fl::GameObject& o) {
                                                                           BuildTile(o);
                                                                           o.SetLocalScale(fl::Vec3::One() * TileScale);
                                                                         }});
  return t;
}

fl::TemplateRef LayerTemplate() {
  static fl::TemplateRef t = std::make_shared<fl::Template>(
      fl::Template{"Map", fl::Quat{}, [](fl::GameObject& root) { BuildLayer(root, false, ArenaRadius); }});
  return t;
}

std::vector<fl::TemplateRef> LowerLayerTemplates() {
  static std::vector<fl::TemplateRef> layers = [] {
    std::vector<fl::TemplateRef> out;
    for (float radius : LowerLayerRadii)
      out.push_back(std::make_shared<fl::Template>(
          fl::Template{"Map", fl::Quat{}, [radius](fl::GameObject& root) { BuildLayer(root, false, radius); }}));
    return out;
  }();
  return layers;
}

fl::TemplateRef CarLayerTemplate() {
  static fl::TemplateRef t = std::make_shared<fl::Template>(
      fl::Template{"Map", fl::Quat{}, [](fl::GameObject& root) { BuildLayer(root, true, CarArenaRadius); }});
  return t;
}

}  // namespace content
