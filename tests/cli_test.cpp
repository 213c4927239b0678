// The program from outside: the command line, scripted input, the trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "CliFixture.h"
#include "app/Dump.h"
#include "app/Options.h"
#include "app/Runner.h"
#include "content/Modes.h"
#include "platform/prefs.h"

namespace fs = std::filesystem;

namespace {

using test::Cli;

TEST_F(Cli, BadInputGetsOneLineAndWritesNothing) {
  Write(dir / "bad.txt", "10 down 1 2\n11 wiggle\n");
  const std::string data = (dir / "data").string();
  for (std::string args : std::vector<std::string>{
           "--frobnicate", "--frames", "--frames ten", "--mode space", "--scene garage", "--scene", "--window 12",
           "--dump x.json", "--input " + (dir / "bad.txt").string(), "--input " + (dir / "missing.txt").string(),
           "--frames 0", "--seed ' 5'", "--seed '5 '", "--seed +5", "--window ' 100x100'", "--window '100x100 '",
           "--screenshot s.png --screenshot-frame 5"}) {
    std::string err;
    EXPECT_NE(Run("--headless --data-dir " + data + " " + args, &err), 0) << args;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << args << ": " << err;
    EXPECT_EQ(err.rfind("floorless: ", 0), 0u) << err;
    EXPECT_FALSE(fs::exists(data)) << args;
  }
}

TEST_F(Cli, ModeOnTheCommandLineBecomesTheSavedChoiceWrittenOnlyWhenItChanges) {
  const std::string data = "--headless --frames 5 --data-dir " + (dir / "m").string();
  ASSERT_EQ(Run(data + " --mode battle"), 0);
  EXPECT_EQ(Read(dir / "m" / "prefs.txt").find("Mode="), std::string::npos) << "battle is the default: nothing new";
  ASSERT_EQ(Run(data + " --mode race"), 0);
  EXPECT_NE(Read(dir / "m" / "prefs.txt").find("Mode=1"), std::string::npos);
  ASSERT_EQ(Run(data), 0);
  EXPECT_NE(Read(dir / "m" / "prefs.txt").find("Mode=1"), std::string::npos) << "no --mode keeps the choice";
  ASSERT_EQ(Run(data + " --mode battle"), 0);
  EXPECT_NE(Read(dir / "m" / "prefs.txt").find("Mode=0"), std::string::npos);
  ASSERT_EQ(Run(data + " --mode car"), 0);
  EXPECT_NE(Read(dir / "m" / "prefs.txt").find("Mode=2"), std::string::npos);
}

// Options and outputs that would do nothing, or fail without a word, each
// get one line and a non-zero exit.
TEST_F(Cli, OutputsThatCannotBeWrittenOrWouldNeverBeWrittenAreRefused) {
  fs::create_directories(dir / "folder");
  const std::string d = (dir / "data").string(), missing = (dir / "nowhere" / "x").string();
  struct Case {
    std::string args, says;
  };
  std::vector<Case> cases{
      {"--frames 20 --dump " + (dir / "d.json").string() + " --dump-frame 30", "past --frames"},
      {"--input " + (dir / "folder").string(), "it is a folder"},
      {"--frames 5 --dump-frame 3", "--dump-frame needs --dump"},
      {"--frames 5 --matches 2", "--matches needs --autopilot"},
      {"--frames 5 --trace " + missing, "there is no folder"},
      {"--frames 5 --dump " + missing + " --dump-frame 2", "there is no folder"},
      {"--frames 5 --dump " + (dir / "folder").string() + " --dump-frame 2", "it is a folder"},
      {"--input " + (dir / "tap.txt").string() + " --dump " + (dir / "d.json").string() + " --dump-frame 9000",
       "before --dump-frame 9000"},
  };
  if (fs::exists("/dev/full")) {
    cases.push_back({"--frames 5 --trace /dev/full", "could not write the trace /dev/full"});
    cases.push_back({"--frames 5 --dump /dev/full --dump-frame 2", "could not write the dump /dev/full"});
  }
  Write(dir / "tap.txt", "100 down 270 300\n101 up\n");
  for (const Case& c : cases) {
    std::string err;
    EXPECT_NE(Run("--headless --data-dir " + d + " " + c.args, &err), 0) << c.args;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
  }
}

// Saved progress that cannot be read is not a first launch, and saves that
// fail are said once; a headless run whose saves failed exits non-zero.
TEST_F(Cli, SavesThatFailAreSaidOnceAndTheRunFails) {
  const fs::path a = dir / "a", b = dir / "b";
  fs::create_directories(a / "prefs.txt");      // unreadable, for root too
  fs::create_directories(b / "prefs.txt.tmp");  // every save fails
  for (const fs::path& data : {a, b}) {
    std::string err;
    EXPECT_EQ(Run("--headless --frames 30 --data-dir " + data.string(), &err), 1) << data;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(data == a ? "cannot read the preferences file" : "could not save preferences"),
              std::string::npos)
        << err;
  }
  EXPECT_TRUE(fs::is_directory(a / "prefs.txt")) << "left as it was";
  EXPECT_FALSE(fs::exists(b / "prefs.txt"));
}

