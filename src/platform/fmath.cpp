// The single-precision trigonometry of the whole program: game code, the
// engine and Bullet all call sinf, cosf, sincosf, tanf, asinf, acosf, atanf,
// atan2f, hypotf and tanhf, and these definitions take the place of the C
// library's. The C libraries of the desktop (glibc) and of the browser
// (emscripten's) round some of their results differently in the last bit,
// and a match that starts from the same seed and input must play out the
// same everywhere; these compute in double with nothing but IEEE arithmetic
// and square roots (exact on every machine) and round once to float, so
// they give the same bits on every platform, and the correctly rounded
// result in all but a few rare cases. (expf, logf, powf, exp2f, log2f,
// fmodf and sqrtf already agree between the two; log10f, sinhf, coshf,
// cbrtf, atanhf, expm1f and log1pf do not, and belong here once used.)
//
// No math header is included here: the C library's declarations would
// clash with these definitions, which are the program's own.
#include <cstdint>
#include <cstring>

namespace {

double Floor(double x) { return __builtin_floor(x); }
double Sqrt(double x) { return __builtin_sqrt(x); }
double Abs(double x) { return x < 0 ? -x : x; }
bool IsNan(double x) { return x != x; }
constexpr double kInf = __builtin_huge_val();
constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kPiHalf = 1.57079632679489655800e+00;

// x − k·π/2 for the nearest whole k, with π/2 in two parts so that the
// first product is exact for every float a game feeds in (|x| < 2^20).
double ReduceQuarter(double x, int64_t& k) {
  constexpr double kTwoOverPi = 6.36619772367581382433e-01;
  constexpr double kPio2Hi = 1.57079632673412561417e+00;  // 33 bits of π/2
  constexpr double kPio2Lo = 6.07710050650619224932e-11;  // π/2 − kPio2Hi
  double n = Floor(x * kTwoOverPi + 0.5);
  k = static_cast<int64_t>(n);
  return (x - n * kPio2Hi) - n * kPio2Lo;
}

// Taylor series on |r| ≤ π/4, good to the last bit of a double.
double SinPoly(double r) {
  double z = r * r;
  double p = -7.64716373181981647590e-13;  // −1/15!
  p = p * z + 1.60590438368216145994e-10;  // 1/13!
  p = p * z - 2.50521083854417187751e-08;  // −1/11!
  p = p * z + 2.75573192239858906526e-06;  // 1/9!
  p = p * z - 1.98412698412698412526e-04;  // −1/7!
  p = p * z + 8.33333333333333321769e-03;  // 1/5!
  p = p * z - 1.66666666666666657415e-01;  // −1/3!
  return r + r * z * p;
}
double CosPoly(double r) {
  double z = r * r;
  double p = 4.77947733238738529744e-14;   // 1/16!
  p = p * z - 1.14707455977297247139e-11;  // −1/14!
  p = p * z + 2.08767569878680989792e-09;  // 1/12!
  p = p * z - 2.75573192239858906526e-07;  // −1/10!
  p = p * z + 2.48015873015873015873e-05;  // 1/8!
  p = p * z - 1.38888888888888894189e-03;  // −1/6!
  p = p * z + 4.16666666666666643537e-02;  // 1/4!
  p = p * z - 0.5;
  return 1.0 + z * p;
}

// The sine or cosine alone: the same reduction and the same one polynomial
// that SinCos would pick for it, so the same bits for half the work.
double SinOnly(double x) {
  if (IsNan(x) || Abs(x) == kInf) return x - x;
  int64_t k;
  double r = ReduceQuarter(x, k);
  switch (k & 3) {
    case 0:
      return SinPoly(r);
    case 1:
      return CosPoly(r);
    case 2:
      return -SinPoly(r);
    default:
      return -CosPoly(r);
  }
}
double CosOnly(double x) {
  if (x == 0) return 1;  // what the series gives, and Bullet asks it of every body at rest
  if (IsNan(x) || Abs(x) == kInf) return x - x;
  int64_t k;
  double r = ReduceQuarter(x, k);
  switch (k & 3) {
    case 0:
      return CosPoly(r);
    case 1:
      return -SinPoly(r);
    case 2:
      return -CosPoly(r);
    default:
      return SinPoly(r);
  }
}

void SinCos(double x, double& s, double& c) {
  if (IsNan(x) || Abs(x) == kInf) {
    s = c = x - x;  // NaN
    return;
  }
  int64_t k;
  double r = ReduceQuarter(x, k);
  double sr = SinPoly(r), cr = CosPoly(r);
  switch (k & 3) {
    case 0:
      s = sr;
      c = cr;
      break;
    case 1:
      s = cr;
      c = -sr;
      break;
    case 2:
      s = -sr;
      c = -cr;
      break;
    default:
      s = -cr;
      c = sr;
      break;
  }
}

// atan on [0, ∞): folded onto [0, tan(π/12)] and summed as a series there.
double AtanPositive(double t) {
  bool inverted = t > 1;
  if (inverted) t = 1 / t;
  constexpr double kSqrt3 = 1.73205080756887719318e+00;
  constexpr double kTanPi12 = 2.67949192431122696e-01;
  bool shifted = t > kTanPi12;
  if (shifted) t = (t * kSqrt3 - 1) / (kSqrt3 + t);
  double z = t * t, p = 0;
  for (int n = 29; n >= 3; n -= 2) p = p * z + ((n & 2) ? -1.0 : 1.0) / n;
  double a = t + t * z * p;
  if (shifted) a += kPi / 6;
  if (inverted) a = kPiHalf - a;
  return a;
}

double Atan2(double y, double x) {
  if (IsNan(x) || IsNan(y)) return x + y;
  bool yNeg = y < 0 || (y == 0 && 1 / y < 0);
  double ay = Abs(y), ax = Abs(x);
  double a;
  if (ay == 0) a = 0;
  else if (ax == 0) a = kPiHalf;
  else if (ax == kInf && ay == kInf) a = kPi / 4;
  else if (ax == kInf) a = 0;
  else if (ay == kInf) a = kPiHalf;
  else a = AtanPositive(ay / ax);
  bool xNeg = x < 0 || (x == 0 && 1 / x < 0);
  if (xNeg) a = kPi - a;
  return yNeg ? -a : a;
}

// e^x for the hyperbolic tangent: 2^k · e^r with |r| ≤ ln 2 / 2.
double Exp(double x) {
  if (x > 700) return kInf;
  if (x < -700) return 0;
  constexpr double kInvLn2 = 1.44269504088896338700e+00;
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  double n = Floor(x * kInvLn2 + 0.5);
  double r = (x - n * kLn2Hi) - n * kLn2Lo;
  double p = 1, term = 1;
  for (int i = 1; i <= 14; ++i) {
    term = term * r / i;
    p += term;
  }
  // Scale by 2^n through the exponent bits (|n| ≤ 1010 here).
  uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(n) + 1023) << 52;
  double scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return p * scale;
}

}  // namespace

