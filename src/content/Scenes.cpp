// The two scenes: the menu with its skin carousel and shop, and the match.
#include <cmath>

#include "arena/GridGenerator.h"
#include "bots/BotsSpawner.h"
#include "bots/FlagsAndNames.h"
#include "car/CarControllerMine.h"
#include "content/Content.h"
#include "content/Modes.h"
#include "content/Online.h"
#include "content/Tuning.h"
#include "content/UiKit.h"
#include "content/looks.h"
#include "content/meshes.h"
#include "content/sounds.h"
#include "effects/Confetti.h"
#include "effects/FPSDisplay.h"
#include "effects/InfinityMovement.h"
#include "effects/LevelManager.h"
#include "effects/RectRotate.h"
#include "effects/TextMove.h"
#include "effects/Wiggle.h"
#include "hud/EmptyStackHint.h"
#include "hud/LeaderCamera.h"
#include "hud/NetNotice.h"
#include "hud/PanelOnScreen.h"
#include "hud/WatchCamera.h"
#include "match/BattleController.h"
#include "match/ResultsLook.h"
#include "match/SavedProgress.h"
#include "menu/MenuController.h"
#include "menu/SkinNameLabel.h"
#include "platform/audio.h"
#include "platform/render.h"
#include "player/Cam_Follow.h"
#include "player/PlayerController.h"
#include "player/PlayerSpawner.h"
#include "player/TileRunner.h"

