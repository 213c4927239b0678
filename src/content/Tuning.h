// Designer values of the arena and the characters.
#pragma once

#include "platform/math.h"

namespace content::tuning {

// The hex lattice the floor and the bridges share.
inline constexpr float TileScale = 1.25f;
inline constexpr float RowPitch = 0.54375f;  // along z
inline constexpr float ColPitch = 1.875f;    // along x
inline constexpr float LatticeOffsetX = -0.56f;
// Tile shape at scale 1: circumradius and the thickness drawn and collided.
inline constexpr float HexRadius = 0.5f;
inline constexpr float HexThickness = 0.07f;  // carried tiles read as a stack of plates
inline constexpr float HexColliderThickness = 0.4f;

// The battle arena: a disc of tiles, cut into chunks.
inline constexpr float ArenaRadius = 18.5f;
inline constexpr int ChunkColumns = 3;  // lattice columns per chunk
inline constexpr int ChunkRows = 8;     // lattice rows per chunk
inline constexpr float ChunkMargin = 0.6f;
inline constexpr float ChunkBoxBelow = 1.0f;
inline constexpr float ChunkBoxAbove = 5.0f;
inline constexpr int SpawnPoints = 15;
inline constexpr float SpawnRingRadius = 12.5f;

// Characters on foot.
inline constexpr float BodyRadius = 0.35f;
inline constexpr float BodyHeight = 1.4f;
inline constexpr float FeelerRadius = 0.38f;  // tile-contact trigger
inline constexpr float FeelerHeight = 0.05f;
inline constexpr fl::Vec3 HolderPosition{0, 0.62f, -0.45f};
inline constexpr float BodyMass = 1.f;

// The spawner stands just above the top layer.
inline constexpr float SpawnHeight = 0.05f;

}  // namespace content::tuning
