// The keys under which the game keeps its progress between launches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/prefs.h"

namespace game::keys {

inline constexpr const char* Money = "Money";        // coin balance
inline constexpr const char* Level = "Level";        // matches finished
inline constexpr const char* Sound = "Sound";        // 1 = off, anything else = on
inline constexpr const char* Selected = "Selected";  // chosen skin, 0..15
inline constexpr const char* First = "First";        // 2 once the first run happened
inline constexpr const char* Mode = "Mode";          // the match kind chosen: its row's saved value
// What other players see of this one online: a name from the name list and
// a flag from the flag folder, each by its place there counted from 1 (0,
// absent: not chosen yet).
inline constexpr const char* PlayerName = "Name";
inline constexpr const char* PlayerFlag = "Flag";
inline constexpr int MostNames = 4096, MostFlags = 64;

inline constexpr int SoundOff = 1;
inline constexpr int SoundOn = 2;
inline constexpr int FirstRunDone = 2;
inline constexpr int SkinOwned = 0;
inline constexpr int SkinLocked = 1;
inline constexpr int SkinCount = 16;

// Saved counters (the balance, the level) stop at the 32-bit limit rather
// than wrap round to a negative value.
inline int32_t AddSaturated(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// Ownership key of a skin: its index in decimal.
inline std::string Skin(int index) { return std::to_string(index); }

// Keeps the chosen match kind; writes (and flushes) only when it changes,
// so a player who keeps to battles never gets the key.
inline void SaveMode(fl::Prefs& p, int mode) {
  if (p.Get(Mode) == mode) return;
  p.Set(Mode, mode);
  p.Flush();
}

}  // namespace game::keys
