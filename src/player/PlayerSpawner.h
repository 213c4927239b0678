// Clones the skin the player chose in the menu where the arena asks for it,
// and seats it in the match as the local player.
#pragma once

#include <memory>
#include <vector>

#include "match/Match.h"
#include "match/SavedProgress.h"
#include "platform/behaviour.h"
#include "platform/engine.h"

namespace game {

class PlayerSpawner : public fl::Behaviour {
 public:
  std::vector<fl::TemplateRef> skinTemplates = std::vector<fl::TemplateRef>(keys::SkinCount);
  int chosenSkin = 0;
  std::shared_ptr<Match> match;
  // Online, seat 0 is the first person in the room, whose skin comes from
  // the server and who may play on another device.
  int skin = -1;  // -1: the skin chosen in the menu
  bool local = true;

  // Clones the chosen skin within `range` of the spawner (or of `pos` when
  // `customPos`, then facing along `fwd`), at the spawner's or `pos`'s height.
  fl::GameObject* SpawnPlayer(float range, fl::Vec3 pos, bool customPos, fl::Vec3 fwd);
};

}  // namespace game
