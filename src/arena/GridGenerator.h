// The arena generator: picks the three layer colours, clones and colours
// the layers (or lays out the race track), has the player spawned, and runs
// the fall of every tile that leaves the floor.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "arena/HexLattice.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace game {

class GridGenerator : public fl::Behaviour {
 public:
  bool isRace = false;
  fl::ObjectRef gridParent;
  fl::TemplateRef tile;
  fl::TemplateRef layerTemplate;  // cloned once per layer of a battle
  // The layers below the top one, from the second down, where they differ
  // from it (a smaller floor); a layer past the list's end is the last one.
  std::vector<fl::TemplateRef> lowerLayerTemplates;
  std::vector<fl::ObjectRef> tiles;
  // The materials the layers' palette is drawn from.
  std::vector<fl::MaterialRef> candidateMaterials = std::vector<fl::MaterialRef>(5);
  // Per layer, the tiles shown in low-detail form (see `lowDetailTiles`);
  // sized to the layer count at start, each list laid with its layer.
  std::vector<std::vector<fl::ObjectRef>*> lowDetailByLayer;
  fl::TemplateRef finish;
  fl::ObjectRef finishMarker;  // the race's clone of `finish`: its z is the finish line
  int gridSizeX = 0;           // lattice columns and rows the race track sweeps
  int gridSizeZ = 0;
  // Layers a battle stacks, 15 units apart; the three materials repeat
  // down a deeper stack. Three in every match; the load bench tries more.
  int layerCount = lattice::LayerCount;
  // The race's line-up: spawn points the track places along its start.
  fl::ObjectRef lineUp;
  // The race track: tiles lie within this far across of its centre line;
  // bridges go no farther off than `trackReach` beyond that, nor beyond
  // either end. A runner this far below the track's top has fallen out.
  float trackHalfWidth = 5.f;
  float trackReach = 1.f;
  float fallDepth = 5.f;
  // Tiles every race runner carries from the start line.
  int startStack = 0;
  // The track's edge reads from afar: the tiles within `edgeBand` of either
  // side are drawn in the track's colour times `edgeShade` (0: no band).
  float edgeBand = 0;
  float edgeShade = 1;
  // Seconds a bridge tile stays in its hole before it falls.
  float bridgeHold = 0.5f;
  // What the arena hands on as it is built, set by the scene: the roster
  // object a battle keeps from its first layer (the other layers' copies
  // go; the kept one is woken by the hook), and where the player starts (within `range` of the spawner, or at
  // `pos` facing `fwd` when `customPos`).
  std::function<void(fl::GameObject& roster)> onRosterKept;
  std::function<void(float range, fl::Vec3 pos, bool customPos, fl::Vec3 fwd)> onPlayerStart;
  // Every tile falls as if in view: what one device's camera sees must not
  // change an online match, which every device plays alike.
  bool viewIndependent = false;
  // The name of the roster object inside a layer template.
  static constexpr const char* kRosterName = "BotsSpawner";

  void Started() override;
  ~GridGenerator() override;

  // Releases tile `t` to fall after `delay` seconds; the fall runs here, so
  // it outlives the character that started it.
  void DelayedFall(fl::GameObject* t, float delay);

  // Per layer, the material it is coloured with (the palette repeating down
  // the stack); sized to the layer count at start.
  const std::vector<fl::MaterialRef>& layerMaterials() const { return layerMaterials_; }
  // Layer `layer`'s low-detail list, or none (out of range, or not laid yet).
  std::vector<fl::ObjectRef>* lowDetailTiles(int layer) const {
    return layer >= 0 && layer < static_cast<int>(lowDetailByLayer.size()) ? lowDetailByLayer[layer] : nullptr;
  }

  // The race track's centre line winds by three sine waves, each this far
  // across at most and this long along the track over a radian, their
  // phases drawn at start.
  struct Bend {
    float amplitude = 0, length = 1;
  };
  std::array<Bend, 3> trackBends{{{8, 8}, {5, 6}, {3, 4}}};
  // Its x at world z, within the amplitudes' sum of x = 0.
  float TrackCentreX(float z) const;
  // The race track's lattice: world z of row i, x of column k in row i.
  float RaceRowZ(int i) const;
  float RaceColumnX(int k, int i) const;
  // Whether `p` lies over the race track or within reach of it, across and
  // along (its height aside).
  bool OnTrack(fl::Vec3 p) const;
  // Where the race's start line-up puts slot s: its row, and its side of the
  // centre line (+1 right, -1 left).
  static int SlotRow(int s) { return 4 * (s + 1); }
  static float SlotSide(int s) { return s % 2 == 0 ? 1.f : -1.f; }

 private:
  void SpawnLayers();
  void GenerateRace();
  fl::GameObject* CloneLayer(int index, const fl::MaterialRef& m, const char* name, bool keepRoster);
  fl::Routine DelayF(fl::ObjectRef t, float delay);
  fl::Routine ScaleDown(fl::ObjectRef t);

  float stepX = lattice::StepX;
  float stepZ = lattice::StepZ;
  std::vector<fl::MaterialRef> layerMaterials_;
  std::vector<std::vector<fl::ObjectRef>> lowDetailLists_;
  std::array<float, 3> trackPhases_{};  // the centre line's three sine phases
};

// Colours every renderer of a layer clone: decoration (object layer 0) is
// tinted from the material's colour on its own copy; everything else takes
// the material itself.
void ColourLayer(fl::GameObject& layer, const fl::MaterialRef& m);

// The layers' palette: this many materials, repeating down the stack.
inline constexpr int LayerPaletteSize = 3;

// Chooses the palette, taking each material out of `candidates`; a balance
// of 0 or less limits the top layer to the first or the third.
std::array<fl::MaterialRef, LayerPaletteSize> ChooseLayerMaterials(std::vector<fl::MaterialRef>& candidates, int money,
                                                                   fl::Random& random);

}  // namespace game
