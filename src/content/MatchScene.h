// The match scene, built from parts. Each feature of the scene (the match
// itself, the camera, the arena, the bots, the player, the screens) adds
// itself through one function that takes the scene as the parts before it
// left it; a mode's MatchLayout names the parts that differ from one kind of
// match to another (its arena, its own HUD, its controls), and
// BuildMatchScene puts them in the order every match scene is made in.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "content/Content.h"
#include "content/Modes.h"
#include "match/Match.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace game {
class BattleController;
class BotsSpawner;
class Cam_Follow;
class GridGenerator;
class HudClearance;
class PlayerSpawner;
}  // namespace game

namespace content {

struct OnlineMatch;

// What the parts share: each part that makes one of these records it here.
struct MatchScene {
  fl::Engine& engine;
  const MatchLayout& layout;
  bool spectate = false;          // nobody in the player's seat
  OnlineMatch* online = nullptr;  // the room's people, or null offline
  // Set by PLAY AGAIN on the results: the next match scene counts down at
  // once instead of waiting for a tap. Null: no PLAY AGAIN.
  std::shared_ptr<bool> playAgain{};
  std::shared_ptr<game::Match> match;

  game::BattleController* controller = nullptr;
  fl::GameObject* camera = nullptr;  // "Main Camera"
  game::Cam_Follow* follow = nullptr;
  game::GridGenerator* arena = nullptr;
  game::PlayerSpawner* spawner = nullptr;
  // What else is done to the player once spawned, and to the bots' roster
  // once the arena keeps it, in the order the parts asked.
  std::vector<std::function<void(fl::GameObject& player)>> onPlayerSpawned{};
  std::vector<std::function<void(game::BotsSpawner& roster)>> onRosterKept{};

  fl::GameObject* canvas = nullptr;
  fl::GameObject* hud = nullptr;       // "startScreen", the in-match screen
  fl::GameObject* controls = nullptr;  // how to steer, until the first tap
  fl::GameObject* results = nullptr;   // "endScreen"
  // The screen rectangles the name panels fade before: gathered here until
  // the HUD's clearance is made, then kept by it.
  std::vector<fl::Ref<fl::RectTransform>> keepClear{};
  game::HudClearance* clearance = nullptr;
  // Lines of the in-match screen stacked under the lowest of the HUD's pills
  // at the top, in this order (the countdown first), so that none of them is
  // ever drawn over a pill whatever pills the mode has.
  std::vector<fl::RectTransform*> underPills{};
};

// The name panels over the contestants fade before `o`'s rectangle.
void KeepClear(MatchScene& s, fl::GameObject& o);

// ---- the parts a layout names
// Arenas: the stacked layers of the layout's layer template, or one
// winding track with its bots lined up along it.
void LayeredArena(MatchScene& s);
void LayeredArenaOnFoot(MatchScene& s);  // the layers, the player's stack drawn capped
void RaceTrack(MatchScene& s);
// A mode's own HUD on the in-match screen.
void RaceHudOn(MatchScene& s);          // place, tiles carried and the distance to the line
void OpponentMarkersOn(MatchScene& s);  // the last few opponents, pointed to from the edge
void LayerHudOn(MatchScene& s);         // the cars still in on each layer
void BattleHudOn(MatchScene& s);        // the runners still in on each layer, and the player's tiles
void EmptyStackLine(MatchScene& s);     // "No tiles: you will drop!" on the layers
// The controls overlay: how to steer, and what steers.
void DragToSteer(MatchScene& s);   // a finger tracing a figure eight, then the hint
void StickToDrive(MatchScene& s);  // the hint, then the joystick under the thumb

// ---- the parts every match scene has, in their order
void TheMatch(MatchScene& s);     // the level manager and the BattleController running the match
void ChaseCamera(MatchScene& s);  // the camera following the player
void LeaderView(MatchScene& s);   // spectating: the camera follows the leader
void PlayerSpawn(MatchScene& s);  // the spawner of the player's contestant
void OnlineSeats(MatchScene& s);  // online: the people in their seats, their name panels
void PlayerStart(MatchScene& s);  // the player spawns where the arena starts it
void BotRoster(MatchScene& s);    // the bots seated in the roster the arena keeps
void MatchHud(MatchScene& s);     // the canvas, and ALIVE and the countdown on the in-match screen
void NetLine(MatchScene& s);      // online: the network line, and the camera watching others
void HudReady(MatchScene& s);     // the in-match screen hidden till the tap; the panels keep clear of it
void ControlsOverlay(MatchScene& s);
void TapToStart(MatchScene& s);
void SoundSwitch(MatchScene& s);
void ResultsScreen(MatchScene& s);
void FadeIn(MatchScene& s);

}  // namespace content
