// The copy action of the main window with its copy window, offscreen with scripted answers: a
// RAID-5 cut by the independent striper comes back byte for byte, spare sectors, cancel, the
// overwrite question, the disk page's checks (a member under any name is refused) and a failure
// leaving the action after the release.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "foundation/format.h"
#include "foundation/stc64.h"
#include "foundation/segname.h"
#include "foundation/stlz4.h"
#include "shell/copy_fixture.h"
#include "platform/evidence.h"
#include "platform/termsignal.h"
#include "shell/main.h"
#include "shell/named.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"
#include "support/faulty_fs.h"
#include "support/mostly_empty.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;
using test::ScratchDir;
using test::ScriptedUi;

class CopyAction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    fixture_ = new test::StripedFixture(test::Make_Striped_Raid5(*dir_, 3, 16, 2));
  }
  static void TearDownTestSuite() {
    delete fixture_;
    delete dir_;
  }
  void SetUp() override {
    test::Reset_Copy_State();
    Set_Raid_Log_Writer([](const std::string&) {});
  }
  void TearDown() override { test::Reset_Copy_State(); }

  // The striped RAID-5 of 3 slots with slot 2 missing, opened.
  static void Open_Striped() {
    test::Set_Array(kRaidType5, 3, 16, rot_backward);
    test::Put_Member(1, fixture_->members[0]);
    test::Put_Member(3, fixture_->members[2]);
    CurOpenCount = 2;
  }
  static void To_Image(TMainform& f, const std::string& name, bool append = false) {
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
    Named_Child<QLineEdit>(f, "Edit_DestinationFile")->setText(QString::fromStdString(name));
    Named_Child<QCheckBox>(f, "CB_Append")->setChecked(append);
  }
  static std::string Label(TMainform& f) { return Named_Child<QLabel>(f, "Label_Sector")->text().toStdString(); }

  static ScratchDir* dir_;
  static test::StripedFixture* fixture_;
};
ScratchDir* CopyAction::dir_ = nullptr;
test::StripedFixture* CopyAction::fixture_ = nullptr;

TEST_F(CopyAction, Raid5WithAMissingMemberCopiesToTheOriginalImage) {
  ASSERT_EQ(fixture_->image.size(), 4u << 20);
  struct Case {
    bool append;
    int64_t extra;
  };
  for (Case c : {Case{false, 0}, Case{true, 2 * 16065}}) {
    Open_Striped();
    ScratchDir out;
    ScriptedUi ui;
    TMainform f;
    To_Image(f, out / "raid.img", c.append);
    f.Action_CopyExecute();
    std::vector<uint8_t> img = out.Get("raid.img");
    const int64_t size = Raid_Data_Sectors() * 512;
    ASSERT_EQ(static_cast<int64_t>(img.size()), size + c.extra * 512) << "append " << c.append;
    EXPECT_EQ(size, static_cast<int64_t>(fixture_->image.size()));
    EXPECT_TRUE(std::equal(fixture_->image.begin(), fixture_->image.end(), img.begin()));
    EXPECT_TRUE(std::all_of(img.begin() + size, img.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Label(f), "Ready!");
    EXPECT_EQ(f.CurrentStep, 6);
    EXPECT_EQ(Named_Child<Tf_copyprogress>(f, "f_copyprogress")->result(), mrOk);
    EXPECT_EQ(Named_Child<Tf_copyprogress>(f, "f_copyprogress")->LB_Raid->count(), 3);
    EXPECT_EQ(Named_Child<Tf_copyprogress>(f, "f_copyprogress")->LB_Raid->item(1)->text(), "n/a");
    EXPECT_EQ(CurTargetStream, nullptr);
    // Once the values no longer allow a copy, the last copy's "Ready!" goes.
    Named_Child<QLineEdit>(f, "Edit_BlockSize")->setText("0");
    f.Action_CopyUpdate();
    EXPECT_FALSE(Named_Child<QAction>(f, "Action_Copy")->isEnabled());
    EXPECT_EQ(Label(f), "");
  }
}

// The compressed container and the LZ4 image the copy writes, opened again as the program opens
// images: every sector is the original file system's, spare sectors included.
TEST_F(CopyAction, CompressedAndLz4ImagesReopenAsTheOriginal) {
  struct Case {
    const char* name;
    bool compressed, good, multi, append;
  };
  const Case cases[] = {{"raid.imc", true, true, false, false}, {"raid.IMZ", false, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset_Image_Drive_Globals();
    Open_Striped();
    ScratchDir out;
    ScriptedUi ui;
    TMainform f;
    To_Image(f, out / c.name, c.append);
    Named_Child<QCheckBox>(f, "CB_Compressed")->setChecked(c.compressed);
    Named_Child<QCheckBox>(f, "CB_Multifile")->setChecked(c.multi);
    Named_Child<QRadioButton>(f, "RB_Good")->setChecked(c.good);
    f.Action_CopyExecute();
    ASSERT_EQ(Label(f), "Ready!");
    const int64_t array = Raid_Data_Sectors();
    ASSERT_EQ(array * 512, static_cast<int64_t>(fixture_->image.size()));
    TImgFileDrive d(out / c.name, nullptr);
    ASSERT_TRUE(d.Is_Open());
    if (c.compressed) {
      auto* squeezed = dynamic_cast<TSqueezedStream*>(d.Stream.get());
      ASSERT_NE(squeezed, nullptr);
      EXPECT_EQ(squeezed->Get_CompressionEngine(), 2);  // "Good (slow!)"
    } else {
      EXPECT_NE(dynamic_cast<TLZ4Stream*>(d.Stream.get()), nullptr);
    }
    ASSERT_EQ(d.Total_Sectors(), array + (c.append ? Spare_Sector_Count() : 0));
    std::vector<uint8_t> buf(128 * 512);
    for (int64_t s = 0; s < d.Total_Sectors(); s += 128) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(128, d.Total_Sectors() - s));
      uint16_t err = 0;
      ASSERT_TRUE(d.Read(s, n, buf.data(), err)) << s << " error " << err;
      for (int32_t k = 0; k < n; ++k) {
        const int64_t at = (s + k) * 512;
        const uint8_t* got = buf.data() + k * 512;
        if (s + k < array)
          ASSERT_EQ(std::memcmp(got, fixture_->image.data() + at, 512), 0) << "sector " << s + k;
        else
          ASSERT_TRUE(std::all_of(got, got + 512, [](uint8_t b) { return b == 0; })) << "spare " << s + k;
      }
    }
  }
  Reset_Image_Drive_Globals();
}

