// The window backend end to end, under a virtual X server: the demo scene is
// drawn, read back and saved, and the picture is the scene (layers, crowd,
// HUD), not a blank or a single colour; a battle-sized frame stays within
// the draw-call budget that instancing promises.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <stb/stb_image.h>

namespace {

#ifdef FLOORLESS_DEMO
const char* kDemo = FLOORLESS_DEMO;
#else
const char* kDemo = nullptr;
#endif

struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  std::string log;
  int status = -1;
  // Colour at a pixel, from the upper left.
  const unsigned char* At(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  // Distinct colours in a region, at 4 bits a channel.
  size_t Colours(int x0, int y0, int x1, int y1) const {
    std::set<int> c;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const unsigned char* p = At(x, y);
        c.insert((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
      }
    return c.size();
  }
};

Shot RunDemo(const std::string& args) {
  Shot s;
  std::string dir = ::testing::TempDir();
  std::string png = dir + "floorless_shot_" + std::to_string(::getpid()) + ".png";
  std::string log = png + ".log";
  std::string cmd = "xvfb-run -a -s '-screen 0 540x960x24' '" + std::string(kDemo) + "' " + args +
                    " --screenshot '" + png + "' > '" + log + "' 2>&1";
  s.status = std::system(cmd.c_str());
  std::ifstream lf(log);
  std::stringstream ss;
  ss << lf.rdbuf();
  s.log = ss.str();
  int n = 0;
  unsigned char* data = stbi_load(png.c_str(), &s.w, &s.h, &n, 4);
  if (data) {
    s.px.assign(data, data + static_cast<size_t>(s.w) * s.h * 4);
    stbi_image_free(data);
  }
  std::remove(png.c_str());
  std::remove(log.c_str());
  return s;
}

bool CanRun() { return kDemo && access(kDemo, X_OK) == 0 && access("/usr/bin/xvfb-run", X_OK) == 0; }

}  // namespace

TEST(Screenshot, BattleFrameIsTheSceneWithinTheDrawBudget) {
  if (!CanRun()) GTEST_SKIP() << "needs the demo and xvfb-run";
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
  if (!CanRun()) GTEST_SKIP() << "needs the demo and xvfb-run";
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
