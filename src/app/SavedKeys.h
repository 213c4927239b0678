// The preference keys the game writes and the values it writes under each,
// which judge a preferences file that has no check line to vouch for it.
#pragma once

#include "platform/prefs.h"

namespace app {

const fl::KnownKeys& SavedKeys();

// The claim on this device's seat in the room it last joined: the room's
// code (two keys of four symbols, 5 bits each) and its 128-bit token (four
// keys of 32 bits). Never shown, never logged.
inline constexpr const char* kSeatRoomKeys[2] = {"SeatRoomA", "SeatRoomB"};
inline constexpr const char* kSeatTokenKeys[4] = {"SeatToken1", "SeatToken2", "SeatToken3", "SeatToken4"};

}  // namespace app
