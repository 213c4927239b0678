// The wheel collider's step: suspension ray, spring and damper, spin from
// motor and brake, tyre forces from the slip curves, all put on the body as
// forces at the contact point before the solver.
//
// The tyre is solved as a limited velocity constraint rather than as a force
// read off the curve: each step the tyre asks for the force that would stop
// its slip within the step (its share of the body's effective mass at the
// contact, and the wheel's own inertia along the rolling direction), and
// gets it up to the curve's grip. A plain curve force overshoots at low
// speed, where slip divides by a small number, and the car shivers at rest;
// this never pushes past standstill, so a parked or braked car stays put.
#include "platform/wheel.h"

#include <cmath>
#include <limits>

#include "platform/physics.h"
#include "platform/physics/world.h"
#include "platform/snapshot.h"

namespace fl {

namespace {
constexpr float kMinSlipSpeed = 1;  // slip is measured against no less than this ground speed
constexpr float kMaxSpin = 2000;    // radians per second: whatever torque is set, the spin stays finite

float Smooth(float t) { return t * t * (3 - 2 * t); }

// An angular impulse `impulse` (>= 0, finite) applied against the spin
// `w` of a wheel of inertia `inertia`: brings it toward 0, never past.
// Returns what is left of the impulse once the wheel stands.
float BrakeSpin(float& w, float inertia, float impulse) {
  const float stop = std::fabs(w) * inertia;
  if (impulse >= stop) {
    w = 0;
    return impulse - stop;
  }
  w -= std::copysign(impulse / inertia, w);  // impulse < stop: finite
  return 0;
}
}  // namespace

float WheelFrictionCurve::Evaluate(float slip) const {
  const float s = std::fabs(slip);
  float v;
  if (s <= extremumSlip) v = extremumSlip > 0 ? extremumValue * s / extremumSlip : extremumValue;
  else if (s < asymptoteSlip)
    v = extremumValue + (asymptoteValue - extremumValue) * Smooth((s - extremumSlip) / (asymptoteSlip - extremumSlip));
  else v = asymptoteValue;
  return v * stiffness;
}

struct WheelCollider::Hook : StepHook {
  WheelCollider* wheel;
  PhysicsWorld* world;
  void BeforeSolve(PhysicsWorld&, float dt) override { wheel->Simulate(dt); }
  void WorldGone() override {
    wheel->hook_ = nullptr;
    delete this;
  }
};

WheelCollider::WheelCollider(const WheelSettings& s) : settings(s) {}

WheelCollider::~WheelCollider() { OnDestroying(); }

void WheelCollider::OnAttached() {
  PhysicsWorld* w = PhysicsWorld::Current();
  if (!w || hook_) return;
  hook_ = new Hook;
  hook_->wheel = this;
  hook_->world = w;
  w->AddStepHook(hook_, owner());
}

void WheelCollider::OnDestroying() {
  if (!hook_) return;
  hook_->world->RemoveStepHook(hook_);
  delete hook_;
  hook_ = nullptr;
}

Rigidbody* WheelCollider::attachedRigidbody() const {
  if (Rigidbody* b = body_.get()) return b;
  for (GameObject* o = owner(); o; o = o->parent())
    if (Rigidbody* b = o->Get<Rigidbody>()) return b;
  return nullptr;
}

float WheelCollider::rpm() const { return spin_ * 60.f / (2 * kPi); }

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
  hit = hit_;
  return grounded_;
}

void WheelCollider::GetWorldPose(Vec3& pos, Quat& rot) const {
  const GameObject& o = *owner();
  const Quat q = o.rotation();
  const Vec3 up = q * Vec3::Up();
  const WheelSettings& s = settings;
  pos = o.position() - up * (s.suspensionDistance - compression_);
  rot = q * Quat::AngleAxis(steerAngle, Vec3::Up()) * Quat::AngleAxis(spinAngle_, Vec3::Right());
}

