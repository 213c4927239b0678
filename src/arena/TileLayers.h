// Object layers double as tile states: every handler tests a tile's layer
// first and changes it at once, the only arbitration between characters.
#pragma once

#include <cstdint>

#include "platform/math.h"

namespace game::layers {

inline constexpr int Default = 0;  // decoration
inline constexpr int CarBody = 8;
inline constexpr int FloorTile = 9;
inline constexpr int FallingTile = 10;
inline constexpr int BridgeTile = 11;
inline constexpr int Chunk = 12;
inline constexpr int TouchedTile = 13;
inline constexpr int CarriedTile = 14;
inline constexpr int Character = 15;  // runners' bodies

inline constexpr uint32_t Bit(int layer) { return 1u << layer; }
// What counts as ground under a character: floor, bridge, chunk and touched tiles.
inline constexpr uint32_t GroundMask = 0x3a00;
static_assert(GroundMask == (Bit(FloorTile) | Bit(BridgeTile) | Bit(Chunk) | Bit(TouchedTile)));
// What a bot looks for when choosing where to run.
inline constexpr uint32_t FloorMask = 512;
static_assert(FloorMask == Bit(FloorTile));

// One look per meaning, in every mode: a floor tile about to go (touched by
// a runner, about to be lifted; marked by a car, about to fall) is pale, a
// bridge tile a runner can stand on is pink.
inline constexpr fl::Color AboutToGoColour{0.9f, 0.9f, 1, 1};
inline constexpr fl::Color BridgeColour{1, 0.15f, 0.35f, 1};

}  // namespace game::layers
