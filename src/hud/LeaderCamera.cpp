/*
 * At intervals scans the root objects for roster bots still in the match and hands the one with
 * the greatest z to the chase camera.
 */
#include "hud/LeaderCamera.h"

#include "bots/BotsSpawner.h"
#include "platform/engine.h"
#include "player/Cam_Follow.h"

namespace game {

void LeaderCamera::Frame() {
  if (!camera) return;
  wait_ -= fl::E().time.deltaTime;
  // Having no target skips the wait, so a first or replacement leader is looked for at once.
  if (wait_ > 0 && camera->target) return;
  wait_ = lookEvery;
  fl::GameObject* leader = nullptr;
  for (fl::GameObject* o : fl::E().roots()) {
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    auto* bot = o->Get<RosterBot>();
    if (!bot || !bot->match() || bot->match()->contestant(bot->seat()).standing != Standing::In) continue;
    if (!leader || o->position().z > leader->position().z) leader = o;
  }
  // When no bot is still in, the camera keeps the target it has.
  if (!leader || leader == camera->target.get()) return;
  // The first pick jumps behind the runner; later ones swing over.
  if (camera->target) camera->target = fl::ObjectRef(leader);
  else camera->SelectTarget(leader);
}

}  // namespace game
