// The visible models of the characters.
#pragma once

#include "platform/object.h"

namespace content {

// Builds skin `index` (0..15) under `parent`, facing +z with its feet at
// y = 0; returns the model root, which carries the animator.
fl::GameObject* BuildSkinLook(fl::GameObject& parent, int index);
// Builds one of the bots' looks.
fl::GameObject* BuildBotLook(fl::GameObject& parent, int variant);

}  // namespace content
