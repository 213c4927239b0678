/*
 * Shows the local player's place and the metres left, from positions in the scene and the match's
 * finish count. Frame looks the player up until one is found, then keeps it, and Show drops values
 * already on screen.
 */
#include "hud/RaceHud.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "arena/GridGenerator.h"
#include "bots/AIRaceController.h"
#include "player/PlayerController.h"

namespace game {

void RaceHud::Started() { arena = fl::Ref<GridGenerator>(fl::E().FindBehaviour<GridGenerator>()); }

int RaceHud::PlaceOf(const Match& match, float playerZ) {
  int ahead = 0;
  for (fl::GameObject* o : fl::E().roots()) {
    auto* bot = o->Get<AIRaceController>();
    // A bot exactly level with the player does not count as ahead. With 2 finished and 3 ahead,
    // the place is 2 + 3 + 1 = 6.
    if (!bot || o->destroyed() || bot->match() != &match || o->position().z <= playerZ) continue;
    if (match.contestant(bot->seat()).standing == Standing::In && !bot->SunkBelowTrack()) ++ahead;
  }
  return match.finished() + ahead + 1;
}

void RaceHud::Show(fl::Ref<fl::Text>& t, int& shown, int value, const char* prefix, const char* suffix) {
  if (!t || value == shown) return;
  shown = value;
  t->SetText(prefix + std::to_string(value) + suffix);
}

void RaceHud::Frame() {
  // The results take over once the race has ended.
  if (!match || match->hasEnded() || !arena || !arena->finishMarker) return;
  // The player on this device: online, the others run on theirs.
  if (!player)
    player = fl::Ref<PlayerController>(
        fl::E().FindBehaviour<PlayerController>([](const PlayerController& p) { return p.Local(); }));
  if (!player) return;
  const float z = player->gameObject().position().z;
  // Held at 0 past the line; rounding up below shows 0.2 as "1 m", so "0 m" appears only once the
  // line is reached.
  const float toGo = std::max(0.f, arena->finishMarker->position().z - z);
  Show(distance, shownDistance, static_cast<int>(std::ceil(toGo)), "", " m");
  Show(place, shownPlace, PlaceOf(*match, z), "#", "");
}

}  // namespace game
