// Test entry: an offscreen Qt application, pinned number formats, a strict user interface that
// fails any test asking a question it did not script, a watchdog around every test, and a
// settings file of the run's own for every test that names none (the program remembers things
// there, and a test must never write the user's or the machine's file).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "foundation/format.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/watchdog.h"

namespace {

class TPrivateSettings : public ::testing::EmptyTestEventListener {
 public:
  explicit TPrivateSettings(std::string path) : path_(std::move(path)) {}
  // Each test starts with no settings: what one test left there (a member row's disk, an output
  // folder) must not decide what the next one opens.
  void OnTestStart(const ::testing::TestInfo&) override {
    const char* now = std::getenv("RAIDQ_SETTINGS");
    if (!now || path_ == now) std::remove(path_.c_str());
    setenv("RAIDQ_SETTINGS", path_.c_str(), 0);
  }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  rq::Format_Settings() = rq::TFormatSettings{',', '.'};
  ::testing::InitGoogleTest(&argc, argv);
  const rq::test::ScratchDir settings;
  ::testing::UnitTest::GetInstance()->listeners().Append(new TPrivateSettings(settings / "settings.ini"));
  rq::test::Install_Test_Watchdog();
  rq::test::ScriptedUi strict;  // any question a test did not script fails that test
  return RUN_ALL_TESTS();
}
