// The preferences store keeps what was flushed, whatever happens next.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/files.h"
#include "platform/prefs.h"
#include "platform/services.h"

namespace fs = std::filesystem;

namespace {

struct PrefsTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("floorless-prefs-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  std::string path() const { return (dir / "prefs.txt").string(); }
  static std::string Read(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(PrefsTest, WritesAreVisibleAtOnceAndDurableAfterFlush) {
  fl::Prefs p;
  p.Open(path());
  EXPECT_EQ(p.Get("Money"), 0);  // never written reads as 0
  p.Set("Money", 250);
  p.Set("Level", -3);
  EXPECT_EQ(p.Get("Money"), 250);
  fl::Prefs before;
  before.Open(path());
  EXPECT_EQ(before.Get("Money"), 0);  // not flushed yet
  p.Flush();
  fl::Prefs after;
  after.Open(path());
  EXPECT_EQ(after.Get("Money"), 250);
  EXPECT_EQ(after.Get("Level"), -3);
}

TEST_F(PrefsTest, AFlushThatCannotFinishLeavesTheOldFileWhole) {
  fl::Prefs p;
  p.Open(path());
  p.Set("Money", 100);
  p.Flush();
  std::string old = Read(path());
  // A crash mid-write leaves at most a stray temporary beside the file.
  std::ofstream(path() + ".tmp") << "floorless-prefs 1\nMoney=9";
  fl::Prefs reopened;
  reopened.Open(path());
  EXPECT_EQ(reopened.Get("Money"), 100);
  // A folder that refuses the temporary: the write fails, the old file stays.
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(fl::WriteFileAtomic(path(), "floorless-prefs 1\nMoney=5\n"));
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  } else {
    EXPECT_FALSE(fl::WriteFileAtomic((dir / "missing" / "prefs.txt").string(), "x"));
  }
  EXPECT_EQ(Read(path()), old);
}

TEST_F(PrefsTest, AnUnreadableFileIsSetAsideAndPlayStartsFromDefaults) {
  // Each damaged file gets a copy of its own: a later one never replaces an
  // earlier copy.
  const char* broken[] = {"garbage\n", "floorless-prefs 1\nMoney=abc\n", "floorless-prefs 1\nMoney=99999999999\n",
                          "floorless-prefs 1\n=5\n"};
  const char* aside[] = {".broken", ".broken.2", ".broken.3", ".broken.4"};
  for (int i = 0; i < 4; ++i) {
    std::ofstream(path()) << broken[i];
    fl::Prefs p;
    testing::internal::CaptureStderr();
    p.Open(path());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.Get("Money"), 0) << broken[i];
    EXPECT_NE(err.find("unreadable"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(path()));
    for (int j = 0; j <= i; ++j) EXPECT_EQ(Read(path() + aside[j]), broken[j]) << "nothing lost";
  }
}

// One bad line costs that line only; line endings and blanks around a line
// are not damage at all.
TEST_F(PrefsTest, DamagedLinesAreSkippedAndTheRestIsKept) {
  struct Case {
    const char* text;
    int money, level;
    int firstBad;  // 0: clean, nothing reported or set aside
  };
  for (Case c : {Case{"floorless-prefs 1\r\nMoney=1234\r\nLevel=5\r\n", 1234, 5, 0},
                 Case{"floorless-prefs 1 \nMoney=1234 \n  Level = 5\t\n\n", 1234, 5, 0},
                 Case{"floorless-prefs 1\nMoney=1234\nLevel=4294967301\nFirst=2\n", 1234, 0, 3},
                 Case{"floorless-prefs 1\nMoney=0x10\nLevel=5\n", 0, 5, 2},
                 Case{"Money=1234\nLevel=5\n", 1234, 5, 0},  // the header is not required
                 Case{"floorless-prefs 1\nMoney=1234\nLevel=5\nSelec", 1234, 5, 4}}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(path(), std::ios::binary) << c.text;
    fl::Prefs p;
    testing::internal::CaptureStderr();
    p.Open(path());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.Get("Money"), c.money) << c.text;
    EXPECT_EQ(p.Get("Level"), c.level) << c.text;
    EXPECT_TRUE(p.saved());
    if (c.firstBad == 0) {
      EXPECT_EQ(err, "") << c.text;
      EXPECT_FALSE(fs::exists(path() + ".broken"));
      continue;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("line " + std::to_string(c.firstBad)), std::string::npos) << err;
    EXPECT_EQ(Read(path() + ".broken"), c.text) << "the file as it was is kept";
    std::map<std::string, int32_t> back;
    EXPECT_EQ(fl::Prefs::Parse(Read(path()), back).badLines, 0) << "the kept keys were written back clean";
    EXPECT_EQ(back, p.values());
  }
}

// A file that is there but cannot be read may hold progress: it is not a
// first launch and it is not written over.
TEST_F(PrefsTest, AFileThatCannotBeReadIsLeftAloneAndNeverWrittenOver) {
  const std::string kept = "floorless-prefs 1\nLevel=5\nMoney=1234\n";
  auto tryIt = [&]() {
    fl::Prefs p;
    p.Open(path());
    int code = (p.saved() ? 0 : 1) | (p.Get("Money") == 0 ? 2 : 0);
    p.Set("Money", 550);
    p.Set("Level", 1);
    p.Flush();
    return code;
  };

  // A folder where the file should be: unreadable even for root.
  fs::create_directories(path());
  testing::internal::CaptureStderr();
  EXPECT_EQ(tryIt(), 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("cannot read the preferences file"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_directory(path()));
  fs::remove_all(path());

  // A file without read permission in a folder the player may write to.
  // Root reads any file, so as root the attempt runs in a child process
  // dropped to the unprivileged user 65534, which owns the folder.
  std::ofstream(path()) << kept;
  fs::permissions(path(), fs::perms::none);
  int code = -1;
  if (::geteuid() != 0) {
    testing::internal::CaptureStderr();
    code = tryIt();
    testing::internal::GetCapturedStderr();
  } else {
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(77);
      std::freopen("/dev/null", "w", stderr);
      ::_exit(tryIt());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 77) GTEST_SKIP() << "running as root and cannot drop to user 65534: an unreadable file cannot be made";
  }
  EXPECT_EQ(code, 3) << "refused, and nothing read";
  fs::permissions(path(), fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(Read(path()), kept);
}

// A save that fails says so once however often it is tried, and the store
// knows it; the next save that can succeed does.
TEST_F(PrefsTest, AFailedSaveIsReportedOnceAndLaterSavesStillTry) {
  fs::create_directories(path() + ".tmp");  // the temporary cannot be created, even by root
  fl::Prefs p;
  p.Open(path());
  p.Set("Money", 7);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) p.Flush();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("could not save preferences"), std::string::npos) << err;
  EXPECT_FALSE(p.saved());
  EXPECT_FALSE(fs::exists(path()));
  fs::remove_all(path() + ".tmp");
  p.Flush();
  fl::Prefs back;
  back.Open(path());
  EXPECT_EQ(back.Get("Money"), 7);
}

