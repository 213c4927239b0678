#include "car/CarController.h"

#include <cmath>
#include <limits>

#include "platform/engine.h"

namespace game {

using fl::Vec3;

namespace {
constexpr float kMphPerUnit = 2.2369363f;
constexpr float kKphPerUnit = 3.6f;

// A contact normal counts as none below this squared length.
bool IsZero(Vec3 n) { return (n - Vec3{}).SqrLength() < 1e-10f; }

float InverseLerp(float a, float b, float v) { return a == b ? 0.f : fl::Clamp01((v - a) / (b - a)); }
float UnclampedLerp(float x, float y, float t) { return (1 - t) * x + t * y; }
// Biased toward 1: the low end of each gear's revs rises faster in low gears.
float CurveFactor(float g) { return 1 - (1 - g) * (1 - g); }

// The angle between two directions, degrees; 0 if either is zero.
float Angle(Vec3 a, Vec3 b) {
  const float d = std::sqrt(a.SqrLength() * b.SqrLength());
  if (d < 1e-15f) return 0;
  return std::acos(fl::Clamp(fl::Dot(a, b) / d, -1.f, 1.f)) * fl::kRad2Deg;
}

float StepTime() { return fl::Engine::Current() ? fl::Engine::Current()->time.deltaTime : 0.02f; }
}  // namespace

void WheelEffects::PlayAudio() {
  if (auto* s = m_AudioSource.get()) s->Play();
  PlayingAudio = true;
}

void WheelEffects::StopAudio() {
  if (auto* s = m_AudioSource.get()) s->Stop();
  PlayingAudio = false;
}

void CarController::Created() {
  for (int i = 0; i < 4; ++i)
    if (fl::GameObject* m = m_WheelMeshes[i].get()) m_WheelMeshLocalRotations[i] = m->localRotation();
  if (fl::WheelCollider* w = m_WheelColliders[0].get())
    if (fl::Rigidbody* b = w->attachedRigidbody()) b->SetCenterOfMass(m_CentreOfMassOffset);
  m_MaxHandbrakeTorque = std::numeric_limits<float>::max();
  m_Rigidbody = gameObject().Get<fl::Rigidbody>();
  m_CurrentTorque = m_FullTorqueOverAllWheels - (m_TractionControl * m_FullTorqueOverAllWheels);
}

float CarController::CurrentSpeed() const {
  const fl::Rigidbody* b = m_Rigidbody.get();
  return b ? b->velocity().Length() * kMphPerUnit : 0.f;
}

void CarController::Move(float steering, float accel, float footbrake, float handbrake) {
  for (int i = 0; i < 4; ++i) {
    Vec3 position;
    fl::Quat quat;
    m_WheelColliders[i]->GetWorldPose(position, quat);
    if (fl::GameObject* m = m_WheelMeshes[i].get()) m->SetPose(position, quat);
  }

  steering = fl::Clamp(steering, -1.f, 1.f);
  AccelInput = accel = fl::Clamp(accel, 0.f, 1.f);
  BrakeInput = footbrake = -1 * fl::Clamp(footbrake, -1.f, 0.f);
  handbrake = fl::Clamp(handbrake, 0.f, 1.f);

  m_SteerAngle = steering * m_MaximumSteerAngle;
  m_WheelColliders[0]->steerAngle = m_SteerAngle;
  m_WheelColliders[1]->steerAngle = m_SteerAngle;

  SteerHelper();
  ApplyDrive(accel, footbrake, steering);
  CapSpeed();

  if (handbrake > 0) {
    const float hbTorque = handbrake * m_MaxHandbrakeTorque;
    m_WheelColliders[2]->brakeTorque = hbTorque;
    m_WheelColliders[3]->brakeTorque = hbTorque;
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
    m_WheelColliders[i]->GetGroundHit(wheelHit);
    if (!IsZero(wheelHit.normal)) return true;
  }
  return false;
}

void CarController::SteerHelper() {
  for (int i = 0; i < 4; ++i) {
    fl::WheelHit wheelhit;
    m_WheelColliders[i]->GetGroundHit(wheelhit);
    if (IsZero(wheelhit.normal)) return;  // wheels off the ground: no assist
  }
  const float heading = gameObject().eulerAngles().y;
  // A big jump in heading (or one across 0/360) is not the car turning.
  if (std::fabs(m_OldRotation - heading) < 10.f) {
    const float turnadjust = (heading - m_OldRotation) * m_SteerHelper;
    const fl::Quat velRotation = fl::Quat::AngleAxis(turnadjust, Vec3::Up());
    m_Rigidbody->SetVelocity(velRotation * m_Rigidbody->velocity());
  }
  m_OldRotation = heading;
}

void CarController::ApplyDrive(float accel, float footbrake, float steering) {
  // Slow cars get four times the torque, so they get away from a standstill.
  const float k = m_Rigidbody->velocity().Length() < 5 ? 4.f : 1.f;

  bool anyGrounded = false;
  fl::WheelHit wheelHit;
  for (int i = 0; i < 4; ++i) {
    m_WheelColliders[i]->GetGroundHit(wheelHit);
    if (IsZero(wheelHit.normal)) m_WheelColliders[i]->motorTorque *= 0.75f;
    else anyGrounded = true;
  }
  if (!anyGrounded) {
    // Steering in the air: a turn about the car's own up.
    fl::GameObject& car = gameObject();
    const float angle = StepTime() * steering * 30;
    car.SetRotation(car.rotation() * fl::Quat::AngleAxis(angle, car.up()));
  }

  float thrustTorque;
  switch (m_CarDriveType) {
    case CarDriveType::FourWheelDrive:
      thrustTorque = k * (m_CurrentTorque * 0.25f * accel);
      for (int i = 0; i < 4; ++i)
        m_WheelColliders[i]->motorTorque = thrustTorque * (i < 2 ? 1 - torqueSpread : 1 + torqueSpread);
      break;
    case CarDriveType::FrontWheelDrive:
      thrustTorque = k * (m_CurrentTorque * 0.5f * accel);
      m_WheelColliders[1]->motorTorque = thrustTorque;
      m_WheelColliders[0]->motorTorque = thrustTorque;
      break;
    case CarDriveType::RearWheelDrive:
      thrustTorque = k * (m_CurrentTorque * 0.5f * accel);
      m_WheelColliders[3]->motorTorque = thrustTorque;
      m_WheelColliders[2]->motorTorque = thrustTorque;
      break;
  }

  // Moving forward fast: the foot brake brakes. Otherwise it reverses.
  for (int i = 0; i < 4; ++i) {
    fl::WheelCollider& w = *m_WheelColliders[i];
    if (CurrentSpeed() > 5 && Angle(gameObject().forward(), m_Rigidbody->velocity()) < 50.f) {
      w.brakeTorque = m_BrakeTorque * footbrake;
    } else if (footbrake > 0) {
      w.brakeTorque = 0;
      w.motorTorque = -(k * (m_ReverseTorque * footbrake));
    }
  }
}

void CarController::CapSpeed() {
  float factor;
  switch (m_SpeedType) {
    case SpeedType::MPH:
      factor = kMphPerUnit;
      break;
    case SpeedType::KPH:
      factor = kKphPerUnit;
      break;
    default:
      return;
  }
  const Vec3 v = m_Rigidbody->velocity();
  if (v.Length() * factor > m_Topspeed) m_Rigidbody->SetVelocity(v.Normalized() * (m_Topspeed / factor));
}

void CarController::CalculateRevs() {
  // Where the speed is within the current gear, smoothed.
  const float gearNumFactor = 1.f / NoOfGears;
  const float r = std::fabs(CurrentSpeed() / MaxSpeed());
  const float targetGearFactor = InverseLerp(gearNumFactor * m_GearNum, gearNumFactor * (m_GearNum + 1), r);
  m_GearFactor = fl::Lerp(m_GearFactor, targetGearFactor, StepTime() * 5.f);

  const float gearNumFactorRevs = static_cast<float>(m_GearNum) / NoOfGears;
  const float revsRangeMin = UnclampedLerp(0.f, m_RevRangeBoundary, CurveFactor(gearNumFactorRevs));
  const float revsRangeMax = UnclampedLerp(m_RevRangeBoundary, 1.f, gearNumFactorRevs);
  Revs = UnclampedLerp(revsRangeMin, revsRangeMax, m_GearFactor);
}

void CarController::GearChanging() {
  const float f = std::fabs(CurrentSpeed() / MaxSpeed());
  const float upgearlimit = (1.f / NoOfGears) * (m_GearNum + 1);
  const float downgearlimit = (1.f / NoOfGears) * m_GearNum;
  if (m_GearNum > 0 && f < downgearlimit) m_GearNum--;
  if (f > upgearlimit && m_GearNum < NoOfGears - 1) m_GearNum++;
}

void CarController::AddDownForce() {
  fl::Rigidbody* b = m_WheelColliders[0]->attachedRigidbody();
  if (!b) return;
  b->AddForce(-gameObject().up() * m_Downforce * b->velocity().Length());
}

void CarController::CheckForWheelSpin() {
  fl::WheelHit wheelHit;
  for (int i = 0; i < 4; ++i) {
    m_WheelColliders[i]->GetGroundHit(wheelHit);
    WheelEffects* fx = m_WheelEffects[i].get();
    if (std::fabs(wheelHit.forwardSlip) >= m_SlipLimit || std::fabs(wheelHit.sidewaysSlip) >= m_SlipLimit) {
      // One skid sound at a time, and none for a bot.
      bool anyPlaying = false;
      for (const auto& e : m_WheelEffects)
        if (e && e->PlayingAudio) anyPlaying = true;
      if (fx && !anyPlaying && !isBot) fx->PlayAudio();
      continue;
    }
    if (fx && fx->PlayingAudio) fx->StopAudio();
    if (fx) fx->EndSkidTrail();
  }
}

void CarController::TractionControl() {
  fl::WheelHit wheelHit;
  switch (m_CarDriveType) {
    case CarDriveType::FourWheelDrive:
      for (int i = 0; i < 4; ++i) {
        m_WheelColliders[i]->GetGroundHit(wheelHit);
        AdjustTorque(wheelHit.forwardSlip);
      }
      break;
    case CarDriveType::RearWheelDrive:
      for (int i : {2, 3}) {
        m_WheelColliders[i]->GetGroundHit(wheelHit);
        AdjustTorque(wheelHit.forwardSlip);
      }
      break;
    case CarDriveType::FrontWheelDrive:
      for (int i : {0, 1}) {
        m_WheelColliders[i]->GetGroundHit(wheelHit);
        AdjustTorque(wheelHit.forwardSlip);
      }
      break;
  }
}

void CarController::AdjustTorque(float forwardSlip) {
  if (forwardSlip >= m_SlipLimit && m_CurrentTorque >= 0) {
    m_CurrentTorque -= 10 * m_TractionControl;
  } else {
    m_CurrentTorque += 10 * m_TractionControl;
    if (m_CurrentTorque > m_FullTorqueOverAllWheels) m_CurrentTorque = m_FullTorqueOverAllWheels;
  }
}

}  // namespace game
