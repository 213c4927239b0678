// The preference keys the game writes and the values it writes under each,
// which judge a preferences file that has no check line to vouch for it.
#pragma once

#include "platform/prefs.h"

namespace app {

const fl::KnownKeys& SavedKeys();

}  // namespace app
