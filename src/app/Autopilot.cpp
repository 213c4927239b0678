#include "app/Autopilot.h"

#include <algorithm>
#include <cmath>

#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "car/CarController.h"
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
// The car: where the thumb holds the joystick, how far ahead it looks for
// floor, how sharply it steers, how hard it drives, how often it may jump,
// where it counts the floor around a way and where it looks when falling.
const fl::Vec2 kThumb{0.5f, 0.22f};   // share of the screen
constexpr int kCarSamples = 9;        // floor samples along a heading,
constexpr float kCarStep = 1.2f;      // this far apart
constexpr int kCarFan = 6;            // headings either side of straight on,
constexpr float kCarFanStep = 20.f;   // this many degrees apart
constexpr int64_t kCarLook = 6;       // frames between looks
constexpr float kCarFullTurn = 40.f;  // degrees off the heading for full steering
constexpr float kCarPush = 0.2f;      // of the joystick's reach, forward (a steady pace
                                      // marks fewer tiles and leaves room to turn),
constexpr float kCarBrake = -0.3f;    // or back, braking, with less than
constexpr int kCarShortRun = 3;       // this many samples of floor the chosen way
constexpr float kCarPace = 3.5f;      // units a second: faster, it lets the pad go
constexpr float kCarCoast = -0.2f;    // back to where the creep ends (no throttle)
constexpr int64_t kJumpPause = 45;
// Eyes: how often the runner looks, how coarse its look is, and what it
// takes for floor: a bright, colourful pixel that is not the sky.
constexpr int64_t kEyesLook = 6;
constexpr int kEyesStep = 6;        // pixels between samples, at 540 wide
constexpr float kEyesNear = 0.07f;  // of the screen height: nearer is underfoot
constexpr float kEyesTop = 0.14f;   // of the screen height: the HUD band, never looked at
constexpr float kFloorSaturation = 0.28f;
constexpr float kFloorValue = 0.5f;
constexpr float kSkyDistance = 0.16f;    // per channel, from the sky's colour
constexpr float kCarNear = 5.f;          // where the floor around a heading is counted,
constexpr float kCarFar = 10.f;          // near and far,
constexpr float kCarRoom = 2.5f;         // over this spread,
constexpr float kCarRoomWeight = 0.4f;   // against a sample of straight run
constexpr int kCarLandingRings = 4;      // falling: rings of spots around the car where it may come down,
constexpr int kCarLandingRing = 8;       // this many spots a ring,
constexpr float kCarLandingStep = 1.5f;  // the rings this far apart,
constexpr float kCarLandingFar = 0.3f;   // a ring further costing this much floor,
constexpr float kCarDeep = 30.f;         // the floor looked for this far down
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
        const float off = std::fabs(at.x - gd.sinVal(at.z));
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

namespace {
constexpr uint32_t kStays = game::layers::Bit(game::layers::FloorTile) | game::layers::Bit(game::layers::Chunk);

// Whether floor that stays lies under `at` within the layer's radius, down to
// 1 below it (or `depth`). The ray starts above an unopened chunk's tall box,
// which a ray from inside it would miss.
constexpr float kRayAbove = 6.f;
bool FloorStaysAt(fl::Engine& e, fl::Vec3 at, float depth = 1.f) {
  constexpr float rim = content::tuning::CarArenaRadius;  // the rim chunks reach past it
  return at.x * at.x + at.z * at.z < rim * rim &&
         e.physics->Raycast(at + fl::Vec3{0, kRayAbove, 0}, {0, -1, 0}, kRayAbove + depth, kStays,
                            fl::QueryTriggers::Collide);
}

// How far the car can drive along `dir` from `pos` on floor that stays
// (untouched tiles and unopened chunks), in samples a step apart, from 0 to
// `samples`: a trail one sample wide is driven across (the wheels span it)
// at the cost of a sample; two bare samples in a row end the run.
int SafeRun(fl::Engine& e, fl::Vec3 pos, fl::Vec3 dir, int samples = kCarSamples) {
  int run = 0;
  bool bare = false;
  for (int k = 1; k <= samples; ++k) {
    if (FloorStaysAt(e, pos + dir * (kCarStep * static_cast<float>(k)))) {
      run = bare ? k - 2 : k;
      bare = false;
    } else if (bare || k == 1) {
      return run;
    } else {
      bare = true;
    }
  }
  return bare ? run : samples;
}

// How much floor that stays lies around `at`: the middle and a ring of six
// points `spread` from it, each counting one, under a ray `depth` long.
int FloorAround(fl::Engine& e, fl::Vec3 at, float spread, float depth = 1.f) {
  int n = FloorStaysAt(e, at, depth) ? 1 : 0;
  for (int k = 0; k < 6; ++k) {
    const float a = static_cast<float>(k) * (fl::kPi / 3.f);
    n += FloorStaysAt(e, at + fl::Vec3{spread * std::cos(a), 0, spread * std::sin(a)}, depth) ? 1 : 0;
  }
  return n;
}
}  // namespace

// Falling: the held stick pushes the car across, so aim for the spot nearby
// with the most floor below that stays (nearer spots win a tie: the push
// takes time).
void Autopilot::LookForLanding(fl::Engine& e, fl::Vec3 pos) {
  float bestScore = -fl::kInfinity;
  for (int ring = 0; ring <= kCarLandingRings; ++ring)
    for (int k = 0; k < (ring ? kCarLandingRing : 1); ++k) {
      const float a = static_cast<float>(k) * (2 * fl::kPi / kCarLandingRing);
      const fl::Vec3 at = pos + fl::Vec3{std::cos(a), 0, std::sin(a)} * (kCarLandingStep * static_cast<float>(ring));
      const float score =
          static_cast<float>(FloorAround(e, at, kCarRoom, kCarDeep)) - kCarLandingFar * static_cast<float>(ring);
      if (score > bestScore) {
        bestScore = score;
        landing_ = at;
      }
    }
  aheadRun_ = chosenRun_ = kCarSamples;
}

