// The vehicle controller every car carries: turns steering, throttle, foot
// brake and handbrake into torques and steer angles on its four wheels once
// per physics step, keeps heading and velocity in step, caps the speed
// across the ground, presses the car down, cuts the torque while the driven
// wheels slip, and reads out a gear and the engine's revs.
#pragma once

#include <array>

#include "car/CarSettings.h"
#include "platform/audio.h"
#include "platform/behaviour.h"
#include "platform/physics.h"
#include "platform/wheel.h"

namespace game {

// One wheel's skid sound.
class WheelEffects : public fl::Behaviour {
 public:
  fl::Ref<fl::AudioSource> audioSource;
  bool playingAudio = false;

  void PlayAudio();
  void StopAudio();
};

class CarController : public fl::Behaviour {
 public:
  // The car template's (content); read when the car is created and at every step.
  CarSettings settings;
  // 0 and 1 the steered front wheels, 2 and 3 the rear.
  std::array<fl::Ref<fl::WheelCollider>, 4> wheelColliders{};
  std::array<fl::Ref<fl::GameObject>, 4> wheelMeshes{};
  std::array<fl::Ref<WheelEffects>, 4> wheelEffects{};
  bool isBot = false;  // no skid sound

  float brakeInput = 0;
  float revs = 0;
  float accelInput = 0;

  void Created() override;
  void Move(float steering, float accel, float footbrake, float handbrake);
  bool isGrounded();

  float CurrentSpeed() const;
  float MaxSpeed() const { return settings.topSpeed; }
  float CurrentSteerAngle() const { return steerAngle_; }

  // State, read by tests and displays.
  int gearNum() const { return gearNum_; }
  float gearFactor() const { return gearFactor_; }
  float currentTorque() const { return currentTorque_; }
  float oldRotation() const { return oldRotation_; }
  fl::Rigidbody* rigidbody() const { return rigidbody_.get(); }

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

  std::array<fl::Quat, 4> wheelMeshLocalRotations_{};
  float steerAngle_ = 0;
  int gearNum_ = 0;
  float gearFactor_ = 0;
  float oldRotation_ = 0;
  float currentTorque_ = 0;
  fl::Ref<fl::Rigidbody> rigidbody_;
};

}  // namespace game
