// What the characters look like: sixteen skins for the player and a few
// looks for the bots, built from child objects with mesh renderers on shared
// procedural meshes (so a crowd draws in a handful of instanced calls).
//
// A model faces +z, stands with its feet at y = 0 and is about 1.4 tall and
// 0.7 wide. Its root carries an Animator (floats "Blend" and "rnd") and the
// RunCycle behaviour; the parts it moves are named "Body", "Head", "LegL",
// "LegR", "ArmL", "ArmR". "Back" (under "Body") is where a stack can sit,
// and the torso's renderer is on the object "Torso".
#pragma once

#include <string>

#include "match/SavedProgress.h"
#include "platform/object.h"

namespace content {
using namespace fl;  // content builds on the engine's types

constexpr int kSkinCount = game::keys::SkinCount;
constexpr int kBotLookCount = 6;

// Builds skin `index` (0..15, wrapped) under `parent`; returns the model root.
GameObject* BuildSkinLook(GameObject& parent, int index);
// A ring round the feet, white inside dark: whatever the skin and the floor
// under it, the player's own runner is found at a glance.
GameObject* BuildStandOutRing(GameObject& parent);
// Builds bot look `variant` (wrapped) under `parent`; returns the model root.
GameObject* BuildBotLook(GameObject& parent, int variant);
// The colours a look is known by: its body, its belly, its hat or accessory.
struct LookColours {
  Color body, belly, hat;
};
LookColours SkinColours(int index);
LookColours BotColours(int variant);
// A short display name for a skin (the shop can show it).
const char* SkinName(int index);

}  // namespace content
