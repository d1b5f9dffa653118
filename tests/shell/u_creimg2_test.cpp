// Single-drive imaging: the destination frame's rules, the Start flow over a drive of the list
// (windowed and whole), its end status, the refusal of what the source reads as destination,
// and a fresh window after each use.
#include "shell/u_creimg2.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <stdexcept>
#include <filesystem>

#include "drives/biosdrive.h"
#include "drives/drvlist.h"
#include "drives/filedriv.h"
#include "shell/u_fcopy.h"
#include "shell/uf_cto.h"
#include "foundation/Subs.h"
#include "foundation/logmsg.h"
#include "platform/evidence.h"
#include "platform/process.h"
#include "platform/storage.h"
#include "platform/termsignal.h"
#include "foundation/finishrec.h"
#include "foundation/segchain.h"
#include "foundation/segfinish.h"
#include "support/fake_device.h"
#include "support/faulty_fs.h"
#include "support/finish_files.h"
#include "support/fake_sysfs.h"
#include "support/fake_clock.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;

TEST(DestinationFrame, ExtensionRulesAndEngines) {
  struct Case {
    const char* name;
    bool optionsVisible, compressed, levelsVisible;
  };
  const Case cases[] = {{"/tmp/a.img", true, false, false}, {"/tmp/a.IMC", true, true, true},
                        {"/tmp/a.imz", false, false, false}, {"/tmp/a.bin", true, false, false},
                        {"/tmp/a", true, false, false}};
  for (const Case& c : cases) {
    Tff_cto f;
    f.Set_FileName(c.name);
    f.show();
    EXPECT_EQ(f.CB_Compressed->isVisible(), c.optionsVisible) << c.name;
    EXPECT_EQ(f.CB_Multi->isVisible(), c.optionsVisible) << c.name;
    EXPECT_EQ(f.Get_Compressed(), c.compressed) << c.name;
    EXPECT_EQ(f.RB_Good->isVisible(), c.levelsVisible) << c.name;
    EXPECT_EQ(f.Get_FileName(), c.name) << c.name;  // never renamed by the rules alone
  }
  Tff_cto f;
  f.Set_FileName("/tmp/x.img");
  f.CB_Compressed->click();
  EXPECT_EQ(f.Get_FileName(), "/tmp/x.imc");
  f.CB_Compressed->click();
  EXPECT_EQ(f.Get_FileName(), "/tmp/x.img");
  f.Set_FileName("/tmp/x.imz");
  f.CB_Compressed->setChecked(false);
  f.CB_CompressedClick();
  EXPECT_EQ(f.Get_FileName(), "/tmp/x.imz");  // an LZ4 name keeps its extension
  for (uint8_t e : {1, 2, 3}) {
    f.Set_CompressionEngine(e);
    EXPECT_EQ(f.Get_CompressionEngine(), e);
  }
  f.Set_CompressionEngine(7);
  EXPECT_EQ(f.Get_CompressionEngine(), 1);
  f.Edit_Dest->setEditText("  rel.img  ");
  EXPECT_EQ(f.Get_FileName(), (std::filesystem::current_path() / "rel.img").string());
}

TEST(DestinationFrame, LookupUsesTheSaveDialog) {
  test::ScriptedUi ui;
  Tff_cto f;
  f.Set_FileName("/tmp/old.img");
  ui.Answer_Path(std::nullopt).Answer_Path("/tmp/new.imz");
  EXPECT_FALSE(f.Lookup_File());
  EXPECT_EQ(f.Get_FileName(), "/tmp/old.img");
  EXPECT_TRUE(f.Lookup_File());
  EXPECT_EQ(f.Get_FileName(), "/tmp/new.imz");
  EXPECT_EQ(ui.Calls().at(0).Title, "Select a name for this image file");
}

// The imaging window over a list of memory drives, with its own copy window.
struct ImagingFixture {
  ImagingFixture() {
    auto d = std::make_unique<MemDrive>(int64_t{300});
    d->Set_Name("MEM1:");
    drive = static_cast<MemDrive*>(list.Add(std::move(d)));
    w.CopyWindow = &copyWindow;
    w.Fill_Sources(&list, drive);
  }
  TDriveList list;
  MemDrive* drive;
  Tf_fcopy copyWindow;
  Tf_creimg2 w;
};

