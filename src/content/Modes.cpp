// The match kinds: names, saved values, rules and scene layouts.
#include "content/Modes.h"

#include <algorithm>

#include "content/MatchScene.h"
#include "content/Tuning.h"
#include "match/SavedProgress.h"

namespace content {

namespace {

template <class Rules>
std::unique_ptr<game::MatchRules> Make() {
  return std::make_unique<Rules>();
}

// Every race ends at its time limit, the same rule on every device.
std::unique_ptr<game::MatchRules> RaceRulesWithLimit() {
  return std::make_unique<game::RaceRules>(tuning::RaceTimeLimit);
}

// The battle on the stacked layers, on foot: a mode on the same floor may
// share it.
MatchLayout BattleLayout() {
  return {.farClip = tuning::BattleFarClip,
          // Steeper than a plain chase so a tall tile stack never hides its
          // carrier. The camera keeps the heading it takes behind the player
          // at the start, so a drag up the screen always runs toward world +z
          // and the bots' name panels always face it. Upright, the view
          // widens and looks a little ahead of the feet: holes show across
          // the arena, not a few tiles off.
          .camera = {tuning::BattleCameraDistance, tuning::BattleCameraHeight, 0, tuning::BattleCameraLookHeight,
                     tuning::BattleCameraMinWidth},
          .layer = LayerTemplate,
          .lowerLayers = LowerLayerTemplates,
          .playerSkin = SkinTemplate,
          .hint = "Drag to steer",
          .arena = LayeredArenaOnFoot,
          .hud = {BattleHudOn, OpponentMarkersOn, EmptyStackLine},
          .controls = DragToSteer,
          .netLineTop = -200};  // under the layer chips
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
       .layout = BattleLayout()},
      {.mode = Mode::Race,
       .name = "race",
       .caption = "RACE",
       .savedValue = 1,
       .wireValue = 1,
       .controls = Controls::Running,
       .rules = RaceRulesWithLimit,
       .layout =
           {// The whole track stays clear, the finish arch in sight from most of
            // the way. A race turns the runner by the drag, so the camera turns
            // with it, and it looks lower and further down the track.
            .farClip = tuning::RaceFarClip,
            .camera = {tuning::RaceCameraDistance, tuning::RaceCameraHeight, tuning::RaceCameraTurn,
                       tuning::RaceCameraLookHeight},
            .layer = LayerTemplate,
            .playerSkin = SkinTemplate,
            .hint = "Hold to run, drag to turn",
            .arena = RaceTrack,
            .hud = {RaceHudOn},
            .controls = DragToSteer,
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
                  .namePanelHeight = tuning::car::NamePanelHeight,
                  .arena = LayeredArena,
                  .hud = {LayerHudOn},
                  .controls = StickToDrive,
                  .netLineTop = -200}},  // under the layer chips
  };
  return modes;
}

namespace {

// The row `holds` picks, if any.
template <class Holds>
const ModeSpec* RowWhere(Holds holds) {
  for (const ModeSpec& spec : Modes())
    if (holds(spec)) return &spec;
  return nullptr;
}

bool ModeOfRow(const ModeSpec* row, Mode& out) {
  if (row) out = row->mode;
  return row != nullptr;
}

}  // namespace

const ModeSpec& SpecOf(Mode mode) {
  const ModeSpec* row = RowWhere([mode](const ModeSpec& spec) { return spec.mode == mode; });
  return row ? *row : Modes().front();
}

bool ParseMode(const std::string& s, Mode& out) {
  return ModeOfRow(RowWhere([&s](const ModeSpec& spec) { return s == spec.name; }), out);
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
  Mode mode = Modes().front().mode;
  ModeOfRow(RowWhere([saved](const ModeSpec& spec) { return spec.savedValue == saved; }), mode);
  return mode;
}

void ChooseMode(fl::Prefs& p, Mode mode) { game::keys::SaveMode(p, SpecOf(mode).savedValue); }

fl::KeyRange SavedModeRange() {
  fl::KeyRange range{Modes().front().savedValue, Modes().front().savedValue};
  for (const ModeSpec& spec : Modes()) {
    range.lo = std::min(range.lo, spec.savedValue);
    range.hi = std::max(range.hi, spec.savedValue);
  }
  return range;
}

int WireValue(Mode mode) { return SpecOf(mode).wireValue; }

bool ModeOfWire(int wire, Mode& out) {
  return ModeOfRow(RowWhere([wire](const ModeSpec& spec) { return spec.wireValue == wire; }), out);
}

}  // namespace content
