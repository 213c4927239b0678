// The wheel collider under the toy car, and the vehicle controller's drive
// step, stepped by hand: each step calls Move (as a driver's per-step
// callback would) and then the physics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Harness.h"
#include "arena/HexLattice.h"
#include "arena/TileLayers.h"
#include "car/CarController.h"
#include "content/CarTemplate.h"
#include "content/Content.h"
#include "content/Tuning.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/wheel.h"

using namespace fl;
using game::CarController;
namespace t = content::tuning::car;

namespace {

constexpr float kDt = 0.02f;
constexpr float kMph = 2.2369363f;

// A car on a floor, in an engine of its own.
struct Rig {
  Engine e;
  CarController* car = nullptr;
  Rigidbody* rb = nullptr;

  Rig() {
    content::ConfigurePhysics(*e.physics);
    e.time.deltaTime = kDt;
  }
  // A flat floor on the floor-tile layer, its top at y = 0.
  void Floor() {
    GameObject* f = e.NewObject("Floor");
    f->SetLayer(game::layers::FloorTile);
    f->SetPosition({0, -0.25f, 0});
    f->Add<BoxCollider>(Vec3{200, 0.5f, 200});
  }
  CarController& Spawn(Vec3 at, float heading = 0) {
    GameObject* o = e.Clone(*content::CarTemplate(), at, Quat::Euler(0, heading, 0));
    car = o->Get<CarController>();
    rb = o->Get<Rigidbody>();
    return *car;
  }
  WheelCollider& Wheel(int i) { return *car->wheelColliders[i]; }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) e.StepPhysics(kDt);
  }
  void Drive(int n, float s, float a, float f, float h) {
    for (int i = 0; i < n; ++i) {
      car->Move(s, a, f, h);
      e.StepPhysics(kDt);
    }
  }
  // Settled on the floor, at rest.
  void Settle(Vec3 at = {0, 0.05f, 0}, float heading = 0) {
    Floor();
    Spawn(at, heading);
    Drive(100, 0, 0, 0, 0);
  }
  Vec3 Forward() const { return car->gameObject().forward(); }
};

class Car : public ::testing::Test, public Rig {};

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// ---------------------------------------------------------------- the wheel collider

TEST_F(Car, AtRestItSettlesOnItsSuspensionAtTheExpectedHeight) {
  Settle();
  // The four springs carry the weight between them...
  float carried = 0;
  for (int i = 0; i < 4; ++i) {
    WheelHit hit;
    ASSERT_TRUE(Wheel(i).GetGroundHit(hit));
    carried += Wheel(i).compression() * t::SuspensionSpring;
    EXPECT_NEAR(hit.normal.y, 1, 1e-4f);
    EXPECT_LT(std::fabs(hit.forwardSlip), 0.01f);
    EXPECT_LT(std::fabs(hit.sidewaysSlip), 0.01f);
  }
  EXPECT_NEAR(carried, t::Mass * 9.81f, t::Mass * 9.81f * 0.01f);
  // ...so the car stands one radius plus the uncompressed travel below the
  // suspension tops, and stays there.
  const float compression = t::Mass * 9.81f / (4 * t::SuspensionSpring);
  const float expected = -(t::WheelTop - (t::SuspensionDistance + t::WheelRadius - compression));
  EXPECT_NEAR(car->gameObject().position().y, expected, 0.004f);
  EXPECT_LT(rb->velocity().Length(), 0.01f);
  const Vec3 before = car->gameObject().position();
  Drive(100, 0, 0, 0, 0);
  EXPECT_LT(Distance(car->gameObject().position(), before), 0.01f);
  // The visible wheels sit on the floor.
  for (int i = 0; i < 4; ++i) {
    Vec3 p;
    Quat q;
    Wheel(i).GetWorldPose(p, q);
    EXPECT_NEAR(p.y, t::WheelRadius, 0.004f);
  }
}