// The names in a folder that are working names ("x.016.incomplete"), sorted.
std::vector<std::string> Working_Names_In(const ScratchDir& dir) {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    if (Is_Working_Name(e.path().filename().string())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  return left;
}

// A compressed container's Close still writes (its last chunks and its index) and may begin a
// segment file of its own; the LZ4 image compresses its last segment there. Split into small
// fragments, the image is "Ready!" only with every segment under its final name, and opened by
// its name it is whole: not incomplete, and its last sector holds the array's last sector.
TEST_F(CopyAction, ASplitCompressedImageIsReadyOnlyWithEverySegmentUnderItsFinalName) {
  struct Case {
    const char* name;
    bool compressed;
    int64_t fragment;
  };
  const Case cases[] = {{"raid.imc", true, 4096},  {"raid.imc", true, 6144}, {"raid.imc", true, 10240},
                        {"raid.imc", true, 16384}, {"raid.imz", false, 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " in fragments of " << c.fragment);
    Reset_Image_Drive_Globals();
    Set_Image_Fragment_Size(c.fragment);
    Open_Striped();
    ScratchDir out;
    ScriptedUi ui;
    TMainform f;
    To_Image(f, out / c.name);
    Named_Child<QCheckBox>(f, "CB_Compressed")->setChecked(c.compressed);
    Named_Child<QCheckBox>(f, "CB_Multifile")->setChecked(true);
    f.Action_CopyExecute();
    EXPECT_EQ(Label(f), "Ready!");
    EXPECT_EQ(Working_Names_In(out), std::vector<std::string>{});
    const int64_t array = Raid_Data_Sectors();
    TImgFileDrive d(out / c.name, nullptr);
    ASSERT_TRUE(d.Is_Open());
    if (c.compressed) {
      EXPECT_GT(d.Stream->Segment_Count(), 1);  // the LZ4 image keeps segments of its own size
    }
    EXPECT_EQ(d.Stream->Incomplete_Reason(), "");
    ASSERT_EQ(d.Total_Sectors(), array);
    std::vector<uint8_t> last(512);
    uint16_t err = 0;
    ASSERT_TRUE(d.Read(array - 1, 1, last.data(), err)) << "error " << err;
    EXPECT_EQ(std::memcmp(last.data(), fixture_->image.data() + (array - 1) * 512, 512), 0);
  }
  Reset_Image_Drive_Globals();
}

// A destination too small for the image: the free-space question names the image by the name it
// takes, and once the disk is full the error says so, never only that a stream write failed.
TEST_F(CopyAction, AFullDiskIsNamedAsAFullDisk) {
  Open_Striped();
  ScratchDir out;
  test::FaultyFs fs;
  fs.Set_Free_Space(0);
  fs.Fill_After((int64_t{1} << 20) + 1000, 112);  // a write meets the end part-way: it comes short
  ScriptedUi ui;
  ui.Set_Strict(false);
  ui.Answer(mrIgnore);  // the free-space question: go on
  TMainform f;
  To_Image(f, out / "F.img");
  std::string said;
  try {
    f.Action_CopyExecute();  // the failure goes on to the program's error handler
  } catch (const std::exception& e) {
    said = std::string(e.what()) + "\n";
  }
  fs.Fill_After(-1, 0);
  ASSERT_FALSE(ui.Calls().empty());
  EXPECT_EQ(ui.Calls()[0].Text, "File '" + (out / "F.img") + "' is too large for drive " + out.Path() +
                                    ".\rDo you want to select another path?");
  for (const test::UiCall& c : ui.Calls()) said += c.Text + "\n";
  EXPECT_NE(said.find("There is not enough space on the disk."), std::string::npos) << said;
  EXPECT_NE(Label(f), "Ready!");
  EXPECT_FALSE(out.Exists("F.img"));
}

// What the finish of an image will need, known before anything is written, is checked then: a
// name so long that the record's temporary name passes what the folder takes, and a file of
// another's under the record's name. Nothing is written, and the message says what and where.
TEST_F(CopyAction, WhatTheFinishWillNeedIsCheckedBeforeTheFirstByte) {
  struct Case {
    const char* what;
    std::string name;  // of the image, in the folder
    bool foreignRecord;
    const char* said;
  };
  const Case cases[] = {
      {"a name of 242 bytes", std::string(238, 'n') + ".img", false, "this folder takes names of at most 255 bytes"},
      {"a name of 245 bytes", std::string(241, 'n') + ".img", false, "this folder takes names of at most 255 bytes"},
      {"another's file under the record's name", "r.img", true, "is no record of this user's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset_Image_Drive_Globals();
    Set_Image_Fragment_Size(1 << 20);
    Open_Striped();
    ScratchDir out;
    if (c.foreignRecord) {
      out.Put(c.name + ".finishing", {'x'});
      ASSERT_EQ(::chmod((out / (c.name + ".finishing")).c_str(), 0644), 0);
    }
    ScriptedUi ui;
    ui.Set_Strict(false);
    TMainform f;
    To_Image(f, out / c.name);
    Named_Child<QCheckBox>(f, "CB_Multifile")->setChecked(true);
    f.Action_CopyExecute();
    std::string said;
    for (const test::UiCall& call : ui.Calls()) said += call.Text + "\n";
    EXPECT_NE(said.find("Cannot create file " + (out / c.name) + ": "), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("Nothing was written"), std::string::npos) << said;
    EXPECT_EQ(Working_Names_In(out), std::vector<std::string>{});
    EXPECT_FALSE(out.Exists(c.name));
    EXPECT_NE(Label(f), "Ready!");
  }
  Reset_Image_Drive_Globals();
}

TEST_F(CopyAction, CopyIsEnabledFromTheCountAndBlockSizeEdits) {
  Open_Striped();  // RAID-5 of 3 slots, 2 members open
  TMainform f;
  QLineEdit* n = Named_Child<QLineEdit>(f, "Edit_NoDrives");
  QLineEdit* b = Named_Child<QLineEdit>(f, "Edit_BlockSize");
  struct Case {
    const char *count, *block;
    bool enabled;
  };
  const Case cases[] = {
      {" 3 ", "16", true},  {"3", "0", false},   {"4", "16", false},  // 2 open of 4: too few
      {"3", "abc", false},  {"2", "16", false},  {"3", "$10", true},
      {"4294967299", "16", false},  // no 32-bit number: not read as 3
  };
  for (const Case& c : cases) {
    n->setText(c.count);
    b->setText(c.block);
    f.Action_CopyUpdate();
    EXPECT_EQ(Named_Child<QAction>(f, "Action_Copy")->isEnabled(), c.enabled)
        << '"' << c.count << "\" \"" << c.block << '"';
  }
}

TEST_F(CopyAction, CancelAfterTheFirstTickLeavesAShortImageAndNoReady) {
  enum class How { Button, Esc };
  for (How how : {How::Button, How::Esc}) {
    Open_Striped();
    ScratchDir out;
    ScriptedUi ui;
    ui.Answer(mrYes);  // "Do you want to cancel?"
    ui.Answer(mrOk);   // the short image is kept under a name that says it is incomplete
    test::SteppingClock clock(1);
    TMainform f;
    To_Image(f, out / "raid.img", true);
    Tf_copyprogress* w = Named_Child<Tf_copyprogress>(f, "f_copyprogress");
    clock.On_Read([w, how] {
      if (!w->Is_Running()) return false;
      QMetaObject::invokeMethod(
          w,
          [w, how] {
            if (how == How::Button) QTest::mouseClick(w->Button1, Qt::LeftButton);
            else QTest::keyClick(w, Qt::Key_Escape);
          },
          Qt::QueuedConnection);
      return true;
    });
    f.Action_CopyExecute();
    EXPECT_FALSE(std::filesystem::exists(out / "raid.img"));  // nothing passes for the whole image
    std::vector<uint8_t> img = out.Get("raid.img.incomplete");
    // Short, whole sectors, the array's own bytes, and no spare sectors after them.
    ASSERT_GT(img.size(), 0u);
    EXPECT_LT(img.size(), fixture_->image.size());
    EXPECT_EQ(img.size() % 512, 0u);
    EXPECT_TRUE(std::equal(img.begin(), img.end(), fixture_->image.begin()));
    EXPECT_EQ(w->result(), mrCancel);
    EXPECT_NE(Label(f), "Ready!");
    EXPECT_NE(Label(f).find("Cancelled"), std::string::npos) << Label(f);
    EXPECT_EQ(f.CurrentStep, 1);
    ASSERT_EQ(ui.Calls().size(), 2u);
    EXPECT_EQ(ui.Calls()[0].Text, "Do you want to cancel?");
    EXPECT_NE(ui.Calls()[1].Text.find("'" + (out / "raid.img") + "' kept as '" + (out / "raid.img") + ".incomplete'"),
              std::string::npos)
        << ui.Calls()[1].Text;
  }
}

// A logout or a service stop during a copy (SIGTERM: its handler sets the flag set here) ends it
// as Cancel does, asking nothing: its end status reaches the log file before the copy returns,
// and the short image keeps its working name.
TEST_F(CopyAction, ATerminationSignalEndsTheCopyLikeCancelWithItsStatusInTheLogFile) {
  Open_Striped();
  ScratchDir out;
  const std::string logPath = out / "run.log";
  SetLogFile(logPath, true);
  Set_Raid_Log_Writer({});  // the copy's lines go to the log file
  ScriptedUi ui;            // nothing is asked
  test::SteppingClock clock(1);
  TMainform f;
  To_Image(f, out / "raid.img", true);
  Tf_copyprogress* w = Named_Child<Tf_copyprogress>(f, "f_copyprogress");
  clock.On_Read([w] {
    if (!w->Is_Running()) return false;
    Request_Termination(SIGTERM);
    return true;
  });
  f.Action_CopyExecute();
  Clear_Termination();
  CloseLogFile();
  Reset_Log();
  const std::string status = Label(f);
  EXPECT_EQ(status.rfind("Stopped at sector", 0), 0u) << status;
  EXPECT_NE(status.find("the program was terminated by a signal (SIGTERM)"), std::string::npos) << status;
  EXPECT_NE(status.find("kept as '" + (out / "raid.img.incomplete") + "'"), std::string::npos) << status;
  EXPECT_TRUE(ui.Calls().empty());
  EXPECT_EQ(w->result(), mrCancel);
  std::ifstream in(logPath, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("Copy to '" + (out / "raid.img") + "': " + status), std::string::npos) << log;
  EXPECT_NE(log.find("'" + (out / "raid.img") + "' kept as '" + (out / "raid.img.incomplete") + "'"),
            std::string::npos)
      << log;
  EXPECT_FALSE(std::filesystem::exists(out / "raid.img"));
  const std::vector<uint8_t> img = out.Get("raid.img.incomplete");
  ASSERT_GT(img.size(), 0u);
  EXPECT_LT(img.size(), fixture_->image.size());
  EXPECT_TRUE(std::equal(img.begin(), img.end(), fixture_->image.begin()));
}

// Closing the main window while the copy runs beneath it: whichever way the close comes (a close
// event such as the keyboard's, a close call, "Exit", the window manager's request on the blocked
// window), it asks; No lets the copy complete, Yes ends it as Cancel does, and the window stays
// with the end status, which is logged too.
TEST_F(CopyAction, EveryWayOfClosingTheMainWindowDuringACopyAsks) {
  enum class How { Event, Close, Exit, WindowManager };
  struct Case {
    How how;
    int answer;
  };
  for (const Case c : {Case{How::Event, mrNo}, Case{How::Event, mrYes}, Case{How::Close, mrYes},
                       Case{How::Exit, mrYes}, Case{How::WindowManager, mrYes}}) {
    SCOPED_TRACE(::testing::Message() << int(c.how) << " answered " << c.answer);
    test::Reset_Copy_State();  // each copy's throttle starts with its own clock
    Open_Striped();
    ScratchDir out;
    setenv("RAIDQ_SETTINGS", (out / "settings.ini").c_str(), 1);  // what closing stores stays here
    std::string log;
    Set_Raid_Log_Writer([&log](const std::string& t) { log += t + "\n"; });
    ScriptedUi ui;
    ui.Answer(c.answer);                  // "Do you want to cancel?"
    if (c.answer == mrYes) ui.Answer(mrOk);  // the short image is kept under its working name
    test::SteppingClock clock(1);
    TMainform f;
    f.show();
    To_Image(f, out / "raid.img");
    Tf_copyprogress* w = Named_Child<Tf_copyprogress>(f, "f_copyprogress");
    clock.On_Read([&f, w, c] {
      if (!w->Is_Running()) return false;
      QMetaObject::invokeMethod(
          &f,
          [&f, c] {
            switch (c.how) {
              case How::Event: {
                QCloseEvent e;
                QApplication::sendEvent(&f, &e);
                break;
              }
              case How::Close: f.close(); break;
              case How::Exit: Named_Child<QAction>(f, "Exit1")->trigger(); break;
              case How::WindowManager: f.Close_While_Blocked(); break;
            }
          },
          Qt::QueuedConnection);
      return true;
    });
    f.Action_CopyExecute();
    EXPECT_TRUE(f.isVisible());
    ASSERT_GE(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, "Do you want to cancel?");
    if (c.answer == mrNo) {
      EXPECT_EQ(Label(f), "Ready!");
      EXPECT_EQ(out.Get("raid.img"), fixture_->image);
      EXPECT_EQ(ui.Calls().size(), 1u);
    } else {
      EXPECT_EQ(Label(f).rfind("Cancelled at sector", 0), 0u) << Label(f);
      EXPECT_NE(Label(f).find("kept as '" + (out / "raid.img.incomplete") + "'"), std::string::npos) << Label(f);
      EXPECT_FALSE(std::filesystem::exists(out / "raid.img"));
      EXPECT_TRUE(std::filesystem::exists(out / "raid.img.incomplete"));
    }
    EXPECT_NE(log.find("Copy to '" + (out / "raid.img") + "': " + Label(f)), std::string::npos) << log;
    // With the copy over, closing closes.
    f.close();
    EXPECT_FALSE(f.isVisible());
    unsetenv("RAIDQ_SETTINGS");
  }
}

// A raw segmented image beside an LZ4 image of the same base name, whose follow-on names the raw
// set would need: the refusal comes before the overwrite question, and reaches the log.
TEST_F(CopyAction, ANameTheImageCannotTakeIsRefusedBeforeAnythingIsAsked) {
  Open_Striped();
  ScratchDir out;
  {
    TLZ4Stream lz(out / "raid.imz", fmCreate, kLZ4ImageSegmentSize, 4096);
    const std::vector<uint8_t> bytes(4096, 0x11);
    lz.WriteBuffer(bytes.data(), 4096);
    lz.Close();
  }
  std::filesystem::copy_file(out / "raid.imz", out / "raid.001");  // as the LZ4 image's second segment
  out.Put("raid.img", {1, 2, 3});
  Set_Image_Fragment_Size(1 << 20);
  SetLogFile(out / "run.log", true);
  ScriptedUi ui;
  ui.Answer(mrOk);
  TMainform f;
  To_Image(f, out / "raid.img");
  Named_Child<QCheckBox>(f, "CB_Multifile")->setChecked(true);
  f.Action_CopyExecute();
  CloseLogFile();
  Reset_Log();
  ASSERT_EQ(ui.Calls().size(), 1u);
  const std::string refusal = "Cannot create file " + (out / "raid.001") +
                              ": a file that is not part of this image is in the way there. Nothing was written.";
  EXPECT_EQ(ui.Calls()[0].Text, refusal);
  const std::vector<uint8_t> bytes = out.Get("run.log");
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(refusal), std::string::npos);
  EXPECT_EQ(out.Get("raid.img"), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_FALSE(out.Exists("raid.img.incomplete"));
}

TEST_F(CopyAction, OverwriteAnsweredNoLeavesTheFileAsItWas) {
  Open_Striped();
  ScratchDir out;
  const std::vector<uint8_t> before = {1, 2, 3, 4, 5};
  const std::string name = out.Put("old.img", before);
  ScriptedUi ui;
  ui.Answer(mrNo);
  TMainform f;
  To_Image(f, name);
  f.Action_CopyExecute();
  EXPECT_EQ(out.Get("old.img"), before);
  EXPECT_EQ(ui.Calls().at(0).Text, "Do you want to overwrite '" + name + "'?");
  EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbYes, mbNo));
  EXPECT_EQ(Label(f), "");
  EXPECT_EQ(f.CurrentStep, 1);
}