TEST_F(PrefsTest, KeysAndValuesRoundTrip) {
  std::map<std::string, int32_t> v{{"0", 0}, {"15", 1}, {"Money", INT32_MAX}, {"Level", INT32_MIN}, {"a=b", 7}};
  std::map<std::string, int32_t> back;
  fl::Prefs::ParseResult r = fl::Prefs::Parse(fl::Prefs::Serialise(v), back);
  EXPECT_EQ(r.badLines, 0);
  EXPECT_EQ(r.check, fl::Prefs::Check::Holds);
  EXPECT_EQ(back, v);
}

// The keys a small game writes, for the judging of files without a check.
const fl::KnownKeys kKnown{{"Money", {0, INT32_MAX}},
                           {"Level", {0, INT32_MAX}},
                           {"First", {2, 2}},
                           {"0", {0, 1}},
                           {"1", {0, 1}},
                           {"3", {0, 1}}};

// A damaged file, old or new, loses nothing in silence: the good keys are
// kept, the file as it was is copied aside and one line says what is wrong.
TEST_F(PrefsTest, DamageIsFoundSaidOnceAndTheOriginalKept) {
  const std::string saved = fl::Prefs::Serialise({{"0", 0}, {"3", 1}, {"First", 2}, {"Level", 42}, {"Money", 123456}});
  auto lines = [&](size_t from, size_t to) {  // saved's lines [from, to), 0-based
    std::istringstream in(saved);
    std::string out, l;
    for (size_t i = 0; std::getline(in, l); ++i)
      if (i >= from && i < to) out += l + "\n";
    return out;
  };
  std::string flipped = saved;
  flipped[saved.find("123456") + 5] ^= 1;  // Money=123457
  struct Case {
    const char* what;
    std::string text;
    int money, level;  // what is kept (-1: absent)
    const char* says;  // "" when the file is sound: nothing said, nothing set aside
  };
  const std::vector<Case> cases{
      {"lone CR line ends", "floorless-prefs 1\r0=0\r3=0\rFirst=2\rLevel=42\rMoney=123456\r", 123456, 42, ""},
      {"CRLF and LF mixed", "floorless-prefs 1\r\nLevel=42\nMoney=123456\r", 123456, 42, ""},
      {"a written file", saved, 123456, 42, ""},
      {"a flipped bit in a key", "floorless-prefs 1\nFirst=2\nLevel=42\nMone}=123456\n", -1, 42,
       "line 4: a key the game never writes"},
      {"a duplicated key", "floorless-prefs 1\nMoney=123456\nLevel=42\nMoney=750\n", 123456, 42,
       "line 4: a second line"},
      {"a negative balance", "floorless-prefs 1\nMoney=-5\nLevel=42\n", -1, 42, "Money is out of its range (0 to"},
      {"a skin value out of range", "floorless-prefs 1\n3=7\nMoney=1\nLevel=42\n", 1, 42,
       "line 2: 3 is out of its range"},
      {"cut at a line boundary", lines(0, 6), 123456, 42, "check line is missing"},
      {"cut at an earlier line boundary", lines(0, 5), -1, 42, "check line is missing"},
      {"cut inside a line", saved.substr(0, saved.find("123456") + 3), 123, 42, "check line is missing"},
      {"cut inside the check line", saved.substr(0, saved.size() - 4), 123456, 42, "does not match"},
      {"a deleted line", lines(0, 4) + lines(5, 7), 123456, -1, "does not match"},
      {"a flipped bit in a value", flipped, 123457, 42, "does not match"},
      {"a duplicated line", lines(0, 5) + lines(4, 7), 123456, 42, "line 6: a second line"},
      {"lone CRs in a written file", std::regex_replace(saved, std::regex("\n"), "\r"), 123456, 42, "does not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(path(), std::ios::binary) << c.text;
    fl::Prefs p;
    testing::internal::CaptureStderr();
    p.Open(path(), &kKnown);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.Has("Money") ? p.Get("Money") : -1, c.money);
    EXPECT_EQ(p.Has("Level") ? p.Get("Level") : -1, c.level);
    if (*c.says == 0) {
      EXPECT_EQ(err, "");
      EXPECT_FALSE(fs::exists(path() + ".broken"));
      continue;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(Read(path() + ".broken"), c.text) << "the file as it was is kept";
    std::map<std::string, int32_t> back;
    fl::Prefs::ParseResult r = fl::Prefs::Parse(Read(path()), back, &kKnown);
    EXPECT_FALSE(r.damaged()) << "the kept keys were written back whole";
    EXPECT_EQ(back, p.values());
  }
}

// A file some later version wrote whole keeps the keys this one does not
// know, and they survive this version's saves.
TEST_F(PrefsTest, AFileWhoseCheckHoldsKeepsKeysThisVersionDoesNotKnow) {
  std::ofstream(path(), std::ios::binary) << fl::Prefs::Serialise({{"Gems", 9}, {"Money", 5}, {"3", 4}});
  fl::Prefs p;
  testing::internal::CaptureStderr();
  p.Open(path(), &kKnown);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(p.Get("Gems"), 9);
  EXPECT_EQ(p.Get("3"), 4) << "a value a later version may write";
  p.Set("Money", 6);
  p.Flush();
  fl::Prefs back;
  back.Open(path(), &kKnown);
  EXPECT_EQ(back.values(), (std::map<std::string, int32_t>{{"3", 4}, {"Gems", 9}, {"Money", 6}}));
}

// Millions of junk keys are not read at all: only the start of the file,
// which keeps its whole lines; the file itself is linked aside, not copied.
TEST_F(PrefsTest, AFileFarTooLargeIsDamageAndOnlyItsStartIsRead) {
  std::ofstream(path(), std::ios::binary) << "floorless-prefs 1\nMoney=5\nLevel=3\n";
  ASSERT_EQ(::truncate(path().c_str(), 64 << 20), 0);  // sparse: 64 MiB of zero bytes after the keys
  fl::Prefs p;
  testing::internal::CaptureStderr();
  p.Open(path(), &kKnown);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("larger than 1024 KiB"), std::string::npos) << err;
  EXPECT_EQ(p.Get("Money"), 5);
  EXPECT_EQ(p.Get("Level"), 3);
  struct stat aside {};
  ASSERT_EQ(::stat((path() + ".broken").c_str(), &aside), 0);
  EXPECT_EQ(aside.st_size, 64 << 20);
  EXPECT_EQ(aside.st_nlink, 1u) << "the original's only name now";
  EXPECT_LT(fs::file_size(path()), 1000u) << "the kept keys written back";
}

