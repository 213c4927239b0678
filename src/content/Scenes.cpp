// The scenes' registration, and the menu with its skin carousel and shop
// (the match scene is built from parts: MatchScene.h).
#include "bots/BotsSpawner.h"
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
#include "effects/TextMove.h"
#include "effects/Wiggle.h"
#include "menu/MenuController.h"
#include "menu/SkinNameLabel.h"
#include "platform/audio.h"
#include "platform/render.h"
#include "player/Cam_Follow.h"

namespace content {

using namespace ui;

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
  fl::GameObject* bot = person && roster ? roster->TakeOver(seat, *person) : nullptr;
  if (!bot && online.match) online.match->TurnBot(seat);
  online.people[static_cast<size_t>(seat)] = fl::ObjectRef{};
  online.bots.resize(online.people.size());
  online.bots[static_cast<size_t>(seat)] = bot ? fl::ObjectRef(bot) : fl::ObjectRef{};
}

void TurnPerson(fl::Engine& e, OnlineMatch& online, game::Seat seat) {
  if (seat < 0 || seat >= static_cast<game::Seat>(online.people.size())) return;
  online.bots.resize(online.people.size());
  fl::ObjectRef bot = online.bots[static_cast<size_t>(seat)];
  online.bots[static_cast<size_t>(seat)] = fl::ObjectRef{};
  auto* roster = e.FindBehaviour<game::BotsSpawner>([](const game::BotsSpawner& b) { return b.enabled(); });
  // A bot that is out (or never was) leaves the seat out: it is the person's
  // again for the standings only.
  fl::GameObject* person = bot && roster ? roster->GiveBack(seat, *bot) : nullptr;
  if (person)
    if (auto* car = person->Get<game::CarControllerMine>()) car->keepPlace = true;
  if (!person) {
    if (online.match) online.match->TurnPerson(seat);
    return;
  }
  // This device's own person: the chase camera is on it again.
  if (seat == online.localSeat)
    if (auto* cam = e.FindBehaviour<game::Cam_Follow>()) cam->target = fl::ObjectRef(person);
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
  auto playAgain = std::make_shared<bool>(false);
  e.RegisterScene(1, [overlay, spectate, playAgain](fl::Engine& en) {
    BuildMatchScene(en, SavedMode(en.prefs), spectate, nullptr, playAgain);
    overlay(en);
  });
}