void WheelCollider::Simulate(float dt) {
  const WheelSettings& s = settings;
  Rigidbody* rb = body_.get();
  if (!rb) {
    rb = attachedRigidbody();
    body_ = rb;
    siblings_ = 0;
  }
  if (!siblings_ && rb) {
    std::vector<WheelCollider*> all;
    rb->gameObject().GetAllInChildren<WheelCollider>(all, true);
    siblings_ = all.empty() ? 1 : static_cast<int>(all.size());
  }
  const float inertia = std::max(0.5f * s.mass * s.radius * s.radius, 1e-4f);
  const float brakeImpulse = std::max(brakeTorque, 0.f) * dt;  // finite even for the largest float
  auto freeSpin = [&] {
    spin_ = Clamp(spin_ + Clamp(motorTorque * dt / inertia, -kMaxSpin, kMaxSpin), -kMaxSpin, kMaxSpin);
    BrakeSpin(spin_, inertia, brakeImpulse);
    spinAngle_ = std::fmod(spinAngle_ + spin_ * dt * kRad2Deg, 360.f);
  };

  GameObject& o = *owner();
  const Quat q = o.rotation();
  const Vec3 up = q * Vec3::Up();
  const Vec3 origin = o.position();
  const float reach = s.suspensionDistance + s.radius;
  PhysicsWorld* world = hook_->world;
  RaycastHit h;
  bool hitGround = false;
  if (rb && !rb->isKinematic()) {
    const int layer = rb->gameObject().layer();
    const uint32_t mask = s.groundMask ? s.groundMask : world->LayerCollisionMask(layer) & ~(1u << layer);
    hitGround = world->Raycast(origin, -up, reach, mask, QueryTriggers::Ignore, &h);
  }
  if (!hitGround) {
    grounded_ = false;
    hit_ = WheelHit{};
    compression_ = 0;
    freeSpin();
    return;
  }

  // Suspension: spring on the compression, damper on its rate.
  const float compression = Clamp(reach - h.distance, 0.f, s.suspensionDistance);
  Vec3 groundVel{};
  if (Rigidbody* other = h.collider ? h.collider->attachedRigidbody() : nullptr)
    groundVel = other->PointVelocity(h.point);
  const Vec3 vel = rb->PointVelocity(h.point) - groundVel;
  const float closing = -Dot(vel, up);
  const float load = std::max(0.f, s.suspensionSpring * compression + s.suspensionDamper * closing);
  compression_ = compression;
  rb->AddForceAtPosition(h.normal * load, h.point);

  // The tyre's directions on the ground.
  const Vec3 n = h.normal;
  Vec3 fwd = Quat::AngleAxis(steerAngle, up) * (q * Vec3::Forward());
  fwd = fwd - n * Dot(fwd, n);
  if (fwd.SqrLength() < 1e-12f) fwd = q * Vec3::Forward();
  fwd = fwd.Normalized();
  const Vec3 side = Cross(n, fwd).Normalized();
  const float vLong = Dot(vel, fwd), vLat = Dot(vel, side);
  const float slipSpeed = std::max(std::fabs(vLong), kMinSlipSpeed);

  // The body's resistance at the contact, shared among its wheels.
  const Vec3 at = h.point + up * s.forceAppPointDistance;
  float invMassLong = 1 / rb->mass(), invMassLat = 1 / rb->mass();
  if (Rigidbody::Impl* bi = rb->impl(); bi->built && bi->w) {
    invMassLong = bi->body.computeImpulseDenominator(phys::ToBt(at), phys::ToBt(fwd));
    invMassLat = bi->body.computeImpulseDenominator(phys::ToBt(at), phys::ToBt(side));
  }
  invMassLong *= siblings_;
  invMassLat *= siblings_;

  // Spin: what the wheel did last step sets how much the tyre can grip now.
  const float slipBefore = (spin_ * s.radius - vLong) / slipSpeed;
  spin_ = Clamp(spin_ + Clamp(motorTorque * dt / inertia, -kMaxSpin, kMaxSpin), -kMaxSpin, kMaxSpin);
  float brakeLeft = BrakeSpin(spin_, inertia, brakeImpulse);

  // Grip: the curve's peak while the tyre has been gripping, the curve at
  // its slip once it slides.
  auto limit = [&](const WheelFrictionCurve& c, float slip) {
    const float g = std::fabs(slip) <= c.extremumSlip ? c.extremumValue * c.stiffness : c.Evaluate(slip);
    return g * load;
  };
  const float gripLong = limit(s.forwardFriction, slipBefore);
  const float gripLat = limit(s.sidewaysFriction, hit_.sidewaysSlip);

  // Rolling direction: a brake that can hold the wheel against the most the
  // tyre can give leaves it locked, and the ground meets the body alone.
  const bool locked = spin_ == 0 && brakeLeft >= gripLong * s.radius * dt;
  const float u = spin_ * s.radius - vLong;
  const float needLong = u / (dt * (invMassLong + (locked ? 0 : s.radius * s.radius / inertia)));
  const float fLong = Clamp(needLong, -gripLong, gripLong);
  if (!locked) {
    spin_ -= fLong * s.radius * dt / inertia;
    BrakeSpin(spin_, inertia, brakeLeft);
  }
  // Across: stop the sideways slide.
  const float needLat = -vLat / (dt * invMassLat);
  const float fLat = Clamp(needLat, -gripLat, gripLat);
  rb->AddForceAtPosition(fwd * fLong + side * fLat, at);

  // Slip readings: the share of grip in use while gripping, the slide once
  // the tyre lets go.
  auto reading = [&](const WheelFrictionCurve& c, float force, float need, float slide) {
    const float peak = c.extremumValue * c.stiffness * load;
    if (std::fabs(need) <= std::fabs(force) || peak <= 0) {
      const float share = peak > 0 ? force / peak : 0;
      return c.extremumSlip * share;
    }
    return std::copysign(std::max(std::fabs(slide), c.extremumSlip), slide);
  };
  const float slideLong = (spin_ * s.radius - vLong) / slipSpeed;
  const float slideLat = vLat / slipSpeed;
  hit_.point = h.point;
  hit_.normal = n;
  hit_.forwardDir = fwd;
  hit_.sidewaysDir = side;
  hit_.forwardSlip = reading(s.forwardFriction, fLong, needLong, slideLong);
  hit_.sidewaysSlip = -reading(s.sidewaysFriction, fLat, needLat, -slideLat);
  hit_.force = load;
  hit_.collider = h.collider;
  grounded_ = true;
  spinAngle_ = std::fmod(spinAngle_ + spin_ * dt * kRad2Deg, 360.f);
}