extern "C" {

float sinf(float x) { return static_cast<float>(SinOnly(x)); }

float cosf(float x) { return static_cast<float>(CosOnly(x)); }

// Compilers fuse a sine and a cosine of one angle into this call.
void sincosf(float x, float* s, float* c) {
  double sd, cd;
  SinCos(x, sd, cd);
  *s = static_cast<float>(sd);
  *c = static_cast<float>(cd);
}

float tanf(float x) {
  double s, c;
  SinCos(x, s, c);
  return static_cast<float>(s / c);
}

float atan2f(float y, float x) { return static_cast<float>(Atan2(y, x)); }

float asinf(float x) {
  double d = x;
  if (!(Abs(d) <= 1)) return static_cast<float>((d - d) / (d - d));  // NaN outside [−1, 1]
  return static_cast<float>(Atan2(d, Sqrt((1 - d) * (1 + d))));
}

float acosf(float x) {
  double d = x;
  if (!(Abs(d) <= 1)) return static_cast<float>((d - d) / (d - d));
  return static_cast<float>(Atan2(Sqrt((1 - d) * (1 + d)), d));
}

float atanf(float x) {
  double d = x;
  if (IsNan(d)) return x;
  double a = Abs(d) == kInf ? kPiHalf : AtanPositive(Abs(d));
  return static_cast<float>(d < 0 ? -a : a);
}

float hypotf(float x, float y) {
  double a = Abs(x), b = Abs(y);
  if (a == kInf || b == kInf) return static_cast<float>(kInf);
  return static_cast<float>(Sqrt(a * a + b * b));  // exact squares: no overflow in double
}

float tanhf(float x) {
  double d = x, a = Abs(d);
  if (IsNan(d)) return x;
  double t = a > 20 ? 1.0 : 1 - 2 / (Exp(2 * a) + 1);
  if (a < 1.0 / 4096) t = a - a * a * a / 3;  // where 1 − 2/(e+1) would cancel
  return static_cast<float>(d < 0 ? -t : t);
}

}  // extern "C"
