// The hex lattice every floor shares (battle layers, the race track, bridge
// cells under the ground probe) and the heights of the stacked layers.
#pragma once

namespace game::lattice {

// Steps of the lattice at tile scale 1; placed tiles are scaled up.
inline constexpr float StepX = 0.75f;
inline constexpr float StepZ = 0.435f;
inline constexpr float TileScale = 1.25f;
inline constexpr float OffsetX = -0.56f;
inline constexpr float ColPitch = 2 * TileScale * StepX;  // 1.875, across
inline constexpr float RowPitch = TileScale * StepZ;      // 0.54375, along z

// Row `row` lies at z = row pitches; odd rows are shifted half a column back.
inline constexpr float RowZ(int row) { return RowPitch * static_cast<float>(row); }
inline constexpr float ColumnX(int col, int row) {
  return (row % 2 != 0 ? static_cast<float>(col) - 0.5f : static_cast<float>(col)) * ColPitch + OffsetX;
}

// The battle's three layers, top first, and the drop-out height below them.
inline constexpr float LayerSpacing = 15.f;
inline constexpr int LayerCount = 3;
inline constexpr float LayerHeight(int layer) { return -LayerSpacing * static_cast<float>(layer); }

}  // namespace game::lattice
