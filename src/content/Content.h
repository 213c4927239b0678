// The designer data of the game: scenes, templates, materials.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/render.h"

namespace content {

enum class Mode { Battle, Race, Car };
bool ParseMode(const std::string& s, Mode& out);
const char* ModeName(Mode m);  // as ParseMode reads it

// The match kind the player chose, as saved; a kind not in this build
// (car) plays a battle.
Mode SavedMode(const fl::Prefs& p);
// Saves `mode` as the player's choice (written only when it changes).
void ChooseMode(fl::Prefs& p, Mode mode);
// Registers the menu (0) and the match (1) scene; the match plays the
// saved choice each time it loads.
void RegisterScenes(fl::Engine& e);
// The object layer table: which tile states collide.
void ConfigurePhysics(fl::PhysicsWorld& p);

// The five candidate layer materials, in their designer order.
const std::vector<fl::MaterialRef>& LayerMaterials();

// Templates.
fl::TemplateRef TileTemplate();
fl::TemplateRef LayerTemplate();
fl::TemplateRef SkinTemplate(int index);  // 0..15, menu order
fl::TemplateRef BotTemplate(int variant);
fl::TemplateRef RaceBotTemplate(int variant);
fl::TemplateRef FinishTemplate();
// The race's bot roster: a scene object with a spawn point per bot.
fl::GameObject* BuildRaceRoster(fl::Engine& e);
int BotVariants();
fl::TemplateRef CoinTemplate();
fl::TemplateRef DeathEffectTemplate();
fl::TemplateRef DustPuffTemplate();

// Builds the menu scene and the match scene into the running engine.
void BuildMenuScene(fl::Engine& e);
void BuildMatchScene(fl::Engine& e, Mode mode);

}  // namespace content
