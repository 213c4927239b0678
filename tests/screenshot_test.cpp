// The window backend end to end, under a virtual X server: the demo scene is
// drawn, read back and saved, and the picture is the scene (layers, crowd,
// HUD), not a blank or a single colour; a battle-sized frame stays within
// the draw-call budget that instancing promises.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <stb/stb_image.h>

#include "content/Content.h"
#include "content/Tuning.h"
#include "content/looks.h"

#include "WindowShot.h"

using namespace window;

TEST(Screenshot, BattleFrameIsTheSceneWithinTheDrawBudget) {
  if (!CanRun()) GTEST_SKIP() << "needs the demo and Xvfb";
  Shot s = RunDemo("--scene battle");
  ASSERT_EQ(s.status, 0) << s.log;
  ASSERT_EQ(s.w, 540) << s.log;
  ASSERT_EQ(s.h, 960);

  // A lively picture: the arena and the crowd give many colours in the
  // middle of the screen.
  EXPECT_GT(s.Colours(0, 250, 540, 750), 150u);
  // The floor tiles fill the lower half: pinkish (red above blue).
  const unsigned char* floor = s.At(40, 700);
  EXPECT_GT(floor[0], floor[2]) << "top layer colour";
  // The HUD's pill at the top centre is darker than the sky or floor around it,
  // and its text is white.
  size_t hud = s.Colours(160, 30, 380, 85);
  EXPECT_GT(hud, 4u) << "text on the bar";
  // The green start button near the bottom.
  const unsigned char* btn = s.At(150, 810);
  EXPECT_GT(btn[1], btn[0] + 60) << "green button";

  // Nearly two thousand tiles and sixteen characters in a few dozen calls.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(s.log, m, std::regex(R"(demo: (\d+) tiles)"))) << s.log;
  EXPECT_GT(std::stoi(m[1]), 1500);
  ASSERT_TRUE(std::regex_search(s.log, m, std::regex(R"((\d+) draw calls)"))) << s.log;
  EXPECT_LT(std::stoi(m[1]), 50);
}

TEST(Screenshot, SkinLineupShowsSixteenCharacters) {
  if (!CanRun()) GTEST_SKIP() << "needs the demo and Xvfb";
  Shot s = RunDemo("--scene skins");
  ASSERT_EQ(s.status, 0) << s.log;
  ASSERT_EQ(s.w, 540) << s.log;
  // Sixteen differently coloured characters: far more colours than the
  // floor and the sky alone.
  EXPECT_GT(s.Colours(0, 200, 540, 780), 250u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(s.log, m, std::regex(R"((\d+) shadows)"))) << s.log;
  EXPECT_EQ(std::stoi(m[1]), 16) << "one blob under each character";
}

// The game itself under the virtual X server: the menu and a match during the
// countdown, checked against what the scene dump says should be there.

TEST(Screenshot, MatchDuringTheCountdownShowsTheTopLayerAndTheHud) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  std::string dir = FreshDir("match");  // a first launch goes straight into a match
  GameShot g = RunGame(dir, "100 down 270 300\n101 up\n", 190);
  ASSERT_EQ(g.shot.status, 0) << g.shot.log;
  ASSERT_EQ(g.shot.w, 540) << g.shot.log;
  // The top layer's colour, as the arena generator chose it.
  float hue = 0;
  ASSERT_TRUE(FirstRendererHue(g.dump, "Map0", hue));
  EXPECT_GT(HueShare(g.shot, hue, 600, 960), 0.4) << "the floor in front of the player has the top layer's colour";
  // The countdown digit and the bots-left pill are drawn.
  EXPECT_GT(BrightPixels(g.shot, 170, 150, 370, 350), 800) << "countdown text";
  EXPECT_GT(g.shot.Colours(160, 30, 380, 110), 6u) << "bots-left pill";
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A window run whose progress cannot be saved says so where the player
// looks, and the run still fails at its end.
TEST(Screenshot, AFailedSaveInAWindowIsShownOnScreenAndFailsTheRun) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "saves fail" : "saves work");
    std::string dir = FreshDir("unsaved");
    if (fails) std::system(("mkdir '" + dir + "/prefs.txt.tmp'").c_str());  // every save fails
    GameShot g = RunGame(dir, "", 30);
    ASSERT_EQ(g.shot.w, 540) << g.shot.log;
    EXPECT_EQ(g.shot.status, fails ? 1 : 0) << g.shot.log;
    // The notice: a dark red band along the bottom edge with white text on it.
    EXPECT_EQ(HueShare(g.shot, 0, 945, 960) > 0.8, fails);
    EXPECT_EQ(BrightPixels(g.shot, 0, 910, 540, 960) > 200, fails);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

