// The vehicle controller's designer settings: a plain value, so a car's
// whole tuning is written (and compared, and copied) in one place.
#pragma once

#include <limits>

#include "platform/math.h"

namespace game {

enum class CarDriveType { FrontWheelDrive = 0, RearWheelDrive = 1, FourWheelDrive = 2 };
enum class SpeedType { MPH = 0, KPH = 1 };

struct CarSettings {
  CarDriveType driveType = CarDriveType::FourWheelDrive;
  fl::Vec3 centreOfMassOffset{};
  float maximumSteerAngle = 0;  // degrees
  float steerHelper = 0;        // 0 to 1
  float tractionControl = 0;    // 0 to 1
  float fullTorqueOverAllWheels = 0;
  float reverseTorque = 0;
  // No limit: the handbrake locks the rear wheels whatever the torque.
  float maxHandbrakeTorque = std::numeric_limits<float>::max();
  float downforce = 100;
  SpeedType speedType = SpeedType::MPH;
  float topSpeed = 200;  // in `speedType` units
  int gearCount = 5;
  float revRangeBoundary = 1;
  float slipLimit = 0;
  float brakeTorque = 0;
  float torqueSpread = 0;  // four-wheel drive: front gets (1 - spread), rear (1 + spread)
};

}  // namespace game
