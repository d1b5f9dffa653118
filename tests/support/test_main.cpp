// Test entry: an offscreen Qt application, pinned number formats, a strict user interface that
// fails any test asking a question it did not script, and a watchdog around every test.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "foundation/format.h"
#include "support/scripted_ui.h"
#include "support/watchdog.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  rq::Format_Settings() = rq::TFormatSettings{',', '.'};
  ::testing::InitGoogleTest(&argc, argv);
  rq::test::Install_Test_Watchdog();
  rq::test::ScriptedUi strict;  // any question a test did not script fails that test
  return RUN_ALL_TESTS();
}
