// The preferences store keeps what was flushed, whatever happens next.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/prefs.h"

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
  for (const char* broken : {"garbage\n", "floorless-prefs 1\nMoney=abc\n", "floorless-prefs 1\nMoney=99999999999\n",
                             "floorless-prefs 1\n=5\n"}) {
    std::ofstream(path()) << broken;
    fl::Prefs p;
    testing::internal::CaptureStderr();
    p.Open(path());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.Get("Money"), 0) << broken;
    EXPECT_NE(err.find("unreadable"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(Read(path() + ".broken"), broken);  // nothing lost
    EXPECT_FALSE(fs::exists(path()));
  }
}

TEST_F(PrefsTest, KeysAndValuesRoundTrip) {
  std::map<std::string, int32_t> v{{"0", 0}, {"15", 1}, {"Money", INT32_MAX}, {"Level", INT32_MIN}, {"a=b", 7}};
  std::map<std::string, int32_t> back;
  ASSERT_TRUE(fl::Prefs::Parse(fl::Prefs::Serialise(v), back));
  EXPECT_EQ(back, v);
}

}  // namespace
