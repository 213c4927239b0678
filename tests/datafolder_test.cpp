// The data folder is the player's: one game at a time plays from it, its
// files are never replaced through a link nor named as an output, and a
// match watched from an empty seat keeps nothing in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "app/Runner.h"
#include "platform/prefs.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgress = fl::Prefs::Serialise({{"First", 2}, {"Level", 5}, {"Money", 40}});

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

struct DataFolder : test::Cli {
  fs::path data;
  void SetUp() override {
    Cli::SetUp();
    data = dir / "data";
    fs::create_directories(data);
    Write(data / "prefs.txt", kProgress);
  }
  std::string Match() const { return "--headless --autopilot --matches 1 --seed 3 --data-dir " + data.string(); }
};

// Two copies at once would each save over the other's progress: the second
// stops before it reads or writes anything, in one line; once the first is
// done the folder plays again.
TEST_F(DataFolder, ASecondCopyOnTheFolderStopsWithOneLine) {
  const std::string folder = data.string();
  const char* argv[] = {"floorless", "--headless", "--autopilot", "--matches", "1", "--data-dir", folder.c_str()};
  app::Runner first;
  ASSERT_TRUE(first.Start(7, argv));
  ASSERT_TRUE(first.Tick());
  std::string err;
  const fs::path trace = dir / "second.jsonl";
  EXPECT_EQ(Run(Match() + " --trace " + trace.string(), &err), 1);
  EXPECT_EQ(Lines(err), 1) << err;
  EXPECT_FALSE(fs::exists(trace)) << "it stopped before making its outputs";
  EXPECT_NE(err.find("another copy of the game is playing from the data folder " + folder), std::string::npos) << err;
  EXPECT_EQ(Read(dir / "out.txt"), "") << "it played nothing";
  // The first plays on and saves as if alone.
  while (first.Tick()) {}
  EXPECT_EQ(first.Finish(), 0);
  EXPECT_NE(Read(data / "prefs.txt").find("Level=6"), std::string::npos);
  EXPECT_EQ(Run(Match(), &err), 0) << err;
  EXPECT_NE(Read(data / "prefs.txt").find("Level=7"), std::string::npos);
}

// A folder whose lock cannot be taken at all (here a link in the lock's
// place, which is never followed) is played from all the same, said once.
TEST_F(DataFolder, ALockThatCannotBeTakenIsSaidAndPlayGoesOn) {
  fs::create_symlink(dir / "elsewhere.lock", data / "floorless.lock");
  std::string err;
  EXPECT_EQ(Run(Match(), &err), 0) << err;
  EXPECT_EQ(Lines(err), 1) << err;
  EXPECT_NE(err.find("cannot lock the data folder " + data.string()), std::string::npos) << err;
  EXPECT_NE(Read(data / "prefs.txt").find("Level=6"), std::string::npos) << "saved as ever";
  EXPECT_FALSE(fs::exists(dir / "elsewhere.lock")) << "the link was not followed";
}

// A preferences file that is a symbolic link may lead out of the folder,
// past its lock: it is neither replaced by a plain file nor written
// through. Its progress plays, nothing is saved, one line says so, and the
// run exits 1; a dangling link is not a first launch either.
TEST_F(DataFolder, ASymlinkedPreferencesFileIsReadAndNeverReplaced) {
  struct Case {
    const char* what;
    bool targetThere;
    const char* says;
    const char* plays;
  };
  for (const Case& c :
       {Case{"a link to the progress", true, "is a symbolic link; playing from its progress", "level_start level=5"},
        Case{"a dangling link", false, "is a symbolic link to nothing that is there; playing from defaults",
             "level_start level=0"}}) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / "elsewhere" / "prefs.txt";
    fs::remove_all(dir / "elsewhere");
    fs::create_directories(dir / "elsewhere");
    if (c.targetThere) Write(target, kProgress);
    fs::remove(data / "prefs.txt");
    fs::create_symlink(target, data / "prefs.txt");
    std::string err;
    EXPECT_EQ(Run(Match(), &err), 1);
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(Read(dir / "out.txt").find(c.plays), std::string::npos) << Read(dir / "out.txt");
    EXPECT_TRUE(fs::is_symlink(data / "prefs.txt")) << "still the link";
    EXPECT_EQ(fs::exists(target), c.targetThere);
    if (c.targetThere) { EXPECT_EQ(Read(target), kProgress) << "the progress it leads to, as it was"; }
    EXPECT_FALSE(fs::exists(data / "prefs.txt.tmp"));
  }
}