namespace {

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

namespace {

// The carousel: skins stand 10 apart along x, the rig slides to the one in view.
game::MenuController& MenuCarousel(fl::Engine& e) {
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
  return menu;
}

// The title, the balance top right, the sound switch top left.
void MenuTopBar(fl::GameObject* canvas, game::MenuController& menu) {
  // Dark on the pale sky.
  Label(canvas, "Title", At(0.5f, 1, {0, -150}, {500, 70}), "FLOORLESS", 58, palette::Ink).outline = false;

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
}

// Arrows either side of the skin.
void SkinArrows(fl::GameObject* canvas, game::MenuController& menu) {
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
}

// The skin's button, one of three in one place: the selected marker, SELECT,
// BUY (grey and shaking when the coins fall short, the shortfall under it).
void SkinButton(fl::GameObject* canvas, game::MenuController& menu) {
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
  // Too dear: BUY turns grey and stays still; a press pulses the shortfall
  // under it once, which says why.
  menu.onBuyAffordable = [img = fl::Ref<fl::Image>(buy.owner()->Get<fl::Image>())](bool can) {
    if (img) img->color = can ? palette::Orange : palette::ButtonGrey;
  };
  fl::Text& shortfall = Label(canvas, "shortfall", At(0.5f, 0, {0, 288}, {400, 36}), "", 26, palette::Ink);
  shortfall.outline = false;
  menu.shortfall = RefTo(shortfall);
  auto& pulse = shortfall.owner()->Add<game::Wiggle>();
  pulse.duration = tuning::ShortfallPulse;
  menu.onCannotAfford = [p = RefTo(pulse)] {
    if (p) p->Play();
  };
}

// Over the skin's button its price, and over that its name.
void SkinPriceAndName(fl::GameObject* canvas, game::MenuController& menu) {
  // The price as every sum of coins is written: the coin, then the number.
  fl::Image& priceBG = Panel(canvas, "priceBG", At(0.5f, 0, {0, 428}, {200, 56}), palette::Shade, 28);
  menu.priceBG = fl::ObjectRef(priceBG.owner());
  CoinIcon(priceBG.owner(), "CoinIcon", At(0, 0.5f, {32, 0}, {36, 36}));
  menu.price = RefTo(Label(priceBG.owner(), "price", At(0.5f, 0.5f, {18, 0}, {140, 50}), "", 30, palette::Gold));

  fl::Image& namePill = Panel(canvas, "SkinNamePill", At(0.5f, 0, {0, 492}, {240, 56}), palette::Shade, 28);
  auto& nameLabel = namePill.owner()->Add<game::SkinNameLabel>();
  nameLabel.menu = RefTo(menu);
  nameLabel.label = RefTo(Label(namePill.owner(), "SkinName", Fill(), "", 30));
  for (int i = 0; i < kSkinCount; ++i) nameLabel.names.push_back(SkinName(i));
}

// Which match PLAY starts, one chip a kind, the chosen one ringed; beside
// them FRIENDS, to play with friends, where the program offers it.
void ModeChips(fl::Engine& e, fl::GameObject* canvas, game::MenuController& menu) {
  const bool friends = e.HasScene(kLobbyScene);
  const ChipRow row = RowOfChips(Modes().size() + (friends ? 1 : 0));
  // 78 high: 52 CSS pixels on a 360 by 640 phone, 24 clear of the edge.
  const float y = 74;
  for (size_t i = 0; i < Modes().size(); ++i) {
    const ModeSpec& spec = Modes()[i];
    fl::GameObject* ring =
        RingedChip(canvas, row, i, y, std::string(spec.caption) + "Mark", std::string("Mode") + spec.caption,
                   spec.caption, [c = RefTo(menu), mode = spec.savedValue] {
                     if (c) c->ChooseMode(mode);
                   });
    menu.modeMarks.emplace_back(spec.savedValue, fl::ObjectRef(ring));
  }
  if (friends)
    ButtonWithLabel(
        canvas, "Friends", row.Chip(Modes().size(), y), "FRIENDS", palette::Blue,
        [] { fl::E().LoadScene(kLobbyScene); }, row.CaptionSize(24));
}

// A purchase: the skin's name over its head, confetti, and SELECT waiting.
void BoughtBanner(fl::GameObject* canvas, game::MenuController& menu) {
  fl::Image& got = Panel(canvas, "BoughtBanner", At(0.5f, 1, {0, -250}, {420, 76}), palette::Gold, 38);
  fl::Text& gotText = Label(got.owner(), "boughtName", Fill(), "", 40, palette::Ink);
  gotText.outline = false;
  got.owner()->Add<game::Wiggle>();
  got.owner()->SetActive(false);
  auto& burst = Node(canvas, "Confetti", Fill())->Add<game::Confetti>();
  menu.onBought = [banner = fl::ObjectRef(got.owner()), text = RefTo(gotText), c = RefTo(burst)](int skin) {
    if (text) text->SetText(std::string(SkinName(skin)) + " is yours!");
    if (banner) banner->SetActive(true);
    if (c) c->Play();
  };
}

// Waiting panel, shown while a match is being found.
void WaitingPanel(fl::GameObject* canvas, game::MenuController& menu) {
  fl::Image& waiting = Panel(canvas, "waitingForOpponenets", Fill(), palette::Shade);
  // On a plate of its own where the skin's button was, clear of the name.
  fl::Image& plate = Panel(waiting.owner(), "Plate", At(0.5f, 0, {0, 352}, {480, 96}), palette::Ink, 48);
  Label(plate.owner(), "Caption", Fill(), "Waiting for opponents...", 32);
  menu.waitingPanel = RefTo(Group(waiting.owner(), 0));
  waiting.owner()->SetActive(false);
}

}  // namespace

void BuildMenuScene(fl::Engine& e) {
  game::MenuController& menu = MenuCarousel(e);
  fl::GameObject* canvas = Canvas(e, "Canvas");
  MenuTopBar(canvas, menu);
  SkinArrows(canvas, menu);
  // From the bottom: mode chips, PLAY, the shortfall, the skin's button,
  // its price, its name on the pedestal.
  SkinButton(canvas, menu);
  SkinPriceAndName(canvas, menu);
  ModeChips(e, canvas, menu);
  Inviting(ButtonWithLabel(
      canvas, "StartGame", At(0.5f, 0, {0, 205}, {360, 110}), "PLAY", palette::Pink,
      [c = RefTo(menu)] {
        if (c) c->StartGame();
      },
      56));
  BoughtBanner(canvas, menu);
  WaitingPanel(canvas, menu);
  FadeOverlay(canvas, menu.fadeIn);
}

}  // namespace content
