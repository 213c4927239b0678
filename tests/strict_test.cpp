// Recordings and the command line are read strictly: whatever would be
// dropped or overridden without a word (a second seed, a gap in the
// bundles, input past the end, a saved value the game never saves, an
// option given twice) is refused in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace fs = std::filesystem;

namespace {

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

using Strict = test::Cli;

// An offline recording of a tap on the menu, and an online one of 600
// frames; `bundles` leaves out the frames from `gapFrom` to `gapTo`.
const std::string kOffline = "seed 1\nmode battle\npref First 2\n1 screen 540 960\n20 click StartGame\n100 end\n";
std::string Online(int last, int end, int gapFrom = 0, int gapTo = -1) {
  std::string r = "seed 4\nmode battle\npeople 4 0 0\n";
  for (int f = 1; f <= last; ++f)
    if (f < gapFrom || f > gapTo) r += std::to_string(f) + " bundle 0 0 0 0 0 0 0\n";
  return end > 0 ? r + std::to_string(end) + " end\n" : r;
}
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

TEST_F(Strict, ARecordingThatWouldPlayOtherwiseThanItSaysIsRefused) {
  struct Case {
    std::string what, text, says;
  };
  const std::vector<Case> cases{
      {"an offline recording said to be online", Replace(kOffline, "mode battle\n", "mode battle\npeople 4 0 1\n"),
       ":5: an online recording ('people') plays its bundles only"},
      {"an online one with no bundle", "seed 4\nmode battle\npeople 4 0 0\n",
       ":3: an online recording ('people') with no bundle"},
      {"bundles 501 to 509 missing", Online(600, 600, 501, 509), ":504: no bundle for frames 501 to 509"},
      {"one bundle missing", Online(600, 600, 7, 7), ":10: no bundle for frame 7:"},
      {"a bundle twice", Replace(Online(20, 20), "6 bundle", "5 bundle"), ":9: a bundle for frame 5 after frame 5's"},
      {"bundles short of the end", Online(590, 600),
       ":594: the run ends at frame 600, but there is no bundle for frames 591 to 600"},
      {"bundles past the end", Online(600, 590), ":604: the run ends at frame 590, but bundles go on to frame 600"},
      {"two seeds", Replace(kOffline, "mode battle\n", "mode battle\nseed 2\n"), ":3: a second 'seed' line"},
      {"two modes", Replace(kOffline, "pref First", "mode race\npref First"), ":3: a second 'mode' line"},
      {"two people lines", Replace(Online(5, 5), "1 bundle", "people 4 0 0\n1 bundle"), ":4: a second 'people' line"},
      {"two ends", kOffline + "200 end\n", ":7: nothing may follow the 'end' line"},
      {"input after the end line", kOffline + "120 click StartGame\n", ":7: nothing may follow the 'end' line"},
      {"input in a frame past the end", Replace(kOffline, "100 end", "150 up\n100 end"),
       ":7: the run ends at frame 100, but line 6 gives input in frame 150, after it"},
      {"a screen past the end", Replace(kOffline, "100 end", "150 screen 300 500\n100 end"),
       ":7: the run ends at frame 100, but a screen size is given for frame 150"},
      {"a key twice", Replace(kOffline, "pref First 2\n", "pref First 2\npref First 2\n"),
       ":4: a second 'pref' line for First"},
      {"money below nothing", Replace(kOffline, "pref First 2\n", "pref First 2\npref Money -5\n"),
       ":4: 'pref Money -5' is out of the range the game saves Money in (0 to 2147483647)"},
      {"a mode the game lacks", Replace(kOffline, "pref First 2\n", "pref First 2\npref Mode 9\n"),
       ":4: 'pref Mode 9' is out of the range"},
      {"a level below the first", Replace(kOffline, "pref First 2\n", "pref First 2\npref Level -7\n"),
       ":4: 'pref Level -7' is out of the range the game saves Level in (0 to"},
      {"an online recording of a test scene", Replace(Online(5, 5), "people", "scene drive\npeople"),
       ":4: an online recording ('people') plays a match, not the test scene 'drive'"},
  };
  const fs::path rec = dir / "rec.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(rec, c.text);
    std::string err;
    EXPECT_EQ(Run("--headless --replay " + rec.string(), &err), 2);
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find(rec.string() + c.says), std::string::npos) << err;
  }
  // The same recordings whole replay to their end.
  for (const std::string& whole : {kOffline, Online(600, 600), Online(600, 0)}) {
    Write(rec, whole);
    std::string err;
    EXPECT_EQ(Run("--headless --replay " + rec.string(), &err), 0) << whole.substr(0, 60) << err;
  }
  // A plain input script ends where its end line says, too.
  Write(rec, "10 down 270 300\n11 up\n50 end\n60 down 270 300\n");
  std::string err;
  EXPECT_EQ(Run("--headless --data-dir " + (dir / "d").string() + " --input " + rec.string(), &err), 2);
  EXPECT_NE(err.find(rec.string() + ":4: nothing may follow the 'end' line"), std::string::npos) << err;
}

// With an option given twice one of the two would be dropped without a
// word (which seed played? which folder kept the progress?): each may be
// given once, and the second is refused before anything is written.
TEST_F(Strict, AnOptionGivenTwiceIsRefused) {
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  const std::string base = "--headless --frames 30 --data-dir " + a + " ";
  for (const std::string& args : std::vector<std::string>{
           "--seed 1 --seed 2", "--mode race --mode car", "--data-dir " + b,
           "--record " + a + ".rec --record " + b + ".rec", "--frames 30", "--autopilot --matches 1 --autopilot",
           "--headless", "-h --help", "--server ws://127.0.0.1:9 --seats 2 --server ws://127.0.0.1:10"}) {
    std::string err;
    EXPECT_EQ(Run(base + args, &err), 2) << args;
    EXPECT_EQ(Lines(err), 1) << args << ": " << err;
    EXPECT_NE(err.find(" is given twice: give each option once"), std::string::npos) << args << ": " << err;
    for (const std::string& never : {a, b, a + ".rec", b + ".rec"}) EXPECT_FALSE(fs::exists(never)) << args;
  }
}

}  // namespace
