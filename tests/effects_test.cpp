// The UI motion effects and the frame-time overlay: positions, angles and
// sizes at the edges, a paused game, and effects that must not fight the
// layout or stack up when started again.
#include <gtest/gtest.h>

#include <cmath>

#include "Harness.h"
#include "effects/FPSDisplay.h"
#include "effects/InfinityMovement.h"
#include "effects/RectRotate.h"
#include "effects/TextMove.h"
#include "effects/Wiggle.h"
#include "platform/ui.h"

namespace {

constexpr float kPi = 3.14159265f;

struct Effects : ::testing::Test {
  test::World w;
  fl::GameObject* canvas = nullptr;
  void SetUp() override {
    canvas = w.e.NewObject("Canvas");
    canvas->Add<fl::Canvas>();
    canvas->Add<fl::RectTransform>();
  }
  // An element centred in the canvas, `at` from the centre.
  fl::GameObject* Element(fl::Vec2 at = {}) {
    fl::GameObject* o = w.e.NewObject("Element", canvas);
    o->Add<fl::RectTransform>().Set({0.5f, 0.5f}, {0.5f, 0.5f}, at, {80, 40});
    return o;
  }
  void Near(fl::Vec3 got, fl::Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
  }
};

TEST_F(Effects, RectRotateSpinsFromTheGameTimeEitherWayOrHolds) {
  struct Case {
    float spin, startX;
  } cases[] = {{1, 90}, {-1, 90}, {0, 90}, {2, 0}};
  std::vector<fl::GameObject*> objs;
  for (const Case& c : cases) {
    fl::GameObject* o = Element();
    auto& r = o->Add<game::RectRotate>();
    r.spin = c.spin;
    r.startX = c.startX;
    objs.push_back(o);
  }
  w.Frames(30);  // half a second: 30 degrees at the default rate
  const float t = w.e.time.time;
  for (size_t i = 0; i < objs.size(); ++i) {
    SCOPED_TRACE(i);
    const fl::Quat want = fl::Quat::Euler({cases[i].startX, 0, cases[i].spin * t * 60});
    EXPECT_GT(std::fabs(fl::Dot(objs[i]->rotation(), want)), 0.99999f);
  }
  // Reversed runs the same rate the other way; 0 holds (startX, 0, 0).
  EXPECT_GT(std::fabs(fl::Dot(objs[2]->rotation(), fl::Quat::Euler({90, 0, 0}))), 0.99999f);
}

TEST_F(Effects, InfinityMovementTracesTheFigureEightOnTopOfTheLayout) {
  // The path's own landmarks: the right end at time 0, the centre at pi/3.
  Near(game::InfinityMovement::PathAt(0), {240, 205, 0});
  Near(game::InfinityMovement::PathAt(kPi / 3), {10, 205, 0});
  Near(game::InfinityMovement::PathAt(2 * kPi / 3), {-220, 205, 0});

  // Paused at game time 0: the element stands at the right end, offset from
  // wherever the layout put it, and stays there.
  w.e.time.timeScale = 0;
  fl::GameObject* centred = Element();
  fl::GameObject* aside = Element({-100, 50});
  centred->Add<game::InfinityMovement>();
  aside->Add<game::InfinityMovement>();
  w.Frames(3);
  Near(centred->localPosition(), {240, 205, 0});
  Near(aside->localPosition(), {140, 255, 0});
  // A later layout (the screen turned) keeps the offset instead of undoing it.
  w.e.input.screenWidth = 720;
  w.e.input.screenHeight = 1280;
  w.Frames(2);
  Near(aside->localPosition(), {140, 255, 0});
  EXPECT_EQ(aside->Get<fl::RectTransform>()->anchoredPosition, (fl::Vec2{-100, 50}));

  w.e.time.timeScale = 1;
  w.Frames(1);
  Near(centred->localPosition(), game::InfinityMovement::PathAt(w.e.time.time));
}

TEST_F(Effects, TextMovePressesTenUnitsDownOnceAndBack) {
  fl::GameObject* o = Element({0, 100});
  auto& m = o->Add<game::TextMove>();
  w.Frames(2);
  m.MouseUp();  // released without a press: stays at rest
  w.Frames(1);
  Near(o->localPosition(), {0, 100, 0});
  m.MouseDown();
  m.MouseDown();
  w.Frames(1);
  Near(o->localPosition(), {0, 90, 0});
  m.MouseUp();
  w.Frames(1);
  Near(o->localPosition(), {0, 100, 0});

  // Bound to a button's pointer events: press and release.
  auto& b = o->Add<fl::Button>();
  b.onPress = [&m] { m.MouseDown(); };
  b.onRelease = [&m] { m.MouseUp(); };
  fl::Vec2 c;
  ASSERT_TRUE(w.e.ui->ScreenCenter(o, c));
  w.e.QueueInput({fl::InputEvent::Kind::Down, c, {}});
  w.Frames(2);
  Near(o->localPosition(), {0, 90, 0});
  w.e.QueueInput({fl::InputEvent::Kind::Up, c, {}});
  w.Frames(2);
  Near(o->localPosition(), {0, 100, 0});
}

TEST_F(Effects, WigglePulsesTheScaleAndStandsStillWhenPaused) {
  fl::GameObject* o = Element();
  o->Add<game::Wiggle>();
  // The scale changes at 0.25 sin(4 t) per second: summed over the frames.
  double want = 1;
  for (int i = 0; i < 40; ++i) {
    w.Frames(1);
    want += std::sin(w.e.time.time * 4) * w.e.time.deltaTime * 0.25;
  }
  EXPECT_NEAR(o->localScale().x, want, 1e-4);
  EXPECT_EQ(o->localScale().x, o->localScale().y);
  EXPECT_EQ(o->localScale().y, o->localScale().z);
  w.e.time.timeScale = 0;
  const fl::Vec3 held = o->localScale();
  w.Frames(20);
  EXPECT_EQ(o->localScale(), held);
}

TEST_F(Effects, AWigglePlayedAgainReplacesTheRunningOneAndEndsAtRest) {
  fl::GameObject* o = Element();
  auto& wig = o->Add<game::Wiggle>();
  wig.duration = 0.5f;
  w.Frames(10);
  EXPECT_EQ(o->localScale(), fl::Vec3::One());  // waits for Play()
  // Played at a time where the pulse grows: the scale rises.
  while (std::sin(w.e.time.time * 4) < 0.5f) w.Frames(1);
  wig.Play();
  w.Frames(10);
  EXPECT_GT(o->localScale().x, 1.f);
  wig.Play();  // starts over from the rest scale, not from the swollen one
  EXPECT_EQ(o->localScale(), fl::Vec3::One());
  w.Frames(1);
  EXPECT_TRUE(wig.playing());
  w.Frames(40);
  EXPECT_FALSE(wig.playing());
  EXPECT_EQ(o->localScale(), fl::Vec3::One());
}

TEST_F(Effects, FrameTimeOverlayMeasuresRealTimeAndSizesToTheScreen) {
  auto& fps = w.e.NewObject("FPS")->Add<game::FPSDisplay>();
  w.e.time.timeScale = 0;  // paused: the overlay still measures
  w.Frames(200);
  EXPECT_NEAR(fps.smoothed(), test::kFrame, 1e-5f);
  EXPECT_EQ(game::FPSDisplay::Format(1.f / 60), "16.7 ms (60 fps)");

  struct Case {
    int w, h, size;
  } cases[] = {{1080, 1080, 21}, {1080, 1920, 38}, {540, 960, 19}, {10, 49, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    w.e.input.screenWidth = c.w;
    w.e.input.screenHeight = c.h;
    w.e.ui->BeginGui();
    fps.Gui();
    ASSERT_EQ(w.e.ui->labels.size(), 1u);
    const fl::GuiLabel& l = w.e.ui->labels[0];
    EXPECT_EQ(l.x, 0);
    EXPECT_EQ(l.y, 0);
    EXPECT_EQ(l.w, c.w);
    EXPECT_EQ(l.h, c.size);
    EXPECT_EQ(l.fontSize, c.size);
    EXPECT_EQ(l.text, "16.7 ms (60 fps)");
    EXPECT_EQ(l.color, (fl::Color{0, 0, 0.5f, 1}));
  }
}

}  // namespace