// A temporary left behind as a link (by anyone) is removed as a link and
// made new: the file it leads to is never written.
TEST_F(DataFolder, ATemporaryThatIsALinkIsNeverWrittenThrough) {
  Write(dir / "victim.txt", "keep me");
  fs::create_symlink(dir / "victim.txt", data / "prefs.txt.tmp");
  std::string err;
  EXPECT_EQ(Run(Match(), &err), 0) << err;
  EXPECT_EQ(Read(dir / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "prefs.txt.tmp")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "prefs.txt")));
  EXPECT_NE(Read(data / "prefs.txt").find("Level=6"), std::string::npos);
}

// No output may be one of the files the game keeps in the folder, by any
// name: through a link to the folder, as a second (hard) link, or a copy of
// a damaged file set aside that does not exist yet.
TEST_F(DataFolder, AnOutputNamingOneOfTheFoldersFilesIsRefused) {
  Write(data / "prefs.txt.broken", "the damaged file as it was");
  Write(data / "analytics.jsonl", "{\"name\":\"level_start\"}\n");
  fs::create_hard_link(data / "prefs.txt.broken", dir / "second-name.txt");
  fs::create_directory_symlink(data, dir / "data-link");
  const std::string d = data.string(), link = (dir / "data-link").string();
  struct Case {
    std::string folder, output, names;
  };
  const std::vector<Case> cases{
      {d, "--trace " + d + "/prefs.txt.tmp", d + "/prefs.txt.tmp"},
      {d, "--record " + d + "/prefs.txt.broken", d + "/prefs.txt.broken"},
      {d, "--record " + d + "/prefs.txt.broken.7", d + "/prefs.txt.broken.7"},
      {d, "--dump " + d + "/floorless.lock --dump-frame 2", d + "/floorless.lock"},
      {d, "--trace " + d + "/prefs.txt", d + "/prefs.txt"},
      {d, "--trace " + d + "/analytics.jsonl", d + "/analytics.jsonl"},
      {d, "--trace " + (dir / "second-name.txt").string(), d + "/prefs.txt.broken"},
      {d, "--record " + link + "/prefs.txt.tmp", d + "/prefs.txt.tmp"},
      {link, "--trace " + d + "/prefs.txt.broken.2", link + "/prefs.txt.broken.2"},
  };
  const std::vector<std::string> before{Read(data / "prefs.txt"), Read(data / "prefs.txt.broken"),
                                        Read(data / "analytics.jsonl")};
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Run("--headless --frames 5 --data-dir " + c.folder + " " + c.output, &err), 2) << c.output;
    EXPECT_EQ(Lines(err), 1) << c.output << ": " << err;
    EXPECT_NE(err.find("would write over " + c.names + ", a file the game keeps in its data folder"), std::string::npos)
        << c.output << ": " << err;
    EXPECT_EQ((std::vector<std::string>{Read(data / "prefs.txt"), Read(data / "prefs.txt.broken"),
                                        Read(data / "analytics.jsonl")}),
              before)
        << c.output;
    for (const char* never : {"prefs.txt.tmp", "prefs.txt.broken.2", "prefs.txt.broken.7", "floorless.lock"})
      EXPECT_FALSE(fs::exists(data / never)) << c.output << ": " << never;
  }
}

// Nobody sits in the player's seat: the match pays nobody, the progress
// line gives no result for the empty seat, and the folder is only read.
TEST_F(DataFolder, ASpectatedMatchSavesNothingAndReportsNoResult) {
  std::string err;
  EXPECT_EQ(Run("--spectate " + Match(), &err), 0) << err;
  const std::string out = Read(dir / "out.txt");
  EXPECT_NE(out.find("level_start level=5"), std::string::npos) << out;
  EXPECT_NE(out.find("level_finish: the match is over; the player's seat was empty, so no result and nothing saved"),
            std::string::npos)
      << out;
  for (const char* none : {"result=", "rank=", "reward="}) EXPECT_EQ(out.find(none), std::string::npos) << out;
  EXPECT_EQ(Read(data / "prefs.txt"), kProgress);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(data)) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"prefs.txt"}) << "no analytics, no lock, no temporary";
}

}  // namespace