TEST_F(Car, AWheelOffTheGroundReportsNoContactAndTriggersHoldNothingUp) {
  Floor();
  // A tall trigger box like a chunk's, around the car: wheels must not see it.
  GameObject* chunk = e.NewObject("Chunk");
  chunk->SetLayer(game::layers::Chunk);
  chunk->Add<BoxCollider>(Vec3{10, 10, 10}).SetTrigger(true);
  Spawn({0, 2, 0});
  Drive(1, 0, 0, 0, 0);
  for (int i = 0; i < 4; ++i) {
    WheelHit hit;
    hit.normal = {1, 2, 3};
    EXPECT_FALSE(Wheel(i).GetGroundHit(hit));
    EXPECT_EQ(hit.normal, Vec3{});
    EXPECT_EQ(hit.forwardSlip, 0);
    EXPECT_EQ(hit.sidewaysSlip, 0);
    EXPECT_EQ(hit.collider, nullptr);
  }
  EXPECT_FALSE(car->isGrounded());
  Drive(100, 0, 0, 0, 0);
  EXPECT_TRUE(car->isGrounded());
  EXPECT_LT(car->gameObject().position().y, 0.05f);
}

TEST_F(Car, IsGroundedWhileAnyWheelTouches) {
  Settle();
  EXPECT_TRUE(car->isGrounded());
  // Tipped up on the right-hand wheels alone: still grounded.
  car->gameObject().SetPose({0, 0.25f, 0}, Quat::Euler(0, 0, 30));
  rb->SetVelocity({});
  rb->SetAngularVelocity({});
  Step(1);
  int touching = 0;
  for (int i = 0; i < 4; ++i) touching += Wheel(i).isGrounded();
  EXPECT_GT(touching, 0);
  EXPECT_LT(touching, 4);
  EXPECT_TRUE(car->isGrounded());
  // Lifted clear: not.
  car->gameObject().SetPose({0, 3, 0}, Quat{});
  Step(1);
  EXPECT_FALSE(car->isGrounded());
}

TEST_F(Car, FullBrakeStopsARollingCarAndHoldsIt) {
  Settle();
  rb->SetVelocity(Forward() * 8);
  for (int i = 0; i < 4; ++i) Wheel(i).brakeTorque = t::DriveSettings.brakeTorque;
  int steps = 0;
  while (rb->velocity().Length() > 0.01f && steps < 500) {
    Step(1);
    ++steps;
  }
  EXPECT_LT(steps, 150);  // within three seconds from 8 units a second
  const Vec3 stopped = car->gameObject().position();
  Step(100);
  EXPECT_LT(Distance(car->gameObject().position(), stopped), 0.01f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Wheel(i).angularVelocity(), 0);
}

TEST_F(Car, SlipGrowsWhenTorqueExceedsGrip) {
  // The most torque a wheel's grip takes: its share of the weight times the
  // curve's peak, at the radius.
  const float grip = t::Mass * 9.81f / 4 * t::ForwardFriction.extremumValue * t::ForwardFriction.stiffness;
  const float gripTorque = grip * t::WheelRadius;
  std::vector<float> slips;
  for (float share : {0.2f, 0.5f, 0.9f, 1.5f, 3.f}) {
    Rig fresh;
    fresh.Settle();
    for (int step = 0; step < 5; ++step) {
      for (int i = 0; i < 4; ++i) fresh.Wheel(i).motorTorque = share * gripTorque;
      fresh.Step(1);
    }
    WheelHit hit;
    fresh.Wheel(2).GetGroundHit(hit);
    slips.push_back(hit.forwardSlip);
  }
  for (size_t i = 1; i < slips.size(); ++i) EXPECT_GT(slips[i], slips[i - 1]) << i;
  // Within the grip the slip is the share of it in use; past it the tyre
  // slides beyond the curve's extremum.
  EXPECT_LT(slips[1], t::ForwardFriction.extremumSlip);
  EXPECT_GE(slips[3], t::ForwardFriction.extremumSlip);
}

