// The vehicle controller every car carries: turns steering, throttle, foot
// brake and handbrake into torques and steer angles on its four wheels once
// per physics step, keeps heading and velocity in step, caps the speed,
// presses the car down, cuts the torque while the driven wheels slip, and
// reads out a gear and the engine's revs.
#pragma once

#include <array>

#include "platform/audio.h"
#include "platform/behaviour.h"
#include "platform/physics.h"
#include "platform/wheel.h"

namespace game {

// One wheel's skid sound (and its skid trail, which this game never lays).
class WheelEffects : public fl::Behaviour {
 public:
  fl::Ref<fl::AudioSource> m_AudioSource;
  bool PlayingAudio = false;

  void PlayAudio();
  void StopAudio();
  void EndSkidTrail() {}
};

enum class CarDriveType { FrontWheelDrive = 0, RearWheelDrive = 1, FourWheelDrive = 2 };
enum class SpeedType { MPH = 0, KPH = 1 };

class CarController : public fl::Behaviour {
 public:
  CarDriveType m_CarDriveType = CarDriveType::FourWheelDrive;
  // 0 and 1 the steered front wheels, 2 and 3 the rear.
  std::array<fl::Ref<fl::WheelCollider>, 4> m_WheelColliders{};
  std::array<fl::Ref<fl::GameObject>, 4> m_WheelMeshes{};
  std::array<fl::Ref<WheelEffects>, 4> m_WheelEffects{};
  // The settings without a value here are the car template's (content).
  fl::Vec3 m_CentreOfMassOffset{};
  float m_MaximumSteerAngle = 0;  // degrees
  float m_SteerHelper = 0;        // 0 to 1
  float m_TractionControl = 0;    // 0 to 1
  float m_FullTorqueOverAllWheels = 0;
  float m_ReverseTorque = 0;
  float m_MaxHandbrakeTorque = 0;  // the largest float once the car is created
  float m_Downforce = 100;
  SpeedType m_SpeedType = SpeedType::MPH;
  float m_Topspeed = 200;
  static inline int NoOfGears = 5;
  float m_RevRangeBoundary = 1;
  float m_SlipLimit = 0;
  float m_BrakeTorque = 0;
  float torqueSpread = 0;  // four-wheel drive: front gets (1 - spread), rear (1 + spread)
  bool isBot = false;      // no skid sound

  bool Skidding = false;  // offered for readers; the drive step leaves it
  float BrakeInput = 0;
  float Revs = 0;
  float AccelInput = 0;

  void Created() override;
  void Move(float steering, float accel, float footbrake, float handbrake);
  bool isGrounded();

  float CurrentSpeed() const;
  float MaxSpeed() const { return m_Topspeed; }
  float CurrentSteerAngle() const { return m_SteerAngle; }

  // State, read by tests and displays.
  int gearNum() const { return m_GearNum; }
  float gearFactor() const { return m_GearFactor; }
  float currentTorque() const { return m_CurrentTorque; }
  float oldRotation() const { return m_OldRotation; }
  fl::Rigidbody* rigidbody() const { return m_Rigidbody.get(); }

 private:
  void SteerHelper();
  void ApplyDrive(float accel, float footbrake, float steering);
  void CapSpeed();
  void CalculateRevs();
  void GearChanging();
  void AddDownForce();
  void CheckForWheelSpin();
  void TractionControl();
  void AdjustTorque(float forwardSlip);

  std::array<fl::Quat, 4> m_WheelMeshLocalRotations{};
  float m_SteerAngle = 0;
  int m_GearNum = 0;
  float m_GearFactor = 0;
  float m_OldRotation = 0;
  float m_CurrentTorque = 0;
  fl::Ref<fl::Rigidbody> m_Rigidbody;
};

}  // namespace game