TEST(CreateImage, WindowedSourceIsImagedAndCompleted) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  ImagingFixture f;
  f.drive->Set_Window(true, 10, 109, "window");
  f.w.Combo_SourceChange();
  EXPECT_EQ(f.w.Label_Range->text(), "Sectors 10 to 109");
  EXPECT_EQ(f.w.Label_TotalSectors->text(), "100 sectors (50.00 KB)");
  f.w.ff_cto1->Set_FileName(dir / "w.img");
  ui.Answer(mrOk);  // the summary
  f.w.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Title, "Image file creation completed");
  EXPECT_EQ(ui.Calls()[0].Text, "Read errors: 0");
  const std::vector<uint8_t> img = dir.Get("w.img");
  ASSERT_EQ(img.size(), 100u * 512);
  EXPECT_TRUE(std::equal(img.begin(), img.end(), f.drive->Raw(10)));
  EXPECT_FALSE(f.copyWindow.isVisible());
  EXPECT_EQ(f.copyWindow.DisplayMode, 1);
  EXPECT_TRUE(f.w.isEnabled());
}

TEST(CreateImage, WholeDriveWithUnreadableSectorsSaysSo) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  ImagingFixture f;
  EXPECT_EQ(f.w.Label_Range->text(), "entire drive");
  f.drive->Set_Read_Error(7, 23);
  f.drive->Set_Read_Error(250, 23);
  f.w.ff_cto1->Set_FileName(dir / "bad.imz");
  ui.Answer(mrAll).Answer(mrOk);  // Ignore All at the first bad sector, then the summary
  f.w.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[1].Title, "Completed with 2 unreadable sectors");
}

// A 16 MiB disk that loses its second half after it was opened (its file cut, as a disk that is
// going): the question says the device is now shorter than when it was opened, and with Ignore
// All the end counts each of the 16,384 lost sectors once, as half of what was read.
TEST(CreateImage, ADiskThatShrankIsToldSoAndItsLostSectorsCountedOnce) {
  test::ScratchDir dir;
  const std::string disk = dir / "disk.img";
  std::vector<uint8_t> bytes(16u << 20);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k / 512 * 13 + k);
  dir.Put("disk.img", bytes);
  test::DeviceMapGuard map("PHYSICALDRIVE0=" + disk);
  TDriveList list;
  TLowLevelDrive* d = list.Add(std::make_unique<TBiosDrive>(TDriveId{int64_t{128}}, nullptr));
  ASSERT_EQ(d->Total_Sectors(), 32768);
  std::filesystem::resize_file(disk, 8u << 20);
  Tf_fcopy copyWindow;
  Tf_creimg2 w;
  w.CopyWindow = &copyWindow;
  w.Fill_Sources(&list, d);
  w.ff_cto1->Set_FileName(dir / "out.img");
  test::ScriptedUi ui;
  ui.Answer(mrAll).Answer(mrOk);  // Ignore All at the first lost sector, then the summary
  w.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Text.rfind("I/O Error 'The device is now shorter than when it was opened (38)' reading sector 16384", 0), 0u)
      << ui.Calls()[0].Text;
  EXPECT_EQ(ui.Calls()[1].Title, "Completed with 16384 unreadable sectors");
  EXPECT_EQ(ui.Calls()[1].Text.substr(0, ui.Calls()[1].Text.find('\r')), "Read errors: 16384 (50.00% of read data is bad)");
  std::vector<uint8_t> want(bytes.begin(), bytes.begin() + (8 << 20));
  want.resize(16u << 20, 0);
  EXPECT_TRUE(dir.Get("out.img") == want);
}

// The read error that made the user answer Cancel ends the run; the end status counts it, for
// a bad sector and for a disk that is gone (its file emptied after it was opened), and never
// says "Read errors: 0".
TEST(CreateImage, TheReadErrorAnsweredWithCancelIsCounted) {
  test::ScratchDir dir;
  for (const bool vanished : {false, true}) {
    SCOPED_TRACE(vanished ? "a disk that is gone" : "a bad sector");
    const std::string disk = dir.Put("disk.bin", std::vector<uint8_t>(64 * 512, 0x5A));
    test::DeviceMapGuard map("PHYSICALDRIVE0=" + disk);
    TDriveList list;
    TLowLevelDrive* d = nullptr;
    if (vanished) {
      d = list.Add(std::make_unique<TBiosDrive>(TDriveId{int64_t{128}}, nullptr));
      ASSERT_EQ(d->Total_Sectors(), 64);
      std::filesystem::resize_file(disk, 0);
    } else {
      auto m = std::make_unique<MemDrive>(int64_t{64});
      m->Set_Read_Error(7, 23);
      d = list.Add(std::move(m));
    }
    Tf_fcopy copyWindow;
    Tf_creimg2 w;
    w.CopyWindow = &copyWindow;
    w.Fill_Sources(&list, d);
    w.ff_cto1->Set_FileName(dir / (vanished ? "gone.img" : "bad.img"));
    test::ScriptedUi ui;
    ui.Answer(mrCancel).Answer(mrCancel).Answer(mrOk);  // the I/O error, the failed read, the summary
    w.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 3u);
    EXPECT_NE(ui.Calls()[0].Text.find("I/O Error"), std::string::npos) << ui.Calls()[0].Text;
    EXPECT_EQ(ui.Calls()[2].Title, "Image file creation aborted");
    const std::string& text = ui.Calls()[2].Text;
    EXPECT_EQ(text.substr(0, text.find('\r')), vanished ? "Read errors: 1" : "Read errors: 1 (14.29% of read data is bad)");
  }
}

