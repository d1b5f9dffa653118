#pragma once
// A private folder for log files, the log reset around each test, and a reader for the bytes
// the log wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/logmsg.h"

namespace rq::test {

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Log();
    char tmpl[] = "/tmp/rq_log_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    Reset_Log();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The entries of a log file (the text before the first entry's break is dropped).
  static std::vector<std::string> Entries(const std::string& path) {
    std::string s = Read(path);
    std::vector<std::string> out;
    size_t a = s.find("\r\n");
    while (a != std::string::npos) {
      size_t b = s.find("\r\n", a + 2);
      out.push_back(s.substr(a + 2, b == std::string::npos ? std::string::npos : b - a - 2));
      a = b;
    }
    return out;
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  std::filesystem::path dir_;
};

}  // namespace rq::test
