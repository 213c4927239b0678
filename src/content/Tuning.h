// Designer values of the arena and the characters.
#pragma once

#include <array>

#include "arena/GridGenerator.h"
#include "arena/HexLattice.h"
#include "car/CarSettings.h"
#include "match/MatchRules.h"
#include "match/SavedProgress.h"
#include "platform/math.h"
#include "platform/wheel.h"

namespace content::tuning {

// The hex lattice the floor and the bridges share is the game's own
// (arena/HexLattice.h); the tile's look and the arenas are set here.
using game::lattice::TileScale;
// Tile shape at scale 1: circumradius and the thickness drawn and collided.
inline constexpr float HexRadius = 0.5f;
inline constexpr float HexThickness = 0.07f;  // carried tiles read as a stack of plates
inline constexpr float HexColliderThickness = 0.4f;

// The battle arena: discs of tiles, cut into chunks. The bottom layer is
// smaller: a runner falling near the rim above misses it and is out, so the
// first drop-outs come in the first twenty seconds (with three layers
// alike the ALIVE count stood at 16 for half a minute), and the last few
// fight over less floor.
inline constexpr float ArenaRadius = 18.5f;                          // the top layer's
inline constexpr std::array<float, 2> LowerLayerRadii{18.5f, 14.f};  // the second's and the third's
// A bridge tile in a battle falls this long after it is laid: a runner
// standing on bridges spends its stack fast, so a tall stack no longer
// holds out on one spot in the sky for a minute at the end (it was 0.5 s).
inline constexpr float BattleBridgeHold = 0.15f;
// Battle bots: their top speed factor (the runners' battle speed times it;
// it was 0.85 for every bot) and a care drawn once per bot between these,
// which slows it to 1 - care * (1 - pace) of that: careless bots are fast
// and soon down a hole, careful ones last, so the field thins out through
// the match rather than all at once near its end.
inline constexpr float BattleBotTopSpeed = 1.f;
inline constexpr float BattleBotCareMin = 0.f;
inline constexpr float BattleBotCareMax = 1.f;
inline constexpr float BattleBotCarefulPace = 0.4f;
// The car battle's layers are wider: a car crosses the battle's disc in six
// seconds, and sixteen of them used up a layer of it in about eight. Wider
// still puts the first drop-out later than twelve seconds from "GO!".
inline constexpr float CarArenaRadius = 22.f;
inline constexpr int ChunkColumns = 3;  // lattice columns per chunk
inline constexpr int ChunkRows = 8;     // lattice rows per chunk
inline constexpr float ChunkMargin = 0.6f;
inline constexpr float ChunkBoxBelow = 1.0f;
inline constexpr float ChunkBoxAbove = 5.0f;
// Every match: the player and one bot per spawn point.
inline constexpr int Contestants = 16;
inline constexpr int SpawnPoints = Contestants - 1;
inline constexpr float SpawnRingRadius = 12.5f;

// The race track. Sixteen runners each lift a trail about a tile wide, so
// the track is wide enough for about nine lanes: the field thins out
// rather than falling through the leaders' trails to the last runner.
// Bridges go no farther than the reach off its edge.
inline constexpr float RaceTrackHalfWidth = 8.f;
inline constexpr float RaceTrackReach = 1.f;
// A runner that leaves the track (off its edge, or down a hole) falls this
// far below its top, about a second in the air, before it is out: the
// player sees the fall. Standing on anything, it is never out.
inline constexpr float RaceFallDepth = 5.f;
// The outermost tiles of each row, this far in from either side, are drawn
// darker: the edge is seen coming before a runner reaches it.
inline constexpr float RaceEdgeBand = 0.9f;
inline constexpr float RaceEdgeShade = 0.55f;
// The centre line winds by three waves (units across at most, units along
// the track a radian). The third, shortest one was 3 across and the second
// 5: bends of up to 69 degrees that runners at full speed ran off.
inline constexpr std::array<game::GridGenerator::Bend, 3> RaceTrackBends{{{8, 8}, {4, 6}, {1.5f, 4}}};
// Each runner sets off with a few tiles: from the back of the line-up the
// way ahead is riddled with the trails of those in front, and a runner with
// none went down the first hole.
inline constexpr int RaceStartStack = 5;
// Every race ends this long after "GO!": those still running place behind
// everyone over the line, nearest the line first.
inline constexpr float RaceTimeLimit = 90.f;
// Bridge tiles on the track hold a while before they fall, so the runners
// behind can cross the holes the ones ahead bridged.
inline constexpr float RaceBridgeHold = 5.f;
// A race stack grows past a hundred tiles: only this many are drawn (up to
// the runner's shoulders, so the camera behind sees its head over them),
// and the HUD counts the player's.
inline constexpr int RaceShownStack = 10;
// Race bots turn fast enough to follow the track's bends at their speed.
inline constexpr float RaceBotTurn = 40.f;

// The race's finish marker: a checkered line across the track under an arch.
inline constexpr float FinishHalfWidth = 6.f;
inline constexpr float FinishSquare = 1.f;
inline constexpr float FinishLineHeight = 0.03f;
inline constexpr float FinishArchHeight = 10.f;
inline constexpr float BattleFarClip = 120.f;
inline constexpr float MenuFarClip = 70.f;
// The battle's chase camera: from 8.5 back, 9 up, looking a unit above the
// feet, at least 46 degrees across, a phone upright sees the floor about 33
// units ahead under the HUD and 5.6 tile columns across at the runner
// (8 back, 8 up and 36 degrees showed 14 and 3.9).
inline constexpr float BattleCameraDistance = 8.5f;
inline constexpr float BattleCameraHeight = 9.f;
inline constexpr float BattleCameraLookHeight = 1.f;
inline constexpr float BattleCameraMinWidth = 46.f;
// How the match camera shows depth: below the followed runner's own floor
// (from a unit under its feet) things shade darker and cooler, a layer down
// by about three quarters, two by nine tenths, so a hole reads as a gap and
// the layer below as far below (at least 4.5 to 1 darker than the floor
// under the runner, the brightest colour too), never as floor to step on;
// the layer the camera drops through dissolves within a few units of the lens.
inline constexpr fl::Color DepthTint{0.05f, 0.08f, 0.2f, 1};
inline constexpr float DepthTintRate = 0.12f;  // per unit of depth
inline constexpr float DepthTintMax = 0.93f;
inline constexpr float DepthClearance = 1.f;  // under the feet
inline constexpr fl::Vec2 NearFade{3.5f, 6.5f};
inline constexpr float RaceFarClip = 400.f;  // the fog starts at a third of it: the whole track stays clear
inline constexpr float RaceCameraDistance = 9.f;
inline constexpr float RaceCameraHeight = 5.f;
inline constexpr float RaceCameraLookHeight = 2.f;  // above the feet: more track ahead in view
inline constexpr float RaceCameraTurn = 2.f;        // how fast the camera swings behind the runner

// The car battle: the chase camera and the joystick (canvas units; the
// joystick's zone is the lower part of the screen).
inline constexpr float CarCameraDistance = 8.f;
inline constexpr float CarCameraHeight = 5.5f;
inline constexpr float CarCameraTurn = 3.f;
inline constexpr float CarCameraLookHeight = 1.f;
inline constexpr float JoystickRadius = 90.f;
inline constexpr float JoystickZone = 0.62f;
inline constexpr float JoystickRest = 270.f;

// A person's runner standing this long (seconds: never steered since
// "GO!", or stopped in play) loses the tiles underfoot as a running one
// does: left to stand, it outlasted the field in half the battles (the bots
// burn their stacks, its own tile was never taken), and two people standing
// between tiles online never let a battle end.
inline constexpr float RunnerLeftAloneAfter = 3.f;

// Characters on foot.
inline constexpr float BodyRadius = 0.35f;
inline constexpr float BodyHeight = 1.4f;
inline constexpr float FeelerRadius = 0.38f;  // tile-contact trigger
inline constexpr float FeelerHeight = 0.05f;
inline constexpr fl::Vec3 HolderPosition{0, 0.62f, -0.45f};
inline constexpr float BodyMass = 1.f;
// A name panel keeps the size on screen it has at these distances from the
// camera when nearer or farther.
inline constexpr float NamePanelHoldNear = 10.f;
inline constexpr float NamePanelHoldFar = 17.f;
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
inline const game::RewardRules Rewards{
    .contestants = Contestants, .coinsPerPlace = 50, .secondsPerStep = 5, .hexesPerStep = 30, .coinsPerStep = 50};

// Opponents are pointed to from the screen's edge once this few are left.
inline constexpr int MarkOpponentsFrom = 3;

// The online match's network line: frames it stays up, and how many frames
// late the frame's commands may come before it says the connection is slow.
inline constexpr int NetLineFrames = 180;
inline constexpr int NetLateFrames = 6;
// More than this many frames behind the room (a match joined while it runs,
// a stall), a device runs frames undrawn for as long as a tick allows;
// more than NetBehindSayFrames behind, its network line says how far.
inline constexpr int NetCatchUpFrames = 60;
inline constexpr int NetBehindSayFrames = 180;
// Out of an online match, the camera moves over to whom it watches at this
// share of the remaining way a second.
inline constexpr float WatchSwingRate = 2.5f;

// A press of the greyed BUY pulses the shortfall under it once: one swing
// of its pulse, seconds.
inline constexpr float ShortfallPulse = 1.5708f;

// The shop: price of each skin, in the carousel's order.
inline constexpr std::array<int, game::keys::SkinCount> SkinPrices = {
    0, 3000, 3000, 4000, 4000, 5000, 6000, 8000, 10000, 12000, 15000, 18000, 20000, 22000, 25000, 30000};

}  // namespace content::tuning