// The save is durable only once the folder holding it is synced: a folder
// that cannot even be opened for that fails the save like the file would.
TEST_F(PrefsTest, AFolderThatCannotBeSyncedFailsTheSave) {
  // Write and search but no read permission: the file can be written and
  // renamed, the folder not opened. Root ignores permissions, so as root
  // the save runs in a child dropped to user 65534, which owns the folder.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0) << "needs to own the folder";
  fs::permissions(dir, fs::perms::owner_write | fs::perms::owner_exec);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
    errno = 0;
    bool ok = fl::WriteFileAtomic(path(), "x\n");
    ::_exit(ok ? 0 : errno == EACCES ? 1 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop to user 65534";
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the save fails, with the folder's errno";
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(Read(path()), "x\n") << "the file itself is in place";
}

// Analytics lost to a full disk or a missing folder: said once, and the
// events wait for the next flush instead of being thrown away.
TEST_F(PrefsTest, AnalyticsThatCannotBeWrittenAreReportedOnceAndKept) {
  std::vector<std::string> places{(dir / "missing" / "analytics.jsonl").string()};
  if (fs::exists("/dev/full")) places.push_back("/dev/full");
  for (const std::string& place : places) {
    fl::Analytics a;
    a.path = place;
    a.Report("level_start", {{"level", 1}});
    testing::internal::CaptureStderr();
    a.Flush();
    a.Report("level_finish", {{"level", 1}});
    a.Flush();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << place << ": " << err;
    EXPECT_EQ(a.pending(), 2u) << place;
    a.path = (dir / "analytics.jsonl").string();
    fs::remove(a.path);
    a.Flush();
    EXPECT_EQ(a.pending(), 0u);
    std::string written = Read(a.path);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
    EXPECT_LT(written.find("level_start"), written.find("level_finish"));
  }
}

// A close that fails after the events went out (and were synced) is said
// once; the events are in the file and are never written a second time.
TEST_F(PrefsTest, AFailedCloseOfTheAnalyticsFileWritesItsEventsOnce) {
  struct FailingClose {
    FailingClose() {
      fl::gCloseFile = [](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
      };
    }
    ~FailingClose() { fl::gCloseFile = ::close; }
  };
  fl::Analytics a;
  a.path = (dir / "analytics.jsonl").string();
  testing::internal::CaptureStderr();
  {
    FailingClose failing;
    for (int flush = 0; flush < 3; ++flush) {
      a.Report("level_start", {{"level", flush}});
      a.Report("level_finish", {{"level", flush}});
      a.Flush();
      EXPECT_EQ(a.pending(), 0u) << "written, not kept for another try";
    }
  }
  a.Report("level_start", {{"level", 3}});
  a.Flush();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("closing " + a.path + " failed after its events were written and synced"), std::string::npos)
      << err;
  EXPECT_TRUE(a.closeFailed()) << "the run is told";
  std::string written = Read(a.path);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 7) << written;
  for (int level = 0; level < 3; ++level)
    for (const char* name : {"level_start", "level_finish"}) {
      const std::string line =
          std::string("{\"name\":\"") + name + "\",\"params\":{\"level\":" + std::to_string(level) + "}}\n";
      EXPECT_EQ(written.find(line), written.rfind(line)) << "once: " << line;
      EXPECT_NE(written.find(line), std::string::npos) << line;
    }
}

}  // namespace
