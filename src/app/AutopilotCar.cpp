#include "app/Autopilot.h"

#include <algorithm>
#include <cmath>

#include "arena/TileLayers.h"
#include "car/CarController.h"
#include "car/CarControllerMine.h"
#include "content/Tuning.h"
#include "platform/physics.h"
#include "platform/ui.h"

// The autopilot in a car: it holds the joystick, looks around for the way
// with the most floor that stays (or, falling, for where to come down),
// jumps the holes it can clear, and pushes the stick that way.

namespace app {

namespace {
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
constexpr float kCarNear = 5.f;          // where the floor around a heading is counted,
constexpr float kCarFar = 10.f;          // near and far,
constexpr float kCarRoom = 2.5f;         // over this spread,
constexpr float kCarRoomWeight = 0.4f;   // against a sample of straight run
constexpr int kCarLandingRings = 4;      // falling: rings of spots around the car where it may come down,
constexpr int kCarLandingRing = 8;       // this many spots a ring,
constexpr float kCarLandingStep = 1.5f;  // the rings this far apart,
constexpr float kCarLandingFar = 0.3f;   // a ring further costing this much floor,
constexpr float kCarDeep = 30.f;         // the floor looked for this far down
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