TEST(CreateImage, OverwriteCancelCopiesNothingAndOkPassesTheChoices) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  ImagingFixture f;
  const std::string name = dir.Put("old.imc", {1, 2, 3});
  f.w.ff_cto1->Set_FileName(name);
  ui.Answer(mrCancel);
  f.w.Action_CopyExecute();
  EXPECT_EQ(ui.Calls().at(0).Text, "Do you want to overwrite '" + name + "'?");
  EXPECT_EQ(dir.Get("old.imc").size(), 3u);
  EXPECT_EQ(f.drive->ReadCalls, 0);
  f.w.ff_cto1->Set_CompressionEngine(2);
  ui.Answer(mrOk).Answer(mrOk);
  f.w.Action_CopyExecute();
  EXPECT_EQ(ui.Calls().back().Title, "Image file creation completed");
  EXPECT_GT(dir.Get("old.imc").size(), 3u);
}

// A split compressed container begins a segment file as it closes, where it writes its last
// chunks and its index: "completed" only once every segment has its final name, and the image
// opens whole by its name, its last sector the drive's. The LZ4 image likewise.
TEST(CreateImage, ASplitCompressedImageIsCompletedOnlyUnderAllItsFinalNames) {
  struct Case {
    const char* name;
    int64_t fragment;
  };
  const Case cases[] = {{"c.imc", 4096}, {"c.imc", 6144}, {"c.imc", 10240}, {"c.imc", 16384}, {"c.imz", 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " in fragments of " << c.fragment);
    test::ScratchDir dir;
    test::ScriptedUi ui;
    Reset_Image_Drive_Globals();
    Set_Image_Fragment_Size(c.fragment);
    ImagingFixture f;
    uint32_t x = 12345;  // bytes that do not compress, so that the image takes many segments
    for (int64_t i = 0; i < 300 * 512; ++i) f.drive->Raw(0)[i] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    f.w.ff_cto1->Set_FileName(dir / c.name);
    f.w.ff_cto1->Set_Multifile(true);
    ui.Answer(mrOk);  // the summary
    f.w.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Title, "Image file creation completed") << ui.Calls()[0].Text;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      EXPECT_FALSE(Is_Working_Name(e.path().string())) << e.path();
    TImgFileDrive d(dir / c.name, nullptr);
    ASSERT_TRUE(d.Is_Open());
    if (std::string(c.name).ends_with(".imc")) {
      EXPECT_GT(d.Stream->Segment_Count(), 1);  // the LZ4 image keeps segments of its own size
    }
    EXPECT_EQ(d.Stream->Incomplete_Reason(), "");
    ASSERT_EQ(d.Total_Sectors(), 300);
    std::vector<uint8_t> last(512);
    uint16_t err = 0;
    ASSERT_TRUE(d.Read(299, 1, last.data(), err)) << "error " << err;
    EXPECT_TRUE(std::equal(last.begin(), last.end(), f.drive->Raw(299)));
  }
  Reset_Image_Drive_Globals();
}