namespace content {

using namespace ui;
using fl::Vec2;

void RegisterOnlineScene(fl::Engine& e, std::shared_ptr<OnlineMatch> online, bool frameTime) {
  ConfigurePhysics(*e.physics);
  e.RegisterScene(1, [online, frameTime](fl::Engine& en) {
    BuildMatchScene(en, online->mode, false, online.get());
    if (frameTime) en.NewObject("FPSDisplay")->Add<game::FPSDisplay>();
  });
}

void TurnBot(fl::Engine& e, OnlineMatch& online, game::Seat seat) {
  if (seat < 0 || seat >= static_cast<game::Seat>(online.people.size())) return;
  fl::ObjectRef person = online.people[static_cast<size_t>(seat)];
  auto* roster = e.FindBehaviour<game::BotsSpawner>([](const game::BotsSpawner& b) { return b.enabled(); });
  // Not yet spawned, or already out: the seat only stops being a person's.
  if (!person || !roster || !roster->TakeOver(seat, *person)) {
    if (online.match) online.match->TurnBot(seat);
  }
  online.people[static_cast<size_t>(seat)] = fl::ObjectRef{};
}

void RegisterScenes(fl::Engine& e, bool frameTime, bool spectate) {
  ConfigurePhysics(*e.physics);
  auto overlay = [frameTime](fl::Engine& en) {
    if (frameTime) en.NewObject("FPSDisplay")->Add<game::FPSDisplay>();
  };
  e.RegisterScene(0, [overlay](fl::Engine& en) {
    BuildMenuScene(en);
    overlay(en);
  });
  e.RegisterScene(1, [overlay, spectate](fl::Engine& en) {
    BuildMatchScene(en, SavedMode(en.prefs), spectate);
    overlay(en);
  });
}

namespace {

template <class T>
fl::Ref<T> RefTo(T& c) {
  return fl::Ref<T>(&c);
}

// Sound buttons: the one shown while sound is on turns it off, and back.
void SoundButtons(fl::GameObject* parent, fl::ObjectRef& on, fl::ObjectRef& off, std::function<void()> disable,
                  std::function<void()> enable) {
  on = fl::ObjectRef(ButtonWithLabel(parent, "soundOn", At(0, 1, {70, -70}, {96, 96}), "\xE2\x99\xAA", palette::Blue,
                                     std::move(disable), 46)
                         .owner());
  off = fl::ObjectRef(ButtonWithLabel(parent, "soundOff", At(0, 1, {70, -70}, {96, 96}), "\xE2\x99\xAA",
                                      fl::Color{0.55f, 0.58f, 0.66f, 1}, std::move(enable), 46)
                          .owner());
  // A slash over the muted note.
  Panel(off.get(), "Slash", At(0.5f, 0.5f, {}, {70, 8}), palette::White, 4)
      .owner()
      ->SetLocalRotation(fl::Quat::Euler(0, 0, 45));
}

// The car's joystick: a thumb anywhere on the lower part of the screen
// brings the pad under it; between touches it rests, dimmed, low in the
// middle, where a right thumb lands on a phone held upright.
void DrivingStick(fl::GameObject* canvas) {
  fl::GameObject* zone = Node(canvas, "Joystick", {{0, 0}, {1, tuning::JoystickZone}, {}, {0, 0}});
  auto& stick = zone->Add<fl::Joystick>();
  stick.radius = tuning::JoystickRadius;
  fl::Image& pad =
      Panel(zone, "JoystickPad",
            At(0.5f, 0, {0, tuning::JoystickRest}, {2 * tuning::JoystickRadius + 40, 2 * tuning::JoystickRadius + 40}),
            fl::Color{1, 1, 1, 0.45f});
  pad.circle = true;
  Group(pad.owner(), stick.restAlpha);
  fl::Image& knob = Panel(pad.owner(), "JoystickKnob", At(0.5f, 0.5f, {}, {100, 100}), palette::White);
  knob.circle = true;
  knob.owner()->Get<fl::RectTransform>()->drivesPosition = false;
  stick.pad = fl::ObjectRef(pad.owner());
  stick.knob = fl::ObjectRef(knob.owner());
}

fl::GameObject* FadeOverlay(fl::GameObject* canvas, fl::Ref<fl::CanvasGroup>& field) {
  fl::Image& img = Panel(canvas, "fadeIn", Fill(), palette::Black);
  field = RefTo(Group(img.owner(), 1));
  return img.owner();
}

// A button that pulses to invite a press and sinks a little while pressed.
void Inviting(fl::Button& b) {
  b.owner()->Add<game::Wiggle>();
  auto& move = b.owner()->Add<game::TextMove>();
  b.onPress = [m = RefTo(move)] {
    if (m) m->MouseDown();
  };
  b.onRelease = [m = RefTo(move)] {
    if (m) m->MouseUp();
  };
}

void Ground(fl::Engine& e, fl::Vec3 at, fl::Vec3 size, fl::Color c) {
  fl::GameObject* g = e.NewObject("Ground");
  g->SetLocalPosition(at);
  auto mat = std::make_shared<fl::Material>(fl::Material{"Ground", c});
  g->Add<fl::MeshRenderer>(Box(size), mat);
}

}  // namespace

// ------------------------------------------------------------ menu

void BuildMenuScene(fl::Engine& e) {
  // The carousel: skins stand 10 apart along x, the rig slides to the one in view.
  fl::GameObject* rig = e.NewObject("MenuController");
  auto& menu = rig->Add<game::MenuController>();
  menu.prices = tuning::SkinPrices;
  rig->Add<fl::AudioSource>(SoundClip("purchase"));
  fl::GameObject* camObj = e.NewObject("Main Camera", rig);
  const fl::Vec3 eye{0, 2.0f, -9.0f}, lookAt{0, -0.3f, 0};
  camObj->SetLocalPosition(eye);
  camObj->SetLocalRotation(fl::Quat::LookRotation(lookAt - eye));
  auto& cam = camObj->Add<fl::Camera>();
  cam.fieldOfView = 40;
  cam.background = {0.62f, 0.83f, 1.0f, 1};
  // The ground runs on past the far clip, and the fog has taken it by then:
  // a soft horizon instead of an edge against the sky.
  cam.farClip = tuning::MenuFarClip;

  static fl::MeshRef pedestal = Cylinder(1.1f, 0.3f, 28);
  static auto pedestalMat = std::make_shared<fl::Material>(fl::Material{"Pedestal", {0.98f, 0.95f, 1.0f, 1}});
  for (int i = 0; i < kSkinCount; ++i) {
    fl::GameObject* spot = e.NewObject("Skin" + std::to_string(i));
    spot->SetLocalPosition({10.f * i, 0, 0});
    fl::GameObject* base = e.NewObject("Pedestal", spot);
    base->SetLocalPosition({0, -0.15f, 0});
    base->Add<fl::MeshRenderer>(pedestal, pedestalMat);
    fl::GameObject* model = BuildSkinLook(*spot, i);
    model->SetLocalRotation(fl::Quat::Euler(0, 200, 0));
  }
  Ground(e, {75, -0.55f, 0}, {400, 0.5f, 4 * tuning::MenuFarClip}, {0.55f, 0.80f, 0.62f, 1});

  fl::GameObject* canvas = Canvas(e, "Canvas");
  Label(canvas, "Title", At(0.5f, 1, {0, -150}, {500, 70}), "FLOORLESS", 58, palette::White);

  // Balance, top right.
  fl::Image& pill = Panel(canvas, "Balance", At(1, 1, {-120, -70}, {200, 70}), palette::Shade, 35);
  CoinIcon(pill.owner(), "CoinIcon", At(0, 0.5f, {35, 0}, {44, 44}));
  menu.moneyDisplay = RefTo(Label(pill.owner(), "moneyDisplay", At(0.5f, 0.5f, {22, 0}, {130, 60}), "0", 34));

  SoundButtons(
      canvas, menu.soundOn, menu.soundOff,
      [c = RefTo(menu)] {
        if (c) c->DisableSound();
      },
      [c = RefTo(menu)] {
        if (c) c->EnableSound();
      });

  // Arrows either side of the skin.
  menu.leftB = fl::ObjectRef(ButtonWithLabel(
                                 canvas, "leftB", At(0, 0.5f, {60, 40}, {90, 120}), "<", palette::Shade,
                                 [c = RefTo(menu)] {
                                   if (c) c->ChangeSelection(false);
                                 },
                                 60)
                                 .owner());
  menu.rightB = fl::ObjectRef(ButtonWithLabel(
                                  canvas, "rightB", At(1, 0.5f, {-60, 40}, {90, 120}), ">", palette::Shade,
                                  [c = RefTo(menu)] {
                                    if (c) c->ChangeSelection(true);
                                  },
                                  60)
                                  .owner());

  // Select, selected marker, buy with its price.
  // From the bottom: mode chips, PLAY, the shortfall, the skin's button,
  // its price, its name on the pedestal.
  fl::Image& marker = Panel(canvas, "selectedBtn", At(0.5f, 0, {0, 352}, {280, 84}), palette::Green, 26);
  Label(marker.owner(), "Caption", Fill(), "SELECTED", 34);
  menu.selectedBtn = fl::ObjectRef(marker.owner());
  menu.selectBtn =
      fl::ObjectRef(ButtonWithLabel(canvas, "selectBtn", At(0.5f, 0, {0, 352}, {280, 84}), "SELECT", palette::Blue,
                                    [c = RefTo(menu)] {
                                      if (c) c->Select();
                                    })
                        .owner());
  fl::Button& buy =
      ButtonWithLabel(canvas, "buyBtn", At(0.5f, 0, {0, 352}, {280, 84}), "BUY", palette::Orange, [c = RefTo(menu)] {
        if (c) c->Buy();
      });
  menu.buyBtn = fl::ObjectRef(buy.owner());
  // Too dear: BUY turns grey (it still answers, with a shake).
  menu.onBuyAffordable = [img = fl::Ref<fl::Image>(buy.owner()->Get<fl::Image>())](bool can) {
    if (img) img->color = can ? palette::Orange : palette::Grey;
  };
  // Too few coins: BUY shakes and the shortfall shows under it.
  auto& shake = menu.buyBtn->Add<game::Wiggle>();
  shake.duration = tuning::BuyShake;
  menu.onCannotAfford = [s = RefTo(shake)] {
    if (s) s->Play();
  };
  menu.shortfall = RefTo(Label(canvas, "shortfall", At(0.5f, 0, {0, 288}, {400, 36}), "", 26, palette::Orange));
  // The price reads "3000$": the sign says coins, so the pill needs no coin icon.
  fl::Image& priceBG = Panel(canvas, "priceBG", At(0.5f, 0, {0, 428}, {200, 56}), palette::Shade, 28);
  menu.priceBG = fl::ObjectRef(priceBG.owner());
  menu.price = RefTo(Label(priceBG.owner(), "price", Fill(), "", 30, palette::Gold));

  fl::Image& namePill = Panel(canvas, "SkinNamePill", At(0.5f, 0, {0, 492}, {240, 56}), palette::Shade, 28);
  auto& nameLabel = namePill.owner()->Add<game::SkinNameLabel>();
  nameLabel.menu = RefTo(menu);
  nameLabel.label = RefTo(Label(namePill.owner(), "SkinName", Fill(), "", 30));
  for (int i = 0; i < kSkinCount; ++i) nameLabel.names.push_back(SkinName(i));

  // Which match PLAY starts, one chip a kind, the chosen one ringed; beside
  // them FRIENDS, to play with friends, where the program offers it.
  const bool friends = e.HasScene(kLobbyScene);
  const float chips = static_cast<float>(Modes().size() + (friends ? 1 : 0));
  const float step = friends ? 128 : 160, width = friends ? 118 : 140;
  for (size_t i = 0; i < Modes().size(); ++i) {
    const ModeSpec& spec = Modes()[i];
    // 78 high: 52 CSS pixels on a 360 by 640 phone, 24 clear of the edge.
    const Rect at = At(0.5f, 0, {(static_cast<float>(i) - (chips - 1) / 2) * step, 74}, {width, 78});
    fl::Image& ring =
        Panel(canvas, std::string(spec.caption) + "Mark", At(0.5f, 0, at.pos, {width + 16, 94}), palette::Gold, 47);
    menu.modeMarks.emplace_back(spec.savedValue, fl::ObjectRef(ring.owner()));
    ButtonWithLabel(
        canvas, std::string("Mode") + spec.caption, at, spec.caption, palette::Shade,
        [c = RefTo(menu), mode = spec.savedValue] {
          if (c) c->ChooseMode(mode);
        },
        friends ? 27 : 30);
  }
  if (friends)
    ButtonWithLabel(
        canvas, "Friends", At(0.5f, 0, {(chips - 1) / 2 * step, 74}, {width, 78}), "FRIENDS", palette::Blue,
        [] { fl::E().LoadScene(kLobbyScene); }, 24);

  Inviting(ButtonWithLabel(
      canvas, "StartGame", At(0.5f, 0, {0, 205}, {360, 110}), "PLAY", palette::Pink,
      [c = RefTo(menu)] {
        if (c) c->StartGame();
      },
      56));

  // A purchase: the skin's name over its head, confetti, and SELECT waiting.
  fl::Image& got = Panel(canvas, "BoughtBanner", At(0.5f, 1, {0, -250}, {420, 76}), palette::Gold, 38);
  fl::Text& gotText = Label(got.owner(), "boughtName", Fill(), "", 40);
  got.owner()->Add<game::Wiggle>();
  got.owner()->SetActive(false);
  auto& burst = Node(canvas, "Confetti", Fill())->Add<game::Confetti>();
  menu.onBought = [banner = fl::ObjectRef(got.owner()), text = RefTo(gotText), c = RefTo(burst)](int skin) {
    if (text) text->SetText(std::string(SkinName(skin)) + " is yours!");
    if (banner) banner->SetActive(true);
    if (c) c->Play();
  };

  // Waiting panel, shown while a match is being found.
  fl::Image& waiting = Panel(canvas, "waitingForOpponenets", Fill(), palette::Shade);
  // On a plate of its own where the skin's button was, clear of the name.
  fl::Image& plate = Panel(waiting.owner(), "Plate", At(0.5f, 0, {0, 352}, {480, 96}), palette::Ink, 48);
  Label(plate.owner(), "Caption", Fill(), "Waiting for opponents...", 32);
  menu.waitingPanel = RefTo(Group(waiting.owner(), 0));
  waiting.owner()->SetActive(false);

  FadeOverlay(canvas, menu.fadeIn);
}

// ------------------------------------------------------------ match

void ShadeDepthsBelow(fl::Camera& cam, float height) {
  // Depth shading starts under the runner's own floor, whichever layer it is on.
  cam.heightFogClearance = height + tuning::DepthClearance;
  cam.heightFogRate = tuning::DepthTintRate;
  cam.heightFogMax = tuning::DepthTintMax;
  cam.depthTint = tuning::DepthTint;
  cam.nearFade = tuning::NearFade;
}

void BuildMatchScene(fl::Engine& e, Mode mode, bool spectate, OnlineMatch* online) {
  const MatchLayout& layout = SpecOf(mode).layout;
  auto match = std::make_shared<game::Match>(SpecOf(mode).rules());
  if (online) {
    online->match = match;
    online->people.assign(online->skins.size(), fl::ObjectRef{});
  }
  // A person's contestant, wherever it plays: seated, named for its seat,
  // driven by the commands that come for it.
  auto seatPerson = [online, match](fl::GameObject& person, game::Seat seat) {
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
      NamePanelParts panel = BuildNamePanel(person, online->mode == Mode::Car ? tuning::car::NamePanelHeight : 2.6f);
      panel.name->SetText(online->names[i]);
      panel.flag->sprite = FlagImage(i < online->flags.size() ? online->flags[i] : 0);
      if (fl::GameObject* c = person.Find("CanvasEnemy")) {
        if (auto* held = c->Get<game::PanelOnScreen>()) held->faceCamera = true;
        if (seat == online->localSeat) c->SetActive(false);
      }
    }
  };