// The match's screens: the HUD, the warnings and the results.
namespace content::tuning::screens {
// Canvas units between the HUD's pills at the top and the lines under them
// (the countdown, the empty-stack warning), and between those lines.
inline constexpr float UnderPillsGap = 12.f;
// The player's stack in a battle is drawn up to this many tiles: the camera
// behind and above sees the runner's head over them (the TILES pill counts
// them all).
inline constexpr int BattleShownStack = 10;
// In the first match, "No tiles: you will drop!" shows once the tiles the
// runner would lay on its way last less than this (seconds): turning back
// to the floor takes about a second, and the line must be read first.
inline constexpr float EmptyStackAhead = 2.f;
}  // namespace content::tuning::screens

// The toy car: a body on four ray-cast wheels.
namespace content::tuning::car {
inline constexpr float Mass = 200;
inline constexpr fl::Vec3 CentreOfMass{0, 0.1f, 0};     // low, between the axles: no roll-over at full lock
inline constexpr fl::Vec3 BodySize{0.9f, 0.36f, 1.5f};  // the solid box
inline constexpr float BodyLift = 0.44f;                // its centre above the car's origin
inline constexpr float AxleHalfTrack = 0.46f;
inline constexpr float AxleFront = 0.52f, AxleRear = -0.5f;
inline constexpr float WheelTop = 0.32f;  // top of the suspension travel, above the origin
inline constexpr float WheelRadius = 0.22f;
inline constexpr float WheelWidth = 0.16f;
inline constexpr float WheelMass = 5;
inline constexpr float SuspensionDistance = 0.15f;
inline constexpr float SuspensionSpring = 8000;
inline constexpr float SuspensionDamper = 700;
inline constexpr float ForceAppPointDistance = 0.05f;
inline constexpr fl::WheelFrictionCurve ForwardFriction{0.4f, 1.0f, 0.8f, 0.6f, 1.2f};
inline constexpr fl::WheelFrictionCurve SidewaysFriction{0.2f, 1.0f, 0.5f, 0.8f, 1.1f};
// The controller, with the top speed of the car it drives.
inline constexpr game::CarSettings Controller(float topSpeed) {
  return {.driveType = game::CarDriveType::FourWheelDrive,
          .centreOfMassOffset = CentreOfMass,
          .maximumSteerAngle = 30,
          .steerHelper = 0.6f,
          .tractionControl = 0.5f,
          .fullTorqueOverAllWheels = 300,
          .reverseTorque = 40,
          .downforce = 30,
          .speedType = game::SpeedType::MPH,
          .topSpeed = topSpeed,
          .slipLimit = 0.35f,
          .brakeTorque = 400,
          .torqueSpread = 0.2f};  // more to the rear
}
// The drive scene's car, on the open road.
inline constexpr game::CarSettings DriveSettings = Controller(28);  // miles an hour: 12.5 units a second
// On the battle's layers a car goes slower than on the open road: the car
// bots look 3 units ahead ten times a second, and a drop is never far.
inline constexpr game::CarSettings BattleSettings = Controller(14);  // miles an hour: 6.3 units a second
// Out this far below the bottom layer: a car falling from it is out in
// under three seconds. A bot bursts just under the floor, where the cars
// still on it see it go; the player's car falls further, so the camera
// sees a bot that falls beside it go first.
inline constexpr float PlayerOutBelowLowest = 35.f;
inline constexpr float BotOutBelowLowest = 10.f;
// A car that stands still this long (seconds) loses the floor under it:
// nobody can sit a match out, and a car stuck on a post or parked under the
// player does not hold the match up. A bot waits less than the player's car
// (a dormant bot on the bottom layer is soon gone, so drop-outs come early);
// a player who never takes the wheel is out after about 25 s, three
// layers of this wait and the falls between.
inline constexpr float FloorFallsUnderStillPlayer = 6.f;
inline constexpr float FloorFallsUnderStillBot = 2.f;
// Bots roam every layer as they do the first, instead of heading for the
// middle below it: the field thins out over the match, not all at once.
inline constexpr bool BotsRoamEveryLayer = true;
// How carefully each bot drives, drawn between these: a careless one is fast
// and drives onto tiles about to fall, a careful one goes at a share of the
// top speed and keeps to floor that stays. The spread keeps bots dropping
// out through the match rather than all at once.
inline constexpr float BotCareMin = 0.f;
inline constexpr float BotCareMax = 1.f;
inline constexpr float BotCarefulPace = 0.5f;
// Until the player first takes the wheel, bots driving by leave the tiles
// within this of its car (across, on its layer and below) alone: a new player
// still finding the joystick is not dropped by passing traffic (in a room,
// each person's car until that person drives). The standstill rule above
// still takes the floor from under a car nobody drives.
inline constexpr float IdlePlayerHold = 2.5f;
// A car nobody has touched for this long (seconds, from "GO!" or the last
// touch) is undriven: the hold above ends and its floor goes after the bot's
// standstill time. A car left to sit outlasted most bots (a player who only
// tapped placed in the top five of every match and won a third of them).
inline constexpr float UndrivenAfter = 3.f;
// A car that comes down onto a layer leaves the tiles it touches unmarked
// for this long (seconds, from the end of its fall band): it lands with
// almost no speed across, and the floor marked under it at once would fall
// before it could drive off, dropping it straight through the next layer.
inline constexpr float LandingGrace = 1.5f;
// The air's hold, per second, on a falling car's speed across: it comes
// down near where it fell through, rather than sailing over the next rim.
inline constexpr float FallDrag = 2.f;
// How hard the player's held stick pushes a car falling toward a layer
// across (units a second squared): the player picks where to come down
// instead of falling straight through the hole the bots left below.
inline constexpr float AirSteer = 14.f;
// What rides on a battle car: the trigger under it that touches tiles, the
// driver (a character at half its size, up through the roof) and the
// bots' name panels.
inline constexpr fl::Vec3 FeelerSize{0.3f, 0.3f, 0.5f};
inline constexpr float FeelerHeight = 0.f;
inline constexpr fl::Vec3 DriverSeat{0, 0.55f, -0.15f};
inline constexpr float DriverScale = 0.5f;
inline constexpr float NamePanelHeight = 1.9f;
}  // namespace content::tuning::car

// The drive test scene: a strip of tiles with a gap a tile wide across it.
namespace content::tuning::drive {
inline constexpr int Rows = 140;
inline constexpr int HalfColumns = 14;
inline constexpr int GapRow = 70;  // rows 70..72 are missing: 1.09 units of open air
inline constexpr int GapRows = 3;
inline constexpr fl::Vec3 CarStart{0, 0.05f, 12};
inline constexpr float DragForFullInput = 120;  // pixels of drag for full steering or throttle
inline constexpr float JumpSpeed = 7;           // velocity change along the car's up at a release
inline constexpr float CameraDistance = 7;
inline constexpr float CameraHeight = 4;
inline constexpr float CameraLookHeight = 1;
inline constexpr float CameraTurn = 3;
}  // namespace content::tuning::drive

// The lineup test scene: a cell per skin across, a row per layer colour on
// foot and then in the car, each cell framing as much of an upright
// 540x960 screen round the player as this many of its pixels tall.
namespace content::tuning::lineup {
inline constexpr int Columns = 16, Rows = 10;
inline constexpr float RunnerCell = 140, CarCell = 260;
inline constexpr float ReferenceWidth = 540, ReferenceHeight = 960;
}  // namespace content::tuning::lineup