// An imaging run to a free name that completes what a stopped finish left there stops there: it
// says what it completed, never calls that whole image incomplete, and writes nothing itself.
TEST(CreateImage, ARunThatCompletedAStoppedFinishSaysItWroteNothing) {
  test::ScratchDir dir;
  const std::vector<std::string> names = test::Older_And_New(dir, 10, 8);
  {
    test::FaultyFs fs;
    fs.Kill_At_Rename(13);  // the older image set aside, the new one's first segment not yet named
    EXPECT_THROW(Give_Final_Names(names), test::TKilled);
  }
  Release_All_Finish_Records();
  ASSERT_FALSE(dir.Exists("o.img"));
  test::ScriptedUi ui;
  ImagingFixture f;
  f.w.ff_cto1->Set_FileName(dir / "o.img");
  ui.Answer(mrOk);  // what the completion did
  f.w.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("This run completed it"), std::string::npos) << ui.Calls()[0].Text;
  EXPECT_EQ(ui.Calls()[0].Text.find("holds 0 of"), std::string::npos) << ui.Calls()[0].Text;
  EXPECT_EQ(dir.Get("o.img"), test::Segment_Bytes_Of('N', 0));
  EXPECT_FALSE(dir.Exists("o.older.img"));
  EXPECT_FALSE(dir.Exists("o.img.finishing"));
}

// A compressed image whose container cannot even be begun (the disk refuses its writes)
// leaves no file behind, so the summary's "This run wrote no image file." is true.
TEST(CreateImage, AContainerThatCannotBeBegunLeavesNoFile) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  ui.Set_Strict(false);
  ImagingFixture f;
  f.w.ff_cto1->Set_FileName(dir / "c.imc");
  ASSERT_TRUE(f.w.ff_cto1->Get_Compressed());
  {
    test::FaultyFs fs;
    fs.Fail_Writes(29);
    f.w.Action_CopyExecute();
  }
  ASSERT_FALSE(ui.Calls().empty());
  EXPECT_NE(ui.Calls().back().Text.find("This run wrote no image file."), std::string::npos) << ui.Calls().back().Text;
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST(CreateImage, StopSaysTheImageIsIncomplete) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  ImagingFixture f;
  f.w.ff_cto1->Set_FileName(dir / "s.img");
  test::FakeClock clock;
  Reset_Time_Stamps();
  clock.Advance(1000);
  struct StopAlways : Tf_fcopy {
    bool Stop_Requested() override { return true; }
  } stopper;
  f.w.CopyWindow = &stopper;
  ui.Answer(mrYes).Answer(mrOk);  // "Do you want to cancel?", then the summary
  f.w.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[1].Title, "Image file creation aborted");
  EXPECT_NE(ui.Calls()[1].Text.find("The image file is incomplete: it holds 0 of 153,600 bytes."), std::string::npos)
      << ui.Calls()[1].Text;
  // Nothing passes for the image: what was written keeps its working name, and the summary names it.
  EXPECT_FALSE(dir.Exists("s.img"));
  EXPECT_TRUE(dir.Exists("s.img.incomplete"));
  EXPECT_NE(ui.Calls()[1].Text.find("It is kept as '" + (dir / "s.img.incomplete") + "'."), std::string::npos)
      << ui.Calls()[1].Text;
  EXPECT_FALSE(stopper.isVisible());
}

