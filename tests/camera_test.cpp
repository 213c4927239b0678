// The chase camera: behind and above its target, turning the short way.
#include <gtest/gtest.h>

#include "Harness.h"
#include "player/Cam_Follow.h"

namespace {

using game::Cam_Follow;

struct CameraTest : ::testing::Test {
  test::World w;
  Cam_Follow* cam = nullptr;
  fl::GameObject* target = nullptr;
  void SetUp() override {
    cam = &w.e.NewObject("Camera")->Add<Cam_Follow>();
    target = w.e.NewObject("Target");
    target->SetPosition({2, 1, 3});
  }
  float Heading() const { return cam->gameObject().eulerAngles().y; }
};

TEST_F(CameraTest, SelectTargetJumpsBehindAndAboveAndLooksAtIt) {
  target->SetEulerAngles({0, 90, 0});
  cam->SelectTarget(target);
  fl::Vec3 p = cam->gameObject().position();
  EXPECT_NEAR(p.x, 2 - 10, 1e-4);  // 10 back along the target's heading (+x)
  EXPECT_NEAR(p.y, 1 + 5, 1e-4);
  EXPECT_NEAR(p.z, 3, 1e-4);
  fl::Vec3 look = cam->gameObject().forward();
  fl::Vec3 want = (target->position() - p).Normalized();
  EXPECT_NEAR(fl::Dot(look, want), 1, 1e-5);
}

TEST_F(CameraTest, HeadingFollowsAtTheDampingRateTheShortWayAndHeightAtOnce) {
  target->SetEulerAngles({0, 350, 0});
  cam->SelectTarget(target);
  cam->rotationDamping = 5;  // a tenth of the way each 0.02 s step
  target->SetEulerAngles({0, 10, 0});
  target->SetPosition({2, -7, 3});
  w.e.RunFrame(0.02f);
  EXPECT_NEAR(fl::DeltaAngle(350, Heading()), 2, 0.05f);  // across 0, not 34 degrees the long way
  EXPECT_NEAR(cam->gameObject().position().y, -2, 1e-4);
}

TEST_F(CameraTest, NoDampingKeepsTheHeadingAndPauseToggles) {
  cam->SelectTarget(target);
  target->SetEulerAngles({0, 120, 0});
  w.Frames(30);
  EXPECT_NEAR(fl::DeltaAngle(0, Heading()), 0, 0.01f);
  cam->Pause();
  target->SetPosition({50, 0, 0});
  w.Frames(5);
  EXPECT_LT(cam->gameObject().position().x, 10);
  cam->Pause();
  w.Frames(5);
  EXPECT_NEAR(cam->gameObject().position().x, 50, 1e-3);
  // Released: the camera stays where it was.
  cam->target = nullptr;
  fl::Vec3 before = cam->gameObject().position();
  target->SetPosition({0, 0, 0});
  w.Frames(5);
  EXPECT_EQ(cam->gameObject().position(), before);
}

}  // namespace
