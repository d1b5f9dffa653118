// The table of open disk handles at the program's end.
#include "platform/blockdev.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/fake_sysfs.h"
#include "support/scratch_dir.h"

namespace rq::test {
namespace {

// A drive list kept in a static object closes its disks when that object is destroyed at exit.
// The object was made before the first disk was opened, so it is destroyed after everything made
// later: the handle table among it. Its close must find the table still there (the sanitizer
// stops a run whose close reads a table already destroyed).
TEST(DeviceHandles, ADiskClosedByAnObjectDestroyedAtExitFindsItsTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh: no table made yet
  ScratchDir dir;
  const std::string disk = dir.Path() + "/disk0.img";
  std::ofstream(disk, std::ios::binary) << std::string(64 * 1024, '\x5A');
  const DeviceMapGuard map("PHYSICALDRIVE0=" + disk);
  EXPECT_EXIT(
      {
        struct Holder {
          TDevHandle h = kInvalidDevHandle;
          ~Holder() {
            uint32_t err = 0;
            if (h != kInvalidDevHandle && !Device_Close(h, err)) std::_Exit(3);
          }
        };
        static Holder holder;
        uint32_t err = 0;
        holder.h = Device_Open("\\\\.\\PHYSICALDRIVE0", err);
        std::exit(holder.h == kInvalidDevHandle ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rq::test