// Damaged content says what is wrong with it, once, and the match still plays.
TEST_F(Cli, ACorruptFlagImageOrAGarbageNameListIsSaidInOneLine) {
  const fs::path assets = dir / "assets";
  fs::copy(FLOORLESS_SOURCE_ASSETS, assets, fs::copy_options::recursive);
  Write(assets / "Flags" / "32" / "Chile.png", "\x89PNG not really");
  Write(assets / "names", std::string("Ann\nBo\0b\n\xff\xfe", 11));
  std::string cmd = "FLOORLESS_ASSETS=" + assets.string() + " " + FLOORLESS_BINARY +
                    " --headless --frames 60 --data-dir " + (dir / "data").string() + " 2>" +
                    (dir / "err.txt").string() + " >/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
  std::string err = Read(dir / "err.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_NE(err.find("1 flag image under " + assets.string() + "/Flags/32/ would not load (Chile.png)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("names is not text (at byte 6)"), std::string::npos) << err;
}

TEST(Script, ParsesEveryEventAndPointsAtTheBadLine) {
  app::Script s;
  std::string err;
  ASSERT_TRUE(
      app::ParseScript("# comment\n5 down 10 20\n5 move 11 21\n6 up\n7 touch-begin 1 2\n8 touch-move 3 4\n"
                       "9 touch-end\n10 click collectBtn\n\n",
                       "s.txt", s, err));
  EXPECT_EQ(s.events[5].size(), 2u);
  EXPECT_EQ(s.events[10][0].name, "collectBtn");
  struct Bad {
    const char* line;
    const char* says;
  };
  for (Bad bad : {Bad{"x down 1 2", "frame number"}, Bad{"0 up", "frame number"}, Bad{"5 down 1", "two numbers"},
                  Bad{"5 up now", "no arguments"}, Bad{"5 click", "one object name"}, Bad{"5 jump", "unknown event"},
                  Bad{"4611686018427387903 up", "past the last frame"}, Bad{"5184001 up", "past the last frame"},
                  Bad{"5 down nan 2", "'nan' is not a finite decimal number"},
                  Bad{"5 move 1 inf", "'inf' is not a finite decimal number"},
                  Bad{"5 down 0x10 2", "'0x10' is not a finite"}, Bad{"5 down 1e40 2", "'1e40' is not a finite"},
                  Bad{"5 down 1. .", "'.' is not a finite"}, Bad{"5 touch-begin 1e 2", "'1e' is not a finite"}}) {
    app::Script t;
    EXPECT_FALSE(app::ParseScript(std::string("1 up\n") + bad.line + "\n", "s.txt", t, err)) << bad.line;
    EXPECT_EQ(err.rfind("s.txt:2: ", 0), 0u) << err;
    EXPECT_NE(err.find(bad.says), std::string::npos) << err;
  }
  // Any finite decimal is a position, however small or written.
  app::Script t;
  ASSERT_TRUE(app::ParseScript("5184000 down 1e-50 -2.5E+2\n6 move .5 7.\n", "s.txt", t, err)) << err;
  EXPECT_EQ(t.events[5184000][0].position.x, 0.f);
  EXPECT_EQ(t.events[5184000][0].position.y, -250.f);
  EXPECT_EQ(t.events[6][0].position.x, 0.5f);
}

