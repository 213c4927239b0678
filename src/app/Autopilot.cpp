#include "app/Autopilot.h"

#include <algorithm>
#include <cmath>

#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "car/CarControllerMine.h"
#include "content/Tuning.h"
#include "match/BattleController.h"
#include "platform/backend.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "player/PlayerController.h"

namespace app {

namespace {
constexpr int64_t kMenuPause = 40;      // frames before pressing play
constexpr int64_t kTapPause = 30;       // frames before the first tap
constexpr int64_t kResultsPause = 60;   // frames on the results before collecting
constexpr int64_t kContinuePause = 30;  // frames after the count-up before continuing
constexpr int64_t kRetarget = 20;       // frames between choices of where to run
const fl::Vec2 kTapPoint{270, 330};
// The race: a fan of headings either side of the facing, sampled a step
// apart, looked along every few frames; the edge is kept this far off.
constexpr int kRaceFan = 6;
constexpr float kRaceFanStep = 10.f;
constexpr int kRaceSamples = 7;
constexpr float kRaceStep = 1.f;
constexpr int64_t kRaceLook = 4;
constexpr float kRaceEdge = 2.5f;
// Eyes: how often the runner looks, how coarse its look is, and what it
// takes for floor: a bright, colourful pixel that is not the sky.
constexpr int64_t kEyesLook = 6;
constexpr int kEyesStep = 6;        // pixels between samples, at 540 wide
constexpr float kEyesNear = 0.07f;  // of the screen height: nearer is underfoot
constexpr float kEyesTop = 0.14f;   // of the screen height: the HUD band, never looked at
constexpr float kFloorSaturation = 0.28f;
constexpr float kFloorValue = 0.5f;
constexpr float kSkyDistance = 0.16f;  // per channel, from the sky's colour
}  // namespace

void Autopilot::SeeFrame(fl::Backend& backend) {
  eyes_ = true;
  if (!backend.ReadPixels(seen_, seenW_, seenH_)) seenW_ = seenH_ = 0;
}

bool Autopilot::LooksAtNextFrame(const fl::Engine& e) const {
  // The look comes in the frame after this one, from this one's picture.
  return e.time.frameCount + 1 - goalFrame_ >= kEyesLook;
}

// A player who knows only the picture: where on the screen its runner
// stands, and that floor is a bright colourful patch that is not the sky.
// It heads for the nearest such patch that is not underfoot.
bool Autopilot::LookForFloor(fl::Engine& e, const game::PlayerController& player, fl::Vec2& want) {
  fl::Camera* cam = e.render->mainCamera();
  if (!cam || seenW_ <= 0 || seenH_ <= 0 || seenW_ != e.input.screenWidth || seenH_ != e.input.screenHeight)
    return false;
  const fl::GameObject& eye = *cam->owner();
  const fl::Vec3 local = eye.rotation().Inverse() * (player.gameObject().position() - eye.position());
  if (local.z <= cam->nearClip) return false;
  const float aspect = static_cast<float>(seenW_) / static_cast<float>(seenH_);
  const float tanY = std::tan(cam->VerticalFieldOfView(aspect) * 0.5f * fl::kDeg2Rad), tanX = tanY * aspect;
  const fl::Vec2 feet{(local.x / (local.z * tanX) * 0.5f + 0.5f) * seenW_,
                      (local.y / (local.z * tanY) * 0.5f + 0.5f) * seenH_};
  const fl::Color sky = cam->background;
  const int step = std::max(2, kEyesStep * seenW_ / 540);
  const float near = kEyesNear * seenH_, top = (1 - kEyesTop) * seenH_;
  float best = fl::kInfinity;
  fl::Vec2 goal;
  for (int y = step / 2; y < top; y += step)
    for (int x = step / 2; x < seenW_; x += step) {
      const fl::Vec2 at{static_cast<float>(x), static_cast<float>(y)};
      // Its own body and stack stand over its feet: not floor to run to.
      if (std::fabs(at.x - feet.x) < 0.08f * seenW_ && at.y > feet.y - near && at.y < feet.y + 0.2f * seenH_) continue;
      const float d = fl::Distance(at, feet);
      if (d < near || d >= best) continue;
      const unsigned char* p = &seen_[(static_cast<size_t>(y) * seenW_ + x) * 4];
      const float r = p[0] / 255.f, g = p[1] / 255.f, b = p[2] / 255.f;
      const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
      if (mx < kFloorValue || (mx - mn) / mx < kFloorSaturation) continue;
      if (std::fabs(r - sky.r) < kSkyDistance && std::fabs(g - sky.g) < kSkyDistance &&
          std::fabs(b - sky.b) < kSkyDistance)
        continue;
      best = d;
      goal = at;
    }
  if (best == fl::kInfinity) return false;
  want = (goal - feet).Normalized();
  return true;
}

void Autopilot::Drive(fl::Engine& e) {
  if (e.sceneIndex() != sceneSeen_) {
    if (sceneSeen_ == 1 && e.sceneIndex() == 0) ++finished_;
    sceneSeen_ = e.sceneIndex();
    sceneFrame_ = e.time.frameCount;
    holding_ = false;
    nextClick_ = 0;
    continueSeen_ = false;
  }
  if (e.sceneIndex() == 0) DriveMenu(e);
  else DriveMatch(e);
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
  auto* controller = e.FindBehaviour<game::BattleController>();
  if (!controller || !controller->match()) return;
  const game::Match& match = *controller->match();
  const int64_t since = e.time.frameCount - sceneFrame_;
  if (match.phase() == game::Phase::WaitingForTap) {
    if (since >= kTapPause) {
      Press(e, kTapPoint);
      Release(e);
    }
    return;
  }

  if (match.hasEnded()) {
    if (holding_) Release(e);
    // Results: a pause, collect; once the count-up shows continue, a pause, continue.
    const bool canContinue = controller->continueBtn && controller->continueBtn->activeInHierarchy();
    if (nextClick_ == 0) nextClick_ = e.time.frameCount + kResultsPause;
    if (canContinue && !continueSeen_) {
      continueSeen_ = true;
      nextClick_ = e.time.frameCount + kContinuePause;
    }
    if (e.time.frameCount == nextClick_) Click(e, canContinue ? "continueBtn" : "collectBtn");
    return;
  }
  if (!match.hasBegun()) return;

  // The player on this device: online, the others are people elsewhere.
  auto local = [](const auto& c) { return c.Local(); };
  if (auto* car = e.FindBehaviour<game::CarControllerMine>(local)) {
    DriveCar(e, *car);
    return;
  }
  auto* player = e.FindBehaviour<game::PlayerController>(local);
  if (!player) return;
  if (auto* gd = e.FindBehaviour<game::GridGenerator>(); gd && gd->isRace) {
    DriveRace(e, *player, *gd);
    return;
  }
  fl::Vec2 want;
  if (eyes_) {
    // The battle camera keeps its heading, so up the screen is up the drag.
    if (e.time.frameCount - goalFrame_ >= kEyesLook) {
      goalFrame_ = e.time.frameCount;
      LookForFloor(e, *player, eyesWant_);
    }
    want = eyesWant_;
  } else {
    want = PhysicsGoal(e, *player);
  }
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

fl::Vec2 Autopilot::PhysicsGoal(fl::Engine& e, const game::PlayerController& player) {
  const fl::Vec3 pos = player.gameObject().position();
  // Every so often, or on reaching it, pick where to run: an untouched tile
  // a few steps ahead, else the nearest one anywhere on this layer.
  if (e.time.frameCount - goalFrame_ >= kRetarget || fl::Distance(goal_, pos) < 1.0f) {
    goalFrame_ = e.time.frameCount;
    const fl::Vec3 ahead = pos + player.gameObject().forward() * 2.5f;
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

  const fl::Vec3 to = goal_ - pos;
  return fl::Vec2{to.x, to.z}.Normalized();
}

void Autopilot::DriveRace(fl::Engine& e, const game::PlayerController& player, const game::GridGenerator& gd) {
  // A race runs along the facing and a drag across turns. A few times a
  // second look along a fan of headings: how far each runs over the track
  // before the edge, how much untouched floor it crosses (it fills the
  // stack that bridges the holes) and how many holes, keeping an eye on
  // the centre line; then turn toward the best.
  const fl::GameObject& self = player.gameObject();
  const fl::Vec3 pos = self.position();
  const fl::Vec3 fwd = fl::Vec3{self.forward().x, 0, self.forward().z}.Normalized();
  if (e.time.frameCount - goalFrame_ >= kRaceLook) {
    goalFrame_ = e.time.frameCount;
    float bestScore = -fl::kInfinity;
    const float safe = gd.trackHalfWidth - kRaceEdge;
    for (int i = -kRaceFan; i <= kRaceFan; ++i) {
      const float a = static_cast<float>(i) * kRaceFanStep;
      const fl::Vec3 dir = fl::Quat::AngleAxis(a, fl::Vec3::Up()) * fwd;
      if (dir.z < 0.2f) continue;  // never back down the track
      float score = -std::fabs(a) / 60.f;
      for (int k = 1; k <= kRaceSamples; ++k) {
        const fl::Vec3 at = pos + dir * (kRaceStep * static_cast<float>(k));
        const float off = std::fabs(at.x - gd.TrackCentreX(at.z));
        if (off > safe) {
          score -= 3.f * static_cast<float>(kRaceSamples - k + 1);  // the edge ends the run
          break;
        }
        const fl::Vec3 from = at + fl::Vec3{0, 1.5f, 0};
        const bool fresh =
            e.physics->Raycast(from, {0, -1, 0}, 2.5f, game::layers::FloorMask, fl::QueryTriggers::Collide);
        const bool ground =
            fresh || e.physics->Raycast(from, {0, -1, 0}, 2.5f, game::layers::GroundMask, fl::QueryTriggers::Collide);
        score += fresh ? 1.f : ground ? 0.3f : (player.tileCount > 6 ? -0.3f : -1.5f);
        score -= 0.4f * off / safe;
      }
      if (score > bestScore) {
        bestScore = score;
        heading_ = a;
      }
    }
  }
  const float w = static_cast<float>(e.input.screenWidth) / 5.f;
  if (!holding_) {
    Press(e, {e.input.screenWidth * 0.5f, e.input.screenHeight * 0.4f});
    return;
  }
  // Turn by the angle between the facing and the chosen heading, full drag
  // from 30 degrees off; the heading chosen is kept relative to the track,
  // so it shrinks as the runner turns.
  const float turn = std::clamp(heading_ / 30.f, -1.f, 1.f);
  heading_ -= player.speedFactor() * 2.f * turn;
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
