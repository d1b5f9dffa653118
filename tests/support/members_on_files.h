#pragma once
// A test whose members are image files in one folder per suite, with the settings file in that
// folder, and a fresh RAID model, entropy caches and throttle clocks before and after every test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "analysis/recovery.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "foundation/Subs.h"
#include "support/scratch_dir.h"

namespace rq::test {

class MembersOnFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<ScratchDir>();
    dir_ = scratch_->Path();
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  void SetUp() override {
    Reset_Recovery();
    Reset_Time_Stamps();
    Register_Image_Drive_Kind();
    setenv("RAIDQ_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
  }
  void TearDown() override {
    CloseRaidMembers();
    Reset_Recovery();
    Unregister_Drive_Kind("TImgFileDrive");
    Reset_Image_Drive_Globals();
    unsetenv("RAIDQ_SETTINGS");
  }

  static inline std::unique_ptr<ScratchDir> scratch_;  // the suite's folder
  static inline std::filesystem::path dir_;
};

}  // namespace rq::test