TEST_F(Cli, FirstLaunchTapCountdownAndTraceRepeat) {
  Write(dir / "tap.txt", "100 down 270 300\n101 up\n");
  std::string base = "--headless --frames 400 --seed 5 --input " + (dir / "tap.txt").string();
  ASSERT_EQ(Run(base + " --data-dir " + (dir / "a").string() + " --trace " + (dir / "a.jsonl").string()), 0);
  ASSERT_EQ(Run(base + " --data-dir " + (dir / "b").string() + " --trace " + (dir / "b.jsonl").string()), 0);
  std::string trace = Read(dir / "a.jsonl");
  EXPECT_EQ(trace, Read(dir / "b.jsonl"));  // same seed, same input, same trace
  // Defaults flushed before the match scene loads.
  auto flush = trace.find("\"kind\":\"flush\""), scene1 = trace.find("\"kind\":\"scene\",\"index\":1");
  ASSERT_NE(flush, std::string::npos);
  EXPECT_LT(flush, scene1);
  EXPECT_NE(trace.find("{\"frame\":100,\"time\":1.66666675,\"kind\":\"analytics\",\"name\":\"level_start\","
                       "\"params\":{\"level\":0}}"),
            std::string::npos);
  // The four countdown texts, one second apart from the tap.
  std::istringstream lines(trace);
  std::vector<int> countFrames;
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"object\":\"count\"") != std::string::npos) countFrames.push_back(std::stoi(line.substr(9)));
  EXPECT_EQ(countFrames, (std::vector<int>{100, 160, 220, 280}));
  EXPECT_NE(trace.find("\"object\":\"count\",\"text\":\"GO!\""), std::string::npos);
  EXPECT_NE(Read(dir / "a" / "prefs.txt").find("First=2"), std::string::npos);
  EXPECT_NE(Read(dir / "a" / "analytics.jsonl").find("level_start"), std::string::npos);
}

}  // namespace