TEST_F(Car, LargestFloatHandbrakeNeverTurnsIntoInfinityOrNaN) {
  Settle();
  EXPECT_EQ(car->settings.maxHandbrakeTorque, std::numeric_limits<float>::max());
  rb->SetVelocity(Forward() * 10);
  // Handbrake on, full throttle and full steering, on the ground and in the air.
  Drive(60, 1, 1, 0, 1);
  for (int i = 2; i < 4; ++i) EXPECT_EQ(Wheel(i).brakeTorque, std::numeric_limits<float>::max());
  rb->AddVelocityChange({0, 7, 0});
  Drive(120, -1, 1, -1, 1);
  EXPECT_TRUE(Finite(car->gameObject().position()));
  EXPECT_TRUE(Finite(rb->velocity()));
  EXPECT_TRUE(Finite(rb->angularVelocity()));
  EXPECT_TRUE(std::isfinite(car->currentTorque()));
  EXPECT_TRUE(std::isfinite(car->revs));
  for (int i = 0; i < 4; ++i) {
    WheelHit hit;
    Wheel(i).GetGroundHit(hit);
    EXPECT_TRUE(std::isfinite(Wheel(i).angularVelocity()));
    EXPECT_TRUE(std::isfinite(hit.forwardSlip) && std::isfinite(hit.sidewaysSlip));
    EXPECT_TRUE(Finite(hit.point) && Finite(hit.normal));
    Vec3 p;
    Quat q;
    Wheel(i).GetWorldPose(p, q);
    EXPECT_TRUE(Finite(p) && std::isfinite(q.w));
  }
  // The locked rear wheels stand still while the car slides on them.
  EXPECT_EQ(Wheel(2).angularVelocity(), 0);
}

// ---------------------------------------------------------------- the drive step

// One Move from a prepared state, without a physics step in between.
struct DriveCase {
  const char* name;
  Vec3 velocity;  // in the car's frame (z forward)
  bool inAir;
  float steering, accel, footbrake;
  // What the wheels are left with (per wheel 0..3), or NaN: not checked.
  float motor[4];
  float brake[4];
  float headingTurn;  // degrees the car turned in this Move
};
// Listed by name (gtest would print the bytes, a pointer among them, into
// every test's name).
void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

constexpr float N = std::numeric_limits<float>::quiet_NaN();
// The car's torque at start: full less the traction-control share.
constexpr float T0 = t::DriveSettings.fullTorqueOverAllWheels * (1 - t::DriveSettings.tractionControl);
constexpr float Front = 1 - t::DriveSettings.torqueSpread, Rear = 1 + t::DriveSettings.torqueSpread;
constexpr float B = t::DriveSettings.brakeTorque, R = t::DriveSettings.reverseTorque;
constexpr float K = 99;  // the brake torque left from before: slow and not reversing, no step sets it