TEST(Screenshot, MenuShowsTheSkinTheBalanceAndThePlayButton) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  std::string dir = FreshDir("menu");
  std::ofstream(dir + "/prefs.txt") << "floorless-prefs 1\nFirst=2\nMoney=4321\n";
  GameShot g = RunGame(dir, "", 60);
  ASSERT_EQ(g.shot.status, 0) << g.shot.log;
  ASSERT_EQ(g.shot.w, 540) << g.shot.log;
  EXPECT_NE(g.dump.find("\"text\":\"4321\""), std::string::npos);
  EXPECT_GT(g.shot.Colours(150, 250, 390, 450), 20u) << "a lit, shaded character in the middle";
  // The pink play button and its white caption.
  const unsigned char* play = g.shot.At(130, 730);
  EXPECT_GT(play[0], 200);
  EXPECT_LT(play[1], 140);
  EXPECT_GT(BrightPixels(g.shot, 180, 730, 360, 780), 300) << "PLAY caption";
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Screenshot, RaceDuringTheCountdownShowsTheTrackThePlaceAndTheDistanceToTheLine) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  std::string dir = FreshDir("race");  // a first launch with race chosen goes straight into a race
  std::ofstream(dir + "/prefs.txt") << "floorless-prefs 1\nMode=1\n";
  GameShot g = RunGame(dir, "100 down 270 300\n101 up\n", 190);
  ASSERT_EQ(g.shot.status, 0) << g.shot.log;
  ASSERT_EQ(g.shot.w, 540) << g.shot.log;
  EXPECT_NE(g.dump.find("\"name\":\"Finish\""), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(g.dump, m, std::regex("\"name\":\"distance\".{0,200}?\"text\":\"([0-9]+) m\"")));
  EXPECT_GT(std::stoi(m[1]), 120) << "the line is far down the track at the start";
  EXPECT_NE(g.dump.find("\"name\":\"place\""), std::string::npos);
  // The track's colour fills the view in front of the player.
  auto track = g.dump.find("\"name\":\"Chunk\"");
  ASSERT_NE(track, std::string::npos);
  std::string rest = g.dump.substr(track);
  ASSERT_TRUE(
      std::regex_search(rest, m, std::regex("\"MeshRenderer\",\"color\":\\[([0-9.e-]+),([0-9.e-]+),([0-9.e-]+)\\]")));
  float hue = Hue(std::stof(m[1]), std::stof(m[2]), std::stof(m[3]));
  EXPECT_GT(HueShare(g.shot, hue, 600, 960), 0.3) << "the track in front of the player";
  EXPECT_GT(g.shot.Colours(310, 125, 530, 195), 6u) << "distance pill";
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A scripted run in a window steps the same fixed 1/60 s a frame as a
// headless one and draws without touching the game: the same seed and
// script give the same match, event for event, however busy the machine.
TEST(Screenshot, AScriptedMatchInAWindowIsTheHeadlessMatch) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  std::string dir = FreshDir("same");
  // A small screen, so that drawing a whole match stays quick.
  std::ofstream(dir + "/drag.txt") << "100 down 135 150\n101 up\n"  // start the countdown
                                      "300 down 135 200\n301 move 150 200\n302 move 170 200\n303 move 185 200\n";
  std::string trace[2], dump[2], log[2];
  for (int window = 0; window < 2; ++window) {
    std::string run = dir + "/" + (window ? "window" : "headless");
    std::string cmd = "'" + std::string(FLOORLESS_BINARY) + "'" + (window ? "" : " --headless") +
                      " --window 270x480 --uncapped --seed 3 --frames 960 --data-dir '" + run + "' --input '" + dir +
                      "/drag.txt' --trace '" + run + ".jsonl' --dump '" + run + ".json' --dump-frame 960 > '" + run +
                      ".log' 2>&1";
    ASSERT_EQ(window ? InWindow(cmd) : std::system(cmd.c_str()), 0) << ReadAll(run + ".log");
    trace[window] = ReadAll(run + ".jsonl");
    dump[window] = ReadAll(run + ".json");
    log[window] = ReadAll(run + ".log");
  }
  EXPECT_EQ(log[1].find("headless"), std::string::npos) << "the window opened: " << log[1];
  ASSERT_NE(trace[0].find("\"name\":\"level_finish\""), std::string::npos) << "the script plays a whole match";
  EXPECT_TRUE(trace[1] == trace[0]) << "window and headless traces differ";
  EXPECT_TRUE(dump[1] == dump[0]) << "window and headless scenes differ at the last frame";
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The drive test scene in a window: the car in the air over the gap, as the
// same script has it headless.
TEST(Screenshot, DriveSceneJumpInAWindowIsTheHeadlessJump) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  std::string dir = FreshDir("drive");
  // Full throttle, let go (a jump) short of the gap.
  std::ofstream(dir + "/drive.txt") << "10 down 270 300\n12 move 270 420\n160 up\n";
  std::string dump[2];
  for (int window = 0; window < 2; ++window) {
    std::string run = dir + "/" + (window ? "window" : "headless");
    std::string cmd = "'" + std::string(FLOORLESS_BINARY) + "'" + (window ? "" : " --headless") +
                      " --scene drive --frames 185 --data-dir '" + run + "' --input '" + dir + "/drive.txt' --dump '" +
                      run + ".json' --dump-frame 185" +
                      (window ? " --screenshot '" + run + ".png' --screenshot-frame 185" : "") + " > '" + run +
                      ".log' 2>&1";
    ASSERT_EQ(window ? InWindow(cmd) : std::system(cmd.c_str()), 0) << ReadAll(run + ".log");
    dump[window] = ReadAll(run + ".json");
  }
  EXPECT_TRUE(dump[1] == dump[0]) << "window and headless scenes differ";
  Shot s;
  ASSERT_TRUE(LoadShot(dir + "/window.png", s));
  // The car's yellow trim in the middle of the picture, the blue of the
  // sky below the floor showing through the gap under it.
  EXPECT_GT(HueShare(s, 49, s.h * 2 / 5, s.h * 3 / 5), 0.005);
  EXPECT_GT(HueShare(s, 215, s.h / 2, s.h), 0.01);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The font ships with the game; without it the window says what is missing
