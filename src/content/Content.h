// The designer data of the game: scenes, templates, materials.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace content {

enum class Mode { Battle, Race, Car };
bool ParseMode(const std::string& s, Mode& out);

// Registers the menu (0) and the match (1) scene for `mode`.
void RegisterScenes(fl::Engine& e, Mode mode);
// The object layer table: which tile states collide.
void ConfigurePhysics(fl::PhysicsWorld& p);

// The five candidate layer materials, in their designer order.
const std::vector<fl::MaterialRef>& LayerMaterials();

// Templates.
fl::TemplateRef TileTemplate();
fl::TemplateRef LayerTemplate();
fl::TemplateRef SkinTemplate(int index);  // 0..15, menu order
fl::TemplateRef BotTemplate(int variant);
int BotVariants();
fl::TemplateRef CoinTemplate();
fl::TemplateRef DeathEffectTemplate();
fl::TemplateRef DustPuffTemplate();

// Builds the menu scene and the match scene into the running engine.
void BuildMenuScene(fl::Engine& e);
void BuildMatchScene(fl::Engine& e, Mode mode);

}  // namespace content