// A logout or a service stop during imaging (SIGTERM: its handler sets the flag set here) stops
// it as a stop does, asking nothing: the end status goes to the log file, and the short image
// keeps its working name.
TEST(CreateImage, ATerminationSignalStopsItUnaskedWithItsStatusInTheLogFile) {
  test::ScratchDir dir;
  test::ScriptedUi ui;  // nothing is asked
  ImagingFixture f;
  f.w.ff_cto1->Set_FileName(dir / "t.img");
  SetLogFile(dir / "run.log", true);
  test::FakeClock clock;
  Reset_Time_Stamps();
  clock.Advance(1000);
  struct Terminating : Tf_fcopy {
    bool Stop_Requested() override {
      Request_Termination(SIGTERM);
      return false;
    }
  } window;
  f.w.CopyWindow = &window;
  f.w.Action_CopyExecute();
  Clear_Termination();
  CloseLogFile();
  Reset_Log();
  EXPECT_TRUE(ui.Calls().empty());
  EXPECT_FALSE(dir.Exists("t.img"));
  EXPECT_TRUE(dir.Exists("t.img.incomplete"));
  const std::vector<uint8_t> bytes = dir.Get("run.log");
  const std::string log(bytes.begin(), bytes.end());
  EXPECT_NE(log.find("Image file creation aborted: the program was terminated by a signal (SIGTERM)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("It is kept as '" + (dir / "t.img.incomplete") + "'."), std::string::npos) << log;
}

// A stopped imaging run leaves the older image as it was, and its own partial under the working
// name. The next run asks before replacing that partial (for a failing disk it may be the only
// copy of what could be read): No keeps it and writes nothing, without an error; Yes images the drive,
// and only the complete image replaces the older one.
TEST(CreateImage, AKeptPartialIsAskedForAndTheOlderImageStandsUntilTheNewOneIsComplete) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  ImagingFixture f;
  const std::vector<uint8_t> older = {1, 2, 3};
  const std::string name = dir.Put("s.img", older), working = name + ".incomplete";
  f.w.ff_cto1->Set_FileName(name);
  struct StopAlways : Tf_fcopy {
    bool Stop_Requested() override { return true; }
  } stopper;
  {
    test::FakeClock clock;
    Reset_Time_Stamps();
    clock.Advance(1000);
    f.w.CopyWindow = &stopper;
    ui.Answer(mrOk).Answer(mrYes).Answer(mrOk);  // overwrite?, "Do you want to cancel?", the summary
    f.w.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 3u);
    EXPECT_EQ(ui.Calls()[2].Title, "Image file creation aborted");
  }
  EXPECT_EQ(dir.Get("s.img"), older);
  ASSERT_TRUE(dir.Exists("s.img.incomplete"));
  const std::vector<uint8_t> partial = dir.Get("s.img.incomplete");
  f.w.CopyWindow = &f.copyWindow;
  const std::string question = "An earlier run that did not finish kept '" + working +
                               "'. It may be the only copy of what could be read then.\rReplace it with the new one?";
  // No is the user's choice, not an error: no error box, the summary only.
  ui.Answer(mrOk).Answer(mrNo).Answer(mrOk);  // overwrite?, the partial, the summary
  f.w.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 6u);
  EXPECT_EQ(ui.Calls()[4].Text, question);
  EXPECT_EQ(ui.Calls()[4].Buttons, Btns(mbYes, mbNo));
  EXPECT_EQ(ui.Calls()[5].Title, "Image file creation aborted");
  EXPECT_EQ(dir.Get("s.img"), older);
  EXPECT_EQ(dir.Get("s.img.incomplete"), partial);
  ui.Answer(mrOk).Answer(mrYes).Answer(mrOk);  // overwrite?, the partial, the summary
  f.w.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 9u);
  EXPECT_EQ(ui.Calls()[7].Text, question);
  EXPECT_EQ(ui.Calls()[8].Title, "Image file creation completed");
  EXPECT_FALSE(dir.Exists("s.img.incomplete"));
  const std::vector<uint8_t> img = dir.Get("s.img");
  ASSERT_EQ(img.size(), 300u * 512);
  EXPECT_TRUE(std::equal(img.begin(), img.end(), f.drive->Raw(0)));
}

TEST(CreateImage, AnExceptionBeforeTheCopyIsReportedAndTheWindowRecovers) {
  test::ScriptedUi ui;
  struct Throwing : MemDrive {
    using MemDrive::MemDrive;
    std::string Info_For_Treeview() const override {
      if (armed) throw std::runtime_error("no description");
      return "T";
    }
    bool armed = false;
  };
  TDriveList list;
  auto* d = static_cast<Throwing*>(list.Add(std::make_unique<Throwing>(int64_t{8})));
  Tf_fcopy copyWindow;
  Tf_creimg2 w;
  w.CopyWindow = &copyWindow;
  w.Fill_Sources(&list, d);
  d->armed = true;
  test::ScratchDir dir;
  w.ff_cto1->Set_FileName(dir / "x.img");
  ui.Answer(mrOk).Answer(mrOk);
  w.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Title, "Image file creation aborted");
  EXPECT_EQ(ui.Calls()[1].Text, "no description (VQ#134)");
  EXPECT_TRUE(w.isEnabled());
  EXPECT_FALSE(copyWindow.isVisible());
  EXPECT_FALSE(dir.Exists("x.img"));
}