  e.NewObject("LevelManager")->Add<game::LevelManager>();
  fl::GameObject* bcObj = e.NewObject("BattleController");
  auto& bc = bcObj->Add<game::BattleController>();
  bcObj->Add<fl::AudioSource>(SoundClip("coin"));
  bc.coin = CoinTemplate();
  bc.rewards = tuning::Rewards;
  bc.beginsAtOnce = online != nullptr;
  bc.Run(match);

  fl::GameObject* camObj = e.NewObject("Main Camera");
  camObj->SetLocalPosition({0, 5, -10});
  auto& cam = camObj->Add<fl::Camera>();
  cam.fieldOfView = 60;
  cam.farClip = layout.farClip;
  cam.minHorizontalFieldOfView = layout.camera.minWidth;
  auto& follow = camObj->Add<game::Cam_Follow>();
  follow.distance = layout.camera.distance;
  follow.height = layout.camera.height;
  follow.rotationDamping = layout.camera.turn;
  follow.lookHeight = layout.camera.lookHeight;
  follow.faceWinner = true;
  if (spectate) camObj->Add<game::LeaderCamera>().camera = RefTo(follow);
  ShadeDepthsBelow(cam, follow.height);
  follow.fadeLayerAbove = true;

  fl::GameObject* genObj = e.NewObject("GridGenerator");
  auto& gen = genObj->Add<game::GridGenerator>();
  gen.isRace = layout.raceTrack;
  if (gen.isRace) {
    gen.trackHalfWidth = tuning::RaceTrackHalfWidth;
    gen.trackReach = tuning::RaceTrackReach;
    gen.bridgeHold = tuning::RaceBridgeHold;
  }
  gen.layerTemplate = layout.layer();
  gen.tile = TileTemplate();
  gen.candidateMaterials = LayerMaterials();
  gen.viewIndependent = online != nullptr;
  if (gen.isRace) {
    gen.finish = FinishTemplate();
    gen.gridParent = fl::ObjectRef(e.NewObject("Track"));
    gen.lineUp = fl::ObjectRef(BuildRaceRoster(e));
  }