// A member file chosen as destination (here by another path) was truncated and rewritten, with
// "Ready!". It is refused before the overwrite question and before anything is opened.
TEST_F(CopyAction, AMemberFileAsDestinationIsRefusedBeforeTheOverwriteQuestion) {
  ScratchDir dir;
  test::Set_Array(kRaidType5, 3, 16, rot_backward);
  Register_Image_Drive_Kind();
  const std::string m1 = dir.Put("m1.img", fixture_->members[0]);
  CurDrives.Set(1, std::make_unique<TImgFileDrive>(m1, nullptr));
  test::Put_Member(3, fixture_->members[2]);
  CurOpenCount = 2;
  for (bool image : {true, false}) {
    ScriptedUi ui;
    ui.Answer(mrOk);
    TMainform f;
    const std::string other = dir / "./m1.img";
    if (image) {
      To_Image(f, other);
    } else {
      Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_VirtualImage"));
      Named_Child<QLineEdit>(f, "Edit_DestinationVImage")->setText(QString::fromStdString(other));
    }
    f.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, "Invalid destination: '" + other + "' (the file '" + m1 +
                                      "') is member 1 of the RAID, which is read and never written.");
    EXPECT_EQ(dir.Get("m1.img"), fixture_->members[0]);
    EXPECT_EQ(f.CurrentStep, 1);
    EXPECT_EQ(Label(f), "");
  }
}