// Imaging a drive onto the file it reads asked "overwrite?" and truncated the source to 0
// bytes, or offered to delete its follow-on segments as an older image's. Whatever the source
// reads is refused, saying why, before anything is asked or written; another name is imaged.
TEST(CreateImage, TheSourcesOwnFilesAreRefusedAndStayByteForByte) {
  test::ScratchDir dir;
  std::vector<uint8_t> bytes(64 * 512);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 13 + k / 512);
  const std::string img = dir.Put("src.img", bytes), s1 = dir.Put("src.001", bytes), s2 = dir.Put("src.002", bytes);
  test::FakeSysfs sys;
  sys.Loop("rqloop0", "251:0", img);
  sys.Loop("rqloop1", "251:1", s1);
  sys.Loop("rqloop2", "251:2", s2);
  const std::string source = " is the drive being imaged (HD128:), which is read and never written.";
  struct Case {
    const char* what;
    std::string map, dest;
    bool multi;
    std::string refusal;  // "" for a name that is imaged
  };
  const Case cases[] = {
      {"a disk that is the file", "PHYSICALDRIVE0=" + img, img, false, "Invalid destination: '" + img + "'" + source},
      {"a loop device over the file", "PHYSICALDRIVE0=/dev/rqloop0", img, false,
       "Invalid destination: '" + img + "' (read through the device '/dev/rqloop0')" + source},
      {"the first segment, behind a loop device", "PHYSICALDRIVE0=/dev/rqloop1", s1, true,
       "Invalid destination: '" + s1 + "' (read through the device '/dev/rqloop1')" + source},
      {"a follow-on segment, behind a loop device", "PHYSICALDRIVE0=/dev/rqloop2", s1, true,
       "Invalid destination: '" + s2 + "' (read through the device '/dev/rqloop2'), a segment file name of the image '" +
           s1 + "', is the drive being imaged (HD128:), which is never written or deleted."},
      {"another name", "PHYSICALDRIVE0=/dev/rqloop0", dir / "copy.img", false, ""},
  };
  for (const Case& c : cases) {
    test::DeviceMapGuard map(c.map);
    test::FakeDevices devices;
    auto disk = std::make_shared<test::FakeDisk>();
    disk->Data = bytes;
    devices.Add("\\\\.\\PHYSICALDRIVE0", disk);
    TDriveList list;
    TLowLevelDrive* d = list.Add(std::make_unique<TBiosDrive>(TDriveId{int64_t{128}}, nullptr));
    ASSERT_TRUE(d->Is_Open()) << c.what;
    Tf_fcopy copyWindow;
    Tf_creimg2 w;
    w.CopyWindow = &copyWindow;
    w.Fill_Sources(&list, d);
    w.ff_cto1->Set_FileName(c.dest);
    w.ff_cto1->Set_Multifile(c.multi);
    test::ScriptedUi ui;
    ui.Answer(mrOk);  // the refusal, or the summary
    w.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 1u) << c.what;
    if (c.refusal.empty()) {
      EXPECT_EQ(ui.Calls()[0].Title, "Image file creation completed") << c.what;
      EXPECT_EQ(dir.Get("copy.img"), bytes);
    } else {
      EXPECT_EQ(ui.Calls()[0].Text, c.refusal) << c.what;
    }
    for (const char* f : {"src.img", "src.001", "src.002"}) EXPECT_EQ(dir.Get(f), bytes) << c.what << ": " << f;
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, c.refusal.empty() ? 4u : 3u) << c.what;
    EXPECT_TRUE(std::none_of(disk->Log.begin(), disk->Log.end(), [](const test::FakeTransfer& t) { return t.Write; }));
    EXPECT_TRUE(Evidence_Files().empty()) << c.what;  // the source is evidence only while its job runs
  }
}

// The imaging window over the machine's first disk (PHYSICALDRIVE0, as mapped by the test), as
// the Tools menu opens it.
struct Disk_Imager {
  TDriveList List;
  TLowLevelDrive* Disk = List.Add(std::make_unique<TBiosDrive>(TDriveId{int64_t{128}}, nullptr));
  Tf_fcopy CopyWindow;
  Tf_creimg2 Window;
  Disk_Imager() {
    Window.CopyWindow = &CopyWindow;
    Window.Fill_Sources(&List, Disk);
  }
};