  fl::GameObject* spawnerObj = e.NewObject("PlayerSpawner");
  spawnerObj->SetLocalPosition({0, tuning::SpawnHeight, 0});
  auto& spawner = spawnerObj->Add<game::PlayerSpawner>();
  for (int i = 0; i < kSkinCount; ++i) spawner.skinTemplates[i] = layout.playerSkin(i);
  spawner.match = match;
  if (online) {
    spawner.skin = online->skins[0];
    spawner.local = online->localSeat == 0;
  }
  if (!spectate)
    gen.onPlayerStart = [s = RefTo(spawner), race = layout.raceTrack, online, seatPerson](
                            float range, fl::Vec3 pos, bool customPos, fl::Vec3 fwd) {
      fl::GameObject* player = s ? s->SpawnPlayer(range, pos, customPos, fwd) : nullptr;
      if (auto* runner = player ? player->Get<game::TileRunner>() : nullptr; runner && race)
        runner->shownStack = tuning::RaceShownStack;
      if (player && online) seatPerson(*player, 0);
    };

  auto& flags = e.NewObject("FlagsAndNames")->Add<game::FlagsAndNames>();
  // The roster the arena keeps seats its bots in this match, hands them the
  // flags, and keeps the ALIVE count.
  gen.onRosterKept = [match, c = RefTo(bc), f = RefTo(flags), online, seatPerson,
                      skin = layout.playerSkin](fl::GameObject& rosterObj) {
    auto* roster = rosterObj.Get<game::BotsSpawner>();
    if (!roster) return;
    roster->SetEnabled(true);
    if (c) roster->botsText = c->botsLeft;
    roster->flags = f;
    if (online) {
      roster->people = static_cast<int>(online->skins.size());
      roster->localSeat = online->localSeat;
      roster->spawnPerson = [online, seatPerson, skin, match](game::Seat seat, fl::Vec3 pos, fl::Quat rot) {
        const fl::TemplateRef t = skin(online->skins[static_cast<size_t>(seat)]);
        fl::GameObject* person = fl::E().Clone(*t, pos, rot);
        if (auto* entrant = person->Get<game::Entrant>()) entrant->TakeSeat(match, seat);
        seatPerson(*person, seat);
        return person;
      };
    }
    roster->Serve(match);
  };

