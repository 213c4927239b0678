#include "hud/EmptyStackHint.h"

#include "arena/HexLattice.h"
#include "match/BattleController.h"
#include "platform/engine.h"
#include "player/PlayerController.h"

namespace game {

void EmptyStackHint::Frame() {
  if (!group) return;
  fl::Engine& e = fl::E();
  if (showing_) {
    since_ += e.time.deltaTime;
    group->alpha = fl::Clamp01((showFor + fade - since_) / fade);
    if (since_ >= showFor + fade) showing_ = false;
    return;
  }
  if (done_) return;
  auto* controller = e.FindBehaviour<BattleController>();
  auto* player = e.FindBehaviour<PlayerController>();
  if (!controller || !player || controller->hasEnded()) return;
  if (controller->level > 0) {
    done_ = true;  // not the first match
    return;
  }
  const int count = player->tileCount;
  const bool onTop = player->gameObject().position().y > lattice::LayerHeight(0) - 1.f;
  if (onTop && lastCount_ > 0 && count == 0) {
    done_ = showing_ = true;
    since_ = 0;
    group->alpha = 1;
  }
  lastCount_ = count;
}

}  // namespace game
