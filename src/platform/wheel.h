// Wheel collider: a ray-cast suspension with a tyre under a rigid body.
// Each step, before the solver, the wheel casts its suspension ray, pushes
// the body up with its spring and damper, spins from its motor and brake
// torques, and puts its tyre forces on the body at the contact point.
#pragma once

#include <cstdint>

#include "platform/math.h"
#include "platform/object.h"

namespace fl {

class Collider;
class Rigidbody;

// Grip against slip: rises in a straight line from (0, 0) to the extremum,
// falls smoothly to the asymptote, and stays there. The value times
// `stiffness` times the wheel's load is the most force the tyre gives.
struct WheelFrictionCurve {
  float extremumSlip = 0.4f, extremumValue = 1;
  float asymptoteSlip = 0.8f, asymptoteValue = 0.5f;
  float stiffness = 1;
  // Grip factor at a slip (either sign), stiffness included.
  float Evaluate(float slip) const;
};

// What a wheel touched in the last step. Off the ground: everything zero,
// the normal too.
struct WheelHit {
  Vec3 point, normal;
  Vec3 forwardDir, sidewaysDir;  // the tyre's directions in the ground plane
  // Forward: (tyre surface speed - ground speed along the tyre) / ground
  // speed, the speed no less than 1 unit/s; positive when the wheel spins
  // faster than it rolls. Sideways: speed across the tyre over the same
  // speed. While the tyre grips, either is the share of its grip in use
  // times the curve's extremum slip.
  float forwardSlip = 0, sidewaysSlip = 0;
  float force = 0;  // suspension load, newtons
  Collider* collider = nullptr;
};

// The designer's settings of a wheel: fixed when the car is built.
struct WheelSettings {
  float radius = 0.3f;
  float mass = 5;                   // of the wheel: its spin inertia is mass * radius^2 / 2
  float suspensionDistance = 0.2f;  // travel
  float suspensionSpring = 9000;    // newtons per unit of compression
  float suspensionDamper = 600;     // newtons per unit/s of compression
  // Tyre forces act this far above the contact point along the body's up
  // (0: at the contact point); higher points roll the body less in turns.
  float forceAppPointDistance = 0;
  WheelFrictionCurve forwardFriction{0.4f, 1, 0.8f, 0.5f, 1};
  WheelFrictionCurve sidewaysFriction{0.2f, 1, 0.5f, 0.75f, 1};
  // Layers the ray sees; 0: those the body's layer collides with, less its own.
  uint32_t groundMask = 0;
};

// On a child of the car's rigid body (or on the body's object). The
// object's position is the top of the suspension travel; the wheel hangs
// below it along the object's down direction, by up to the settings'
// `suspensionDistance`, and the ray reaches one radius further. Wheels see
// the solid colliders of the layers the body's layer collides with, except
// the body's own layer (no riding on another car's roof), never triggers.
class WheelCollider : public Component {
 public:
  explicit WheelCollider(const WheelSettings& settings = {});
  ~WheelCollider() override;

  WheelSettings settings;

  // Set by the driver before a step; used by the step.
  float motorTorque = 0;  // newton-units about the axle, positive drives forward
  float brakeTorque = 0;  // any finite value up to the largest float
  float steerAngle = 0;   // degrees about the body's up, positive turns right

  float rpm() const;                               // spin, revolutions per minute
  float angularVelocity() const { return spin_; }  // radians per second
  float compression() const { return compression_; }
  bool isGrounded() const { return grounded_; }
  // The wheel's centre and its rotation (steer and spin included), for the
  // visible wheel.
  void GetWorldPose(Vec3& pos, Quat& rot) const;
  // True when the wheel touched ground in the last step; `hit` is filled
  // either way (all zero off the ground).
  bool GetGroundHit(WheelHit& hit) const;
  Rigidbody* attachedRigidbody() const;

  void OnAttached() override;
  void OnDestroying() override;
  // The driver's last settings, the spin, the suspension and the last
  // ground contact: what the next step reads.
  void SaveState(SnapshotWriter& out) const override;
  bool RestoreState(SnapshotReader& in) override;

  struct Hook;

 private:
  friend struct Hook;
  void Simulate(float dt);

  Hook* hook_ = nullptr;
  WheelHit hit_;
  bool grounded_ = false;
  float compression_ = 0;  // 0 at full extension, up to suspensionDistance
  float spin_ = 0;         // radians per second
  float spinAngle_ = 0;    // degrees, for the pose
  int siblings_ = 0;       // wheels on the same body, counted at the first step
  Ref<Rigidbody> body_;
};

}  // namespace fl
