// The program's own float trigonometry (src/platform/fmath.cpp), which
// replaces the C library's so that every build rounds alike: it must be as
// good as what it replaces. Checked against long double, rounded once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Distance in representable floats.
int64_t Ulps(float a, float b) {
  // Maps a float to an integer that grows with its value, so subtracting two keys counts the
  // floats between them. Positive bit patterns are already in order. Negative ones run backwards
  // and are mirrored: -0 has the bits INT32_MIN and gets key 0, the same as +0, and the next float
  // below gets -1.
  auto key = [](float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i < 0 ? static_cast<int64_t>(INT32_MIN) - i : static_cast<int64_t>(i);
  };
  // Keys of opposite sign can lie further apart than 32 bits hold, hence the 64-bit keys.
  return std::llabs(key(a) - key(b));
}

// A fixed seed gives the same inputs on every run, so a failure can be repeated.
struct Sampler {
  uint32_t s = 20251224;
  float Next(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits over 2^24 give a fraction from 0 to just under 1 that a float holds exactly.
    // With s >> 8 at 8388608 the fraction is 0.5, and the range -5 to 5 gives 0.
    return lo + (hi - lo) * static_cast<float>((s >> 8) / 16777216.0);
  }
};

TEST(FloatMath, OneArgumentFunctionsAreCorrectlyRoundedAlmostEverywhere) {
  struct Case {
    const char* name;
    float (*ours)(float);
    long double (*exact)(long double);
    float lo, hi;
  };
  // The parameter type of each lambda picks the float or the long double overload. The ranges keep
  // to where a function is defined: tan stops at 1.5, short of its pole near 1.5708. The second
  // sine row is there because draws over -400 to 400 seldom land near 0.
  const Case cases[] = {
      {"sin", [](float x) { return std::sin(x); }, [](long double x) { return std::sin(x); }, -400, 400},
      {"cos", [](float x) { return std::cos(x); }, [](long double x) { return std::cos(x); }, -400, 400},
      {"sin near 0", [](float x) { return std::sin(x); }, [](long double x) { return std::sin(x); }, -0.01f, 0.01f},
      {"tan", [](float x) { return std::tan(x); }, [](long double x) { return std::tan(x); }, -1.5f, 1.5f},
      {"asin", [](float x) { return std::asin(x); }, [](long double x) { return std::asin(x); }, -1, 1},
      {"acos", [](float x) { return std::acos(x); }, [](long double x) { return std::acos(x); }, -1, 1},
      {"atan", [](float x) { return std::atan(x); }, [](long double x) { return std::atan(x); }, -50, 50},
      {"tanh", [](float x) { return std::tanh(x); }, [](long double x) { return std::tanh(x); }, -6, 6},
  };
  for (const Case& c : cases) {
    // A new sampler for each row, so a row's inputs don't depend on the rows before it.
    Sampler r;
    int off = 0;
    int64_t worst = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
      float x = r.Next(c.lo, c.hi);
      int64_t d = Ulps(c.ours(x), static_cast<float>(c.exact(x)));
      off += d != 0;
      worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 1) << c.name;
    // n / 10000 is 20, so at most 19 of the 200000 results may differ from the rounded exact
    // value, and those by one float.
    EXPECT_LT(off, n / 10000) << c.name << ": results off the correctly rounded one";
  }
}

TEST(FloatMath, TwoArgumentFunctionsAndTheirEdges) {
  Sampler r;
  int64_t worst = 0;
  for (int i = 0; i < 200000; ++i) {
    float y = r.Next(-5, 5), x = r.Next(-5, 5);
    // One long double argument is enough: the other is promoted, and the long double overload
    // runs.
    worst = std::max(worst, Ulps(std::atan2(y, x), static_cast<float>(std::atan2(static_cast<long double>(y), x))));
    worst = std::max(worst, Ulps(std::hypot(y, x), static_cast<float>(std::hypot(static_cast<long double>(y), x))));
  }
  EXPECT_LE(worst, 1);

  // Halving a float here is exact, so pi / 2 and pi / 4 can be compared with EXPECT_EQ.
  const float pi = static_cast<float>(M_PI), inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(std::atan2(0.f, 1.f), 0.f);
  EXPECT_EQ(std::atan2(0.f, -1.f), pi);
  // The sign of a zero y picks the side: +0 gives pi, -0 gives -pi.
  EXPECT_EQ(std::atan2(-0.f, -1.f), -pi);
  EXPECT_EQ(std::atan2(1.f, 0.f), pi / 2);
  EXPECT_EQ(std::atan2(-1.f, 0.f), -pi / 2);
  // Needs signbit, since -0 == 0 would let a result of the wrong sign pass.
  EXPECT_TRUE(std::signbit(std::atan2(-0.f, 1.f)));
  EXPECT_EQ(std::atan2(inf, inf), pi / 4);
  EXPECT_TRUE(std::isnan(std::asin(1.5f)));
  EXPECT_TRUE(std::isnan(std::acos(-1.0001f)));
  EXPECT_TRUE(std::isnan(std::sin(inf)));
  EXPECT_EQ(std::asin(1.f), pi / 2);
  EXPECT_EQ(std::acos(1.f), 0.f);
  EXPECT_EQ(std::tanh(30.f), 1.f);
  // An infinite side makes the length infinite, even when the other side is NaN.
  EXPECT_EQ(std::hypot(inf, std::nanf("")), inf);
  float s, c;
  sincosf(0.5f, &s, &c);
  EXPECT_EQ(s, std::sin(0.5f));
  EXPECT_EQ(c, std::cos(0.5f));
}

// Compilers turn a sine and a cosine of one angle into one sincosf call,
// where they see both; the lone sinf and cosf must give the same bits, or a
// build's results would hang on what its compiler fused.
TEST(FloatMath, SineAndCosineAloneAreTheFusedCallsBits) {
  float (*volatile sine)(float) = sinf;  // through pointers: nothing to fuse
  float (*volatile cosine)(float) = cosf;
  // Compares bits, not values: == would take -0 for +0 and would never accept a NaN.
  auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  Sampler r;
  // Signed zeros, tiny and large magnitudes, infinity and NaN are listed by hand, since the random
  // draws below would hardly meet them.
  std::vector<float> xs = {0.f,
                           -0.f,
                           1e-30f,
                           -1e-20f,
                           0.7853982f,
                           1.5707964f,
                           3.1415927f,
                           -4.712389f,
                           1e6f,
                           -3e5f,
                           std::numeric_limits<float>::infinity(),
                           std::nanf("")};
  for (int i = 0; i < 100000; ++i) xs.push_back(r.Next(-50, 50));
  for (int i = 0; i < 20000; ++i) xs.push_back(r.Next(-0.001f, 0.001f));
  for (float x : xs) {
    float s, c;
    sincosf(x, &s, &c);
    EXPECT_TRUE(same(sine(x), s)) << x;
    EXPECT_TRUE(same(cosine(x), c)) << x;
  }
}

}  // namespace
