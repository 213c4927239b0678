// The match kinds, in one table: what each is called, its saved and wire
// values, its rules, what a person drives and the layout of its match
// scene. Everything that lists, saves, sends or builds a mode reads it
// here. A new kind is a row here, a value in the Mode enum, a rules object
// (match/MatchRules.h) and its content values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content/Content.h"
#include "match/Match.h"
#include "platform/prefs.h"

namespace content {

// Where the chase camera sits behind the player.
struct CameraRig {
  float distance = 0, height = 0;
  float turn = 0;        // how fast it swings behind the player's heading (0: never)
  float lookHeight = 0;  // it looks this far above the player's feet
  float minWidth = 0;    // degrees across the view at the least (a phone held upright); 0: as the angle gives
};

struct MatchScene;
using ScenePart = void (*)(MatchScene& scene);  // one feature of the match scene (content/MatchScene.h)

// What differs from one kind of match scene to another: its numbers, and
// the parts of the scene that are its own.
struct MatchLayout {
  float farClip = 0;
  CameraRig camera;
  fl::TemplateRef (*layer)() = nullptr;  // the layer (or, for a track, its roster's) template
  // The layers under the first where they differ from it, from the second down.
  std::vector<fl::TemplateRef> (*lowerLayers)() = nullptr;
  fl::TemplateRef (*playerSkin)(int skin) = nullptr;
  const char* hint = "";  // the line that says how to steer
  // How high a person's name panel stands over its contestant online.
  float namePanelHeight = 2.6f;
  ScenePart arena = nullptr;  // the floor, and where the player and the bots start on it
  // Pills and markers of its own on the in-match screen, in their order.
  std::vector<ScenePart> hud;
  ScenePart controls = nullptr;  // the controls overlay's hint, and what steers
  // Where an online match's network line sits, from the screen's top: under
  // the ALIVE count and clear of the mode's own pills.
  float netLineTop = -145;
};

// What a person's finger drives: a runner on foot (a drag anywhere) or a car
// (the joystick). It decides the local driver and how a command is sent.
enum class Controls { Running, Driving };

struct ModeSpec {
  Mode mode;
  const char* name;     // on the command line and in recordings
  const char* caption;  // on the menu's and the lobby's chip
  int savedValue;       // under the saved key "Mode"
  int wireValue;        // in a room's messages (below net::kModeValues)
  Controls controls;
  std::unique_ptr<game::MatchRules> (*rules)();
  MatchLayout layout;
};

// Every kind, in the menu's order; the first is played when none was chosen.
const std::vector<ModeSpec>& Modes();
const ModeSpec& SpecOf(Mode mode);
// The least and the greatest saved value, for checking a saved file.
fl::KeyRange SavedModeRange();
int WireValue(Mode mode);
// The mode a room's message names; false for a value no row has.
bool ModeOfWire(int wire, Mode& out);
// Every mode's command-line name, in the menu's order, `between` each but
// the last two ("battle, race or car").
std::string ModeNames(const char* between, const char* beforeLast);

}  // namespace content