  fl::GameObject* canvas = Canvas(e, "Canvas");

  // In-match screen: bots left and the countdown.
  fl::GameObject* start = Node(canvas, "startScreen", Fill());
  bc.startScreen = RefTo(Group(start, 0));
  fl::Image& alive = Panel(start, "AlivePill", At(0.5f, 1, {0, -70}, {220, 70}), palette::Shade, 35);
  Label(alive.owner(), "AliveCaption", At(0, 0.5f, {70, 0}, {110, 50}), "ALIVE", 26, palette::Gold);
  bc.botsLeft =
      RefTo(Label(alive.owner(), "botsLeft", At(1, 0.5f, {-50, 0}, {80, 60}), std::to_string(tuning::Contestants), 38));
  fl::Text& count = Label(start, "count", At(0.5f, 0.74f, {}, {400, 200}), "", 150, palette::White);
  Group(count.owner(), 1);
  bc.count = RefTo(count);
  if (layout.hud) layout.hud(*start, match);
  if (layout.dragHint && !layout.raceTrack) {  // a battle on the layers
    fl::Image& line = Panel(start, "EmptyStackLine", At(0.5f, 0.66f, {}, {460, 70}), palette::Shade, 35);
    Label(line.owner(), "Caption", Fill(), "No tiles: you will drop!", 32, palette::Gold);
    auto& hint = line.owner()->Add<game::EmptyStackHint>();
    hint.group = RefTo(Group(line.owner(), 0));
  }
  if (online) {
    // The network line: who left, a slow connection, a lost one.
    fl::Image& net = Panel(start, "NetPill", At(0.5f, 1, {0, layout.netLineTop}, {440, 46}), palette::Shade, 23);
    auto& notice = e.NewObject("NetNotice")->Add<game::NetNotice>();
    notice.line.showFrames = tuning::NetLineFrames;
    notice.line.lateFrames = tuning::NetLateFrames;
    notice.pill = fl::ObjectRef(net.owner());
    notice.text = RefTo(Label(net.owner(), "netLine", Fill(), "", 24, palette::Gold));
    net.owner()->SetActive(false);
    online->notice = RefTo(notice);
    // Out while others play on: the camera watches one of them.
    auto& watch = camObj->Add<game::WatchCamera>();
    watch.camera = RefTo(follow);
    watch.match = match;
    watch.notice = RefTo(notice);
    watch.names = online->names;
    watch.alongTrack = layout.raceTrack;
    follow.swingRate = tuning::WatchSwingRate;
  }
  start->SetActive(false);
  // The bots' name panels fade before they reach the pills or the sound button.
  auto& clear = canvas->Add<game::HudClearance>();
  for (fl::GameObject* c : start->children())
    if (c->name.find("Pill") != std::string::npos)
      if (auto* r = c->Get<fl::RectTransform>()) clear.rects.emplace_back(r);

