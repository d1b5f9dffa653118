#include "platform/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace rq {
namespace {

namespace fs = std::filesystem;

TEST(StartProgram, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  const test::ScratchDir scratch;
  const fs::path dir = scratch.Path();
  // A shell would split this name, expand $HOME and run the part after ";".
  std::string odd = (dir / "a b;touch x $HOME").string();
  int exitCode = 99;
  EXPECT_EQ(Start_Program("touch", {odd}, &exitCode), 0);
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(fs::exists(odd));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(StartProgram, ExitStatusAndStartFailures) {
  int exitCode = 99;
  EXPECT_EQ(Start_Program("false", {}, &exitCode), 0);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(Start_Program("/nonexistent/program", {}), 2);
  EXPECT_EQ(Start_Program("", {}), 2);
}

// Saves the variables that name the user who asked for root and clears them; restores them after.
class InvokingUserEnv : public ::testing::Test {
 protected:
  static constexpr const char* kVars[] = {"PKEXEC_UID", "SUDO_USER", "SUDO_UID"};
  void SetUp() override {
    for (const char* v : kVars) {
      const char* old = std::getenv(v);
      saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
    dir_ = scratch_.Path();
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kVars); ++i)
      saved_[i] ? (void)setenv(kVars[i], saved_[i]->c_str(), 1) : (void)unsetenv(kVars[i]);
  }
  std::vector<std::optional<std::string>> saved_;
  test::ScratchDir scratch_;
  fs::path dir_;
};

// The program starts in the folder it is given; arguments stay whole there too.
TEST_F(InvokingUserEnv, StartsInTheGivenFolder) {
  std::ofstream(dir_ / "here b.txt") << "x";
  int exitCode = 99;
  EXPECT_EQ(Start_User_Program("test", {"-f", "here b.txt"}, dir_.string(), &exitCode), 0);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(Start_User_Program("test", {"-f", "here b.txt"}, "/", &exitCode), 0);
  EXPECT_EQ(exitCode, 1);
  // A folder that cannot be entered, or a program that does not exist, is a start failure.
  EXPECT_EQ(Start_User_Program("test", {}, (dir_ / "none").string()), 2);
  EXPECT_EQ(Start_User_Program("no-such-program-here", {}, ""), 2);
  EXPECT_EQ(Start_User_Program("", {}, ""), 2);
}

// Run as root through sudo or pkexec, the started program runs as the user who asked for root.
TEST_F(InvokingUserEnv, RootStartsProgramsAsTheInvokingUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TInvokingUser u;
  EXPECT_FALSE(Invoking_User(u));  // root by itself: no one to hand over to
  setenv("SUDO_USER", "root", 1);
  EXPECT_FALSE(Invoking_User(u));
  setenv("SUDO_USER", "no-such-user-here", 1);
  EXPECT_FALSE(Invoking_User(u));
  setenv("SUDO_USER", "nobody", 1);
  ASSERT_TRUE(Invoking_User(u));
  EXPECT_EQ(u.Name, "nobody");
  // "test -O" answers whether the file belongs to the program's effective user.
  const std::string mine = (dir_ / "nobody.txt").string();
  std::ofstream(mine) << "x";
  ASSERT_EQ(chown(mine.c_str(), u.Uid, u.Gid), 0);
  fs::permissions(dir_, fs::perms::all);
  int exitCode = 99;
  EXPECT_EQ(Start_User_Program("test", {"-O", mine}, dir_.string(), &exitCode), 0);
  EXPECT_EQ(exitCode, 0);
  // PKEXEC_UID comes first and is a number; a bad one is no user.
  setenv("PKEXEC_UID", std::to_string(u.Uid).c_str(), 1);
  unsetenv("SUDO_USER");
  ASSERT_TRUE(Invoking_User(u));
  EXPECT_EQ(u.Name, "nobody");
  setenv("PKEXEC_UID", "65534x", 1);
  EXPECT_FALSE(Invoking_User(u));
  // Without a user to hand over to the program runs as root, and says so by not owning the file.
  unsetenv("PKEXEC_UID");
  EXPECT_EQ(Start_User_Program("test", {"-O", mine}, "", &exitCode), 0);
  EXPECT_EQ(exitCode, 1);
}

}  // namespace
}  // namespace rq
