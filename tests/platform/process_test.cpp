#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace rq {
namespace {

namespace fs = std::filesystem;

TEST(StartProgram, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  fs::path dir = fs::temp_directory_path() / ("rq_spawn_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A shell would split this name, expand $HOME and run the part after ";".
  std::string odd = (dir / "a b;touch x $HOME").string();
  int exitCode = 99;
  EXPECT_EQ(Start_Program("touch", {odd}, &exitCode), 0);
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(fs::exists(odd));
  EXPECT_FALSE(fs::exists(dir / "x"));
  fs::remove_all(dir);
}

TEST(StartProgram, ExitStatusAndStartFailures) {
  int exitCode = 99;
  EXPECT_EQ(Start_Program("false", {}, &exitCode), 0);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(Start_Program("/nonexistent/program", {}), 2);
  EXPECT_EQ(Start_Program("", {}), 2);
}

}  // namespace
}  // namespace rq