namespace {

// A component as its object's slot and generation and its place among the
// object's components (0, 0 for none).
void PutComponent(SnapshotWriter& out, const Component* c) {
  const GameObject* o = c ? c->owner() : nullptr;
  out.U32(o ? o->slot() : 0);
  out.U32(o ? o->generation() : 0);
  uint32_t index = 0;
  if (o)
    while (o->components()[index].get() != c) ++index;
  out.U32(index);
}

template <class T>
T* TakeComponent(SnapshotReader& in) {
  const uint32_t slot = in.U32(), gen = in.U32(), index = in.U32();
  if (!slot || !in.ok()) return nullptr;
  const ObjectSlots& table = Slots();
  GameObject* o = slot < table.slots.size() ? table.Get(slot, gen) : nullptr;
  T* t = o && index < o->components().size() ? ComponentCast<T>(o->components()[index].get()) : nullptr;
  if (!t) in.Fail("a wheel's ground is not the snapshot's");
  return t;
}

}  // namespace

void WheelCollider::SaveState(SnapshotWriter& out) const {
  out.F32(motorTorque);
  out.F32(brakeTorque);
  out.F32(steerAngle);
  for (Vec3 v : {hit_.point, hit_.normal, hit_.forwardDir, hit_.sidewaysDir}) out.V3(v);
  out.F32(hit_.forwardSlip);
  out.F32(hit_.sidewaysSlip);
  out.F32(hit_.force);
  PutComponent(out, hit_.collider);
  out.Bool(grounded_);
  out.F32(compression_);
  out.F32(spin_);
  out.F32(spinAngle_);
  out.I32(siblings_);
  PutComponent(out, body_.get());
}

bool WheelCollider::RestoreState(SnapshotReader& in) {
  motorTorque = in.F32();
  brakeTorque = in.F32();
  steerAngle = in.F32();
  for (Vec3* v : {&hit_.point, &hit_.normal, &hit_.forwardDir, &hit_.sidewaysDir}) *v = in.V3();
  hit_.forwardSlip = in.F32();
  hit_.sidewaysSlip = in.F32();
  hit_.force = in.F32();
  hit_.collider = TakeComponent<Collider>(in);
  grounded_ = in.Bool();
  compression_ = in.F32();
  spin_ = in.F32();
  spinAngle_ = in.F32();
  siblings_ = in.I32();
  body_ = Ref<Rigidbody>(TakeComponent<Rigidbody>(in));
  return in.ok();
}

}  // namespace fl