namespace {

// A finger held down after "GO!" and dragged right: the player takes control,
// runs right, collects tiles, lays bridges past the edge, drops through the
// layers and ends the match below -45 with the results filled in.
TEST_F(Cli, AScriptedDragPlaysAMatchToItsEnd) {
  Write(dir / "drag.txt",
        "100 down 270 300\n101 up\n"            // the tap that starts the countdown
        "300 down 270 400\n"                    // after "GO!": take control
        "301 move 300 400\n302 move 340 400\n"  // drag right and hold
        "303 move 370 400\n");
  const std::string trace = (dir / "t.jsonl").string(), dump = (dir / "d.json").string();
  ASSERT_EQ(Run("--headless --frames 3000 --seed 3 --data-dir " + (dir / "data").string() + " --input " +
                (dir / "drag.txt").string() + " --trace " + trace + " --dump " + dump + " --dump-frame 3000"),
            0);
  std::string t = Read(trace), d = Read(dump);
  auto at = [&](const std::string& s) { return t.find(s); };
  ASSERT_NE(at("\"name\":\"level_start\""), std::string::npos);
  ASSERT_NE(at("\"kind\":\"out\",\"object\":\"Player\""), std::string::npos);
  ASSERT_NE(at("\"name\":\"level_finish\""), std::string::npos);
  EXPECT_LT(at("\"kind\":\"out\",\"object\":\"Player\""), at("\"name\":\"level_finish\""));
  // The results: hexes collected, seconds counted from the first input after "GO!".
  std::smatch m;
  ASSERT_TRUE(std::regex_search(t, m, std::regex("\"object\":\"pCells\",\"text\":\"([0-9]+) hexes\"")));
  EXPECT_GT(std::stoi(m[1]), 0);
  ASSERT_TRUE(std::regex_search(t, m, std::regex("\"object\":\"pTime\",\"text\":\"([0-9]+) seconds\"")));
  EXPECT_GE(std::stoi(m[1]), 1);
  EXPECT_NE(t.find("\"key\":\"Level\",\"value\":1"), std::string::npos);
  // The controls overlay faded out once control was taken.
  EXPECT_EQ(d.find("\"name\":\"controls\",\"layer\":0,\"active\":true"), std::string::npos);
  EXPECT_NE(d.find("\"name\":\"endScreen\",\"layer\":0,\"active\":true"), std::string::npos);
}

// The dump names each component by its class alone, read from the mangled
// name the same way on every compiler's library.
TEST(Dump, NamesAComponentByItsClass) {
  struct Case {
    const char* mangled;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{"N2fl9RigidbodyE", "Rigidbody"},
                                         {"N4game13GridGeneratorE", "GridGenerator"},
                                         {"N3app12_GLOBAL__N_113SeatRunDriverE", "SeatRunDriver"},
                                         {"6Toplvl", "Toplvl"},
                                         {"NSt3__26vectorE", "vector"},
                                         // not a plain class: left as it is
                                         {"N2fl3FooIiEE", "N2fl3FooIiEE"},
                                         {"N2fl99FooE", "N2fl99FooE"},
                                         {"N2fl3Foo", "N2fl3Foo"},
                                         {"", ""}})
    EXPECT_EQ(app::ClassName(c.mangled), c.name) << c.mangled;
}

}  // namespace

namespace {

// The run as the frame loop sees it: one Tick a frame, false once the run is
// over and from then on, with the frame limit and the fixed step honoured.
TEST_F(Cli, TickRunsOneFrameAtATimeUntilTheRunIsOver) {
  Write(dir / "tap.txt", "100 down 270 300\n101 up\n");
  const std::string data = (dir / "data").string(), input = (dir / "tap.txt").string();
  app::Runner run;
  const char* argv[] = {"floorless",  "--headless", "--frames", "130",
                        "--data-dir", data.c_str(), "--input",  input.c_str()};
  ASSERT_TRUE(run.Start(8, argv));
  EXPECT_EQ(run.backend(), nullptr);
  int ticks = 1;
  while (run.Tick()) {
    ++ticks;
    ASSERT_LE(ticks, 130);
  }
  EXPECT_EQ(ticks, 130);
  EXPECT_EQ(run.engine().time.frameCount, 130);
  EXPECT_NEAR(run.engine().time.time, 130 / 60.0, 1e-4) << "a fixed 1/60 s a frame";
  EXPECT_FALSE(run.Tick()) << "a finished run stays finished";
  EXPECT_EQ(run.engine().time.frameCount, 130);
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_NE(Read(dir / "data" / "prefs.txt").find("First=2"), std::string::npos) << "the tap started a match";

  // An autopilot run whose matches outlast the frame cap fails, in every
  // mode; one that plays them all within it does not.
  for (const content::ModeSpec& spec : content::Modes()) {
    const char* mode = spec.name;
    const std::string capped = (dir / (std::string("capped-") + mode)).string();
    app::Runner run2;
    run2.framesPerMatchCap() = 200;  // the first match is still in its countdown
    const char* cappedArgv[] = {"floorless", "--headless", "--autopilot", "--matches",   "1",
                                "--mode",    mode,         "--data-dir",  capped.c_str()};
    ASSERT_TRUE(run2.Start(9, cappedArgv));
    int frames = 0;
    while (run2.Tick()) ++frames;
    EXPECT_EQ(frames + 1, 200) << mode;
    EXPECT_EQ(run2.Finish(), 1) << mode << ": stopped by the cap before its match was played";
  }
  {
    const std::string played = (dir / "played").string();
    app::Runner run3;
    const char* playedArgv[] = {"floorless", "--headless", "--autopilot", "--matches",   "1",
                                "--mode",    "car",        "--data-dir",  played.c_str()};
    ASSERT_TRUE(run3.Start(9, playedArgv));
    while (run3.Tick()) {}
    EXPECT_EQ(run3.Finish(), 0);
  }

  app::Runner bad;
  const char* badArgv[] = {"floorless", "--frames", "ten"};
  EXPECT_FALSE(bad.Start(3, badArgv));
  EXPECT_FALSE(bad.Tick());
  EXPECT_EQ(bad.Finish(), 2);
}

}  // namespace

