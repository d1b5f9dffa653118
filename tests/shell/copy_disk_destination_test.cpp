// The window's Copy to a disk chosen from the destination box, over disks the catalog lists from
// a sysfs tree: a disk is written only once it is the one listed, and the boxes name it as the
// lists do.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "drives/biosdrive.h"
#include "foundation/logmsg.h"
#include "shell/copy_fixture.h"
#include "shell/main.h"
#include "shell/named.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::ScriptedUi;

// A disk with a serial (sda, HD128:) and three virtual disks of its size given none (vda, vdb,
// vdc: HD129: to HD131:), as the machine lists them; each a fake disk of 0xAA bytes.
class CopyDiskDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Reset_Copy_State();
    Set_Raid_Log_Writer([](const std::string&) {});
    Register_Bios_Drive_Kind();
    for (const char* name : {"sda", "vda", "vdb", "vdc"}) {
      sys.Disk(name, 64);
      disks.push_back(std::make_shared<test::FakeDisk>());
      disks.back()->Data.assign(64 * 512, 0xAA);
      devices.Add("\\\\.\\PHYSICALDRIVE" + std::to_string(disks.size() - 1), disks.back());
    }
    sys.Put("block/sda/serial", "SN-1\n");
    Restart_Catalog_Numbers();
    f = std::make_unique<TMainform>();
    f->FormCreate();            // lists the disks attached
    test::Make_Raid0(2, 8, 4);  // 16 array sectors
    Named_Child<QTabWidget>(*f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(*f, "TS_PhysicalDisk"));
  }
  void TearDown() override {
    f.reset();
    test::Reset_Copy_State();
  }
  // Chooses the line of the destination box that begins with Desc ("HD130:").
  void Choose(const std::string& Desc) {
    auto* box = Named_Child<QComboBox>(*f, "CB_DestinationDisk");
    for (int i = 0; i < box->count(); ++i)
      if (box->itemText(i).startsWith(QString::fromStdString(Desc + " "))) return box->setCurrentIndex(i);
    std::string lines;
    for (int i = 0; i < box->count(); ++i) lines += box->itemText(i).toStdString() + "\n";
    FAIL() << "no line for " << Desc << " in\n" << lines;
  }
  bool Untouched() const {
    return std::all_of(disks.begin(), disks.end(), [](const auto& d) {
      return std::none_of(d->Log.begin(), d->Log.end(), [](const test::FakeTransfer& t) { return t.Write; }) &&
             std::all_of(d->Data.begin(), d->Data.end(), [](uint8_t b) { return b == 0xAA; });
    });
  }
  test::DeviceMapGuard noMap{std::nullopt};
  test::FakeSysfs sys;
  test::FakeDevices devices;
  std::vector<std::shared_ptr<test::FakeDisk>> disks;
  std::unique_ptr<TMainform> f;
};

// The destination HD130: shares its identity (a size, nothing else) with HD129: and HD131:: it is
// named with them and asked about, No the default, before the CAUTION box; No writes nothing. Yes
// comes to the CAUTION box, which names the disk as the lists do ("(HD130:)", one number for one
// disk). A disk of its own identity (HD128:) comes to the CAUTION box unasked.
TEST_F(CopyDiskDestination, ADiskWhoseIdentityOthersShareIsNamedWithThemAndAskedBeforeAnythingIsWritten) {
  Choose("HD130:");
  {
    ScriptedUi ui;
    ui.Answer(mrNo);
    f->Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 1u);
    const test::UiCall& asked = ui.Calls()[0];
    EXPECT_EQ(asked.Text.rfind("The destination chosen names HD130:, chosen as the disk without model or serial "
                               "(32768 bytes); HD130: (/dev/vdb) is such a disk, and so is HD129: (/dev/vda) and "
                               "HD131: (/dev/vdc)",
                               0),
              0u)
        << asked.Text;
    EXPECT_NE(asked.Text.find("Write to HD130:?"), std::string::npos) << asked.Text;
    EXPECT_EQ(asked.Buttons, Btns(mbYes, mbNo));
    EXPECT_EQ(asked.Default, mbNo);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(f->CurrentStep, 1);
  }
  struct Case { const char* desc; std::vector<int> answers; };
  for (const Case& c : {Case{"HD130:", {mrYes, mrCancel}}, Case{"HD128:", {mrCancel}}}) {
    SCOPED_TRACE(c.desc);
    Choose(c.desc);
    ScriptedUi ui;
    for (int a : c.answers) ui.Answer(a);
    f->Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), c.answers.size());
    const std::string& caution = ui.Calls().back().Text;
    EXPECT_EQ(caution.rfind("CAUTION: YOU WILL COPY DIRECTLY TO THE DRIVE", 0), 0u) << caution;
    EXPECT_NE(caution.find(std::string("(") + c.desc + ")"), std::string::npos) << caution;
    EXPECT_EQ(caution.find("(DISK"), std::string::npos) << caution;
    EXPECT_TRUE(Untouched());
  }
  // Yes and OK: the disk chosen is written, and only it.
  Choose("HD130:");
  ScriptedUi ui;
  ui.Answer(mrYes).Answer(mrOk);
  f->Action_CopyExecute();
  EXPECT_EQ(ui.Calls().size(), 2u);
  for (size_t k = 0; k < disks.size(); ++k) {
    const bool written = std::any_of(disks[k]->Log.begin(), disks[k]->Log.end(), [](const auto& t) { return t.Write; });
    EXPECT_EQ(written, k == 2) << k;
  }
}

}  // namespace
}  // namespace rq