// A file written on a file system writes the device under it. The scratch folder's file system
// lies here on a mapped device over partition 2 of a disk: imaging that disk, that partition or
// that mapped device into it is refused, saying why, before anything is asked or written;
// imaging another partition or another disk into it goes ahead.
TEST(CreateImage, AnImageOnAFileSystemOfTheImagedDeviceIsRefused) {
  test::ScratchDir dir;
  const dev_t fsDev = static_cast<dev_t>(File_Identity(dir.Path())->Dev);
  const std::string fsText = std::to_string(major(fsDev)) + ":" + std::to_string(minor(fsDev));
  const auto num = [&](int m) { return (major(fsDev) == 250 ? "249:" : "250:") + std::to_string(m); };
  test::FakeSysfs sys;
  sys.Block_Device("rqdisk", num(0));
  sys.Partition("rqdisk", "rqdisk1", num(1));
  sys.Partition("rqdisk", "rqdisk2", num(2));
  sys.Mapped("rqdm0", fsText, {"block/rqdisk/rqdisk2"});
  sys.Block_Device("rqother", num(16));
  const std::string dest = dir / "out.img";
  const auto refusal = [&](const std::string& device) {
    return "Invalid destination: '" + dest + "' is on a file system that lies on the drive being imaged (HD128:) ('" +
           device + "'), which is read and never written; a file written there changes the device being read.";
  };
  struct Case {
    std::string device;
    bool refused;
  };
  const Case cases[] = {{"/dev/rqdisk", true}, {"/dev/rqdisk2", true}, {"/dev/rqdm0", true},
                        {"/dev/rqdisk1", false}, {"/dev/rqother", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    test::DeviceMapGuard map("PHYSICALDRIVE0=" + c.device);
    test::FakeDevices devices;
    auto disk = test::FakeDisk::Patterned(64);
    devices.Add("\\\\.\\PHYSICALDRIVE0", disk);
    Disk_Imager imager;
    ASSERT_TRUE(imager.Disk->Is_Open());
    Tf_creimg2& w = imager.Window;
    w.ff_cto1->Set_FileName(dest);
    test::ScriptedUi ui;
    ui.Answer(mrOk);  // the refusal, or the summary
    w.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 1u);
    if (c.refused) {
      EXPECT_EQ(ui.Calls()[0].Text, refusal(c.device));
      EXPECT_FALSE(std::filesystem::exists(dest));
      EXPECT_FALSE(std::filesystem::exists(Working_Name(dest)));
    } else {
      EXPECT_EQ(ui.Calls()[0].Title, "Image file creation completed");
      EXPECT_EQ(dir.Get("out.img"), disk->Data);
      std::filesystem::remove(dest);
    }
    EXPECT_TRUE(std::none_of(disk->Log.begin(), disk->Log.end(), [](const test::FakeTransfer& t) { return t.Write; }));
  }
}

// An empty disk (zeros at every place compared) reached through a second mount of its image's
// folder (a copy of the file stands for it) was asked about with the plain "overwrite?" and OK
// the default. Zeros tell nothing: the question says that the file may be the drive being
// imaged, and Cancel is its default; Cancel leaves the file as it was and writes nothing.
TEST(CreateImage, AnEmptyDriveThroughAnotherPathIsDoubtedWithCancelTheDefault) {
  test::ScratchDir dir, other;
  const std::vector<uint8_t> zeros(256 * 512);
  const std::string disk = dir.Put("disk.bin", zeros), dest = other.Put("disk.bin", zeros);
  test::DeviceMapGuard map("PHYSICALDRIVE0=" + disk);
  Disk_Imager imager;
  ASSERT_TRUE(imager.Disk->Is_Open());
  imager.Window.ff_cto1->Set_FileName(dest);
  test::ScriptedUi ui;
  ui.Answer(mrCancel);
  imager.Window.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 1u);
  const test::UiCall& said = ui.Calls()[0];
  EXPECT_EQ(said.Text.rfind("'" + dest + "' may hold the same data as the drive being imaged (HD128:) ('" + disk +
                                "'), which is read and never written",
                            0),
            0u)
      << said.Text;
  EXPECT_TRUE(said.Text.ends_with("\r\rDo you want to overwrite '" + dest + "'?")) << said.Text;
  EXPECT_EQ(said.Buttons, Btns(mbOK, mbCancel));
  EXPECT_EQ(said.Default, mbCancel);
  EXPECT_EQ(other.Get("disk.bin"), zeros);
  EXPECT_EQ(dir.Get("disk.bin"), zeros);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(other.Path())) ++files;
  EXPECT_EQ(files, 1u);
  EXPECT_TRUE(Evidence_Files().empty());
  Reset_Drive_Globals();
}