namespace {

// A recorded run is a script with the run's settings: replayed anywhere, with
// no data folder of its own, it plays frame for frame to the same trace and
// leaves the player's saved progress alone.
TEST_F(Cli, ARecordedMatchReplaysToTheIdenticalTrace) {
  const std::string data = (dir / "data").string();
  Write(dir / "first.txt", "100 down 270 300\n101 up\n300 down 270 400\n301 move 330 400\n");
  ASSERT_EQ(Run("--headless --frames 2500 --seed 3 --data-dir " + data + " --input " + (dir / "first.txt").string()),
            0);
  const std::string progress = Read(dir / "data" / "prefs.txt");
  ASSERT_NE(progress.find("Level=1"), std::string::npos);

  // A returning player: play from the menu, then a drag to the left.
  Write(dir / "play.txt",
        "20 click StartGame\n300 down 270 300\n301 up\n500 down 270 400\n501 move 200 410\n3500 end\n");
  struct Case {
    std::string args;
  };
  for (const Case& c : {Case{"--seed 9 --input " + (dir / "play.txt").string()}, Case{"--seed 4 --autopilot"}}) {
    const std::string rec = (dir / "rec.txt").string(), a = (dir / "a.jsonl").string(), b = (dir / "b.jsonl").string();
    ASSERT_EQ(Run("--headless --data-dir " + data + " " + c.args + " --record " + rec + " --trace " + a), 0) << c.args;
    std::string r = Read(rec);
    EXPECT_EQ(r.find("# floorless recording"), 0u) << r.substr(0, 200);
    EXPECT_NE(r.find("\nseed "), std::string::npos);
    EXPECT_NE(r.find("\nmode battle\n"), std::string::npos);
    EXPECT_NE(r.find("\npref First 2\n"), std::string::npos) << "the progress it started from";
    EXPECT_NE(r.find("\n1 screen 540 960\n"), std::string::npos);
    EXPECT_NE(r.find(" end\n"), std::string::npos);
    std::string before = Read(dir / "data" / "prefs.txt");
    ASSERT_EQ(Run("--headless --replay " + rec + " --trace " + b), 0) << c.args;
    std::string ta = Read(a), tb = Read(b);
    EXPECT_NE(ta.find("level_finish"), std::string::npos) << c.args;
    EXPECT_EQ(ta, tb) << c.args;
    EXPECT_EQ(Read(dir / "data" / "prefs.txt"), before) << "a replay saves nothing";
  }
  EXPECT_NE(Read(dir / "rec.txt").find(" click "), std::string::npos) << "the autopilot's presses are in it";

  // A recording is not an input script, nor an input script a recording.
  std::string err;
  EXPECT_EQ(Run("--headless --input " + (dir / "rec.txt").string(), &err), 2);
  EXPECT_NE(err.find("play it with --replay"), std::string::npos) << err;
  EXPECT_EQ(Run("--headless --replay " + (dir / "play.txt").string(), &err), 2);
  EXPECT_NE(err.find("is not a recording"), std::string::npos) << err;
  EXPECT_EQ(Run("--headless --seed 3 --replay " + (dir / "rec.txt").string(), &err), 2);
  EXPECT_NE(err.find("cannot be given with --seed"), std::string::npos) << err;
}

}  // namespace

