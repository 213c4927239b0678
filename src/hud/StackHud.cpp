#include "hud/StackHud.h"

#include <string>

#include "platform/engine.h"
#include "player/PlayerController.h"

namespace game {

void StackHud::Frame() {
  // The player on this device: online, the others run on theirs.
  if (!player)
    player = fl::Ref<PlayerController>(
        fl::E().FindBehaviour<PlayerController>([](const PlayerController& p) { return p.Local(); }));
  if (!player || !count || player->tileCount == shown_) return;
  shown_ = player->tileCount;
  count->SetText(std::to_string(shown_));
}

}  // namespace game
