// The program run from outside, as a player's shell would: a folder of its
// own for each test, the exit code and what the program said.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test {

struct Cli : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("floorless-cli-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Runs the game with `args`; returns the exit code, stderr in `err`
  // (stdout is in out.txt).
  int Run(const std::string& args, std::string* err = nullptr) {
    std::string cmd = std::string(FLOORLESS_BINARY) + " " + args + " >" + (dir / "out.txt").string() + " 2>" +
                      (dir / "err.txt").string();
    int rc = std::system(cmd.c_str());
    if (err) *err = Read(dir / "err.txt");
    return WEXITSTATUS(rc);
  }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void Write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

}  // namespace test
