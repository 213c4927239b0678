// The designer data of the game: scenes, templates, materials.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace game {
class LobbyModel;
class PanelOnScreen;
}  // namespace game

namespace content {

enum class Mode { Battle, Race, Car };
bool ParseMode(const std::string& s, Mode& out);
const char* ModeName(Mode m);  // as ParseMode reads it

// The match kind the player chose, as saved; an unknown value plays a battle.
Mode SavedMode(const fl::Prefs& p);
// Saves `mode` as the player's choice (written only when it changes).
void ChooseMode(fl::Prefs& p, Mode mode);
// Registers the menu (0) and the match (1) scene; the match plays the
// saved choice each time it loads; `frameTime` adds the frame-time overlay
// to both; `spectate` leaves the player's seat empty (the bots play the
// match alone, the camera following the leader).
void RegisterScenes(fl::Engine& e, bool frameTime = false, bool spectate = false);
// The friends screen, scene 2: the menu's FRIENDS opens it when it is
// registered. The program owns the model and the room server behind it.
inline constexpr int kLobbyScene = 2;
struct Friends {
  std::function<std::string()> newCode;  // a fresh room code
  std::function<uint32_t()> draw;        // a random word, for a player's first name
  std::string shareBase;                 // the page's address, for the link to share
};
void RegisterLobbyScene(fl::Engine& e, std::shared_ptr<game::LobbyModel> model, Friends friends);
// What a player may be called online (the bots' name list, names of up to
// 12 letters and digits), and the flags by number (none past the last).
const std::vector<std::string>& PlayerNames();
fl::ImageRef FlagImage(int index);
int FlagCount();
// The object layer table: which tile states collide.
void ConfigurePhysics(fl::PhysicsWorld& p);

// The five candidate layer materials, in their designer order.
const std::vector<fl::MaterialRef>& LayerMaterials();

// Templates.
fl::TemplateRef TileTemplate();
fl::TemplateRef LayerTemplate();
std::vector<fl::TemplateRef> LowerLayerTemplates();  // the battle's second and third layers, smaller
fl::TemplateRef CarLayerTemplate();                  // tiles with a low-detail child, car bots in the roster
fl::TemplateRef SkinTemplate(int index);             // 0..15, menu order
fl::TemplateRef BotTemplate(int variant);
fl::TemplateRef RaceBotTemplate(int variant);
fl::TemplateRef CarSkinTemplate(int skin);    // the player's car in a skin's colours, 0..15
fl::TemplateRef CarBotTemplate(int variant);  // a car bot, 0..BotVariants()-1
// What the player looks like on foot and in its car, with nothing that
// plays: the templates above build on them, and so does the lineup scene.
void BuildPlayerLook(fl::GameObject& root, int skin);
// Returns the jump's puff it puts on the car, for the car's behaviour.
fl::GameObject* BuildPlayerCar(fl::GameObject& root, int skin);
fl::TemplateRef FinishTemplate();
// The race's bot roster: a scene object with a spawn point per bot.
fl::GameObject* BuildRaceRoster(fl::Engine& e);
int BotVariants();
fl::TemplateRef CoinTemplate();
fl::TemplateRef DeathEffectTemplate();
fl::TemplateRef CarDeathEffectTemplate();
fl::TemplateRef DustPuffTemplate();

// The name panel over a bot: a world-space canvas "CanvasEnemy" `height`
// above the root whose first child, the panel, holds the flag and the name.
struct NamePanelParts {
  fl::Text* name;
  fl::Image* flag;
  fl::GameObject* canvas;         // "CanvasEnemy", which holds the panel
  game::PanelOnScreen* onScreen;  // on the canvas: keeps the panel readable
};
NamePanelParts BuildNamePanel(fl::GameObject& root, float height);

// Builds the menu scene and the match scene into the running engine.
void BuildMenuScene(fl::Engine& e);
struct OnlineMatch;
// `spectate` leaves the player's seat empty; `online` seats the people of an
// online room (see content/Online.h). With `playAgain`, the results offer
// PLAY AGAIN, which sets it: the scene built next while it is set counts
// down at once.
void BuildMatchScene(fl::Engine& e, Mode mode, bool spectate = false, OnlineMatch* online = nullptr,
                     std::shared_ptr<bool> playAgain = nullptr);
// The drive test scene (one car on a strip of tiles with a gap), registered
// as the only scene.
void BuildDriveScene(fl::Engine& e);
void RegisterDriveScene(fl::Engine& e);
// The lineup test scene (the player in every skin on every layer colour, on
// foot and in its car, each in a cell of its own), registered as the only scene.
void RegisterLineupScene(fl::Engine& e);
// Depth below the floor the camera follows shades dark (see Camera::depthTint);
// `height` is how far above that floor the camera rides.
void ShadeDepthsBelow(fl::Camera& cam, float height);

}  // namespace content
