// The main window's probe-file conversions and checksum list.
#include <gtest/gtest.h>

#include <QAction>
#include <cstring>
#include <filesystem>
#include <memory>

#include "analysis/probefiles.h"
#include "analysis/process.h"
#include "platform/uiservice.h"
#include "shell/main.h"
#include "shell/named.h"
#include "support/mem_drive.h"
#include "support/recovery_fixture.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

class ProbeActions : public test::RecoveryTest {
 protected:
  test::ScriptedUi ui;
  test::ScratchDir dir;
};

TEST_F(ProbeActions, ExpertConversionsAreHiddenAndChecksumsShown) {
  TMainform f;
  for (const char* name : {"Action_Mft2Imc", "Action_Fst2Txt", "Action_Tcl2Txc"})
    EXPECT_FALSE(Named_Child<QAction>(f, name)->isVisible());
  EXPECT_TRUE(Named_Child<QAction>(f, "Action_ShowChecksum")->isVisible());
  EXPECT_EQ(Named_Child<QAction>(f, "Action_Tcl2Txc")->text().toStdString(), "Tcl to Txc...");
}

TEST_F(ProbeActions, ACancelledPickerReportsNothing) {
  TMainform f;
  for (auto run : {&TMainform::Action_Fst2TxtExecute, &TMainform::Action_Tcl2TxcExecute,
                   &TMainform::Action_Mft2ImcExecute}) {
    ui.Answer_Path(std::nullopt);
    (f.*run)();
  }
  for (const auto& c : ui.Calls()) EXPECT_NE(c.Kind, "message") << c.Text;
}

TEST_F(ProbeActions, ConversionsWriteBesideTheirFilesAndSaySo) {
  TMainform f;
  TStBits bits(20);
  bits.Set(3);
  const std::string enc = Encode_StBits(bits);
  const std::string fst = dir.Put("disk1.fst", std::vector<uint8_t>(enc.begin(), enc.end()));
  ui.Answer_Path(fst).Answer(mrOk);
  f.Action_Fst2TxtExecute();
  auto text = dir.Get("disk1.txt");
  EXPECT_EQ(std::string(text.begin(), text.end()), "3\r\n");
  EXPECT_EQ(ui.Calls().back().Text, "Created file start files");

  std::vector<uint8_t> rec(516, 0x42);
  rec[0] = 1, rec[1] = rec[2] = rec[3] = 0;
  ui.Answer_Path(dir.Put("disk1.mft", rec)).Answer(mrOk);
  f.Action_Mft2ImcExecute();
  EXPECT_EQ(ui.Calls().back().Text, "Created compressed image files");
  EXPECT_FALSE(dir.Get("disk1.imc").empty());
}

// A conversion that finds nothing to write says so, and leaves no empty file behind.
TEST_F(ProbeActions, AConversionWithNothingToWriteSaysSoAndLeavesNoFile) {
  TMainform f;
  const std::string enc = Encode_StBits(TStBits(64));  // no bit set
  const std::string empty = dir.Put("e.tcl", std::vector<uint8_t>(enc.begin(), enc.end()));
  ui.Answer_Path(empty).Answer(mrOk);
  f.Action_Tcl2TxcExecute();
  EXPECT_FALSE(std::filesystem::exists(dir / "e.txc"));
  EXPECT_EQ(ui.Calls().back().Text, "Nothing written to " + dir / "e.txc" + ": " + empty + " holds no set bit.");

  ui.Answer_Path(dir.Put("m.mft", {})).Answer(mrOk);
  f.Action_Mft2ImcExecute();
  EXPECT_FALSE(std::filesystem::exists(dir / "m.imc"));
  EXPECT_NE(ui.Calls().back().Text.find("Nothing written to"), std::string::npos) << ui.Calls().back().Text;
  EXPECT_EQ(ui.Calls().back().Text.find("Created"), std::string::npos);
}

TEST_F(ProbeActions, AFileNamedLikeItsOutputIsNotOverwritten) {
  TMainform f;
  const std::string odd = dir.Put("odd.txt", {6, 7});
  ui.Answer_Path(odd);
  EXPECT_THROW(f.Action_Fst2TxtExecute(), EFCreateError);
  EXPECT_EQ(dir.Get("odd.txt"), (std::vector<uint8_t>{6, 7}));
}