// in one line and stops, before it writes anything.
TEST(Screenshot, AMissingFontIsOneLineAndNoGame) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  std::string dir = FreshDir("nofont");
  std::system(("mkdir -p '" + dir + "/assets'").c_str());
  int status = InWindow("FLOORLESS_ASSETS='" + dir + "/assets' '" + FLOORLESS_BINARY + "' --frames 5 --data-dir '" +
                        dir + "/data' > '" + dir + "/log' 2> '" + dir + "/err'");
  std::string err = ReadAll(dir + "/err");
  EXPECT_EQ(status, 1) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("floorless: renderer: font not found: " + dir + "/assets/fonts/DejaVuSans-Bold.ttf"),
            std::string::npos)
      << err;
  EXPECT_NE(access((dir + "/data").c_str(), F_OK), 0) << "nothing written";
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A car battle under way: the player's car on the top layer, driven by a
// held joystick whose pad stands under the thumb.
TEST(Screenshot, CarBattleShowsTheCarOnTheTopLayerAndTheHeldJoystick) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  std::string dir = FreshDir("car");  // a first launch with the car chosen goes straight into a car battle
  std::ofstream(dir + "/prefs.txt") << "floorless-prefs 1\nMode=2\n";
  GameShot g = RunGame(dir, "100 down 270 600\n101 up\n300 down 150 200\n301 move 150 260\n", 330);
  ASSERT_EQ(g.shot.status, 0) << g.shot.log;
  ASSERT_EQ(g.shot.w, 540) << g.shot.log;
  EXPECT_NE(g.dump.find("\"CarControllerMine\""), std::string::npos);
  float hue = 0;
  ASSERT_TRUE(FirstRendererHue(g.dump, "Map0", hue));
  EXPECT_GT(HueShare(g.shot, hue, 600, 960), 0.3) << "the top layer in front of the car";
  // The pad came to the thumb (150, 200 from the lower left): its white
  // knob sits above it, where the drag went.
  EXPECT_GT(BrightPixels(g.shot, 120, 960 - 290, 180, 960 - 230), 1500) << "joystick knob";
  std::system(("rm -rf '" + dir + "'").c_str());
}

