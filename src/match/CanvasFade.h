// Fading a canvas group in or out over `time` seconds. Both scene controllers
// make all their screen transitions through these two routines.
#pragma once

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

// Activates the group's object and raises its alpha from 0 until it reaches 1.
fl::Routine EnableC(fl::Ref<fl::CanvasGroup> en, float time);
// Lowers the alpha from 1 until it reaches 0, then deactivates the object.
fl::Routine DisableC(fl::Ref<fl::CanvasGroup> dis, float time);

}  // namespace game
