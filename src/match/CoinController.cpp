/*
 * Flies one reward coin from its burst toward the balance, adds it to the controller's count of
 * arrivals and destroys its object.
 */
#include "match/CoinController.h"

#include "match/BattleController.h"
#include "platform/engine.h"

namespace game {

void CoinController::Started() { burstShare_ += burstJitter; }

void CoinController::Frame() {
  const float dt = fl::E().time.deltaTime;
  if (burstShare_ > 0) burstShare_ -= 2 * dt;
  if (pull_ < 4) pull_ += 1.5f * dt;
  fl::GameObject& o = gameObject();
  fl::Vec3 u = (target - o.position()).Normalized();
  // The two motions trade places: at a burst share of 0.25, the pull acts at three quarters of its
  // strength.
  fl::Vec3 v = startDir * burstShare_ + u * pull_ * (1 - burstShare_);
  o.SetPosition(o.position() + v * dt * 1000.f);
  o.SetLocalScale(fl::Lerp(o.localScale(), fl::Vec3{3, 3, 3}, dt));
  fl::Vec3 p = o.position();
  if (p.y > target.y || p.z > target.z) {
    if (controller) controller->coinsArrived += 1;
    fl::E().Destroy(&o);
  }
}

}  // namespace game
