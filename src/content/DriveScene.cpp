// The drive test scene: one car on a strip of hex tiles with a one-tile gap
// across it, a camera behind the car, and a drag to drive.
#include "arena/HexLattice.h"
#include "arena/TileLayers.h"
#include "car/CarDragControl.h"
#include "content/CarTemplate.h"
#include "content/Content.h"
#include "content/Tuning.h"
#include "platform/render.h"
#include "player/Cam_Follow.h"

namespace content {

namespace d = tuning::drive;

void BuildDriveScene(fl::Engine& e) {
  fl::GameObject* floor = e.NewObject("Floor");
  const fl::Quat flat = fl::Quat::Euler(-90, 0, 0);
  for (int row = 0; row < d::Rows; ++row) {
    // A skipped row still counts in the lattice: later rows take their position from `row`, so
    // leaving rows out opens a real gap instead of pulling the far side closer.
    if (row >= d::GapRow && row < d::GapRow + d::GapRows) continue;
    for (int col = -d::HalfColumns; col <= d::HalfColumns; ++col) {
      fl::GameObject* t =
          e.Clone(*TileTemplate(), {game::lattice::ColumnX(col, row), 0, game::lattice::RowZ(row)}, flat, floor);
      // The floor changes colour every 20 rows: rows 0 to 19 take the first layer material, 20 to
      // 39 the second, 40 to 59 the first again.
      t->Get<fl::MeshRenderer>()->SetMaterial(LayerMaterials()[row / 20 % 2 ? 1 : 0]);
    }
  }

  fl::GameObject* car = e.Clone(*CarTemplate(), d::CarStart, fl::Quat{});
  car->name = "Car";
  auto& drive = car->Add<game::CarDragControl>();
  drive.pixelsForFull = d::DragForFullInput;
  drive.jumpSpeed = d::JumpSpeed;

  fl::GameObject* camObj = e.NewObject("Main Camera");
  auto& cam = camObj->Add<fl::Camera>();
  cam.fieldOfView = 60;
  cam.farClip = 120;
  auto& follow = camObj->Add<game::Cam_Follow>();
  follow.distance = d::CameraDistance;
  follow.height = d::CameraHeight;
  follow.lookHeight = d::CameraLookHeight;
  follow.rotationDamping = d::CameraTurn;
  follow.SelectTarget(car);
}

void RegisterDriveScene(fl::Engine& e) {
  // The collision table belongs to the engine's physics world, not to the scene, so it is set once
  // at registration and not on each build.
  ConfigurePhysics(*e.physics);
  e.RegisterScene(0, BuildDriveScene);
}

}  // namespace content