class DriveStep : public Car, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveStep, SetsTheWheels) {
  const DriveCase& c = GetParam();
  // Without traction control the torque stays at its start value.
  Floor();
  Spawn({0, c.inAir ? 5.f : 0.05f, 0});
  car->settings.tractionControl = 0;
  if (c.inAir) {
    rb->SetUseGravity(false);
    Step(1);
  } else {
    Drive(100, 0, 0, 0, 0);
  }
  ASSERT_EQ(car->isGrounded(), !c.inAir);
  ASSERT_FLOAT_EQ(car->currentTorque(), T0);
  rb->SetVelocity(car->gameObject().rotation() * c.velocity);
  const float headingBefore = car->gameObject().eulerAngles().y;
  for (int i = 0; i < 4; ++i) {
    Wheel(i).motorTorque = 40;
    Wheel(i).brakeTorque = 99;  // what the last step left: kept unless the step sets it
  }
  car->Move(c.steering, c.accel, c.footbrake, 0);
  for (int i = 0; i < 4; ++i) {
    if (!std::isnan(c.motor[i])) { EXPECT_NEAR(Wheel(i).motorTorque, c.motor[i], 1e-3f) << "wheel " << i; }
    if (!std::isnan(c.brake[i])) { EXPECT_NEAR(Wheel(i).brakeTorque, c.brake[i], 1e-3f) << "wheel " << i; }
  }
  EXPECT_NEAR(DeltaAngle(headingBefore, car->gameObject().eulerAngles().y), c.headingTurn, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveStep,
    ::testing::Values(
        // Rolling forward at 8 units/s (above 5 speed units): the foot brake brakes every wheel...
        DriveCase{"Brakes", {0, 0, 8}, false, 0, 0, -1, {0, 0, 0, 0}, {B, B, B, B}, 0},
        DriveCase{"HalfBrake", {0, 0, 8}, false, 0, 0, -0.5f, {N, N, N, N}, {B / 2, B / 2, B / 2, B / 2}, 0},
        // ...and a zero or positive foot brake sets the brakes to zero.
        DriveCase{"NoBrakeAtSpeed",
                  {0, 0, 8},
                  false,
                  0,
                  1,
                  1,
                  {T0 * 0.25f * Front, T0 * 0.25f * Front, T0 * 0.25f * Rear, T0 * 0.25f * Rear},
                  {0, 0, 0, 0},
                  0},
        // Rolling backward, or sideways beyond 50 degrees: the foot brake reverses.
        DriveCase{"ReversesWhenRollingBack", {0, 0, -8}, false, 0, 0, -1, {-R, -R, -R, -R}, {0, 0, 0, 0}, 0},
        DriveCase{"ReversesWhenSliding", {8, 0, 4}, false, 0, 0, -1, {-R, -R, -R, -R}, {0, 0, 0, 0}, 0},
        // Below 5 units/s everything gets four times the torque: reverse...
        DriveCase{"BoostedReverse", {0, 0, 1}, false, 0, 0, -1, {-4 * R, -4 * R, -4 * R, -4 * R}, {0, 0, 0, 0}, 0},
        // ...and drive.
        DriveCase{"BoostedDrive",
                  {0, 0, 1},
                  false,
                  0,
                  1,
                  0,
                  {4 * T0 * 0.25f * Front, 4 * T0 * 0.25f * Front, 4 * T0 * 0.25f * Rear, 4 * T0 * 0.25f * Rear},
                  {K, K, K, K},
                  0},
        DriveCase{"Drive",
                  {0, 0, 6},
                  false,
                  0,
                  0.5f,
                  0,
                  {T0 * 0.125f * Front, T0 * 0.125f * Front, T0 * 0.125f * Rear, T0 * 0.125f * Rear},
                  {0, 0, 0, 0},
                  0},
        // A positive foot brake never brakes and never reverses at low speed.
        DriveCase{"PositiveFootbrakeAtRest", {0, 0, 0}, false, 0, 0, 1, {0, 0, 0, 0}, {K, K, K, K}, 0},
        // In the air: the driven wheels are set again, full steering turns
        // the car 30 degrees a second about its up.
        DriveCase{"AirSteering", {0, 0, 8}, true, 1, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, kDt * 30},
        DriveCase{"AirSteeringLeft", {0, 0, 8}, true, -0.5f, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, -kDt * 15},
        // On the ground steering turns the wheels, not the car.
        DriveCase{"GroundSteering", {0, 0, 0}, false, 1, 0, 0, {0, 0, 0, 0}, {K, K, K, K}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Car, OffGroundWheelsKeepAQuarterLessTorqueOnlyWhereTheLayoutDoesNotDrive) {
  Floor();
  Spawn({0, 5, 0});
  rb->SetUseGravity(false);
  Step(1);
  car->settings.driveType = game::CarDriveType::RearWheelDrive;
  for (int i = 0; i < 4; ++i) Wheel(i).motorTorque = 40;
  car->Move(0, 0, 0, 0);
  EXPECT_FLOAT_EQ(Wheel(0).motorTorque, 30);
  EXPECT_FLOAT_EQ(Wheel(1).motorTorque, 30);
  EXPECT_FLOAT_EQ(Wheel(2).motorTorque, 0);
  EXPECT_FLOAT_EQ(Wheel(3).motorTorque, 0);
  car->settings.driveType = game::CarDriveType::FrontWheelDrive;
  const float T = 4 * car->currentTorque() * 0.5f;  // at rest: boosted
  car->Move(0, 1, 0, 0);
  EXPECT_FLOAT_EQ(Wheel(0).motorTorque, T);
  EXPECT_FLOAT_EQ(Wheel(1).motorTorque, T);
  EXPECT_FLOAT_EQ(Wheel(2).motorTorque, 0);
}

TEST_F(Car, SpeedCapHoldsTheSpeedAcrossAndLeavesTheFallAlone) {
  Floor();
  Spawn({0, 5, 0});
  rb->SetUseGravity(false);
  Step(1);
  const Vec3 v{30, -4, 40};
  auto across = [](Vec3 u) { return Vec3{u.x, 0, u.z}; };
  rb->SetVelocity(v);
  car->Move(0, 0, 0, 0);
  const Vec3 after = rb->velocity();
  EXPECT_NEAR(across(after).Length(), t::DriveSettings.topSpeed / kMph, 1e-3f);
  EXPECT_NEAR(Dot(across(after).Normalized(), across(v).Normalized()), 1, 1e-6f);
  EXPECT_EQ(after.y, v.y) << "the vertical part is gravity's";
  // KPH caps at the top speed over 3.6.
  car->settings.speedType = game::SpeedType::KPH;
  rb->SetVelocity(v);
  car->Move(0, 0, 0, 0);
  EXPECT_NEAR(across(rb->velocity()).Length(), t::DriveSettings.topSpeed / 3.6f, 1e-3f);
  // Below the cap nothing changes, however fast the fall.
  rb->SetVelocity({1, -40, 2});
  car->Move(0, 0, 0, 0);
  EXPECT_EQ(rb->velocity(), (Vec3{1, -40, 2}));
}

// Driven off the floor's edge at full throttle, a car keeps its top speed
// across while its fall speeds up as gravity has it, well past that speed.
TEST_F(Car, ADrivenCarFallsFreelyAndStaysAtItsTopSpeedAcross) {
  Floor();
  Spawn({0, 0.05f, 80});  // 20 from the floor's edge ahead
  Step(30);
  float fallSpeed = 0, acrossMax = 0;
  for (int i = 0; i < 400; ++i) {
    car->Move(0, 1, 1, 0);
    Step(1);
    const Vec3 u = rb->velocity();
    acrossMax = std::max(acrossMax, Vec3{u.x, 0, u.z}.Length());
    fallSpeed = std::max(fallSpeed, -u.y);
  }
  const float top = t::DriveSettings.topSpeed / kMph;
  EXPECT_NEAR(acrossMax, top, 0.02f * top) << "driven at its top speed (what one step adds after the cap), not past it";
  EXPECT_GT(fallSpeed, 2 * top) << "the fall is not capped";
}

TEST_F(Car, SteeringAssistTurnsTheVelocityWithSmallTurnsOnly) {
  struct Turn {
    float oldHeading, heading;
    bool assisted;
  };
  // Within 10 degrees either way; not 12; not across 0/360.
  for (Turn c : {Turn{20, 25, true}, Turn{20, 14, true}, Turn{20, 32, false}, Turn{358, 2, false}}) {
    Rig w;
    w.Settle({0, 0.05f, 0}, c.oldHeading);
    // Let the assist record the old heading, then turn the car under it.
    w.car->Move(0, 0, 0, 0);
    ASSERT_NEAR(DeltaAngle(w.car->oldRotation(), c.oldHeading), 0, 0.05f);
    GameObject& o = w.car->gameObject();
    o.SetRotation(Quat::Euler(0, c.heading, 0));
    const Vec3 v = Quat::Euler(0, c.oldHeading, 0) * Vec3{0, 0, 4};
    w.rb->SetVelocity(v);
    const float recorded = w.car->oldRotation();
    w.car->Move(0, 0, 0, 0);
    const float expected = c.assisted ? (o.eulerAngles().y - recorded) * t::DriveSettings.steerHelper : 0;
    EXPECT_NEAR(SignedAngle(v, w.rb->velocity(), Vec3::Up()), expected, 0.01f) << c.heading;
    EXPECT_NEAR(w.car->oldRotation(), o.eulerAngles().y, 1e-4f);
  }
  // With a wheel in the air: no assist, and the old heading stays.
  Floor();
  Spawn({0, 5, 0}, 3);
  Step(1);
  const float old = car->oldRotation();
  rb->SetVelocity({0, 0, 4});
  car->Move(0, 0, 0, 0);
  EXPECT_EQ(car->oldRotation(), old);
  EXPECT_EQ(rb->velocity(), (Vec3{0, 0, 4}));
}

TEST_F(Car, TractionControlLowersTorqueWhileSlippingAndRaisesItBack) {
  Settle();
  car->settings.fullTorqueOverAllWheels = 20000;  // far past the tyres' grip
  car->settings.tractionControl = 1;
  // Spin the wheels up.
  for (int i = 0; i < 4; ++i) Wheel(i).motorTorque = 2000;
  Step(3);
  for (int i = 0; i < 4; ++i) {
    WheelHit hit;
    Wheel(i).GetGroundHit(hit);
    ASSERT_GE(hit.forwardSlip, car->settings.slipLimit);
  }
  float before = car->currentTorque();
  car->Move(0, 1, 0, 0);
  EXPECT_FLOAT_EQ(car->currentTorque(), before - 4 * 10);  // four slipping wheels, 10 each
  // In the air nothing slips: the torque climbs back, never above full.
  car->gameObject().SetPosition({0, 5, 0});
  rb->SetUseGravity(false);
  Step(1);
  before = car->currentTorque();
  car->Move(0, 0, 0, 0);
  EXPECT_FLOAT_EQ(car->currentTorque(), before + 40);
  car->settings.fullTorqueOverAllWheels = before + 50;
  car->Move(0, 0, 0, 0);
  EXPECT_FLOAT_EQ(car->currentTorque(), before + 50);
}

TEST_F(Car, TractionControlBelowZeroRisesAgainOnASlippingWheel) {
  // Full 25, strength 1: the car starts at 0 torque; the first slipping
  // wheel takes it to -10, the next (seeing a negative torque) back to 0.
  Settle();
  car->settings.fullTorqueOverAllWheels = 25;
  car->settings.tractionControl = 1;
  car->settings.driveType = game::CarDriveType::RearWheelDrive;
  car->Created();  // the start-up again, with these settings
  ASSERT_EQ(car->currentTorque(), 0);
  for (int i = 0; i < 4; ++i) Wheel(i).motorTorque = 2000;
  Step(3);
  car->Move(0, 0, 0, 0);
  EXPECT_FLOAT_EQ(car->currentTorque(), 0);  // -10, then +10
}

TEST_F(Car, AtMostOneSkidSoundAndNoneForABot) {
  for (bool bot : {false, true}) {
    Rig w;
    w.Settle();
    w.car->isBot = bot;
    w.car->settings.fullTorqueOverAllWheels = 20000;
    for (int i = 0; i < 4; ++i) w.Wheel(i).motorTorque = 2000;
    w.Step(3);
    for (int step = 0; step < 3; ++step) {
      for (int i = 0; i < 4; ++i) w.Wheel(i).motorTorque = 2000;
      w.car->Move(0, 0, 0, 0);
      int playing = 0;
      for (auto& fx : w.car->wheelEffects) playing += fx->playingAudio;
      EXPECT_EQ(playing, bot ? 0 : 1) << "bot " << bot;
      w.Step(1);
    }
  }
  // Once the wheels grip again the sound stops.
  Settle();
  car->wheelEffects[1]->PlayAudio();
  car->Move(0, 0, 0, 0);
  EXPECT_FALSE(car->wheelEffects[1]->playingAudio);
}

// ---------------------------------------------------------------- gears and revs

TEST_F(Car, GearsChangeAtTheBoundariesAndRevsFollow) {
  Floor();
  Spawn({0, 5, 0});
  rb->SetUseGravity(false);
  Step(1);
  car->settings.revRangeBoundary = 0.5f;
  auto at = [&](float r) {  // speed as a share of the top speed
    rb->SetVelocity({0, 0, r * t::DriveSettings.topSpeed / kMph});
    car->Move(0, 0, 0, 0);
  };
  struct Row {
    float r;
    int gear;    // after the step
    float revs;  // after the step (NaN: not checked)
  };
  const Row rows[] = {
      // Gear 0: factor 0 -> toward 1 by a tenth; revs from 0 to 0.5 over the gear.
      {0.5f, 1, 0.1f * 0.5f},
      // Gear 1 (g = 0.2, curve 0.36): low 0.18, high 0.6; factor 0.19.
      {0.5f, 2, 0.18f + 0.42f * 0.19f},
      // Just inside gear 2's range: no change either way.
      {0.41f, 2, N},
      {0.599f, 2, N},
      // Just past a boundary: one gear a step.
      {0.601f, 3, N},
      {0.599f, 2, N},  // below gear 3's lower bound (0.6)
      {0.39f, 1, N},
      {0.0f, 0, N},  // one gear down per step at most
      {0.0f, 0, N},
      {1.0f, 1, N},  // and one up
  };
  for (const Row& row : rows) {
    at(row.r);
    EXPECT_EQ(car->gearNum(), row.gear) << row.r;
    if (!std::isnan(row.revs)) { EXPECT_NEAR(car->revs, row.revs, 1e-5f) << row.r; }
  }
  // The top gear is the last: no shift past it.
  for (int i = 0; i < 10; ++i) at(1.2f);
  EXPECT_EQ(car->gearNum(), car->settings.gearCount - 1);
}

// ---------------------------------------------------------------- how it drives

TEST_F(Car, FullSteeringAtSpeedOnFlatGroundNeverFlips) {
  Settle();
  Drive(150, 0, 1, 0, 0);
  EXPECT_GT(rb->velocity().Length(), 8.f);
  float lowestUp = 1;
  for (int i = 0; i < 500; ++i) {
    Drive(1, i < 250 ? 1.f : -1.f, 1, 0, 0);
    lowestUp = std::min(lowestUp, car->gameObject().up().y);
  }
  EXPECT_GT(lowestUp, 0.9f);
  EXPECT_TRUE(car->isGrounded());
}

TEST_F(Car, DrivesBrakesAndReverses) {
  Settle();
  const Vec3 start = car->gameObject().position();
  Drive(100, 0, 1, 0, 0);
  const float ahead = Dot(car->gameObject().position() - start, Forward());
  EXPECT_GT(ahead, 5.f);
  EXPECT_GT(car->CurrentSpeed(), 10.f);
  // Foot brake: slows to a crawl, then backs away.
  int steps = 0;
  while (car->CurrentSpeed() > 5 && steps < 200) {
    Drive(1, 0, 0, -1, 0);
    ++steps;
  }
  EXPECT_LT(steps, 100);
  Drive(150, 0, 0, -1, 0);
  EXPECT_LT(Dot(rb->velocity(), Forward()), -1.f);
}

// ---------------------------------------------------------------- the drive test scene

namespace {

// Drives the drive scene's car by drag: full throttle from the start, let
// go (a jump) once the car is `jumpAt` units short of the gap.
struct DriveRun {
  test::World w;
  GameObject* car = nullptr;
  float highest = 0, zAtHighest = 0;
  explicit DriveRun(float jumpAt) {
    content::RegisterDriveScene(w.e);
    w.e.LoadSceneNow(0);
    car = w.e.FindBehaviour<CarController>()->owner();
    const float gapStart = game::lattice::RowZ(content::tuning::drive::GapRow);
    w.e.QueueInput({InputEvent::Kind::Down, {270, 300}, {}});
    w.Frames(2);
    w.e.QueueInput({InputEvent::Kind::Move, {270, 420}, {}});
    for (int i = 0; i < 600 && car->position().z < gapStart - jumpAt; ++i) w.Frames(1);
    w.e.QueueInput({InputEvent::Kind::Up, {270, 420}, {}});
    for (int i = 0; i < 150; ++i) {
      w.Frames(1);
      if (car->position().y > highest) {
        highest = car->position().y;
        zAtHighest = car->position().z;
      }
    }
  }
};

}  // namespace

TEST(DriveScene, AJumpAtSpeedClearsTheGapAndLandsUpright) {
  DriveRun run(7);
  // Up high right over the gap...
  const float gapStart = game::lattice::RowZ(content::tuning::drive::GapRow);
  EXPECT_GT(run.highest, 1.5f);
  EXPECT_NEAR(run.zAtHighest, gapStart, 3);
  // ...and down on the far side, on its wheels.
  const float gapEnd = game::lattice::RowZ(content::tuning::drive::GapRow + content::tuning::drive::GapRows);
  EXPECT_GT(run.car->position().z, gapEnd + 3);
  EXPECT_NEAR(run.car->position().y, 0, 0.05f);
  EXPECT_GT(run.car->up().y, 0.99f);
  EXPECT_TRUE(run.car->Get<CarController>()->isGrounded());
  // The same input drives the same way.
  DriveRun again(7);
  EXPECT_EQ(again.car->position(), run.car->position());
  EXPECT_EQ(again.car->rotation().w, run.car->rotation().w);
}
