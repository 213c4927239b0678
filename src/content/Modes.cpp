// The match kinds: names, saved values, rules and scene layouts.
#include "content/Modes.h"

#include "content/MatchScene.h"
#include "content/Tuning.h"
#include "match/SavedProgress.h"

namespace content {

namespace {

template <class Rules>
std::unique_ptr<game::MatchRules> Make() {
  return std::make_unique<Rules>();
}

}  // namespace

const std::vector<ModeSpec>& Modes() {
  static const std::vector<ModeSpec> modes = {
      {Mode::Battle,
       "battle",
       "BATTLE",
       game::keys::ModeBattle,
       Make<game::BattleRules>,
       {.farClip = tuning::BattleFarClip,
        // Steeper than a plain chase so a tall tile stack never hides its
        // carrier. The camera keeps the heading it takes behind the player
        // at the start, so a drag up the screen always runs toward world +z
        // and the bots' name panels always face it. Upright, the view
        // widens and looks a little ahead of the feet: holes show across
        // the arena, not a few tiles off.
        .camera = {tuning::BattleCameraDistance, tuning::BattleCameraHeight, 0, tuning::BattleCameraLookHeight,
                   tuning::BattleCameraMinWidth},
        .layer = LayerTemplate,
        .playerSkin = SkinTemplate,
        .hint = "Drag to steer",
        .arena = LayeredArena,
        .hud = {OpponentMarkersOn, EmptyStackLine},
        .controls = DragToSteer}},
      {Mode::Race,
       "race",
       "RACE",
       game::keys::ModeRace,
       Make<game::RaceRules>,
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
      {Mode::Car,
       "car",
       "CAR",
       game::keys::ModeCar,
       Make<game::CarBattleRules>,
       {.farClip = tuning::BattleFarClip,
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

Mode SavedMode(const fl::Prefs& p) {
  const int saved = p.Get(game::keys::Mode);
  for (const ModeSpec& spec : Modes())
    if (spec.savedValue == saved) return spec.mode;
  return Mode::Battle;
}

void ChooseMode(fl::Prefs& p, Mode mode) { game::keys::SaveMode(p, SpecOf(mode).savedValue); }

}  // namespace content