  // Controls overlay: how to steer.
  fl::GameObject* controls = Node(canvas, "controls", Fill());
  bc.controls = RefTo(Group(controls, 1));
  if (layout.dragHint) {  // a joystick rests in that place and shows itself
    // A finger's knob tracing a figure eight over the lower screen: drag like this.
    // The path is centred 10 right of and 205 above the knob's laid-out place.
    fl::Image& knob = Panel(controls, "HintKnob", At(0.5f, 0, {-10, 250 - 205}, {64, 64}), palette::White);
    knob.circle = true;
    knob.owner()->SetLocalScale({0.8f, 0.8f, 1});
    knob.owner()->Add<game::InfinityMovement>();
  }
  Label(controls, "HintText", At(0.5f, 0, {0, 120}, {500, 60}), layout.hint, 34);
  // The stick belongs to the match's HUD: it shows with it after the tap and
  // goes with it when the results come up.
  if (layout.drivingStick) DrivingStick(start);

  fl::GameObject* tap = Node(canvas, "tapToStart", Fill());
  bc.tapToStart = RefTo(Group(tap, 1));
  Label(tap, "TapText", At(0.5f, 0.42f, {}, {520, 100}), "TAP TO START", 60, palette::White)
      .owner()
      ->Add<game::Wiggle>();

