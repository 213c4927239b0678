/*
 * Move is a car's whole driving step: it poses the wheel meshes, clamps the inputs and runs the
 * private steps in a fixed order over shared state. Drive torque reaches the wheels before the
 * handbrake, speed is capped before revs and gear are worked out from it, and traction control
 * comes last, so the currentTorque_ it adjusts takes effect in the next Move. Created has to run
 * first, since it finds the body and sets the starting torque.
 */
#include "car/CarController.h"

#include <cmath>

#include "platform/engine.h"

namespace game {

using fl::Vec3;

namespace {
constexpr float kMphPerUnit = 2.2369363f;
constexpr float kKphPerUnit = 3.6f;

// A contact normal counts as none below this squared length.
bool IsZero(Vec3 normal) { return (normal - Vec3{}).SqrLength() < 1e-10f; }

float InverseLerp(float from, float to, float value) {
  return from == to ? 0.f : fl::Clamp01((value - from) / (to - from));
}
float UnclampedLerp(float x, float y, float t) { return (1 - t) * x + t * y; }
// Biased toward 1: the low end of each gear's revs rises faster in low gears.
float CurveFactor(float gearShare) { return 1 - (1 - gearShare) * (1 - gearShare); }

// The angle between two directions, degrees; 0 if either is zero.
float Angle(Vec3 from, Vec3 to) {
  // One root of the product of the squared lengths gives the product of both lengths. The clamp
  // below matters because rounding can push the cosine of parallel directions just past 1, where
  // acos gives NaN.
  const float lengths = std::sqrt(from.SqrLength() * to.SqrLength());
  if (lengths < 1e-15f) return 0;
  return std::acos(fl::Clamp(fl::Dot(from, to) / lengths, -1.f, 1.f)) * fl::kRad2Deg;
}

float StepTime() { return fl::Engine::Current() ? fl::Engine::Current()->time.deltaTime : 0.02f; }
}  // namespace

void WheelEffects::PlayAudio() {
  if (auto* source = audioSource.get()) source->Play();
  playingAudio = true;
}

void WheelEffects::StopAudio() {
  if (auto* source = audioSource.get()) source->Stop();
  playingAudio = false;
}

void CarController::Created() {
  for (int i = 0; i < 4; ++i)
    if (fl::GameObject* mesh = wheelMeshes[i].get()) wheelMeshLocalRotations_[i] = mesh->localRotation();
  if (fl::WheelCollider* wheel = wheelColliders[0].get())
    if (fl::Rigidbody* body = wheel->attachedRigidbody()) body->SetCenterOfMass(settings.centreOfMassOffset);
  rigidbody_ = gameObject().Get<fl::Rigidbody>();
  // Traction control holds back its share at the start: at 1 the car begins with no torque, at 0
  // with the full amount, and AdjustTorque builds it up from there.
  currentTorque_ = settings.fullTorqueOverAllWheels - (settings.tractionControl * settings.fullTorqueOverAllWheels);
}

float CarController::CurrentSpeed() const {
  const fl::Rigidbody* body = rigidbody_.get();
  return body ? body->velocity().Length() * kMphPerUnit : 0.f;
}

void CarController::Move(float steering, float accel, float footbrake, float handbrake) {
  for (int i = 0; i < 4; ++i) {
    Vec3 position;
    fl::Quat rotation;
    wheelColliders[i]->GetWorldPose(position, rotation);
    if (fl::GameObject* mesh = wheelMeshes[i].get()) mesh->SetPose(position, rotation);
  }

  steering = fl::Clamp(steering, -1.f, 1.f);
  accelInput = accel = fl::Clamp(accel, 0.f, 1.f);
  // Braking comes in negative and is kept positive: -0.4 becomes 0.4, while a positive value, such
  // as the throttle CarAI passes here, becomes 0.
  brakeInput = footbrake = -1 * fl::Clamp(footbrake, -1.f, 0.f);
  handbrake = fl::Clamp(handbrake, 0.f, 1.f);

  steerAngle_ = steering * settings.maximumSteerAngle;
  wheelColliders[0]->steerAngle = steerAngle_;
  wheelColliders[1]->steerAngle = steerAngle_;

  SteerHelper();
  ApplyDrive(accel, footbrake, steering);
  CapSpeed();

  // Has to follow ApplyDrive, which writes brakeTorque on all four wheels while the car moves
  // forward and would overwrite the handbrake on the rear ones.
  if (handbrake > 0) {
    const float handbrakeTorque = handbrake * settings.maxHandbrakeTorque;
    wheelColliders[2]->brakeTorque = handbrakeTorque;
    wheelColliders[3]->brakeTorque = handbrakeTorque;
  }

  CalculateRevs();
  GearChanging();
  AddDownForce();
  CheckForWheelSpin();
  TractionControl();
}

bool CarController::isGrounded() {
  fl::WheelHit wheelHit;
  for (int i = 0; i < 4; ++i) {
    wheelColliders[i]->GetGroundHit(wheelHit);
    if (!IsZero(wheelHit.normal)) return true;
  }
  return false;
}

void CarController::SteerHelper() {
  for (int i = 0; i < 4; ++i) {
    fl::WheelHit wheelHit;
    wheelColliders[i]->GetGroundHit(wheelHit);
    if (IsZero(wheelHit.normal)) return;  // wheels off the ground: no assist
  }
  const float heading = gameObject().eulerAngles().y;
  // A big jump in heading (or one across 0/360) is not the car turning.
  if (std::fabs(oldRotation_ - heading) < 10.f) {
    // The velocity is turned by a share of the turn since the last step with all four wheels down:
    // 4 degrees at a steerHelper of 0.5 swings it by 2.
    const float turnAdjust = (heading - oldRotation_) * settings.steerHelper;
    const fl::Quat velocityRotation = fl::Quat::AngleAxis(turnAdjust, Vec3::Up());
    rigidbody_->SetVelocity(velocityRotation * rigidbody_->velocity());
  }
  // Not reached with a wheel in the air, so on landing the comparison is with the heading before
  // takeoff, and a difference of 10 degrees or more leaves the velocity alone.
  oldRotation_ = heading;
}

void CarController::ApplyDrive(float accel, float footbrake, float steering) {
  // Slow cars get four times the torque, so they get away from a standstill.
  const float startBoost = rigidbody_->velocity().Length() < 5 ? 4.f : 1.f;

  bool anyGrounded = false;
  fl::WheelHit wheelHit;
  for (int i = 0; i < 4; ++i) {
    wheelColliders[i]->GetGroundHit(wheelHit);
    if (IsZero(wheelHit.normal)) wheelColliders[i]->motorTorque *= 0.75f;
    else anyGrounded = true;
  }
  if (!anyGrounded) {
    // Steering in the air: a turn about the car's own up.
    fl::GameObject& car = gameObject();
    const float angle = StepTime() * steering * 30;
    car.SetRotation(car.rotation() * fl::Quat::AngleAxis(angle, car.up()));
  }

  float thrustTorque;
  switch (settings.driveType) {
    case CarDriveType::FourWheelDrive:
      // Each wheel gets a quarter, shifted rearward by the spread: without the boost, 2000 at full
      // throttle is 500 a wheel, and a spread of 0.2 makes that 400 in front and 600 behind, still
      // 2000 in all.
      thrustTorque = startBoost * (currentTorque_ * 0.25f * accel);
      for (int i = 0; i < 4; ++i)
        wheelColliders[i]->motorTorque = thrustTorque * (i < 2 ? 1 - settings.torqueSpread : 1 + settings.torqueSpread);
      break;
    case CarDriveType::FrontWheelDrive:
      thrustTorque = startBoost * (currentTorque_ * 0.5f * accel);
      wheelColliders[1]->motorTorque = thrustTorque;
      wheelColliders[0]->motorTorque = thrustTorque;
      break;
    case CarDriveType::RearWheelDrive:
      thrustTorque = startBoost * (currentTorque_ * 0.5f * accel);
      wheelColliders[3]->motorTorque = thrustTorque;
      wheelColliders[2]->motorTorque = thrustTorque;
      break;
  }

  // Moving forward fast: the foot brake brakes. Otherwise it reverses.
  for (int i = 0; i < 4; ++i) {
    fl::WheelCollider& wheel = *wheelColliders[i];
    // CurrentSpeed is in miles per hour, so this 5 is about 2.2 units a second, below the 5 units
    // a second where the start boost ends. The angle test keeps a car rolling backward or sliding
    // sideways out of the braking case.
    if (CurrentSpeed() > 5 && Angle(gameObject().forward(), rigidbody_->velocity()) < 50.f) {
      wheel.brakeTorque = settings.brakeTorque * footbrake;
    } else if (footbrake > 0) {
      wheel.brakeTorque = 0;
      wheel.motorTorque = -(startBoost * (settings.reverseTorque * footbrake));
    }
  }
}

void CarController::CapSpeed() {
  float unitsPerSpeed;
  switch (settings.speedType) {
    case SpeedType::MPH:
      unitsPerSpeed = kMphPerUnit;
      break;
    case SpeedType::KPH:
      unitsPerSpeed = kKphPerUnit;
      break;
    default:
      return;
  }
  // Across the ground only: a car falls and jumps as gravity has it.
  const Vec3 velocity = rigidbody_->velocity();
  const Vec3 across{velocity.x, 0, velocity.z};
  if (across.Length() * unitsPerSpeed > settings.topSpeed) {
    // In MPH a top speed of 100 is about 44.7 units a second; the direction is kept and only the
    // length shrinks.
    const Vec3 capped = across.Normalized() * (settings.topSpeed / unitsPerSpeed);
    rigidbody_->SetVelocity({capped.x, velocity.y, capped.z});
  }
}

void CarController::CalculateRevs() {
  // Where the speed is within the current gear, smoothed.
  const float gearNumFactor = 1.f / settings.gearCount;
  const float speedShare = std::fabs(CurrentSpeed() / MaxSpeed());
  // With 5 gears, gear 1 spans 0.2 to 0.4 of top speed, so a share of 0.3 aims at 0.5.
  const float targetGearFactor = InverseLerp(gearNumFactor * gearNum_, gearNumFactor * (gearNum_ + 1), speedShare);
  gearFactor_ = fl::Lerp(gearFactor_, targetGearFactor, StepTime() * 5.f);

  const float gearNumFactorRevs = static_cast<float>(gearNum_) / settings.gearCount;
  // Higher gears bottom out at higher revs: gear 1 of 5 is a share of 0.2, which the curve lifts
  // to 0.36 of the boundary.
  const float revsRangeMin = UnclampedLerp(0.f, settings.revRangeBoundary, CurveFactor(gearNumFactorRevs));
  const float revsRangeMax = UnclampedLerp(settings.revRangeBoundary, 1.f, gearNumFactorRevs);
  revs = UnclampedLerp(revsRangeMin, revsRangeMax, gearFactor_);
}

void CarController::GearChanging() {
  const float speedShare = std::fabs(CurrentSpeed() / MaxSpeed());
  const float upGearLimit = (1.f / settings.gearCount) * (gearNum_ + 1);
  const float downGearLimit = (1.f / settings.gearCount) * gearNum_;
  // The lower limit lies below the upper, so only one of these tests can pass and the gear moves
  // by at most one per call.
  if (gearNum_ > 0 && speedShare < downGearLimit) gearNum_--;
  if (speedShare > upGearLimit && gearNum_ < settings.gearCount - 1) gearNum_++;
}

void CarController::AddDownForce() {
  fl::Rigidbody* body = wheelColliders[0]->attachedRigidbody();
  if (!body) return;
  body->AddForce(-gameObject().up() * settings.downforce * body->velocity().Length());
}

void CarController::CheckForWheelSpin() {
  fl::WheelHit wheelHit;
  for (int i = 0; i < 4; ++i) {
    wheelColliders[i]->GetGroundHit(wheelHit);
    WheelEffects* effects = wheelEffects[i].get();
    if (std::fabs(wheelHit.forwardSlip) >= settings.slipLimit ||
        std::fabs(wheelHit.sidewaysSlip) >= settings.slipLimit) {
      // One skid sound at a time, and none for a bot.
      bool anyPlaying = false;
      // The slipping wheel's own flag counts too, so a sound already started is not started again
      // on each step.
      for (const auto& other : wheelEffects)
        if (other && other->playingAudio) anyPlaying = true;
      if (effects && !anyPlaying && !isBot) effects->PlayAudio();
      continue;
    }
    if (effects && effects->playingAudio) effects->StopAudio();
  }
}

void CarController::TractionControl() {
  fl::WheelHit wheelHit;
  switch (settings.driveType) {
    case CarDriveType::FourWheelDrive:
      for (int i = 0; i < 4; ++i) {
        wheelColliders[i]->GetGroundHit(wheelHit);
        AdjustTorque(wheelHit.forwardSlip);
      }
      break;
    case CarDriveType::RearWheelDrive:
      for (int i : {2, 3}) {
        wheelColliders[i]->GetGroundHit(wheelHit);
        AdjustTorque(wheelHit.forwardSlip);
      }
      break;
    case CarDriveType::FrontWheelDrive:
      for (int i : {0, 1}) {
        wheelColliders[i]->GetGroundHit(wheelHit);
        AdjustTorque(wheelHit.forwardSlip);
      }
      break;
  }
}

void CarController::AdjustTorque(float forwardSlip) {
  // Slip at or over the limit cuts the torque, by 5 a call at a tractionControl of 0.5. Once the
  // torque has gone below 0 the cuts stop and the next call adds instead.
  if (forwardSlip >= settings.slipLimit && currentTorque_ >= 0) {
    currentTorque_ -= 10 * settings.tractionControl;
  } else {
    currentTorque_ += 10 * settings.tractionControl;
    if (currentTorque_ > settings.fullTorqueOverAllWheels) currentTorque_ = settings.fullTorqueOverAllWheels;
  }
}

}  // namespace game