// A member of a mostly empty array (member 2: zeros at every place the check used to compare)
// named as the destination through a second mount of its folder (a copy stands for it: another
// identity, the member's bytes), or through a path that cannot read its first block, got one
// plain "overwrite?" and was then overwritten with the array. It is refused before the question.
// A copy of a member whose data the places compared meet too seldom to tell (member 3) may be
// written, but the question says that it may be the member, and No is its default. Where the
// places compared tell the file apart from every member, the question does not doubt: a file of
// zeros that holds only member 1's first sector among places where member 1 holds data, and an
// older image whose follow-on segment holds data only where every member holds zeros (it was
// said to "may hold the same data as member 2", with no place alike, and No the default). A copy
// of a member that holds data only where no place compared falls (member 4: zeros at every one)
// got the plain question with Yes the default, and was overwritten: zeros tell nothing, so the
// question says that it may be the member, and No is its default.
TEST_F(CopyAction, AMostlyEmptyMemberThroughAnotherPathIsNeverOverwritten) {
  constexpr int64_t kBytes = 8 << 20;  // more places than a comparison reads
  ScratchDir dir, other;
  test::Set_Array(kRaidType5, 4, 16, rot_backward);
  Register_Image_Drive_Kind();
  const std::vector<uint8_t> one = test::Mostly_Empty_Member(kBytes, 1);
  const std::vector<uint8_t> two = test::Mostly_Empty_Member(kBytes, 2, false);
  const std::vector<uint8_t> three = test::Sparse_Member(kBytes, {0, 5}, 3);
  std::vector<uint8_t> four(kBytes);
  const std::vector<int64_t> sampled = Sample_Places(kBytes);
  int64_t unsampled = 1;
  while (std::find(sampled.begin(), sampled.end(), unsampled) != sampled.end()) ++unsampled;
  std::fill_n(four.begin() + unsampled * kSamplePlaceBytes, 512, uint8_t{0xE5});
  const std::string m[] = {"", dir.Put("m1.img", one), dir.Put("m2.img", two), dir.Put("m3.img", three),
                           dir.Put("m4.img", four)};
  for (int k = 1; k <= 4; ++k) CurDrives.Set(k, std::make_unique<TImgFileDrive>(m[k], nullptr));
  CurOpenCount = 4;
  std::vector<uint8_t> firstSector(kBytes), elsewhere(kBytes);
  std::copy(one.begin(), one.begin() + 512, firstSector.begin());
  for (int64_t at = test::kMostlyEmptyPeriod; at + test::kMostlyEmptyPeriod <= kBytes; at += test::kMostlyEmptyPeriod)
    std::fill(elsewhere.begin() + at + 48 * 1024, elsewhere.begin() + at + 52 * 1024, uint8_t{0x6B});
  enum Said { kRefused, kDoubted, kAsked };
  struct Case {
    const char* what;
    std::string dest, segment;  // the destination; the older image's follow-on segment, if any
    std::vector<uint8_t> bytes;
    int member;  // the member named
    Said said;
  };
  const Case cases[] = {
      {"member 2 through a second mount", other.Put("m2.img", two), "", two, 2, kRefused},
      {"member 2 through a path that cannot read its first block", other.Put("m2-eio.img", two), "", two, 2,
       kRefused},
      {"a copy of member 3", other.Put("m3.img", three), "", three, 3, kDoubted},
      {"a copy of member 4, zeros at every place compared", other.Put("m4.img", four), "", four, 4, kDoubted},
      {"zeros but member 1's first sector", other.Put("zeros.img", firstSector), "", firstSector, 0, kAsked},
      {"an older image with data where no member has any", other.Put("older.img", {0x6B}),
       other.Put("older.001", elsewhere), {0x6B}, 0, kAsked},
  };
  test::FaultyFs faulty;
  faulty.Fail_Reads(cases[1].dest, 0, 512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUi ui;
    ui.Answer(c.said == kRefused ? mrOk : mrNo);
    TMainform f;
    To_Image(f, c.dest);
    f.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 1u);
    const test::UiCall& said = ui.Calls()[0];
    if (c.said == kRefused) {
      EXPECT_EQ(said.Text.rfind(Format("Invalid destination: '%s' holds the same data as member %d of the RAID ('%s')",
                                       c.dest, c.member, m[c.member]),
                                0),
                0u)
          << said.Text;
    } else {
      const std::string question = "Do you want to overwrite '" + c.dest + "'?";
      if (c.said == kDoubted) {
        EXPECT_EQ(said.Text.rfind(Format("'%s' may hold the same data as member %d of the RAID ('%s'), which is read "
                                         "and never written",
                                         c.dest, c.member, m[c.member]),
                                  0),
                  0u)
            << said.Text;
      } else {
        EXPECT_EQ(said.Text, question);
      }
      EXPECT_TRUE(said.Text.ends_with("\r\r" + question) || said.Text == question) << said.Text;
      EXPECT_EQ(said.Buttons, Btns(mbYes, mbNo));
      EXPECT_EQ(said.Default == mbNo, c.said == kDoubted);
    }
    EXPECT_TRUE(other.Get(c.dest.substr(other.Path().size() + 1)) == c.bytes);
    if (!c.segment.empty()) {
      EXPECT_TRUE(other.Get(c.segment.substr(other.Path().size() + 1)) == elsewhere);
    }
    EXPECT_EQ(Label(f), "");
    EXPECT_EQ(f.CurrentStep, 1);
  }
}

