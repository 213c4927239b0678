// Edge markers for the last opponents: where on the screen's edge they go.
#include <gtest/gtest.h>

#include <cmath>

#include "hud/OpponentMarkers.h"

namespace {

using game::OpponentMarkers;

TEST(OpponentMarkers, PointToWhatTheCameraDoesNotSeeFromTheEdge) {
  const float tanHalf = std::tan(30 * 3.14159265f / 180);  // 60 degrees high
  const float aspect = 0.5625f;
  const fl::Vec2 half{222, 432};
  struct Row {
    const char* what;
    fl::Vec3 local;  // camera space
    bool shown;
  } rows[] = {{"in view", {0.5f, 0.5f, 10}, false},
              {"far to the right", {30, 0, 10}, true},
              {"far to the left and up", {-30, 30, 10}, true},
              {"straight above", {0, 40, 10}, true},
              {"behind, to the right", {5, 0, -10}, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fl::Vec2 at;
    float angle = 0;
    ASSERT_EQ(OpponentMarkers::EdgePoint(r.local, tanHalf, aspect, half, at, angle), r.shown);
    if (!r.shown) continue;
    // Always on the edge rectangle, never inside it.
    EXPECT_NEAR(std::max(std::fabs(at.x) / half.x, std::fabs(at.y) / half.y), 1, 1e-4f);
    EXPECT_NEAR(std::atan2(at.y, at.x) * 180 / 3.14159265f, angle, 1e-3f);
  }
  fl::Vec2 at;
  float angle = 0;
  OpponentMarkers::EdgePoint({30, 0, 10}, tanHalf, aspect, half, at, angle);
  EXPECT_NEAR(at.x, 222, 1e-3f);
  EXPECT_NEAR(at.y, 0, 1e-3f);
  OpponentMarkers::EdgePoint({0, 40, 10}, tanHalf, aspect, half, at, angle);
  EXPECT_NEAR(at.y, 432, 1e-3f);
  EXPECT_NEAR(angle, 90, 1e-3f);
  // Behind the camera: toward its side and downward, where turning would bring it.
  OpponentMarkers::EdgePoint({5, 0, -10}, tanHalf, aspect, half, at, angle);
  EXPECT_GT(at.x, 0);
  EXPECT_LT(at.y, 0);
}

}  // namespace
