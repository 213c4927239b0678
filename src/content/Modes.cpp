// The match kinds: names, saved values, rules and scene layouts.
#include "content/Modes.h"

#include <algorithm>

#include "arena/HexLattice.h"
#include "content/Tuning.h"
#include "content/UiKit.h"
#include "hud/LayerHud.h"
#include "hud/OpponentMarkers.h"
#include "hud/RaceHud.h"
#include "match/SavedProgress.h"

namespace content {

using namespace ui;

namespace {

// The race: place and distance to the finish line, under the count.
void RaceHudOn(fl::GameObject& screen, const std::shared_ptr<const game::Match>& match) {
  fl::GameObject* start = &screen;
  auto& hud = start->Add<game::RaceHud>();
  hud.match = match;
  fl::Image& placePill = Panel(start, "PlacePill", At(0, 1, {110, -160}, {180, 70}), palette::Shade, 35);
  Label(placePill.owner(), "PlaceCaption", At(0, 0.5f, {50, 0}, {90, 50}), "PLACE", 22, palette::Gold);
  hud.place = fl::Ref<fl::Text>(&Label(placePill.owner(), "place", At(1, 0.5f, {-45, 0}, {80, 60}), "", 36));
  // The stack drawn on the runner's back is capped: its count shows here.
  fl::Image& stackPill = Panel(start, "StackPill", At(0, 1, {110, -245}, {180, 70}), palette::Shade, 35);
  Label(stackPill.owner(), "StackCaption", At(0, 0.5f, {50, 0}, {90, 50}), "TILES", 22, palette::Gold);
  hud.stack = fl::Ref<fl::Text>(&Label(stackPill.owner(), "stack", At(1, 0.5f, {-45, 0}, {80, 60}), "0", 34));
  fl::Image& toGoPill = Panel(start, "FinishPill", At(1, 1, {-120, -160}, {220, 70}), palette::Shade, 35);
  Label(toGoPill.owner(), "FinishCaption", At(0, 0.5f, {45, 0}, {80, 50}), "LINE", 22, palette::Gold);
  hud.distance = fl::Ref<fl::Text>(&Label(toGoPill.owner(), "distance", At(1, 0.5f, {-65, 0}, {120, 60}), "", 34));
}

// The battle: the last few opponents, pointed to from the screen's edge.
void OpponentMarkersOn(fl::GameObject& screen, const std::shared_ptr<const game::Match>& match) {
  auto& markers = Node(&screen, "OpponentMarkers", Fill())->Add<game::OpponentMarkers>();
  markers.fewLeft = tuning::MarkOpponentsFrom;
  markers.match = match;
}

// The car battle: the cars still in on each layer, the player's picked
// out, under the ALIVE count.
void LayerHudOn(fl::GameObject& screen, const std::shared_ptr<const game::Match>& match) {
  fl::GameObject* start = &screen;
  auto& hud = start->Add<game::LayerHud>();
  hud.match = match;
  hud.here = palette::Gold;
  hud.elsewhere = palette::Shade;
  hud.hereText = palette::Ink;
  hud.elsewhereText = palette::White;
  static const char* const kCaptions[] = {"TOP", "MID", "LOW"};
  const int layers = game::lattice::LayerCount;
  const float width = 118, gap = 10;
  for (int i = 0; i < layers; ++i) {
    const float x = (static_cast<float>(i) - static_cast<float>(layers - 1) / 2) * (width + gap);
    fl::Image& chip =
        Panel(start, "LayerChip" + std::to_string(i), At(0.5f, 1, {x, -142}, {width, 50}), palette::Shade, 25);
    hud.chips.push_back(fl::Ref<fl::Image>(&chip));
    hud.counts.push_back(fl::Ref<fl::Text>(&Label(chip.owner(), "onLayer" + std::to_string(i), Fill(), "", 26)));
    hud.captions.push_back(i < 3 ? kCaptions[i] : std::to_string(i + 1));
  }
}

template <class Rules>
std::unique_ptr<game::MatchRules> Make() {
  return std::make_unique<Rules>();
}

}  // namespace

// A saved value is kept in players' files and a wire value is spoken by
// every version of the game in a room: a new mode takes new ones, never a
// value another mode had.
const std::vector<ModeSpec>& Modes() {
  static const std::vector<ModeSpec> modes = {
      {.mode = Mode::Battle,
       .name = "battle",
       .caption = "BATTLE",
       .savedValue = 0,
       .wireValue = 0,
       .controls = Controls::Running,
       .rules = Make<game::BattleRules>,
       .layout = {.farClip = tuning::BattleFarClip,
                  // Steeper than a plain chase so a tall tile stack never hides its
                  // carrier. The camera keeps the heading it takes behind the player
                  // at the start, so a drag up the screen always runs toward world +z
                  // and the bots' name panels always face it. Upright, the view
                  // widens and looks a little ahead of the feet: holes show across
                  // the arena, not a few tiles off.
                  .camera = {tuning::BattleCameraDistance, tuning::BattleCameraHeight, 0,
                             tuning::BattleCameraLookHeight, tuning::BattleCameraMinWidth},
                  .layer = LayerTemplate,
                  .playerSkin = SkinTemplate,
                  .hint = "Drag to steer",
                  .dragHint = true,
                  .hud = OpponentMarkersOn}},
      {.mode = Mode::Race,
       .name = "race",
       .caption = "RACE",
       .savedValue = 1,
       .wireValue = 1,
       .controls = Controls::Running,
       .rules = Make<game::RaceRules>,
       .layout =
           {// The whole track stays clear, the finish arch in sight from most of
            // the way. A race turns the runner by the drag, so the camera turns
            // with it, and it looks lower and further down the track.
            .farClip = tuning::RaceFarClip,
            .camera = {tuning::RaceCameraDistance, tuning::RaceCameraHeight, tuning::RaceCameraTurn,
                       tuning::RaceCameraLookHeight},
            .raceTrack = true,
            .layer = LayerTemplate,
            .playerSkin = SkinTemplate,
            .hint = "Hold to run, drag to turn",
            .dragHint = true,
            .hud = RaceHudOn,
            .netLineTop = -310}},  // under the TILES pill: PLACE and LINE leave no room between them
      {.mode = Mode::Car,
       .name = "car",
       .caption = "CAR",
       .savedValue = 2,
       .wireValue = 2,
       .controls = Controls::Driving,
       .rules = Make<game::CarBattleRules>,
       .layout = {.farClip = tuning::BattleFarClip,
                  // The joystick steers the car, not the screen, so the camera swings
                  // behind it and looks over the bonnet.
                  .camera = {tuning::CarCameraDistance, tuning::CarCameraHeight, tuning::CarCameraTurn,
                             tuning::CarCameraLookHeight},
                  .layer = CarLayerTemplate,
                  .playerSkin = CarSkinTemplate,
                  .hint = "Hold to drive, let go to jump",
                  .drivingStick = true,
                  .hud = LayerHudOn,
                  .netLineTop = -200}},  // under the layer chips
  };
  return modes;
}

const ModeSpec& SpecOf(Mode mode) {
  for (const ModeSpec& spec : Modes())
    if (spec.mode == mode) return spec;
  return Modes().front();
}

bool ParseMode(const std::string& s, Mode& out) {
  for (const ModeSpec& spec : Modes())
    if (s == spec.name) {
      out = spec.mode;
      return true;
    }
  return false;
}

const char* ModeName(Mode m) { return SpecOf(m).name; }

std::string ModeNames(const char* between, const char* beforeLast) {
  std::string names;
  const std::vector<ModeSpec>& modes = Modes();
  for (size_t i = 0; i < modes.size(); ++i)
    names += (i == 0 ? "" : i + 1 == modes.size() ? beforeLast : between) + std::string(modes[i].name);
  return names;
}

Mode SavedMode(const fl::Prefs& p) {
  const int saved = p.Get(game::keys::Mode);
  for (const ModeSpec& spec : Modes())
    if (spec.savedValue == saved) return spec.mode;
  return Modes().front().mode;
}

void ChooseMode(fl::Prefs& p, Mode mode) { game::keys::SaveMode(p, SpecOf(mode).savedValue); }

std::pair<int, int> SavedModeRange() {
  std::pair<int, int> range{Modes().front().savedValue, Modes().front().savedValue};
  for (const ModeSpec& spec : Modes()) {
    range.first = std::min(range.first, spec.savedValue);
    range.second = std::max(range.second, spec.savedValue);
  }
  return range;
}

int WireValue(Mode mode) { return SpecOf(mode).wireValue; }

bool ModeOfWire(int wire, Mode& out) {
  for (const ModeSpec& spec : Modes())
    if (spec.wireValue == wire) {
      out = spec.mode;
      return true;
    }
  return false;
}

}  // namespace content