// A disk destination that was a member under another drive name (one device as HD128 and
// HD129, a loop device over a member's image, the disk a member's image lies on) got the
// CAUTION question and then "Ready!", and the member was changed. Devices are compared by
// identity: each is refused before anything is asked, and an unrelated disk is still offered.
TEST_F(CopyAction, ADiskThatHoldsAMemberUnderAnotherNameIsRefusedBeforeTheCaution) {
  ScratchDir dir;
  const std::string m1 = dir.Put("m1.img", fixture_->members[0]);
  const std::string fsDev = std::to_string(major(File_Identity(m1)->Dev)) + ":" + std::to_string(minor(File_Identity(m1)->Dev));
  test::FakeSysfs sys;
  sys.Block_Device("rqdisk", fsDev == "250:0" ? "249:0" : "250:0");
  sys.Partition("rqdisk", "rqdisk1", fsDev);  // the file system the member image lies on
  sys.Loop("rqloop0", "251:0", dir / "./m1.img");
  sys.Block_Device("rqother", "251:16");
  Register_Image_Drive_Kind();
  const std::string holds = "The destination HD128: holds the image of member 1 of the RAID being copied ('" + m1 +
                            "'); writing it would change the member.";
  struct Case {
    const char* why;
    std::string map;     // RAIDQ_DEVICE_MAP
    bool memberIsDisk;   // member 1 is HD129 (else the image file m1.img)
    std::string refusal; // "" for a disk that may be written
  };
  const Case cases[] = {
      {"one device as two drive names", "PHYSICALDRIVE0=/dev/rqloop0;PHYSICALDRIVE1=/dev/rqloop0", true,
       "The destination HD128: is member 1 of the RAID being copied under another name: both are the device "
       "'/dev/rqloop0'."},
      {"a loop device over the member's image", "PHYSICALDRIVE0=/dev/rqloop0", false,
       "The destination HD128: is the image of member 1 of the RAID being copied ('" + m1 +
           "') under another name; writing it would change the member."},
      {"the disk the member's image lies on", "PHYSICALDRIVE0=/dev/rqdisk", false, holds},
      {"the member's image file named as a disk", "PHYSICALDRIVE0=" + m1, false,
       "The destination HD128: is the image of member 1 of the RAID being copied ('" + m1 +
           "') under another name; writing it would change the member."},
      {"an unrelated disk", "PHYSICALDRIVE0=/dev/rqother", false, ""},
  };
  for (const Case& c : cases) {
    test::DeviceMapGuard map(c.map);
    test::FakeDevices devices;
    auto shared = std::make_shared<test::FakeDisk>();
    shared->Data = fixture_->members[0];
    devices.Add("\\\\.\\PHYSICALDRIVE0", shared);
    devices.Add("\\\\.\\PHYSICALDRIVE1", shared);
    test::Set_Array(kRaidType5, 3, 16, rot_backward);
    if (c.memberIsDisk) CurDrives.Set(1, std::make_unique<TBiosDrive>(TDriveId{int64_t{129}}, nullptr));
    else CurDrives.Set(1, std::make_unique<TImgFileDrive>(m1, nullptr));
    test::Put_Member(3, fixture_->members[2]);
    CurOpenCount = 2;
    TBiosDrive dest(TDriveId{int64_t{128}}, nullptr);
    ASSERT_TRUE(dest.Is_Open()) << c.why;
    TMainform f;
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_PhysicalDisk"));
    f.Add_Destination_Disk("HD128:", &dest);
    ScriptedUi ui;
    ui.Answer(c.refusal.empty() ? mrCancel : mrOk);
    f.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 1u) << c.why;
    if (c.refusal.empty()) EXPECT_EQ(ui.Calls()[0].Text.rfind("CAUTION", 0), 0u) << c.why;
    else EXPECT_EQ(ui.Calls()[0].Text, c.refusal) << c.why;
    EXPECT_EQ(dir.Get("m1.img"), fixture_->members[0]) << c.why;
    EXPECT_EQ(shared->Data, fixture_->members[0]) << c.why;
    EXPECT_TRUE(std::none_of(shared->Log.begin(), shared->Log.end(), [](const test::FakeTransfer& t) { return t.Write; }))
        << c.why;
    EXPECT_EQ(f.CurrentStep, 1) << c.why;
    EXPECT_EQ(Label(f), "") << c.why;
    test::Reset_Copy_State();
  }
}

