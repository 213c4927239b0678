#include "app/Autopilot.h"

#include <algorithm>
#include <cmath>

#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "match/BattleController.h"
#include "platform/physics.h"
#include "player/PlayerController.h"

namespace app {

namespace {
constexpr int64_t kMenuPause = 40;      // frames before pressing play
constexpr int64_t kTapPause = 30;       // frames before the first tap
constexpr int64_t kResultsPause = 60;   // frames on the results before collecting
constexpr int64_t kContinuePause = 30;  // frames after the count-up before continuing
constexpr int64_t kRetarget = 20;       // frames between choices of where to run
const fl::Vec2 kTapPoint{270, 330};
constexpr float kRaceLookAhead = 4.f;  // units down the track the race steering aims at
}  // namespace

void Autopilot::Drive(fl::Engine& e) {
  if (e.sceneIndex() != sceneSeen_) {
    if (sceneSeen_ == 1 && e.sceneIndex() == 0) ++finished_;
    sceneSeen_ = e.sceneIndex();
    sceneFrame_ = e.time.frameCount;
    holding_ = false;
    nextClick_ = 0;
    continueSeen_ = false;
  }
  if (e.sceneIndex() == 0)
    DriveMenu(e);
  else
    DriveMatch(e);
}

void Autopilot::Click(fl::Engine& e, const std::string& name) {
  fl::InputEvent ev;
  ev.kind = fl::InputEvent::Kind::Click;
  ev.name = name;
  e.QueueInput(ev);
}

void Autopilot::Press(fl::Engine& e, fl::Vec2 at) {
  e.QueueInput({fl::InputEvent::Kind::Down, at, {}});
  holding_ = true;
  finger_ = at;
}

void Autopilot::Release(fl::Engine& e) {
  e.QueueInput({fl::InputEvent::Kind::Up, finger_, {}});
  holding_ = false;
}

void Autopilot::DriveMenu(fl::Engine& e) {
  if (e.time.frameCount - sceneFrame_ == kMenuPause) Click(e, "StartGame");
}

void Autopilot::DriveMatch(fl::Engine& e) {
  using game::BattleController;
  auto* bc = e.FindBehaviour<BattleController>();
  if (!bc) return;
  const int64_t since = e.time.frameCount - sceneFrame_;
  if (!bc->countdownStarted) {
    if (since >= kTapPause) {
      Press(e, kTapPoint);
      Release(e);
    }
    return;
  }

  if (BattleController::hasEnded) {
    if (holding_) Release(e);
    // Results: a pause, collect; once the count-up shows continue, a pause, continue.
    const bool canContinue = bc->continueBtn && bc->continueBtn->activeInHierarchy();
    if (nextClick_ == 0) nextClick_ = e.time.frameCount + kResultsPause;
    if (canContinue && !continueSeen_) {
      continueSeen_ = true;
      nextClick_ = e.time.frameCount + kContinuePause;
    }
    if (e.time.frameCount == nextClick_) Click(e, canContinue ? "continueBtn" : "collectBtn");
    return;
  }
  if (!BattleController::hasBegan) return;

  auto* player = e.FindBehaviour<game::PlayerController>();
  if (!player) return;
  if (auto* gd = e.FindBehaviour<game::GridGenerator>(); gd && gd->isRace) {
    DriveRace(e, *player, *gd);
    return;
  }
  const fl::Vec3 pos = player->gameObject().position();

  // Every so often, or on reaching it, pick where to run: an untouched tile
  // a few steps ahead, else the nearest one anywhere on this layer.
  if (e.time.frameCount - goalFrame_ >= kRetarget || fl::Distance(goal_, pos) < 1.0f) {
    goalFrame_ = e.time.frameCount;
    const fl::Vec3 ahead = pos + player->gameObject().forward() * 2.5f;
    auto nearest = [&](fl::Vec3 from, float radius, fl::Vec3& out) {
      float best = fl::kInfinity;
      for (fl::Collider* c : e.physics->OverlapSphere(from, radius, game::layers::FloorMask)) {
        fl::Vec3 p = c->gameObject().position();
        float d = fl::Distance(p, from);
        if (std::fabs(p.y - pos.y) < 3 && fl::Distance(p, pos) > 1.2f && d < best) {
          best = d;
          out = p;
        }
      }
      return best < fl::kInfinity;
    };
    if (!nearest(ahead, 3.f, goal_) && !nearest(pos, 30.f, goal_)) goal_ = ahead;
  }

  fl::Vec3 to = goal_ - pos;
  fl::Vec2 want = fl::Vec2{to.x, to.z}.Normalized();
  const float w = static_cast<float>(e.input.screenWidth) / 5.f;
  if (!holding_) {
    Press(e, {e.input.screenWidth * 0.5f, e.input.screenHeight * 0.4f});
    return;
  }
  // Keep the finger ahead of the drag anchor, the way a thumb keeps pushing.
  fl::Vec2 next = player->dragAnchor() + want * (0.9f * w);
  const float margin = 20;
  if (next.x < margin || next.y < margin || next.x > e.input.screenWidth - margin ||
      next.y > e.input.screenHeight - margin) {
    Release(e);  // the thumb reached the edge: lift it and start again from the middle
    return;
  }
  finger_ = next;
  e.QueueInput({fl::InputEvent::Kind::Move, finger_, {}});
}

void Autopilot::DriveRace(fl::Engine& e, const game::PlayerController& player, const game::GridGenerator& gd) {
  // A race runs along the facing and a drag across turns: aim at untouched
  // track a few steps ahead (it fills the stack that bridges the holes),
  // near the way the runner is going and not far off the centre line; with
  // none there, at the centre line.
  const fl::GameObject& self = player.gameObject();
  const fl::Vec3 pos = self.position();
  const float aheadZ = pos.z + kRaceLookAhead;
  goal_ = {gd.sinVal(aheadZ), pos.y, aheadZ};
  float best = fl::kInfinity;
  for (fl::Collider* c : e.physics->OverlapSphere({pos.x, pos.y, aheadZ}, 3.f, game::layers::FloorMask)) {
    const fl::Vec3 p = c->gameObject().position();
    if (p.z < pos.z + 1.5f) continue;
    const float cost = std::fabs(p.x - pos.x) + 0.5f * std::fabs(p.x - gd.sinVal(p.z));
    if (cost < best) {
      best = cost;
      goal_ = p;
    }
  }
  const float w = static_cast<float>(e.input.screenWidth) / 5.f;
  if (!holding_) {
    Press(e, {e.input.screenWidth * 0.5f, e.input.screenHeight * 0.4f});
    return;
  }
  // Turn by the signed angle between the facing and the goal, full drag
  // from 30 degrees off.
  const fl::Vec3 f = self.forward(), to = goal_ - pos;
  const float angle = fl::SignedAngle({f.x, 0, f.z}, {to.x, 0, to.z}, fl::Vec3::Up());
  const float turn = std::clamp(angle / 30.f, -1.f, 1.f);
  fl::Vec2 next = player.dragAnchor() + fl::Vec2{turn * 0.9f * w, 0};
  const float margin = 20;
  if (next.x < margin || next.x > e.input.screenWidth - margin) {
    Release(e);
    return;
  }
  finger_ = next;
  e.QueueInput({fl::InputEvent::Kind::Move, finger_, {}});
}

}  // namespace app