// A picker that answers with several files at once.
class MultiPickUi : public test::ScriptedUi {
 public:
  std::vector<std::string> Picked;
  std::vector<std::string> Open_Files_Dlg(const FileDlgRequest&) override { return Picked; }
};

// A probe file that cannot be read (empty, damaged, a folder) is named in the message with why,
// gets no output, and the rest of the selection is converted all the same.
TEST(ProbeConversions, AnUnreadableFileIsNamedAndTheOthersAreConverted) {
  test::ScratchDir dir;
  TStBits bits(20);
  bits.Set(5);
  const std::string enc = Encode_StBits(bits);
  const std::vector<uint8_t> good(enc.begin(), enc.end());
  std::vector<uint8_t> record(516, 0x42);
  record[0] = 2, record[1] = record[2] = record[3] = 0;  // sector 2
  struct Case {
    void (TMainform::*run)();
    std::string ext, out, done;
    std::vector<uint8_t> good;
  };
  const Case cases[] = {
      {&TMainform::Action_Tcl2TxcExecute, ".tcl", ".txc", "Created to-cluster files", good},
      {&TMainform::Action_Mft2ImcExecute, ".mft", ".imc", "Created compressed image files", record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    MultiPickUi ui;
    const std::string first = dir.Put("a" + c.ext, c.good), empty = dir.Put("b" + c.ext, {});
    const std::string damaged = dir.Put("c" + c.ext, {6, 7, 'T', 'S'}), last = dir.Put("e" + c.ext, c.good);
    const std::string folder = dir / ("d" + c.ext);
    std::filesystem::create_directory(folder);
    ui.Picked = {first, empty, damaged, folder, last};
    ui.Answer(mrOk);
    TMainform f;
    (f.*c.run)();
    ASSERT_EQ(ui.Calls().size(), 1u);
    const std::string said = ui.Calls()[0].Text;
    EXPECT_EQ(said.rfind(c.done, 0), 0u) << said;
    for (const std::string& name : {damaged, folder}) {
      EXPECT_NE(said.find(name + " was not converted: "), std::string::npos) << name << "\n" << said;
    }
    EXPECT_NE(said.find(folder + " was not converted: Cannot open file " + folder +
                        ". It is a folder. Nothing was written for it."),
              std::string::npos)
        << said;
    if (c.ext == ".tcl") {
      EXPECT_NE(said.find(empty + " was not converted: the file is empty."), std::string::npos) << said;
      EXPECT_NE(said.find(damaged + " was not converted: the file is damaged or is no probe file (not a stored bit set)."),
                std::string::npos)
          << said;
    } else {
      EXPECT_NE(said.find(empty + " holds no MFT record."), std::string::npos) << said;
      EXPECT_NE(said.find("Incomplete record at the end of " + damaged + " (4 bytes)."), std::string::npos) << said;
    }
    EXPECT_EQ(said.find("Program stack"), std::string::npos);
    for (const char* name : {"a", "e"}) EXPECT_FALSE(dir.Get(name + c.out).empty()) << name;
    for (const char* name : {"b", "c", "d"}) {
      EXPECT_FALSE(std::filesystem::exists(dir / (name + c.out))) << name;
      EXPECT_FALSE(std::filesystem::exists(dir / (name + c.out + ".incomplete"))) << name;
    }
  }
}

TEST_F(ProbeActions, ChecksumTextListsThePresentMembers) {
  CurNoDrives = 3;
  for (int i : {1, 3}) {
    auto d = std::make_unique<test::MemDrive>(100);
    std::memset(d->Raw(0), 0, 100 * 512);
    d->Set_Name("M" + std::to_string(i) + ":");
    CurDrives.Set(i, std::move(d));
  }
  EXPECT_EQ(TMainform::Checksum_Text(), "Drive Checksums:\rM1: [55F6AA81]\rM3: [55F6AA81]");
}

}  // namespace
}  // namespace rq