namespace {

float Luma(const unsigned char* p) { return (0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2]) / 255.f; }

// Median brightness over the pixels of a rectangle (from the upper left).
float MedianLuma(const Shot& s, int x0, int y0, int x1, int y1) {
  std::vector<float> v;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) v.push_back(Luma(s.At(x, y)));
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The player's height in a scene dump.
bool PlayerHeight(const std::string& dump, float& y) {
  std::smatch m;
  if (!std::regex_search(dump, m, std::regex("\"name\":\"Player\"[^\\]]*?\"position\":\\[[0-9.e-]+,([0-9.e-]+),")))
    return false;
  y = std::stof(m[1]);
  return true;
}

}  // namespace

// A runner that heads straight up the screen leaves a trail of holes below
// it: through them the next layer down shows darker than the floor either
// side, on the top layer and, after a drop, on the middle one.
TEST(Screenshot, HolesReadDarkerThanTheFloorAroundThemOnTheTopAndMiddleLayers) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  struct Case {
    const char* layer;
    std::string script;  // a first match: the tap, then a straight drag up the screen
    int frame;
    float low, high;  // the player's height there: on that layer
    int y0, y1;       // rows of the trail behind it, from the top
  } cases[] = {
      // It sets off just after "GO!"; the rows just behind its feet are its
      // trail (holes, and bridges it laid in them). The rows farther back
      // once held another runner's trail, which the bots now run elsewhere.
      {"top", "100 down 270 300\n101 up\n285 down 270 400\n286 move 270 460\n287 move 270 520\n", 400, -0.5f, 0.5f, 560,
       615},
      // Left alone three seconds after "GO!", the runner drops through its
      // own tile first; it takes the drag just after landing on the middle.
      {"middle", "100 down 270 300\n101 up\n480 down 270 400\n481 move 270 460\n482 move 270 520\n", 580, -15.5f,
       -14.5f, 560, 615},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    std::string dir = FreshDir("holes");
    GameShot g = RunGame(dir, c.script, c.frame);
    ASSERT_EQ(g.shot.status, 0) << g.shot.log;
    ASSERT_EQ(g.shot.w, 540) << g.shot.log;
    float y = 0;
    ASSERT_TRUE(PlayerHeight(g.dump, y));
    ASSERT_TRUE(y > c.low && y < c.high) << "the runner stands on the " << c.layer << " layer: " << y;
    // The trail runs from under the runner's feet toward the bottom edge.
    const float trail = MedianLuma(g.shot, 255, c.y0, 285, c.y1);
    const float left = MedianLuma(g.shot, 90, c.y0, 150, c.y1), right = MedianLuma(g.shot, 390, c.y0, 450, c.y1);
    EXPECT_LT(trail, 0.7f * std::min(left, right)) << "trail " << trail << ", floor " << left << " and " << right;
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

// Dropping from the top layer, the camera comes down through it: around
// the camera that layer dissolves, so no frame of the drop is filled with
// its colour (it used to cover the screen in giant hexes).
TEST(Screenshot, ADropThroughALayerNeverFillsTheScreenWithIt) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  for (int frame : {390, 402, 414}) {
    SCOPED_TRACE(frame);
    std::string dir = FreshDir("drop");
    GameShot g = RunGame(dir, "100 down 270 300\n101 up\n", frame);  // left alone, it drops
    ASSERT_EQ(g.shot.status, 0) << g.shot.log;
    float y = 0, hue = 0;
    ASSERT_TRUE(PlayerHeight(g.dump, y));
    ASSERT_TRUE(y < -3 && y > -10) << "the camera is about the top layer's height: " << y;
    ASSERT_TRUE(FirstRendererHue(g.dump, "Map0", hue));
    EXPECT_LT(HueShare(g.shot, hue, 0, 960), 0.2) << "the top layer's colour fills the frame";
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

// For each layer colour, the skin whose body is nearest to it stands on a
// top layer of that colour: around the runner, a good share of the picture
// still differs clearly from the floor (its ring, ink outside white, sees
// to that whatever the skin).
TEST(Screenshot, TheSkinNearestEachLayerColourStillStandsOutOnIt) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  // Seeds whose top layer is each of the layer materials, in their order,
  // for a returning player (the balance above 0).
  const int seedFor[] = {6, 2, 1, 9, 4};
  const auto& mats = content::LayerMaterials();
  ASSERT_EQ(mats.size(), std::size(seedFor));
  auto distance = [](fl::Color a, fl::Color b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
  };
  for (size_t m = 0; m < mats.size(); ++m) {
    int skin = 0;
    for (int i = 1; i < content::kSkinCount; ++i)
      if (distance(content::SkinColours(i).body, mats[m]->color) <
          distance(content::SkinColours(skin).body, mats[m]->color))
        skin = i;
    SCOPED_TRACE(std::string(mats[m]->name) + " with " + content::SkinName(skin));
    std::string dir = FreshDir("standout");
    std::ofstream(dir + "/prefs.txt") << "floorless-prefs 1\nFirst=2\nMoney=100\nSelected=" << skin << "\n";
    std::string base = dir + "/run";
    std::ofstream(base + ".txt") << "30 click StartGame\n";
    std::string cmd = "'" + std::string(FLOORLESS_BINARY) + "' --seed " + std::to_string(seedFor[m]) + " --data-dir '" +
                      dir + "' --input '" + base + ".txt' --screenshot '" + base +
                      ".png' --screenshot-frame 260 --dump '" + base + ".json' --dump-frame 260 > '" + base +
                      ".log' 2>&1";
    ASSERT_EQ(InWindow(cmd), 0) << ReadAll(base + ".log");
    float hue = 0;
    ASSERT_TRUE(FirstRendererHue(ReadAll(base + ".json"), "Map0", hue));
    float want = Hue(mats[m]->color.r, mats[m]->color.g, mats[m]->color.b);
    ASSERT_LT(std::min(std::fabs(hue - want), 360 - std::fabs(hue - want)), 1) << "the seed's top layer";
    Shot s;
    ASSERT_TRUE(LoadShot(base + ".png", s));
    // The floor as drawn, beside the runner; then the runner's box.
    std::vector<int> ref[3];
    for (int y = 500; y < 560; ++y)
      for (int x : {60, 80, 460, 480})
        for (int c = 0; c < 3; ++c) ref[c].push_back(s.At(x, y)[c]);
    int floor[3];
    for (int c = 0; c < 3; ++c) {
      std::nth_element(ref[c].begin(), ref[c].begin() + ref[c].size() / 2, ref[c].end());
      floor[c] = ref[c][ref[c].size() / 2];
    }
    int differ = 0, all = 0;
    // Above "TAP TO START", which would count as differing.
    for (int y = 440; y < 528; ++y)
      for (int x = 225; x < 315; ++x, ++all) {
        const unsigned char* p = s.At(x, y);
        differ += std::max({std::abs(p[0] - floor[0]), std::abs(p[1] - floor[1]), std::abs(p[2] - floor[2])}) > 70;
      }
    EXPECT_GT(differ, all / 8) << differ << " of " << all << " pixels round the runner differ from the floor";
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

namespace {

// CIELAB of an sRGB pixel: distances in it follow what the eye tells apart.
struct Lab {
  float L, a, b;
};
Lab ToLab(const unsigned char* p) {
  float c[3];
  for (int k = 0; k < 3; ++k) {
    const float v = p[k] / 255.f;
    c[k] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  }
  const float x = (0.4124f * c[0] + 0.3576f * c[1] + 0.1805f * c[2]) / 0.95047f;
  const float y = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
  const float z = (0.0193f * c[0] + 0.1192f * c[1] + 0.9505f * c[2]) / 1.08883f;
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.f / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
float Difference(const Lab& p, const Lab& q) {
  return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

}  // namespace

// Every skin on every layer colour, on foot and in its car, as the chase
// camera shows the player on an upright phone (the lineup scene, one cell
// each): at the player's feet enough of the picture is clearly unlike the
// floor (the ring's dark edge and white inside count, as the eye takes them
// in) that the player is found at a glance. A runner without its ring fails
// this on the floors nearest its colours.
TEST(Screenshot, EverySkinStandsOutOnEveryLayerColourOnFootAndInItsCar) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  namespace l = content::tuning::lineup;
  const auto& mats = content::LayerMaterials();
  ASSERT_EQ(static_cast<int>(mats.size()) * 2, l::Rows);
  // Half the phone's scale: a cell 70 pixels square.
  constexpr int kCell = 70, kW = kCell * l::Columns, kH = kCell * l::Rows;
  // Clearly unlike: a colour difference the eye never takes for the same
  // colour; enough: this many pixels of the phone's screen, a patch about
  // 39 pixels square, wherever it lies round the feet.
  constexpr float kClear = 40, kEnough = 1500;
  std::string dir = FreshDir("lineup");
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  std::string cmd = "LP_NUM_THREADS=1 '" + std::string(FLOORLESS_BINARY) + "' --scene lineup --window " + size +
                    " --frames 3 --screenshot-frame 3 --screenshot '" + dir + "/lineup.png' --data-dir '" + dir +
                    "/data' > '" + dir + "/log' 2>&1";
  ASSERT_EQ(InWindow(cmd, size), 0) << ReadAll(dir + "/log");
  Shot s;
  ASSERT_TRUE(LoadShot(dir + "/lineup.png", s));
  ASSERT_EQ(s.w, kW);
  ASSERT_EQ(s.h, kH);
  std::string weakest;
  float weakestArea = 1e9f;
  for (int row = 0; row < l::Rows; ++row) {
    const bool car = row >= l::Rows / 2;
    const fl::Color want = mats[static_cast<size_t>(row % (l::Rows / 2))]->color;
    // A phone pixel is this many of the cell's, squared.
    const float scale = (car ? l::CarCell : l::RunnerCell) / kCell;
    for (int skin = 0; skin < l::Columns; ++skin) {
      const int x0 = skin * kCell, y0 = row * kCell;
      // The floor as drawn: the median of the cell's outer two pixels.
      std::vector<int> edge[3];
      for (int y = y0; y < y0 + kCell; ++y)
        for (int x = x0; x < x0 + kCell; ++x)
          if (x < x0 + 2 || x >= x0 + kCell - 2 || y < y0 + 2 || y >= y0 + kCell - 2)
            for (int c = 0; c < 3; ++c) edge[c].push_back(s.At(x, y)[c]);
      unsigned char floor[3];
      for (int c = 0; c < 3; ++c) {
        std::nth_element(edge[c].begin(), edge[c].begin() + edge[c].size() / 2, edge[c].end());
        floor[c] = static_cast<unsigned char>(edge[c][edge[c].size() / 2]);
      }
      const std::string pair = std::string(content::SkinName(skin)) + (car ? "'s car on " : " on ") +
                               mats[static_cast<size_t>(row % (l::Rows / 2))]->name;
      const float hueFloor = Hue(floor[0] / 255.f, floor[1] / 255.f, floor[2] / 255.f);
      const float hueWant = Hue(want.r, want.g, want.b), dh = std::fabs(hueFloor - hueWant);
      ASSERT_LT(std::min(dh, 360 - dh), 15) << pair << ": the cell's floor is that layer colour";
      const Lab ground = ToLab(floor);
      int clear = 0;
      for (int y = y0; y < y0 + kCell; ++y)
        for (int x = x0; x < x0 + kCell; ++x) clear += Difference(ToLab(s.At(x, y)), ground) > kClear;
      const float area = static_cast<float>(clear) * scale * scale;
      EXPECT_GE(area, kEnough) << pair << ": " << area << " phone pixels clearly unlike the floor";
      if (area < weakestArea) {
        weakestArea = area;
        weakest = pair;
      }
    }
  }
  std::printf("weakest: %s, %.0f phone pixels clearly unlike the floor\n", weakest.c_str(), weakestArea);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The bots' name panels keep off the HUD's pills, as drawn: the same frame
// with and without the panels differs nowhere inside a pill, at several
// frames of a battle and of a car battle (a 360x640 phone), while the
// panels do show elsewhere.
TEST(Screenshot, NamePanelsNeverLandOnTheHudPillsInABattleOrACarBattle) {
  if (!kWindow) GTEST_SKIP() << "built without a window backend";
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "scripts/setup installs xvfb";
  struct Case {
    const char* mode;
    int frame;
  } cases[] = {{"battle", 450}, {"battle", 900}, {"car", 450}, {"car", 900}};
  const std::regex pill(
      "\"name\":\"(\\w*Pill\\w*)\",\"layer\":\\d+,\"active\":true,[^{]*\\{\"type\":\"RectTransform\","
      "\"corners\":\\[([0-9.e-]+),([0-9.e-]+),([0-9.e-]+),([0-9.e-]+)\\]");
  std::map<std::string, int> panelPixels;
  constexpr int kStray = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " frame " + std::to_string(c.frame));
    std::string dir = FreshDir("panels");
    Shot shot[2];
    std::string dump[2];
    // The two pictures of the frame, drawn side by side.
    std::future<int> status[2];
    for (int hide = 0; hide < 2; ++hide) {
      const std::string run = dir + (hide ? "/hidden" : "/shown");
      const std::string cmd = "LP_NUM_THREADS=1 '" + std::string(FLOORLESS_BINARY) + "' --window 360x640 --mode " +
                              c.mode + " --seed 3 --autopilot --frames " + std::to_string(c.frame) + " --screenshot '" +
                              run + ".png' --screenshot-frame " + std::to_string(c.frame) + " --dump '" + run +
                              ".json' --dump-frame " + std::to_string(c.frame) + " --data-dir '" + run + "'" +
                              (hide ? " --hide-name-panels" : "") + " > '" + run + ".log' 2>&1";
      status[hide] = std::async(std::launch::async, [cmd] { return InWindow(cmd, "360x640"); });
    }
    for (int hide = 0; hide < 2; ++hide) {
      const std::string run = dir + (hide ? "/hidden" : "/shown");
      ASSERT_EQ(status[hide].get(), 0) << ReadAll(run + ".log");
      ASSERT_TRUE(LoadShot(run + ".png", shot[hide]));
      dump[hide] = ReadAll(run + ".json");
    }
    ASSERT_TRUE(dump[0] == dump[1]) << "hiding the panels changes only the picture";
    ASSERT_EQ(shot[0].w, shot[1].w);
    const int w = shot[0].w, h = shot[0].h;
    auto differs = [&](int x, int y) { return std::memcmp(shot[0].At(x, y), shot[1].At(x, y), 3) != 0; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) panelPixels[c.mode] += differs(x, y);
    int pills = 0;
    for (auto it = std::sregex_iterator(dump[0].begin(), dump[0].end(), pill); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      ++pills;
      // Corners from the lower left; picture rows from the top.
      const int left = static_cast<int>(std::stof(m[2])), bottom = static_cast<int>(std::stof(m[3]));
      const int right = static_cast<int>(std::stof(m[4])), top = static_cast<int>(std::stof(m[5]));
      const int x0 = std::max(0, left), x1 = std::min(w, right + 1);
      const int y0 = std::max(0, h - 1 - top), y1 = std::min(h, h - bottom + 1);
      int inside = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) inside += differs(x, y);
      // A panel there would be hundreds of pixels; a few may differ from one
      // drawing of the same frame to the next where tiles meet.
      EXPECT_LE(inside, kStray) << "panel pixels in " << m[1] << " (" << x0 << "," << y0 << ")-(" << x1 << "," << y1
                                << ")";
    }
    EXPECT_GE(pills, 1) << "the HUD's pills are in view";
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // The comparison sees the panels: without them it would prove nothing.
  for (const char* mode : {"battle", "car"}) EXPECT_GT(panelPixels[mode], 100) << mode << ": name panels drawn";
  std::printf("panel pixels: battle %d, car %d\n", panelPixels["battle"], panelPixels["car"]);
}
