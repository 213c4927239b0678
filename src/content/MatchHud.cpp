// The match scene's parts on the screen: the in-match HUD common to every
// mode and each mode's own, the network line, the controls overlay, the tap
// to start, the sound switch and the results.
#include <algorithm>

#include "arena/GridGenerator.h"
#include "arena/HexLattice.h"
#include "content/MatchScene.h"
#include "content/Modes.h"
#include "content/Online.h"
#include "content/Tuning.h"
#include "content/UiKit.h"
#include "effects/Confetti.h"
#include "effects/InfinityMovement.h"
#include "effects/RectRotate.h"
#include "effects/Wiggle.h"
#include "hud/EmptyStackHint.h"
#include "hud/LayerHud.h"
#include "hud/NetNotice.h"
#include "hud/OpponentMarkers.h"
#include "hud/PanelOnScreen.h"
#include "hud/RaceHud.h"
#include "hud/StackHud.h"
#include "hud/WatchCamera.h"
#include "match/BattleController.h"
#include "match/ResultsLook.h"
#include "player/Cam_Follow.h"

namespace content {

using namespace ui;

void KeepClear(MatchScene& s, fl::GameObject& o) {
  if (auto* r = o.Get<fl::RectTransform>()) (s.clearance ? s.clearance->rects : s.keepClear).emplace_back(r);
}

// ------------------------------------------------------------ the in-match screen

void MatchHud(MatchScene& s) {
  game::BattleController& bc = *s.controller;
  s.canvas = Canvas(s.engine, "Canvas");
  // In-match screen: bots left and the countdown.
  fl::GameObject* start = Node(s.canvas, "startScreen", Fill());
  s.hud = start;
  bc.startScreen = RefTo(Group(start, 0));
  fl::Image& alive = Panel(start, "AlivePill", At(0.5f, 1, {0, -70}, {220, 70}), palette::Shade, 35);
  KeepClear(s, *alive.owner());
  Label(alive.owner(), "AliveCaption", At(0, 0.5f, {70, 0}, {110, 50}), "ALIVE", 26, palette::Gold);
  bc.botsLeft =
      RefTo(Label(alive.owner(), "botsLeft", At(1, 0.5f, {-50, 0}, {80, 60}), std::to_string(tuning::Contestants), 38));
  // Its box holds "GO!" at this size, and no more: it is placed under the
  // pills once every part has made its own (HudReady).
  fl::Text& count = Label(start, "count", At(0.5f, 1, {}, {340, 130}), "", 150, palette::White);
  Group(count.owner(), 1);
  s.underPills.push_back(count.owner()->Get<fl::RectTransform>());
  bc.count = RefTo(count);
}

namespace {

// The player's tile count in a pill at `r`: the stack on the runner's back
// is drawn capped.
void StackPill(MatchScene& s, const Rect& r, float captionX) {
  fl::Image& pill = Panel(s.hud, "StackPill", r, palette::Shade, 35);
  KeepClear(s, *pill.owner());
  Label(pill.owner(), "StackCaption", At(0, 0.5f, {captionX, 0}, {90, 50}), "TILES", 22, palette::Gold);
  auto& hud = pill.owner()->Add<game::StackHud>();
  hud.count = RefTo(Label(pill.owner(), "stack", At(1, 0.5f, {-45, 0}, {80, 60}), "0", 34));
}

// One chip per layer, the player's picked out, under the ALIVE count.
void LayerChips(MatchScene& s, bool byHeight) {
  fl::GameObject* start = s.hud;
  auto& hud = start->Add<game::LayerHud>();
  hud.match = s.match;
  hud.byHeight = byHeight;
  hud.here = palette::Gold;
  hud.elsewhere = palette::Shade;
  hud.hereText = palette::Ink;
  hud.elsewhereText = palette::White;
  static const char* const kCaptions[] = {"TOP", "MID", "LOW"};
  const int layers = game::lattice::LayerCount;
  const float width = 118, gap = 10;
  // The row is one rectangle for the name panels to keep clear of.
  fl::GameObject* row =
      Node(start, "LayerChips", At(0.5f, 1, {0, -142}, {static_cast<float>(layers) * (width + gap) - gap, 50}));
  KeepClear(s, *row);
  for (int i = 0; i < layers; ++i) {
    const float x = (static_cast<float>(i) - static_cast<float>(layers - 1) / 2) * (width + gap);
    fl::Image& chip =
        Panel(row, "LayerChip" + std::to_string(i), At(0.5f, 0.5f, {x, 0}, {width, 50}), palette::Shade, 25);
    hud.chips.push_back(fl::Ref<fl::Image>(&chip));
    hud.counts.push_back(fl::Ref<fl::Text>(&Label(chip.owner(), "onLayer" + std::to_string(i), Fill(), "", 26)));
    hud.captions.push_back(i < 3 ? kCaptions[i] : std::to_string(i + 1));
  }
}

}  // namespace

// The race: place and distance to the finish line, under the count.
void RaceHudOn(MatchScene& s) {
  fl::GameObject* start = s.hud;
  auto& hud = start->Add<game::RaceHud>();
  hud.match = s.match;
  fl::Image& placePill = Panel(start, "PlacePill", At(0, 1, {110, -160}, {180, 70}), palette::Shade, 35);
  KeepClear(s, *placePill.owner());
  Label(placePill.owner(), "PlaceCaption", At(0, 0.5f, {50, 0}, {90, 50}), "PLACE", 22, palette::Gold);
  hud.place = fl::Ref<fl::Text>(&Label(placePill.owner(), "place", At(1, 0.5f, {-45, 0}, {80, 60}), "", 36));
  StackPill(s, At(0, 1, {110, -245}, {180, 70}), 50);
  fl::Image& toGoPill = Panel(start, "FinishPill", At(1, 1, {-120, -160}, {220, 70}), palette::Shade, 35);
  KeepClear(s, *toGoPill.owner());
  Label(toGoPill.owner(), "FinishCaption", At(0, 0.5f, {45, 0}, {80, 50}), "LINE", 22, palette::Gold);
  hud.distance = fl::Ref<fl::Text>(&Label(toGoPill.owner(), "distance", At(1, 0.5f, {-65, 0}, {120, 60}), "", 34));
}

// The battle on foot: the layer chips (runners placed by height) and, top
// right beside ALIVE, the player's tiles.
void BattleHudOn(MatchScene& s) {
  LayerChips(s, true);
  StackPill(s, At(1, 1, {-80, -70}, {144, 70}), 42);
}

// The battle: the last few opponents, pointed to from the screen's edge.
void OpponentMarkersOn(MatchScene& s) {
  auto& markers = Node(s.hud, "OpponentMarkers", Fill())->Add<game::OpponentMarkers>();
  markers.fewLeft = tuning::MarkOpponentsFrom;
  markers.match = s.match;
}

// The car battle: the cars still in on each layer, the player's picked
// out, under the ALIVE count.
void LayerHudOn(MatchScene& s) { LayerChips(s, false); }

// A battle on the layers: the warning that a runner with no tiles left
// drops through the next hole.
void EmptyStackLine(MatchScene& s) {
  fl::Image& line = Panel(s.hud, "EmptyStackLine", At(0.5f, 1, {}, {460, 70}), palette::Shade, 35);
  s.underPills.push_back(line.owner()->Get<fl::RectTransform>());
  fl::Text& caption = Label(line.owner(), "Caption", Fill(), "", 32, palette::Gold);
  auto& hint = line.owner()->Add<game::EmptyStackHint>();
  hint.group = RefTo(Group(line.owner(), 0));
  hint.text = RefTo(caption);
  hint.ahead = tuning::screens::EmptyStackAhead;
}

void NetLine(MatchScene& s) {
  game::Cam_Follow& follow = *s.follow;
  // The network line: who left, a slow connection, a lost one.
  fl::Image& net = Panel(s.hud, "NetPill", At(0.5f, 1, {0, s.layout.netLineTop}, {440, 46}), palette::Shade, 23);
  KeepClear(s, *net.owner());
  auto& notice = s.engine.NewObject("NetNotice")->Add<game::NetNotice>();
  notice.line.showFrames = tuning::NetLineFrames;
  notice.line.lateFrames = tuning::NetLateFrames;
  notice.pill = fl::ObjectRef(net.owner());
  notice.text = RefTo(Label(net.owner(), "netLine", Fill(), "", 24, palette::Gold));
  net.owner()->SetActive(false);
  s.online->notice = RefTo(notice);
  // Out while others play on: the camera watches one of them.
  auto& watch = s.camera->Add<game::WatchCamera>();
  watch.camera = RefTo(follow);
  watch.match = s.match;
  watch.notice = RefTo(notice);
  watch.names = s.online->names;
  watch.alongTrack = s.arena->isRace;
  follow.swingRate = tuning::WatchSwingRate;
}

namespace {

// How far below the screen's top the lowest pill anchored there reaches.
float PillsBottom(const std::vector<fl::Ref<fl::RectTransform>>& pills) {
  float bottom = 0;
  for (const fl::Ref<fl::RectTransform>& r : pills)
    if (r && r->anchorMin.y == 1 && r->anchorMax.y == 1)
      bottom = std::max(bottom, -r->anchoredPosition.y + r->sizeDelta.y * (1 - r->pivot.y));
  return bottom;
}

}  // namespace

void HudReady(MatchScene& s) {
  // Hidden until the tap to start.
  s.hud->SetActive(false);
  float top = PillsBottom(s.keepClear) + tuning::screens::UnderPillsGap;
  for (fl::RectTransform* line : s.underPills) {
    const fl::Vec2 size = line->sizeDelta;
    line->Set({0.5f, 1}, {0.5f, 1}, {0, -top - size.y / 2}, size);
    top += size.y + tuning::screens::UnderPillsGap;
  }
  // The bots' name panels fade before they reach the pills or the sound button.
  auto& clear = s.canvas->Add<game::HudClearance>();
  clear.rects = std::move(s.keepClear);
  s.clearance = &clear;
}

// ------------------------------------------------------------ controls, tap, sound

void ControlsOverlay(MatchScene& s) {
  // Controls overlay: how to steer.
  s.controls = Node(s.canvas, "controls", Fill());
  s.controller->controls = RefTo(Group(s.controls, 1));
}

namespace {

void SteerHint(MatchScene& s) { Label(s.controls, "HintText", At(0.5f, 0, {0, 120}, {500, 60}), s.layout.hint, 34); }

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

}  // namespace

void DragToSteer(MatchScene& s) {
  // A joystick rests in that place and shows itself: a finger's knob tracing
  // a figure eight over the lower screen says drag like this. The path is
  // centred 10 right of and 205 above the knob's laid-out place.
  fl::Image& knob = Panel(s.controls, "HintKnob", At(0.5f, 0, {-10, 250 - 205}, {64, 64}), palette::White);
  knob.circle = true;
  knob.owner()->SetLocalScale({0.8f, 0.8f, 1});
  knob.owner()->Add<game::InfinityMovement>();
  SteerHint(s);
}

void StickToDrive(MatchScene& s) {
  SteerHint(s);
  // The stick belongs to the match's HUD: it shows with it after the tap and
  // goes with it when the results come up.
  DrivingStick(s.hud);
}

void TapToStart(MatchScene& s) {
  fl::GameObject* tap = Node(s.canvas, "tapToStart", Fill());
  s.controller->tapToStart = RefTo(Group(tap, 1));
  Label(tap, "TapText", At(0.5f, 0.42f, {}, {520, 100}), "TAP TO START", 60, palette::White)
      .owner()
      ->Add<game::Wiggle>();
}

void SoundSwitch(MatchScene& s) {
  game::BattleController& bc = *s.controller;
  fl::GameObject* soundsObj = Node(s.canvas, "sounds", Fill());
  bc.sounds = RefTo(Group(soundsObj, 1));
  SoundButtons(
      soundsObj, bc.soundOn, bc.soundOff,
      [c = RefTo(bc)] {
        if (c) c->DisableSound();
      },
      [c = RefTo(bc)] {
        if (c) c->EnableSound();
      });
  for (const fl::ObjectRef& b : {bc.soundOn, bc.soundOff}) KeepClear(s, *b);
}

// ------------------------------------------------------------ results

namespace {

// The balance, under where the ALIVE pill was, which fades out as this fades in.
void ResultsBalance(fl::GameObject* end, game::BattleController& bc) {
  fl::Image& balance = Panel(end, "Balance", At(0.5f, 1, {0, -170}, {260, 76}), palette::Shade, 38);
  // The balance's coin spins flat on the screen (no tilt about x).
  CoinIcon(balance.owner(), "CoinIcon", At(0, 0.5f, {42, 0}, {52, 52})).owner()->Add<game::RectRotate>().startX = 0;
  bc.coinsTotal = RefTo(Label(balance.owner(), "coinsTotal", At(0.5f, 0.5f, {25, 0}, {170, 70}), "0", 40));
  bc.coinTarget = fl::ObjectRef(Node(balance.owner(), "coinTarget", At(0, 0.5f, {42, 0}, {10, 10})));
}

// The card: rank, time and hexes, each with the coins it earned.
fl::Image& ResultsCard(fl::GameObject* end, game::BattleController& bc) {
  fl::Image& card = Panel(end, "Card", At(0.5f, 0, {0, 455}, {460, 370}), palette::Card, 34);
  Label(card.owner(), "Heading", At(0.5f, 1, {0, -55}, {400, 70}), "RESULTS", 46, palette::Ink).outline = false;
  const char* rowNames[3] = {"Rank", "Time", "Hexes"};
  fl::Ref<fl::Text>* values[3] = {&bc.pRank, &bc.pTime, &bc.pHexes};
  fl::Ref<fl::Text>* rewards[3] = {&bc.pRankR, &bc.pTimeR, &bc.pHexesR};
  const char* valueNames[3] = {"pRank", "pTime", "pCells"};
  const char* rewardNames[3] = {"pRankR", "pTimeR", "pCellsR"};
  for (int i = 0; i < 3; ++i) {
    float y = -138.f - 82.f * i;
    Label(card.owner(), rowNames[i], At(0, 1, {95, y}, {150, 60}), rowNames[i], 28, palette::CardGrey,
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
  return card;
}

// Online, in the people's place when the others were bots because this
// device lost the room.
void NetResultLine(MatchScene& s, fl::GameObject* end) {
  if (s.online && s.online->notice)
    s.online->notice->resultsLine =
        RefTo(Label(end, "netResult", At(0.5f, 0, {0, 70}, {440, 120}), "", 24, palette::Gold));
}

// Offline, PLAY AGAIN is the big button under the card, COLLECT and then
// CONTINUE (to the menu and its shop) the smaller one under it; online,
// where the room decides the next match, COLLECT keeps its place over the
// people's list.
void ResultsButtons(MatchScene& s, fl::GameObject* end, game::BattleController& bc) {
  const bool again = s.playAgain != nullptr && s.online == nullptr;
  const Rect leave = again ? At(0.5f, 0, {0, 72}, {300, 84}) : At(0.5f, 0, {0, 190}, {340, 110});
  const float leaveText = again ? 36 : 48;
  bc.collectBtn = fl::ObjectRef(ButtonWithLabel(
                                    end, "collectBtn", leave, "COLLECT", palette::Green,
                                    [c = RefTo(bc)] {
                                      if (c) c->Collect();
                                    },
                                    leaveText)
                                    .owner());
  bc.continueBtn = fl::ObjectRef(ButtonWithLabel(
                                     end, "continueBtn", leave, "CONTINUE", palette::Blue,
                                     [c = RefTo(bc)] {
                                       if (c) c->BackToMenu();
                                     },
                                     leaveText * 44 / 48)
                                     .owner());
  bc.continueBtn->SetActive(false);
  if (!again) return;
  bc.playAgainBtn =
      fl::ObjectRef(ButtonWithLabel(
                        end, "playAgainBtn", At(0.5f, 0, {0, 190}, {340, 110}), "PLAY AGAIN", palette::Pink,
                        [c = RefTo(bc)] {
                          if (c) c->PlayAgain();
                        },
                        44)
                        .owner());
  bc.onPlayAgain = [flag = s.playAgain] { *flag = true; };
}

// The headline over the card, by how the match went, and the card's band.
void ResultsHeadlines(fl::GameObject* end, game::BattleController& bc, fl::Image& shade, fl::Image& card) {
  auto& look = end->Add<game::ResultsLook>();
  look.controller = RefTo(bc);
  look.shade = RefTo(shade);
  look.card = RefTo(Group(card.owner(), 1));
  look.band = RefTo(Panel(card.owner(), "Band", At(0.5f, 1, {0, -92}, {360, 8}), palette::Gold, 4));
  struct Headline {
    const char* name;
    const char* text;
    fl::Color colour, textColour;
    fl::ObjectRef* field;
  } headlines[] = {{"VictoryBanner", "VICTORY!", palette::Gold, palette::Ink, &look.firstBanner},
                   {"TopBanner", "TOP 3!", palette::Blue, palette::White, &look.topBanner},
                   {"LossBanner", "GOOD TRY!", fl::Color{0.36f, 0.4f, 0.52f, 1}, palette::White, &look.loseBanner}};
  for (const Headline& h : headlines) {
    fl::Image& banner = Panel(end, h.name, At(0.5f, 1, {0, -262}, {400, 70}), h.colour, 35);
    Label(banner.owner(), "Caption", Fill(), h.text, 50, h.textColour).outline = h.textColour == palette::White;
    banner.owner()->SetActive(false);
    *h.field = fl::ObjectRef(banner.owner());
  }
  look.firstBanner->Add<game::Wiggle>();
  auto& confetti = Node(end, "Confetti", Fill())->Add<game::Confetti>();
  look.onWin = [c = RefTo(confetti)] {
    if (c) c->Play();
  };
}

}  // namespace

void ResultsScreen(MatchScene& s) {
  game::BattleController& bc = *s.controller;
  fl::GameObject* end = Node(s.canvas, "endScreen", Fill());
  s.results = end;
  bc.endScreen = RefTo(Group(end, 0));
  fl::Image& shade = Panel(end, "Shade", Fill(), palette::Shade);
  ResultsBalance(end, bc);
  fl::Image& card = ResultsCard(end, bc);
  // Below the card and the button: everyone's place when others played too.
  bc.people = RefTo(Label(end, "people", At(0.5f, 0, {0, 70}, {440, 120}), "", 24));
  NetResultLine(s, end);
  ResultsButtons(s, end, bc);
  ResultsHeadlines(end, bc, shade, card);
  end->SetActive(false);
}

void FadeIn(MatchScene& s) { FadeOverlay(s.canvas, s.controller->fadeIn); }

}  // namespace content
