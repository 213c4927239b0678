// The match scene's recipe, and its parts in the world: the match, the
// camera, the arena, the player, the bots and the online seats. The
// screens' parts are in MatchHud.cpp.
#include "content/MatchScene.h"

#include "arena/GridGenerator.h"
#include "bots/BotsSpawner.h"
#include "bots/FlagsAndNames.h"
#include "car/CarControllerMine.h"
#include "content/Modes.h"
#include "content/Online.h"
#include "content/Tuning.h"
#include "content/UiKit.h"
#include "content/looks.h"
#include "content/sounds.h"
#include "effects/LevelManager.h"
#include "hud/LeaderCamera.h"
#include "hud/PanelOnScreen.h"
#include "match/BattleController.h"
#include "menu/Lobby.h"
#include "platform/audio.h"
#include "platform/render.h"
#include "player/Cam_Follow.h"
#include "player/PlayerController.h"
#include "player/PlayerSpawner.h"
#include "player/TileRunner.h"

namespace content {

using ui::RefTo;

namespace {

// Every match scene's parts in the order they are made (which is the order
// their behaviours run in), the layout's own in their places.
std::vector<ScenePart> PartsOf(const MatchScene& s) {
  const MatchLayout& layout = s.layout;
  std::vector<ScenePart> parts{TheMatch, ChaseCamera};
  if (s.spectate) parts.push_back(LeaderView);
  parts.push_back(layout.arena);
  parts.push_back(PlayerSpawn);
  if (s.online) parts.push_back(OnlineSeats);
  if (!s.spectate) parts.push_back(PlayerStart);
  parts.push_back(BotRoster);
  parts.push_back(MatchHud);
  parts.insert(parts.end(), layout.hud.begin(), layout.hud.end());
  if (s.online) parts.push_back(NetLine);
  parts.push_back(HudReady);
  parts.push_back(ControlsOverlay);
  parts.push_back(layout.controls);
  for (ScenePart part : {TapToStart, SoundSwitch, ResultsScreen, FadeIn}) parts.push_back(part);
  return parts;
}

// The arena generator both arenas are: the layout's layers, its tile.
game::GridGenerator& Floor(MatchScene& s) {
  const MatchLayout& layout = s.layout;
  auto& gen = s.engine.NewObject("GridGenerator")->Add<game::GridGenerator>();
  s.arena = &gen;
  gen.layerTemplate = layout.layer();
  if (layout.lowerLayers) gen.lowerLayerTemplates = layout.lowerLayers();
  gen.tile = TileTemplate();
  gen.candidateMaterials = LayerMaterials();
  gen.viewIndependent = s.online != nullptr;
  return gen;
}

}  // namespace

void BuildMatchScene(fl::Engine& e, Mode mode, bool spectate, OnlineMatch* online, std::shared_ptr<bool> playAgain) {
  const ModeSpec& spec = SpecOf(mode);
  MatchScene scene{.engine = e,
                   .layout = spec.layout,
                   .spectate = spectate,
                   .online = online,
                   .playAgain = std::move(playAgain),
                   .match = std::make_shared<game::Match>(spec.rules())};
  for (ScenePart part : PartsOf(scene)) part(scene);
}

void ShadeDepthsBelow(fl::Camera& cam, float height) {
  // Depth shading starts under the runner's own floor, whichever layer it is on.
  cam.heightFogClearance = height + tuning::DepthClearance;
  cam.heightFogRate = tuning::DepthTintRate;
  cam.heightFogMax = tuning::DepthTintMax;
  cam.depthTint = tuning::DepthTint;
  cam.nearFade = tuning::NearFade;
}

void TheMatch(MatchScene& s) {
  fl::Engine& e = s.engine;
  e.NewObject("LevelManager")->Add<game::LevelManager>();
  fl::GameObject* bcObj = e.NewObject("BattleController");
  auto& bc = bcObj->Add<game::BattleController>();
  s.controller = &bc;
  bcObj->Add<fl::AudioSource>(SoundClip("coin"));
  bc.coin = CoinTemplate();
  bc.rewards = tuning::Rewards;
  // Online, and after PLAY AGAIN, the countdown needs no tap.
  bc.beginsAtOnce = s.online != nullptr || (s.playAgain && *s.playAgain);
  if (s.playAgain) *s.playAgain = false;
  bc.Run(s.match);
}

void ChaseCamera(MatchScene& s) {
  const MatchLayout& layout = s.layout;
  fl::GameObject* camObj = s.engine.NewObject("Main Camera");
  s.camera = camObj;
  camObj->SetLocalPosition({0, 5, -10});
  auto& cam = camObj->Add<fl::Camera>();
  cam.fieldOfView = 60;
  cam.farClip = layout.farClip;
  cam.minHorizontalFieldOfView = layout.camera.minWidth;
  auto& follow = camObj->Add<game::Cam_Follow>();
  s.follow = &follow;
  follow.distance = layout.camera.distance;
  follow.height = layout.camera.height;
  follow.rotationDamping = layout.camera.turn;
  follow.lookHeight = layout.camera.lookHeight;
  follow.faceWinner = true;
  ShadeDepthsBelow(cam, follow.height);
  follow.fadeLayerAbove = true;
}

void LeaderView(MatchScene& s) { s.camera->Add<game::LeaderCamera>().camera = RefTo(*s.follow); }

void LayeredArena(MatchScene& s) { Floor(s).bridgeHold = tuning::BattleBridgeHold; }

namespace {
// The stack drawn on the player's back is capped (the TILES pill counts
// it); the bots' stacks show their size.
void CapPlayersStack(MatchScene& s, int tiles) {
  s.onPlayerSpawned.push_back([tiles](fl::GameObject& player) {
    if (auto* runner = player.Get<game::TileRunner>()) runner->shownStack = tiles;
  });
}
}  // namespace

void LayeredArenaOnFoot(MatchScene& s) {
  LayeredArena(s);
  // The battle's camera looks down steeply over the runner's back: a long
  // stack drawn whole hides the runner.
  CapPlayersStack(s, tuning::screens::BattleShownStack);
}

void RaceTrack(MatchScene& s) {
  game::GridGenerator& gen = Floor(s);
  gen.isRace = true;
  gen.trackHalfWidth = tuning::RaceTrackHalfWidth;
  gen.trackReach = tuning::RaceTrackReach;
  gen.fallDepth = tuning::RaceFallDepth;
  gen.startStack = tuning::RaceStartStack;
  gen.trackBends = tuning::RaceTrackBends;
  gen.edgeBand = tuning::RaceEdgeBand;
  gen.edgeShade = tuning::RaceEdgeShade;
  gen.bridgeHold = tuning::RaceBridgeHold;
  gen.finish = FinishTemplate();
  gen.gridParent = fl::ObjectRef(s.engine.NewObject("Track"));
  gen.lineUp = fl::ObjectRef(BuildRaceRoster(s.engine));
  CapPlayersStack(s, tuning::RaceShownStack);
}

void PlayerSpawn(MatchScene& s) {
  fl::GameObject* spawnerObj = s.engine.NewObject("PlayerSpawner");
  spawnerObj->SetLocalPosition({0, tuning::SpawnHeight, 0});
  auto& spawner = spawnerObj->Add<game::PlayerSpawner>();
  s.spawner = &spawner;
  for (int i = 0; i < kSkinCount; ++i) spawner.skinTemplates[i] = s.layout.playerSkin(i);
  spawner.match = s.match;
}

void PlayerStart(MatchScene& s) {
  s.arena->onPlayerStart = [spawner = RefTo(*s.spawner), spawned = s.onPlayerSpawned](float range, fl::Vec3 pos,
                                                                                      bool customPos, fl::Vec3 fwd) {
    fl::GameObject* player = spawner ? spawner->SpawnPlayer(range, pos, customPos, fwd) : nullptr;
    if (player)
      for (const auto& then : spawned) then(*player);
  };
}

void BotRoster(MatchScene& s) {
  auto& flags = s.engine.NewObject("FlagsAndNames")->Add<game::FlagsAndNames>();
  // The roster the arena keeps seats its bots in this match, hands them the
  // flags, and keeps the ALIVE count.
  s.arena->onRosterKept = [match = s.match, c = RefTo(*s.controller), f = RefTo(flags),
                           kept = s.onRosterKept](fl::GameObject& rosterObj) {
    auto* roster = rosterObj.Get<game::BotsSpawner>();
    if (!roster) return;
    roster->SetEnabled(true);
    if (c) roster->botsText = c->botsLeft;
    roster->flags = f;
    for (const auto& then : kept) then(*roster);
    roster->Serve(match);
  };
}

void OnlineSeats(MatchScene& s) {
  OnlineMatch* online = s.online;
  const std::shared_ptr<game::Match> match = s.match;
  online->match = match;
  online->people.assign(online->skins.size(), fl::ObjectRef{});
  s.spawner->skin = online->skins[0];
  s.spawner->local = online->localSeat == 0;
  // A person's contestant, wherever it plays: seated, named for its seat,
  // driven by the commands that come for it.
  auto seatPerson = [online, match, panelHeight = s.layout.namePanelHeight](fl::GameObject& person, game::Seat seat) {
    person.name = "Player" + std::to_string(seat + 1);
    match->Rename(seat, person.name);
    if (auto* runner = person.Get<game::PlayerController>(); runner && online->runDriver)
      runner->driver = online->runDriver(seat);
    if (auto* car = person.Get<game::CarControllerMine>(); car && online->carDriver)
      car->driver = online->carDriver(seat);
    online->people[static_cast<size_t>(seat)] = fl::ObjectRef(&person);
    // Every device builds the same panels; its own person's stays hidden.
    const size_t i = static_cast<size_t>(seat);
    if (i < online->names.size() && !online->names[i].empty()) {
      // The seat keeps its plain name (the trace's); the results call the person by theirs.
      match->ShowAs(seat, online->names[i]);
      NamePanelParts panel = BuildNamePanel(person, panelHeight);
      panel.name->SetText(online->names[i]);
      panel.flag->sprite =
          FlagImage(game::PersonFlag(i < online->flags.size() ? online->flags[i] : -1, seat, FlagCount()));
      if (seat == online->localSeat) panel.canvas->SetActive(false);
    }
  };
  s.onPlayerSpawned.push_back([seatPerson](fl::GameObject& player) { seatPerson(player, 0); });
  s.onRosterKept.push_back([online, seatPerson, skin = s.layout.playerSkin, match](game::BotsSpawner& roster) {
    roster.people = static_cast<int>(online->skins.size());
    roster.localSeat = online->localSeat;
    roster.spawnPerson = [online, seatPerson, skin, match](game::Seat seat, fl::Vec3 pos, fl::Quat rot) {
      const fl::TemplateRef t = skin(online->skins[static_cast<size_t>(seat)]);
      fl::GameObject* person = fl::E().Clone(*t, pos, rot);
      if (auto* entrant = person->Get<game::Entrant>()) entrant->TakeSeat(match, seat);
      seatPerson(*person, seat);
      return person;
    };
  });
}

}  // namespace content