// The verify by parity over members that are all disks (the member images named as the
// machine's disks, in another order than the array's): every window is read from the disks and
// checked, nothing is asked, and the image is the array.
TEST_F(CopyAction, DiskMembersVerifiedByParityCopyWithoutAQuestion) {
  ScratchDir dir;
  ASSERT_FALSE(test::Stripe({*dir_ / "fs.img", dir / "m", 5, 3, 16, 0, "backward", 0}).empty());
  test::DeviceMapGuard map("PHYSICALDRIVE0=" + dir / "m3.img" + ";PHYSICALDRIVE1=" + dir / "m1.img" +
                           ";PHYSICALDRIVE2=" + dir / "m2.img");
  test::Set_Array(kRaidType5, 3, 16, rot_backward);
  for (int m = 1; m <= 3; ++m) CurDrives.Set(m, std::make_unique<TBiosDrive>(TDriveId{int64_t{128 + m % 3}}, nullptr));
  CurOpenCount = 3;
  ScratchDir out;
  ScriptedUi ui;
  TMainform f;
  To_Image(f, out / "verified.img");
  Named_Child<QCheckBox>(f, "CB_Verify")->setChecked(true);
  f.Action_CopyExecute();
  EXPECT_TRUE(ui.Calls().empty());
  EXPECT_EQ(Label(f), "Ready!");
  EXPECT_TRUE(out.Get("verified.img") == fixture_->image);
}