  fl::GameObject* soundsObj = Node(canvas, "sounds", Fill());
  bc.sounds = RefTo(Group(soundsObj, 1));
  SoundButtons(
      soundsObj, bc.soundOn, bc.soundOff,
      [c = RefTo(bc)] {
        if (c) c->DisableSound();
      },
      [c = RefTo(bc)] {
        if (c) c->EnableSound();
      });
  for (const fl::ObjectRef& b : {bc.soundOn, bc.soundOff})
    if (auto* r = b->Get<fl::RectTransform>()) clear.rects.emplace_back(r);

  // Results screen.
  fl::GameObject* end = Node(canvas, "endScreen", Fill());
  bc.endScreen = RefTo(Group(end, 0));
  fl::Image& shade = Panel(end, "Shade", Fill(), palette::Shade);
  // Below the ALIVE pill, which fades out as this fades in.
  fl::Image& balance = Panel(end, "Balance", At(0.5f, 1, {0, -170}, {260, 76}), palette::Shade, 38);
  // The balance's coin spins flat on the screen (no tilt about x).
  CoinIcon(balance.owner(), "CoinIcon", At(0, 0.5f, {42, 0}, {52, 52})).owner()->Add<game::RectRotate>().startX = 0;
  bc.coinsTotal = RefTo(Label(balance.owner(), "coinsTotal", At(0.5f, 0.5f, {25, 0}, {170, 70}), "0", 40));
  bc.coinTarget = fl::ObjectRef(Node(balance.owner(), "coinTarget", At(0, 0.5f, {42, 0}, {10, 10})));
  fl::Image& card = Panel(end, "Card", At(0.5f, 0, {0, 455}, {460, 370}), palette::Card, 34);
  Label(card.owner(), "Heading", At(0.5f, 1, {0, -55}, {400, 70}), "RESULTS", 46, palette::Ink).outline = false;
  const char* rowNames[3] = {"Rank", "Time", "Hexes"};
  fl::Ref<fl::Text>* values[3] = {&bc.pRank, &bc.pTime, &bc.pHexes};
  fl::Ref<fl::Text>* rewards[3] = {&bc.pRankR, &bc.pTimeR, &bc.pHexesR};
  const char* valueNames[3] = {"pRank", "pTime", "pCells"};
  const char* rewardNames[3] = {"pRankR", "pTimeR", "pCellsR"};
  for (int i = 0; i < 3; ++i) {
    float y = -138.f - 82.f * i;
    Label(card.owner(), rowNames[i], At(0, 1, {95, y}, {150, 60}), rowNames[i], 28, fl::Color{0.45f, 0.47f, 0.58f, 1},
          fl::TextAlign::Left)
        .outline = false;
    fl::Text& value = Label(card.owner(), valueNames[i], At(0.5f, 1, {-35, y}, {180, 60}), "", 26, palette::Ink);
    value.outline = false;
    *values[i] = RefTo(value);
    fl::Image& chip =
        Panel(card.owner(), std::string(rewardNames[i]) + "Chip", At(1, 1, {-85, y}, {130, 56}), palette::Ink, 28);
    CoinIcon(chip.owner(), "CoinIcon", At(0, 0.5f, {24, 0}, {30, 30}));
    *rewards[i] = RefTo(Label(chip.owner(), rewardNames[i], At(0.5f, 0.5f, {14, 0}, {90, 52}), "", 28, palette::Gold));
  }
  // Below the card and the button: everyone's place when others played too.
  fl::Text& people = Label(end, "people", At(0.5f, 0, {0, 70}, {440, 120}), "", 24);
  bc.people = RefTo(people);
  // In its place when the others were bots because this device lost the room.
  if (online && online->notice)
    online->notice->resultsLine =
        RefTo(Label(end, "netResult", At(0.5f, 0, {0, 70}, {440, 120}), "", 24, palette::Gold));
  bc.collectBtn = fl::ObjectRef(ButtonWithLabel(
                                    end, "collectBtn", At(0.5f, 0, {0, 190}, {340, 110}), "COLLECT", palette::Green,
                                    [c = RefTo(bc)] {
                                      if (c) c->Collect();
                                    },
                                    48)
                                    .owner());
  bc.continueBtn = fl::ObjectRef(ButtonWithLabel(
                                     end, "continueBtn", At(0.5f, 0, {0, 190}, {340, 110}), "CONTINUE", palette::Blue,
                                     [c = RefTo(bc)] {
                                       if (c) c->BackToMenu();
                                     },
                                     44)
                                     .owner());
  bc.continueBtn->SetActive(false);

