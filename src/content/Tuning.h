// Designer values of the arena and the characters.
#pragma once

#include <array>

#include "arena/HexLattice.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/math.h"

namespace content::tuning {

// The hex lattice the floor and the bridges share is the game's own
// (arena/HexLattice.h); the tile's look and the arenas are set here.
using game::lattice::TileScale;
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
// Every match: the player and one bot per spawn point.
inline constexpr int Contestants = 16;
inline constexpr int SpawnPoints = Contestants - 1;
inline constexpr float SpawnRingRadius = 12.5f;

// The race's finish marker: a checkered line across the track under an arch.
inline constexpr float FinishHalfWidth = 6.f;
inline constexpr float FinishSquare = 1.f;
inline constexpr float FinishLineHeight = 0.03f;
inline constexpr float FinishArchHeight = 10.f;
inline constexpr float RaceFarClip = 400.f;  // the fog starts at a third of it: the whole track stays clear
inline constexpr float RaceCameraDistance = 9.f;
inline constexpr float RaceCameraHeight = 5.f;
inline constexpr float RaceCameraLookHeight = 2.f;  // above the feet: more track ahead in view
inline constexpr float RaceCameraTurn = 2.f;  // how fast the camera swings behind the runner

// Characters on foot.
inline constexpr float BodyRadius = 0.35f;
inline constexpr float BodyHeight = 1.4f;
inline constexpr float FeelerRadius = 0.38f;  // tile-contact trigger
inline constexpr float FeelerHeight = 0.05f;
inline constexpr fl::Vec3 HolderPosition{0, 0.62f, -0.45f};
inline constexpr float BodyMass = 1.f;
// A bot's name panel fades out when it comes nearer the camera than this
// (a race bot running just behind the player passes close to the lens).
inline constexpr float NamePanelFadeNear = 7.f;
// Farther than this a name panel would slip under the HUD at the top of the
// screen: it fades out on the way.
inline constexpr float NamePanelFadeFar = 21.f;

// The spawner stands just above the top layer.
inline constexpr float SpawnHeight = 0.05f;

// What a match end pays: per place above the last, and per step of seconds
// played and of hexes collected.
inline const game::RewardRules Rewards{.contestants = Contestants,
                                       .coinsPerPlace = 50,
                                       .secondsPerStep = 5,
                                       .hexesPerStep = 30,
                                       .coinsPerStep = 50};

// Opponents are pointed to from the screen's edge once this few are left.
inline constexpr int MarkOpponentsFrom = 3;

// BUY without the coins for it shakes for one swing of its pulse, seconds.
inline constexpr float BuyShake = 1.5708f;

// The shop: price of each skin, in the carousel's order.
inline constexpr std::array<int, game::keys::SkinCount> SkinPrices = {
    0, 3000, 3000, 4000, 4000, 5000, 6000, 8000, 10000, 12000, 15000, 18000, 20000, 22000, 25000, 30000};

}  // namespace content::tuning