TEST_F(CopyAction, EmptyNamesAreRefusedWithAMessage) {
  Open_Striped();
  for (bool image : {true, false}) {
    ScriptedUi ui;
    ui.Answer(mrOk);
    TMainform f;
    Named_Child<QTabWidget>(f, "PC_Destination")
        ->setCurrentWidget(image ? Named_Child<QWidget>(f, "TS_Image") : Named_Child<QWidget>(f, "TS_VirtualImage"));
    f.Action_CopyExecute();
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("name"), std::string::npos) << ui.Calls()[0].Text;
    EXPECT_EQ(f.CurrentStep, 1);
  }
}

class CopyToDisk : public CopyAction {
 protected:
  void SetUp() override {
    CopyAction::SetUp();
    test::Make_Raid0(2, 8, 4);  // 16 array sectors
    disk = std::make_unique<MemDrive>(40);
    std::fill(disk->Raw(0), disk->Raw(0) + 40 * 512, 0xAA);
    disk->Set_Name("HD130:");
    disk->Replace_IoErrorHandler(nullptr);
    f = std::make_unique<TMainform>();
    Named_Child<QTabWidget>(*f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(*f, "TS_PhysicalDisk"));
  }
  void TearDown() override {
    f.reset();
    CopyAction::TearDown();
  }
  bool Untouched() const {
    return std::all_of(disk->Raw(0), disk->Raw(0) + 40 * 512, [](uint8_t b) { return b == 0xAA; });
  }
  std::unique_ptr<MemDrive> disk;
  std::unique_ptr<TMainform> f;
};

