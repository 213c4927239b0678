// The window tests' tools: a program run in a virtual X server of its own,
// its screenshot read back, and measures over the picture's pixels.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

namespace window {

#ifdef FLOORLESS_DEMO
inline const char* kDemo = FLOORLESS_DEMO;
#else
inline const char* kDemo = nullptr;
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

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs a shell command (its own redirections included) in a virtual X server
// of its own, of the given size (tests/in_window.sh), and returns the
// command's own exit code, written by the command's shell: nothing of the
// server's start or teardown can stand in for it.
inline int InWindow(const std::string& command, const std::string& screen = "540x960") {
  static std::atomic<int> calls = 0;
  const std::string base =
      ::testing::TempDir() + "floorless_xvfb_" + std::to_string(::getpid()) + "_" + std::to_string(++calls);
  std::ofstream(base + ".sh") << command << "\necho $? > '" << base << ".rc'\n";
  std::system(("'" FLOORLESS_TESTS_DIR "/in_window.sh' " + screen + " sh '" + base + ".sh' > '" + base + ".xvfb' 2>&1")
                  .c_str());
  const std::string rc = ReadAll(base + ".rc");
  if (rc.empty()) std::fprintf(stderr, "the program never ran in a window: %s\n", ReadAll(base + ".xvfb").c_str());
  for (const char* ext : {".sh", ".rc", ".xvfb"}) std::remove((base + ext).c_str());
  return rc.empty() ? -1 : std::atoi(rc.c_str());
}

// Reads a saved PNG into `s` as RGBA; false when there is none.
inline bool LoadShot(const std::string& png, Shot& s) {
  int n = 0;
  unsigned char* data = stbi_load(png.c_str(), &s.w, &s.h, &n, 4);
  if (!data) return false;
  s.px.assign(data, data + static_cast<size_t>(s.w) * s.h * 4);
  stbi_image_free(data);
  return true;
}

inline Shot RunDemo(const std::string& args) {
  Shot s;
  std::string dir = ::testing::TempDir();
  std::string png = dir + "floorless_shot_" + std::to_string(::getpid()) + ".png";
  std::string log = png + ".log";
  s.status = InWindow("'" + std::string(kDemo) + "' " + args + " --screenshot '" + png + "' > '" + log + "' 2>&1");
  s.log = ReadAll(log);
  LoadShot(png, s);
  std::remove(png.c_str());
  std::remove(log.c_str());
  return s;
}

inline bool CanRun() { return kDemo && access(kDemo, X_OK) == 0 && access("/usr/bin/Xvfb", X_OK) == 0; }

#ifdef FLOORLESS_HAS_WINDOW
inline constexpr bool kWindow = true;
#else
inline constexpr bool kWindow = false;
#endif

struct GameShot {
  Shot shot;
  std::string dump;
};

// The game run in a window with `script` as its input (and `extra` options),
// its picture and scene dump at `frame`.
inline GameShot RunGame(const std::string& dataDir, const std::string& script, int frame,
                        const std::string& extra = "") {
  static std::atomic<int> runs = 0;
  GameShot g;
  std::string base = ::testing::TempDir() + "floorless_game_" + std::to_string(::getpid()) + "_" +
                     std::to_string(frame) + "_" + std::to_string(++runs);
  std::string png = base + ".png", dump = base + ".json", input = base + ".txt", log = base + ".log";
  std::ofstream(input) << script;
  std::string cmd = "'" + std::string(FLOORLESS_BINARY) + "' --data-dir '" + dataDir + "' --input '" + input +
                    "' --screenshot '" + png + "' --screenshot-frame " + std::to_string(frame) + " --dump '" + dump +
                    "' --dump-frame " + std::to_string(frame) + " " + extra + " > '" + log + "' 2>&1";
  g.shot.status = InWindow(cmd);
  g.shot.log = ReadAll(log);
  g.dump = ReadAll(dump);
  LoadShot(png, g.shot);
  for (const std::string& f : {png, dump, input, log}) std::remove(f.c_str());
  return g;
}

inline float Hue(float r, float g, float b, float* sat = nullptr) {
  float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  if (sat) *sat = mx > 0 ? d / mx : 0;
  if (d < 1e-5f) return 0;
  float h = mx == r ? std::fmod((g - b) / d, 6.f) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
  h *= 60;
  return h < 0 ? h + 360 : h;
}

// Share of pixels in the region whose hue is within 20 degrees of `hue`.
inline double HueShare(const Shot& s, float hue, int y0, int y1) {
  int hits = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < s.w; ++x, ++all) {
      const unsigned char* p = s.At(x, y);
      float sat;
      float h = Hue(p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, &sat);
      float dh = std::fabs(h - hue);
      if (sat > 0.15f && std::min(dh, 360 - dh) < 20) ++hits;
    }
  return all ? static_cast<double>(hits) / all : 0;
}

inline int BrightPixels(const Shot& s, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = s.At(x, y);
      n += p[0] > 235 && p[1] > 235 && p[2] > 235;
    }
  return n;
}

// Hue of the first renderer's colour in the dumped object named `name` (a
// layer's: the colour the arena generator chose for it).
inline bool FirstRendererHue(const std::string& dump, const char* name, float& hue) {
  auto at = dump.find(std::string("\"name\":\"") + name + "\"");
  if (at == std::string::npos) return false;
  std::string rest = dump.substr(at);
  std::smatch m;
  if (!std::regex_search(rest, m, std::regex("\"MeshRenderer\",\"color\":\\[([0-9.e-]+),([0-9.e-]+),([0-9.e-]+)\\]")))
    return false;
  hue = Hue(std::stof(m[1]), std::stof(m[2]), std::stof(m[3]));
  return true;
}

inline std::string FreshDir(const char* name) {
  std::string d = ::testing::TempDir() + "floorless_" + name + "_" + std::to_string(::getpid());
  std::system(("rm -rf '" + d + "' && mkdir -p '" + d + "'").c_str());
  return d;
}

}  // namespace window