// On the floor: along a fan of headings, how far the floor that stays runs
// straight on, then how much of it lies around where the run leads (where
// the floor lasts longest once the layer is being used up), leaning a
// little toward keeping straight on.
void Autopilot::LookForHeading(fl::Engine& e, fl::Vec3 pos, fl::Vec3 fwd) {
  float bestScore = -fl::kInfinity;
  for (int i = -kCarFan; i <= kCarFan; ++i) {
    const float a = static_cast<float>(i) * kCarFanStep;
    const fl::Vec3 dir = fl::Quat::AngleAxis(a, fl::Vec3::Up()) * fwd;
    const int run = SafeRun(e, pos, dir);
    float score = static_cast<float>(run) - std::fabs(a) / 90.f;
    if (run >= kCarShortRun) {
      score += kCarRoomWeight * static_cast<float>(FloorAround(e, pos + dir * kCarNear, kCarRoom));
      score += 0.5f * kCarRoomWeight * static_cast<float>(FloorAround(e, pos + dir * kCarFar, kCarRoom));
    }
    if (score > bestScore) {
      bestScore = score;
      heading_ = a;
      chosenRun_ = run;
    }
    if (i == 0) aheadRun_ = run;
  }
}

// A hole straight ahead with floor where the jump comes down (a jump flies
// for 2 × its rise speed / g at the car's speed across): time to lift the
// thumb.
bool Autopilot::JumpsNow(fl::Engine& e, const game::CarControllerMine& car, bool grounded, fl::Vec3 pos, fl::Vec3 fwd,
                         fl::Vec3 v) const {
  const float flight = 2 * game::CarControllerMine::kJump / 9.81f * std::hypot(v.x, v.z);
  const fl::Vec3 landing = pos + fwd * std::max(kCarStep * 3, flight - kCarStep);
  return car.inControl() && grounded && e.time.frameCount - jumpFrame_ >= kJumpPause && aheadRun_ < 2 &&
         e.time.frameCount == goalFrame_ && SafeRun(e, landing, fwd, 3) >= 2;
}

// In the air the stick points where the car should come down, as seen from
// behind it (the camera's view).
void Autopilot::SteerInAir(fl::Engine& e, const fl::GameObject& self, fl::Vec3 pos, fl::Vec3 fwd, fl::Vec2 thumb,
                           float reach) {
  const fl::Vec3 toLanding = fl::Vec3{landing_.x - pos.x, 0, landing_.z - pos.z};
  const fl::Vec3 right = fl::Vec3{self.right().x, 0, self.right().z}.Normalized();
  const fl::Vec2 aim = toLanding.Length() < kCarLandingStep * 0.5f
                           ? fl::Vec2{}
                           : fl::Vec2{fl::Dot(toLanding, right), fl::Dot(toLanding, fwd)}.Normalized();
  finger_ = thumb + aim * reach;
  e.QueueInput({fl::InputEvent::Kind::Move, finger_, {}});
}

// Toward the chosen heading. Short of floor every way: pull back to brake
// and turn in the room left. Any push keeps a car accelerating up to its
// top speed, so past a pace it can still stop or turn from, it lets the car
// roll.
void Autopilot::SteerOnGround(fl::Engine& e, fl::Vec3 v, fl::Vec2 thumb, float reach) {
  const float turn = std::clamp(heading_ / kCarFullTurn, -1.f, 1.f);
  const float pushY = chosenRun_ < kCarShortRun ? kCarBrake : std::hypot(v.x, v.z) > kCarPace ? kCarCoast : kCarPush;
  const fl::Vec2 push{turn, pushY};
  finger_ = thumb + push.Normalized() * std::min(1.f, push.Length()) * reach;
  e.QueueInput({fl::InputEvent::Kind::Move, finger_, {}});
}

void Autopilot::DriveCar(fl::Engine& e, const game::CarControllerMine& car) {
  const fl::Joystick* J = fl::Joystick::Find();
  if (!J) return;
  const fl::Vec2 thumb{e.input.screenWidth * kThumb.x, e.input.screenHeight * kThumb.y};
  if (!holding_) {
    Press(e, thumb);
    return;
  }
  fl::GameObject& self = car.gameObject();
  const fl::Vec3 pos = self.position();
  const fl::Vec3 fwd = fl::Vec3{self.forward().x, 0, self.forward().z}.Normalized();
  const fl::Vec3 v = self.Get<fl::Rigidbody>()->velocity();
  auto* vehicle = self.Get<game::CarController>();
  const bool grounded = vehicle && vehicle->isGrounded();
  const bool falling = !grounded && v.y < -2.f;

  if (e.time.frameCount - goalFrame_ >= kCarLook) {
    goalFrame_ = e.time.frameCount;
    if (falling) LookForLanding(e, pos);
    else LookForHeading(e, pos, fwd);
  }
  if (JumpsNow(e, car, grounded, pos, fwd, v)) {
    jumpFrame_ = e.time.frameCount;
    Release(e);
    return;
  }
  const float reach = 0.95f * J->radiusPixels();
  if (falling) SteerInAir(e, self, pos, fwd, thumb, reach);
  else SteerOnGround(e, v, thumb, reach);
}

}  // namespace app