// A disk of the machine (a plain file named as its first disk) imaged into each kind of image:
// more sectors than one window of the copy, and a last window cut short; nothing is asked
// but the summary, and the image opens again as the disk, byte for byte.
TEST(CreateImage, ADiskIsImagedIntoEveryKindOfImageWithoutAQuestion) {
  test::ScratchDir dir;
  std::vector<uint8_t> bytes(5000 * 512);
  uint32_t x = 12345;
  for (size_t k = 0; k < bytes.size(); ++k) {
    x = x * 1103515245u + 12345u;
    bytes[k] = k / 512 % 7 == 0 ? 0 : static_cast<uint8_t>(x >> 24);  // some sectors of zeros, as on a disk
  }
  const std::string disk = dir.Put("disk.bin", bytes);
  test::DeviceMapGuard map("PHYSICALDRIVE0=" + disk);
  Set_Image_Fragment_Size(1 << 20);
  struct Case {
    const char* name;
    bool multi, compressed;
  };
  for (Case c : {Case{"raw.img", false, false}, Case{"seg.img", true, false}, Case{"squeezed.imc", false, true},
                 Case{"lz4.imz", false, false}}) {
    SCOPED_TRACE(c.name);
    Disk_Imager imager;
    ASSERT_TRUE(imager.Disk->Is_Open());
    Tf_creimg2& w = imager.Window;
    w.ff_cto1->Set_FileName(dir / c.name);
    w.ff_cto1->Set_Multifile(c.multi);
    w.ff_cto1->Set_Compressed(c.compressed);
    test::ScriptedUi ui;
    ui.Answer(mrOk);  // the summary, and nothing else
    w.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Title, "Image file creation completed");
    EXPECT_EQ(ui.Calls()[0].Text, "Read errors: 0");
    TImgFileDrive img(dir / c.name, nullptr);
    ASSERT_EQ(img.Total_Sectors(), 5000);
    std::vector<uint8_t> read(bytes.size());
    uint16_t err = 0;
    for (int64_t s = 0; s < 5000; s += 100) ASSERT_TRUE(img.Read(s, 100, read.data() + s * 512, err)) << s;
    EXPECT_TRUE(read == bytes);
  }
  EXPECT_EQ(dir.Get("disk.bin"), bytes);
  Reset_Drive_Globals();
  Reset_Image_Drive_Globals();
}

TEST(CreateImage, EachUseShowsAFreshWindow) {
  test::ScriptedUi ui;
  TDriveList list;
  for (int run = 0; run < 2; ++run) {
    QTimer::singleShot(0, [run] {
      Tf_creimg2* w = Tf_creimg2::Current();
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(w->ff_cto1->Get_FileName().ends_with("/Untitled.img")) << run;
      w->ff_cto1->Set_FileName("/tmp/changed.img");
      w->Button_Cancel->click();
    });
    Tf_creimg2::Show_Create_Image(&list, nullptr, true);
    EXPECT_EQ(Tf_creimg2::Current(), nullptr);
  }
}

// Start without a source is no dead end: with no drive listed it says why (the machine's disk
// refuses to open, as a kernel refuses even root) and what to do, with drives listed but none
// chosen it asks for one; nothing is written either way.
TEST(CreateImage, StartWithoutASourceSaysWhatToDo) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  test::DeviceMapGuard map("PHYSICALDRIVE0=/dev/rq-vda");
  const TDeviceOpener previous = Set_Device_Opener([](const std::string&, uint32_t& err) {
    err = 5;  // EPERM and EACCES alike
    return std::unique_ptr<TBlockDevice>();
  });
  TDriveList empty, one;
  auto d = std::make_unique<MemDrive>(int64_t{16});
  d->Set_Name("MEM1:");
  one.Add(std::move(d));
  for (TDriveList* list : {&empty, &one}) {
    SCOPED_TRACE(list == &empty ? "no drive listed" : "none chosen");
    ui.Answer(mrOk);
    QTimer::singleShot(0, [&dir] {
      Tf_creimg2* w = Tf_creimg2::Current();
      ASSERT_NE(w, nullptr);
      w->ff_cto1->Set_FileName(dir / "x.img");
      QTest::mouseClick(w->Button_Start, Qt::LeftButton);
      w->Button_Cancel->click();
    });
    Tf_creimg2::Show_Create_Image(list, nullptr, true);
    ASSERT_EQ(ui.Calls().size(), list == &empty ? 1u : 2u);
    const std::string said = ui.Calls().back().Text;
    if (list == &empty) {
      EXPECT_NE(said.find("No drive was found that could be imaged."), std::string::npos) << said;
      EXPECT_NE(said.find("/dev/rq-vda (PHYSICALDRIVE0) cannot be opened: Access is denied."), std::string::npos) << said;
      // Starting as root is advised only where it would help.
      EXPECT_EQ(said.find("start the program as root") != std::string::npos, !Runs_As_Root()) << said;
      if (Runs_As_Root()) {
        EXPECT_NE(said.find("The program runs as root and is refused all the same"), std::string::npos) << said;
      }
      EXPECT_NE(said.find("member row"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, No_Source_Text(true));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
  Set_Device_Opener(previous);
}

}  // namespace
}  // namespace rq