  // The headline over the card, by how the match went, and the card's band.
  auto& look = end->Add<game::ResultsLook>();
  look.controller = RefTo(bc);
  look.shade = RefTo(shade);
  look.card = RefTo(Group(card.owner(), 1));
  look.band = RefTo(Panel(card.owner(), "Band", At(0.5f, 1, {0, -92}, {360, 8}), palette::Gold, 4));
  struct Headline {
    const char* name;
    const char* text;
    fl::Color colour;
    fl::ObjectRef* field;
  } headlines[] = {{"VictoryBanner", "VICTORY!", palette::Gold, &look.firstBanner},
                   {"TopBanner", "TOP 3!", palette::Blue, &look.topBanner},
                   {"LossBanner", "GOOD TRY!", fl::Color{0.36f, 0.4f, 0.52f, 1}, &look.loseBanner}};
  for (const Headline& h : headlines) {
    fl::Image& banner = Panel(end, h.name, At(0.5f, 1, {0, -262}, {400, 70}), h.colour, 35);
    Label(banner.owner(), "Caption", Fill(), h.text, 50);
    banner.owner()->SetActive(false);
    *h.field = fl::ObjectRef(banner.owner());
  }
  look.firstBanner->Add<game::Wiggle>();
  auto& confetti = Node(end, "Confetti", Fill())->Add<game::Confetti>();
  look.onWin = [c = RefTo(confetti)] {
    if (c) c->Play();
  };
  end->SetActive(false);

  FadeOverlay(canvas, bc.fadeIn);
}

}  // namespace content
