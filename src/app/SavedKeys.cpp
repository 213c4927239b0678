/*
 * Builds the table of saved keys and their lowest and highest values on the first call, then
 * returns that same table.
 */
#include "app/SavedKeys.h"

#include "content/Modes.h"
#include "match/SavedProgress.h"

namespace app {

const fl::KnownKeys& SavedKeys() {
  namespace k = game::keys;
  static const fl::KnownKeys known = [] {
    fl::KnownKeys m{
        {k::Money, {0, INT32_MAX}},  // a purchase never takes it below 0, a reward stops at the limit
        {k::Level, {0, INT32_MAX}},           {k::Sound, {k::SoundOff, k::SoundOn}},
        {k::Selected, {0, k::SkinCount - 1}}, {k::First, {k::FirstRunDone, k::FirstRunDone}},
        {k::Mode, content::SavedModeRange()}, {k::PlayerName, {1, k::MostNames}},
        {k::PlayerFlag, {1, k::MostFlags}},
    };
    for (int i = 0; i < k::SkinCount; ++i) m[k::Skin(i)] = {k::SkinOwned, k::SkinLocked};
    // Four 5-bit symbols make 20 bits, so 1048575 is the most SavedClaim can store.
    for (const char* key : kSeatRoomKeys) m[key] = {0, (1 << 20) - 1};
    // Token words are raw bits stored as signed numbers, so negatives are valid.
    for (const char* key : kSeatTokenKeys) m[key] = {INT32_MIN, INT32_MAX};
    return m;
  }();
  return known;
}

}  // namespace app