TEST_F(CopyToDisk, CopiesWithOffsetAndSkipAfterTheCautionAndEnablesWritesOnlyMeanwhile) {
  f->Add_Destination_Disk("HD130: (MEM 0 GB)", disk.get());
  Named_Child<QLineEdit>(*f, "Edit_TargetOffset")->setText("10");
  Named_Child<QLineEdit>(*f, "Edit_TargetSkip")->setText(" 4 ");
  ScriptedUi ui;
  ui.Answer(mrOk);
  f->Action_CopyExecute();
  EXPECT_EQ(ui.Calls().at(0).Text, "CAUTION: YOU WILL COPY DIRECTLY TO THE DRIVE\r\"" + disk->Info_For_Treeview() +
                                       "\"\rAND DESTROY ALL DATA ON IT!\r"
                                       "CLICK CANCEL IF YOU ARE NOT EXACTLY SURE WHAT YOU ARE DOING!");
  EXPECT_EQ(Named_Child<Tf_copyprogress>(*f, "f_copyprogress")->Label_Dest->text().toStdString(),
            disk->Info_For_Treeview());
  EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbOK, mbCancel));
  for (int64_t s = 0; s < 40; ++s) {
    const bool written = s >= 14 && s < 26;
    if (written) EXPECT_EQ(std::memcmp(disk->Raw(s), ReadRaidSector(s - 10, false), 512), 0) << s;
    else EXPECT_TRUE(std::all_of(disk->Raw(s), disk->Raw(s) + 512, [](uint8_t b) { return b == 0xAA; })) << s;
  }
  EXPECT_EQ(Label(*f), "Ready!");
  EXPECT_EQ(f->CurrentStep, 6);
  EXPECT_EQ(Get_Drive_Write_Mode(), dwm_Refused);
  EXPECT_EQ(CurTargetDrive, nullptr);
}

TEST_F(CopyToDisk, RefusalsLeaveTheDiskUntouched) {
  enum class Kind { NoSelection, Member, CautionCancelled, TooSmallCancelled };
  for (Kind k : {Kind::NoSelection, Kind::Member, Kind::CautionCancelled, Kind::TooSmallCancelled}) {
    f = std::make_unique<TMainform>();
    Named_Child<QTabWidget>(*f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(*f, "TS_PhysicalDisk"));
    ScriptedUi ui;
    if (k == Kind::Member) f->Add_Destination_Disk("member", CurDrives[1]);
    else if (k != Kind::NoSelection) f->Add_Destination_Disk("HD130:", disk.get());
    if (k == Kind::TooSmallCancelled) Named_Child<QLineEdit>(*f, "Edit_TargetOffset")->setText("30");
    ui.Answer(k == Kind::TooSmallCancelled ? mrOk : mrCancel);
    if (k == Kind::TooSmallCancelled) ui.Answer(mrCancel);
    f->Action_CopyExecute();
    EXPECT_TRUE(Untouched()) << int(k);
    EXPECT_EQ(f->CurrentStep, 1) << int(k);
    EXPECT_NE(Label(*f), "Ready!") << int(k);
    EXPECT_EQ(Get_Drive_Write_Mode(), dwm_Refused);
    if (k == Kind::NoSelection) {
      EXPECT_EQ(ui.Calls().at(0).Text, "Invalid destination: no destination disk is chosen.");
    }
    if (k == Kind::Member) {
      EXPECT_NE(ui.Calls().at(0).Text.find("member 1"), std::string::npos);
    }
    if (k == Kind::TooSmallCancelled) {
      EXPECT_EQ(ui.Calls().at(1).Text, "Destination drive is too small");
      EXPECT_EQ(Named_Child<Tf_copyprogress>(*f, "f_copyprogress")->result(), mrCancel);
    }
  }
}

TEST_F(CopyToDisk, WriteErrorLeavesTheActionAfterTheDiskWasFlushed) {
  f->Add_Destination_Disk("HD130:", disk.get());
  disk->Set_Write_Error(7, 1117);
  ScriptedUi ui;
  ui.Answer(mrOk);
  try {
    f->Action_CopyExecute();
    ADD_FAILURE() << "the write error went unreported";
  } catch (const ENotifyException& e) {
    EXPECT_NE(e.Message().find("WRITE ERROR"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(std::memcmp(disk->Raw(0), ReadRaidSector(0, false), 512), 0);  // flushed before raising
  EXPECT_EQ(CurTargetDrive, nullptr);
  EXPECT_EQ(f->CurrentStep, 1);
  EXPECT_EQ(Label(*f), "");
  EXPECT_EQ(Get_Drive_Write_Mode(), dwm_Refused);
  EXPECT_FALSE(Named_Child<Tf_copyprogress>(*f, "f_copyprogress")->isVisible());
}

}  // namespace
}  // namespace rq
