#include "player/PlayerSpawner.h"

#include <cstdio>

#include "match/SavedProgress.h"

namespace game {

fl::GameObject* PlayerSpawner::SpawnPlayer(float range, fl::Vec3 pos, bool customPos, fl::Vec3 fwd) {
  fl::Engine& e = fl::E();
  chosenSkin = skin >= 0 ? skin : e.prefs.Get(keys::Selected);
  fl::Vec3 o = e.random.OnUnitSphere() * range;
  // A saved index outside the skins (a hand-edited file) falls back to the
  // first skin rather than reading past the array.
  if (chosenSkin < 0 || chosenSkin >= static_cast<int>(skinTemplates.size()) || !skinTemplates[chosenSkin]) {
    std::fprintf(stderr, "floorless: no skin %d; using skin 0\n", chosenSkin);
    chosenSkin = 0;
  }
  const fl::TemplateRef& t = skinTemplates[chosenSkin];
  if (!t) return nullptr;
  fl::GameObject& self = gameObject();
  fl::GameObject* player = nullptr;
  if (customPos) {
    player = e.Clone(*t, pos + fl::Vec3{o.x, 0, o.z}, self.rotation());
    player->SetRotation(fl::Quat::LookRotation(fwd));
  } else {
    player = e.Clone(*t, self.position() + fl::Vec3{o.x, 0, o.z}, self.rotation());
  }
  if (auto* entrant = player->Get<Entrant>(); entrant && match)
    entrant->TakeSeat(match, match->Join(player->name, local, true));
  return player;
}

}  // namespace game
