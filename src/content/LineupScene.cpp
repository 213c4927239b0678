// The lineup test scene: the player in every skin on a patch of every layer
// colour, on foot and in its car, each pair in a cell of the window with a
// camera of its own. The camera sits where the mode's chase camera sits and
// shows the player as large as an upright 540x960 screen does, so one frame
// shows what the eye gets at the player's feet for every pair.
//
// Cells run left to right by skin; rows, from the top, are the layer colours
// on foot and then the same colours with the car.
#include <cmath>

#include "arena/HexLattice.h"
#include "content/Content.h"
#include "content/Modes.h"
#include "content/Tuning.h"
#include "content/looks.h"
#include "platform/render.h"

namespace content {

namespace {

namespace l = tuning::lineup;
// Tiles either side of the player's, rows and columns: as far as its cell shows.
constexpr int kRunnerRows = 6, kRunnerColumns = 2, kCarRows = 11, kCarColumns = 3;
constexpr float kSpacing = 40;                            // between pairs: no cell sees a neighbour's floor
constexpr float kRunnerMiddle = 0.7f, kCarMiddle = 0.6f;  // what the cell is centred on

static_assert(l::Columns == kSkinCount, "a column per skin");

void BuildLineupScene(fl::Engine& e) {
  const auto& mats = LayerMaterials();
  const int layers = static_cast<int>(mats.size()), rows = 2 * layers;
  const fl::Quat flat = fl::Quat::Euler(-90, 0, 0);
  for (int row = 0; row < rows; ++row) {
    const bool car = row >= layers;
    const CameraRig& rig = SpecOf(car ? Mode::Car : Mode::Battle).layout.camera;
    // The angle a cell spans: its share of the reference screen's height.
    fl::Camera phone;
    phone.minHorizontalFieldOfView = rig.minWidth;
    const float screen = phone.VerticalFieldOfView(l::ReferenceWidth / l::ReferenceHeight);
    const float share = (car ? l::CarCell : l::RunnerCell) / l::ReferenceHeight;
    const float cell = 2 * std::atan(std::tan(screen * 0.5f * fl::kDeg2Rad) * share) / fl::kDeg2Rad;
    for (int skin = 0; skin < l::Columns; ++skin) {
      const fl::Vec3 at{static_cast<float>(skin) * kSpacing, 0, static_cast<float>(row) * kSpacing};
      fl::GameObject* floor = e.NewObject("Floor");
      const int reachZ = car ? kCarRows : kRunnerRows, reachX = car ? kCarColumns : kRunnerColumns;
      for (int z = -reachZ; z <= reachZ; ++z)
        for (int x = -reachX; x <= reachX; ++x) {
          fl::GameObject* t = e.Clone(
              *TileTemplate(), at + fl::Vec3{game::lattice::ColumnX(x, z), 0, game::lattice::RowZ(z)}, flat, floor);
          t->Get<fl::MeshRenderer>()->SetMaterial(mats[static_cast<size_t>(row % layers)]);
        }
      fl::GameObject* who = e.NewObject(car ? "Car" : "Runner");
      who->SetLocalPosition(at + fl::Vec3{0, tuning::SpawnHeight, 0});
      if (car) BuildPlayerCar(*who, skin);
      else BuildPlayerLook(*who, skin);

      fl::GameObject* camObj = e.NewObject("Camera");
      const fl::Vec3 eye = at + fl::Vec3{0, rig.height, -rig.distance};
      const fl::Vec3 middle = at + fl::Vec3{0, car ? kCarMiddle : kRunnerMiddle, 0};
      camObj->SetPose(eye, fl::Quat::LookRotation(middle - eye));
      auto& cam = camObj->Add<fl::Camera>();
      cam.fieldOfView = cell;
      cam.farClip = 60;
      cam.SetViewport(static_cast<float>(skin) / l::Columns, 1 - static_cast<float>(row + 1) / rows, 1.f / l::Columns,
                      1.f / rows);
      ShadeDepthsBelow(cam, rig.height);
    }
  }
}

}  // namespace

void RegisterLineupScene(fl::Engine& e) {
  ConfigurePhysics(*e.physics);
  e.RegisterScene(0, BuildLineupScene);
}

}  // namespace content