namespace {

// Every output a file of its own, and none of them an input or the saved
// progress: compared as the files the names resolve to.
TEST_F(Cli, AnOutputNamingAnotherFileOrAnInputIsRefused) {
  const std::string d = (dir / "data").string(), x = (dir / "x.txt").string(), in = (dir / "in.txt").string();
  Write(in, "100 down 270 300\n101 up\n");
  Write(dir / "rec.txt", "seed 1\nmode battle\n10 end\n");
  fs::create_directories(dir / "sub");
  fs::create_symlink(x, dir / "link.txt");
  const std::string rec = (dir / "rec.txt").string();
  struct Case {
    std::string args, says;
  };
  const std::vector<Case> cases{
      {"--trace " + x + " --record " + x, "are one file"},
      {"--trace " + x + " --record " + (dir / "sub" / ".." / "x.txt").string(), "are one file"},
      {"--trace " + x + " --dump " + (dir / "link.txt").string() + " --dump-frame 2", "are one file"},
      {"--input " + in + " --trace " + in, "would write over --input " + in},
      {"--replay " + rec + " --trace " + rec, "would write over --replay"},
  };
  for (const Case& c : cases) {
    std::string err;
    const bool replay = c.args.rfind("--replay", 0) == 0;  // takes neither --frames nor --data-dir
    EXPECT_EQ(Run((replay ? "--headless " : "--headless --frames 5 --data-dir " + d + " ") + c.args, &err), 2)
        << c.args;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    EXPECT_FALSE(fs::exists(x)) << c.args;
    EXPECT_EQ(Read(in), "100 down 270 300\n101 up\n");
    EXPECT_FALSE(fs::exists(d)) << c.args;
  }
}

// A replay plays what was recorded, all of it: an option that would change
// that is refused.
TEST_F(Cli, AReplayRefusesOptionsThatChangeWhatItPlays) {
  Write(dir / "rec.txt", "seed 1\nmode battle\n10 end\n");
  const std::string rec = " --replay " + (dir / "rec.txt").string();
  for (std::string opt : {"--autopilot", "--autopilot --matches 2", "--scene drive", "--frames 5", "--social-fail"}) {
    std::string err;
    EXPECT_EQ(Run("--headless " + opt + rec, &err), 2) << opt;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("cannot be given with " + opt.substr(0, opt.find(' '))), std::string::npos) << err;
  }
  EXPECT_EQ(Run("--headless --window 300x500" + rec), 0) << "the window's size is not what it plays";
}

// Whatever the run started from is recorded so that it reads back: saved
// keys with blanks, '#' or '%' in them, and the drive scene.
TEST_F(Cli, RecordingsOfOddKeysAndOfTheDriveSceneReplayToTheSameTrace) {
  const fs::path data = dir / "data";
  fs::create_directories(data);
  // Keys a later version may have saved (its check holds, so they are kept).
  Write(data / "prefs.txt", fl::Prefs::Serialise({{"First", 2}, {"Money", 40}, {"a b", 1}, {"x#y", 2}, {"p%q", 3}}));
  Write(dir / "drag.txt", "30 down 270 300\n40 move 300 400\n90 up\n");
  struct Case {
    std::string what, args;
  };
  for (const Case& c : {Case{"odd keys", "--seed 2 --frames 200"},
                        Case{"drive scene", "--scene drive --frames 200 --input " + (dir / "drag.txt").string()}}) {
    SCOPED_TRACE(c.what);
    const std::string rec = (dir / "rec.txt").string(), a = (dir / "a.jsonl").string(), b = (dir / "b.jsonl").string();
    ASSERT_EQ(Run("--headless --data-dir " + data.string() + " " + c.args + " --record " + rec + " --trace " + a), 0);
    std::string r = Read(rec), err;
    EXPECT_NE(r.find("\npref a%20b 1\n"), std::string::npos) << r.substr(0, 400);
    EXPECT_NE(r.find("\npref x%23y 2\n"), std::string::npos);
    EXPECT_NE(r.find("\npref p%25q 3\n"), std::string::npos);
    ASSERT_EQ(Run("--headless --replay " + rec + " --trace " + b, &err), 0) << err;
    EXPECT_EQ(Read(a), Read(b));
  }
}

