// Small maths for a left-handed, y-up world: +x right, +y up, +z forward.
// Angles are degrees at every public entry point. Euler angles (x, y, z)
// compose as yaw * pitch * roll: rotate about z, then x, then y.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace fl {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// NaN fails both tests and comes back as NaN.
inline float Clamp01(float t) { return t < 0.f ? 0.f : (t > 1.f ? 1.f : t); }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Linear interpolation with the factor clamped to [0, 1].
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }

// Difference b - a folded into (-180, 180].
inline float DeltaAngle(float a, float b) {
  // fmod keeps the sign of b - a and leaves d within (-360, 360), so one correction is enough.
  // From 350 to 10, d is -340 and becomes 20; a difference of -180 becomes 180.
  float d = std::fmod(b - a, 360.f);
  if (d > 180.f) d -= 360.f;
  if (d <= -180.f) d += 360.f;
  return d;
}
// Interpolates angles the short way round the circle; factor clamped.
inline float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

// Rounds to the nearest integer, halves to the even neighbour.
inline int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }
// Negative fractions go toward zero, -1.5 to -1. The value must fit an int, or the cast is
// undefined.
inline int CeilToInt(float v) { return static_cast<int>(std::ceil(v)); }

struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  Vec2 operator*(float s) const { return {x * s, y * s}; }
  Vec2 operator/(float s) const { return {x / s, y / s}; }
  bool operator==(const Vec2&) const = default;
  float Length() const { return std::sqrt(x * x + y * y); }
  Vec2 Normalized() const {
    float l = Length();
    // A vector too short to have a dependable direction becomes zero instead of being divided by a
    // length near zero.
    return l > 1e-5f ? *this / l : Vec2{};
  }
};
inline float Distance(Vec2 a, Vec2 b) { return (a - b).Length(); }
inline Vec2 Lerp(Vec2 a, Vec2 b, float t) {
  t = Clamp01(t);
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(Vec3 o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  Vec3& operator-=(Vec3 o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  Vec3& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  // Exact comparison with no tolerance, so results of different arithmetic may differ in the last
  // bit.
  bool operator==(const Vec3&) const = default;
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  float SqrLength() const { return x * x + y * y + z * z; }
  Vec3 Normalized() const {
    float l = Length();
    return l > 1e-5f ? *this / l : Vec3{};
  }
  static constexpr Vec3 Up() { return {0, 1, 0}; }
  static constexpr Vec3 Forward() { return {0, 0, 1}; }
  static constexpr Vec3 Right() { return {1, 0, 0}; }
  static constexpr Vec3 One() { return {1, 1, 1}; }
};
inline Vec3 operator*(float s, Vec3 v) { return v * s; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// In this world's axes Cross(Up, Forward) is Right; swapping the arguments flips the sign.
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float Distance(Vec3 a, Vec3 b) { return (a - b).Length(); }
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) {
  t = Clamp01(t);
  return a + (b - a) * t;
}

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  constexpr Quat() = default;
  constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  static constexpr Quat Identity() { return {}; }

  // The right-hand factor acts first: (a * b) * v equals a * (b * v).
  Quat operator*(Quat q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
            w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  // Expands q * v * q^-1 into two cross products, v + 2w(u x v) + 2u x (u x v). This holds for
  // unit quaternions only.
  Vec3 operator*(Vec3 v) const {
    Vec3 u{x, y, z};
    Vec3 t = Cross(u, v) * 2.f;
    return v + t * w + Cross(u, t);
  }
  // The conjugate, which is the inverse only while the quaternion has unit length.
  Quat Inverse() const { return {-x, -y, -z, w}; }
  Quat Normalized() const {
    float l = std::sqrt(x * x + y * y + z * z + w * w);
    return l > 1e-8f ? Quat{x / l, y / l, z / l, w / l} : Quat{};
  }

  // Uses half the angle because a quaternion acts twice on a vector. 90 degrees about Up gives
  // about (0, 0.707, 0, 0.707), which turns Forward into Right.
  static Quat AngleAxis(float deg, Vec3 axis) {
    axis = axis.Normalized();
    float h = deg * kDeg2Rad * 0.5f, s = std::sin(h);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
  }
  static Quat Euler(float ex, float ey, float ez) {
    return AngleAxis(ey, Vec3::Up()) * AngleAxis(ex, Vec3::Right()) * AngleAxis(ez, Vec3::Forward());
  }
  static Quat Euler(Vec3 e) { return Euler(e.x, e.y, e.z); }

  // Euler angles in [0, 360), the inverse of Euler().
  Vec3 EulerAngles() const {
    // Rotation matrix entries of the z-x-y composition.
    float m02 = 2.f * (x * z + w * y), m22 = 1.f - 2.f * (x * x + y * y);
    float m10 = 2.f * (x * y + w * z), m11 = 1.f - 2.f * (x * x + z * z);
    float m12 = 2.f * (y * z - w * x), m00 = 1.f - 2.f * (y * y + z * z);
    float m20 = 2.f * (x * z - w * y);
    // m12 is minus the sine of the pitch. Rounding can push it just past 1, where asin would
    // return NaN.
    float sx = Clamp(-m12, -1.f, 1.f);
    float ex = std::asin(sx), ey, ez;
    // Within about a quarter degree of straight up or down, yaw and roll turn about the same axis
    // and can't be told apart. Roll is then set to 0 and yaw takes the whole turn.
    if (std::fabs(sx) < 0.99999f) {
      ey = std::atan2(m02, m22);
      ez = std::atan2(m10, m11);
    } else {
      ey = std::atan2(-m20, m00);
      ez = 0;
    }
    auto wrap = [](float r) {
      float d = r * kRad2Deg;
      d = std::fmod(d, 360.f);
      if (d < 0) d += 360.f;
      // A tiny negative angle such as -0.00001 lands next to 360 after the shift; it is snapped to
      // 0 to keep the range half-open.
      if (d >= 359.9999f) d = 0.f;
      return d;
    };
    return {wrap(ex), wrap(ey), wrap(ez)};
  }

  // Rotation whose +z points along `forward` and whose +y lies toward `up`.
  static Quat LookRotation(Vec3 forward, Vec3 up = Vec3::Up()) {
    Vec3 f = forward.Normalized();
    // A zero forward has no direction, so the result is the identity.
    if (f.SqrLength() < 1e-10f) return {};
    // The cross product vanishes when forward is parallel to up, and r could not be normalised.
    Vec3 r = Cross(up, f);
    if (r.SqrLength() < 1e-10f) {
      // Looking straight along `up`: any right axis will do.
      r = Cross(Vec3::Forward(), f);
      // Reached when forward lies along the z axis as well, so that the fallback cross product is
      // also zero.
      if (r.SqrLength() < 1e-10f) r = Vec3::Right();
    }
    r = r.Normalized();
    // Already unit length, since f and r are perpendicular unit vectors.
    Vec3 u = Cross(f, r);
    // Columns r, u, f form the rotation matrix.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    // The trace equals 4w^2 - 1. Each branch solves for a component that is large enough to divide
    // by, with s four times that component, and gets the others from sums or differences of matrix
    // entries. Looking along -z gives a trace of -1 and m11 = 1, so the third branch runs with s =
    // 4 and yields (0, 1, 0, 0).
    float tr = m00 + m11 + m22;
    Quat q;
    if (tr > 0) {
      float s = std::sqrt(tr + 1.f) * 2.f;
      q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
      float s = std::sqrt(1.f + m00 - m11 - m22) * 2.f;
      q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
      float s = std::sqrt(1.f + m11 - m00 - m22) * 2.f;
      q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
      float s = std::sqrt(1.f + m22 - m00 - m11) * 2.f;
      q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
  }
};

inline float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Normalised linear blend, the short way round; factor clamped.
inline Quat Lerp(Quat a, Quat b, float t) {
  t = Clamp01(t);
  // q and -q are the same rotation; a negative dot product means the blend would go the long way,
  // so b is negated.
  if (Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}.Normalized();
}

// Spherical blend that turns at constant speed as t grows, the short way round; factor clamped.
inline Quat Slerp(Quat a, Quat b, float t) {
  t = Clamp01(t);
  float d = Dot(a, b);
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // For nearly equal rotations sin(th) approaches zero and the weights below would divide by it.
  // At this small an angle the linear blend is almost the same.
  if (d > 0.9995f) return Lerp(a, b, t);
  float th = std::acos(d), s = std::sin(th);
  float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.Normalized();
}

// Angle from `from` to `to` in degrees, signed by the turn about `axis`.
inline float SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
  // A zero vector stays zero here, so the dot product is 0 and the result is 90.
  Vec3 a = from.Normalized(), b = to.Normalized();
  float ang = std::acos(Clamp(Dot(a, b), -1.f, 1.f)) * kRad2Deg;
  // From Forward to Right about Up is +90, and the reverse is -90. Opposite vectors have a zero
  // cross product and give +180.
  return Dot(axis, Cross(a, b)) < 0 ? -ang : ang;
}

}  // namespace fl