// A scripted click that finds nothing to press plays on, then fails the
// run, naming the line it came from; a replay of such a click too.
TEST_F(Cli, AScriptedClickOnNothingFailsTheRunWithItsLine) {
  Write(dir / "s.txt", "# menu\n20 click StartGame\n25 click collectBtn\n");
  fs::create_directories(dir / "data");
  Write(dir / "data" / "prefs.txt", "floorless-prefs 1\nFirst=2\n");  // a returning player: the menu
  Write(dir / "r.txt", "seed 1\nmode battle\npref First 2\n5 click NoSuchButton\n30 end\n");
  struct Case {
    std::string args, says;
  };
  const std::string data = " --data-dir " + (dir / "data").string();
  for (const Case& c : {Case{"--headless --frames 60 --input " + (dir / "s.txt").string() + data,
                             (dir / "s.txt").string() + ":3: click collectBtn in frame 25"},
                        Case{"--headless --replay " + (dir / "r.txt").string(),
                             (dir / "r.txt").string() + ":4: click NoSuchButton in frame 5"}}) {
    std::string err;
    EXPECT_EQ(Run(c.args, &err), 1) << c.args;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

// An online match replayed as one seat's device: that seat's camera and
// screen, its player pressing through them (the autopilot) as it did live.
// What a device does on its own screen never reaches the match, so every
// frame's state hash is the plain replay's, for every seat; and the options
// that cannot apply are refused with one line.
TEST_F(Cli, AnOnlineMatchReplayedAsEachSeatsDeviceHoldsTheSameState) {
  std::string rec = "seed 11\nmode car\n" + app::PeopleLine(4, {0, 2}) + "\n";
  for (uint32_t f = 1; f <= 900; ++f) {
    net::Bundle b{f, 0, {}};
    for (int s = 0; s < 2; ++s)
      b.commands.push_back({0.7f * std::sin(static_cast<float>(f) * 0.02f * static_cast<float>(s + 1)), 0.4f,
                            static_cast<uint8_t>(net::kHoldBit | net::kTouchBit)});
    rec += app::BundleLine(f, b) + "\n";
  }
  Write(dir / "room.rec", rec + "900 end\n");
  const std::string room = (dir / "room.rec").string();
  ASSERT_EQ(Run("--headless --replay " + room + " --hashes " + (dir / "plain.txt").string()), 0);
  const std::string plain = Read(dir / "plain.txt");
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 900) << "a line a frame";
  for (const char* seat : {"0", "1"}) {
    const fs::path hashes = dir / (std::string("as") + seat + ".txt");
    ASSERT_EQ(Run("--headless --autopilot --replay " + room + " --replay-as " + seat + " --hashes " + hashes.string()),
              0);
    EXPECT_EQ(Read(hashes), plain) << "seat " << seat;
  }
  Write(dir / "offline.rec", "seed 3\nmode car\n10 end\n");
  const std::string offline = (dir / "offline.rec").string();
  const struct {
    std::string args, says;
  } refused[] = {
      {"--replay " + room + " --replay-as 2", "2 people, seats 0 to 1"},
      {"--replay " + offline + " --replay-as 0", "is not one"},
      {"--replay " + offline + " --hashes " + (dir / "h.txt").string(), "online"},
      {"--replay-as 0", "needs --replay"},
  };
  for (const auto& r : refused) {
    std::string err;
    EXPECT_EQ(Run("--headless " + r.args, &err), 2) << r.args;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(r.says), std::string::npos) << err;
  }
}

}  // namespace
