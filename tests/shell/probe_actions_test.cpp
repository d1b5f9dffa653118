// The main window's probe-file conversions and checksum list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "analysis/member_open.h"
#include "analysis/probefiles.h"
#include "analysis/process.h"
#include "analysis/recovery.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "foundation/logmsg.h"
#include "foundation/segchain.h"
#include "foundation/stc64.h"
#include "platform/termsignal.h"
#include "platform/uiservice.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/outputfolder.h"
#include "shell/qtui.h"
#include "support/fake_sysfs.h"
#include "support/faulty_fs.h"
#include "support/mem_drive.h"
#include "support/mostly_empty.h"
#include "support/program_env.h"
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

// The file dialog answers with the names its list holds, and drops a name typed beside them that
// is not there. Typed into the real dialog's name field, such a name reaches the conversion, which
// names it; the file that is there is converted.
TEST(ProbeConversions, ANameTypedBesideTheSelectionThatIsNotThereIsNamed) {
  test::ScratchDir dir;
  TStBits bits(20);
  bits.Set(5);
  const std::string enc = Encode_StBits(bits);
  const std::string there = dir.Put("a.tcl", std::vector<uint8_t>(enc.begin(), enc.end()));
  const std::string gone = dir / "missing.tcl";
  struct Surroundings {
    explicit Surroundings(const test::ScratchDir& d) { test::Enter_Program_Environment(d); }
    ~Surroundings() {
      Reset_Output_Place();
      test::Leave_Program_Environment();
    }
  } surroundings(dir);
  Remember_Output_Place(there);  // the picker opens where output was last written

  // The real Qt windows; only the end message is taken instead of shown.
  class SaidUi : public TQtUi {
   public:
    std::vector<std::string> Said;
    int Message_Dlg(const MessageDlgRequest& r) override {
      Said.push_back(r.Msg);
      return mrOk;
    }
  } ui;
  bool typed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (!d || !d->isVisible() || typed) continue;
      auto* list = d->findChild<QListView*>("listView");
      auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
      // Typed once the folder is listed, so that the list selects the name that is there.
      if (!list || !edit || !list->model() || list->model()->rowCount(list->rootIndex()) < 1) continue;
      typed = true;
      QApplication::setActiveWindow(d);
      edit->setFocus();
      edit->setText("\"a.tcl\" \"missing.tcl\"");  // pasted, as a technician does with a list of names
      QTest::keyClick(edit, Qt::Key_Return);
    }
  });
  poll.start(20);
  TMainform f;
  f.Action_Tcl2TxcExecute();
  poll.stop();
  ASSERT_TRUE(typed) << "the dialog was never seen";
  ASSERT_EQ(ui.Said.size(), 1u);
  const std::string& said = ui.Said[0];
  EXPECT_EQ(said.rfind("Created to-cluster files", 0), 0u) << said;
  EXPECT_NE(said.find(gone + " was not converted: Cannot open file " + gone + "."), std::string::npos) << said;
  EXPECT_FALSE(dir.Get("a.txc").empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.txc"));
}

// The names typed into a file dialog's name field, as the dialog itself reads them.
TEST(ProbeConversions, TypedFileNames) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"a.tcl", {"/d/a.tcl"}},
      {"\"a.tcl\" \"b c.tcl\"", {"/d/a.tcl", "/d/b c.tcl"}},
      {"\"a.tcl\"\"sub/../b.tcl\"", {"/d/a.tcl", "/d/b.tcl"}},
      {"\"/x/a.tcl\" \"~/b.tcl\" \"\"", {"/x/a.tcl", (std::filesystem::path(home) / "b.tcl").string()}},
      {"\"a.tcl\" \"unclosed", {"/d/a.tcl", "/d/unclosed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Typed_File_Names(c.text, "/d"), c.names) << c.text;
  EXPECT_EQ(With_Typed_Names({"/d/a.tcl"}, {"/d/./a.tcl", "/d/b.tcl"}),
            (std::vector<std::string>{"/d/a.tcl", "/d/b.tcl"}));
}

// A bit-set file with the bits given set.
std::vector<uint8_t> Bit_Set_File(std::initializer_list<int> set) {
  TStBits bits(64);
  for (int b : set) bits.Set(b);
  const std::string enc = Encode_StBits(bits);
  return std::vector<uint8_t>(enc.begin(), enc.end());
}

// A ".mft" record of sector 2.
std::vector<uint8_t> Mft_Record() {
  std::vector<uint8_t> rec(516, 0x42);
  rec[0] = 2, rec[1] = rec[2] = rec[3] = 0;
  return rec;
}

// A conversion that fails or finds nothing to write makes nothing under the output's name, and
// an older file there (which the user agreed to replace) stays as it was.
TEST_F(ProbeActions, AFailedOrEmptyConversionLeavesTheOlderOutputAsItWas) {
  struct Case {
    const char* name;
    void (TMainform::*run)();
    std::string in, out;
    std::vector<uint8_t> sample;
    bool readFails;   // every read of the sample fails with an I/O error
    std::string said; // the message, "<in>" and "<out>" standing for the paths
  };
  const Case cases[] = {
      {"an empty .mft", &TMainform::Action_Mft2ImcExecute, "x.mft", "x.imc", {}, false,
       "Nothing written to <out>: <in> holds no MFT record."},
      {"a torn 3-byte record", &TMainform::Action_Mft2ImcExecute, "x.mft", "x.imc", {1, 2, 3}, false,
       "<in> was not converted: Incomplete record at the end of <in> (3 bytes). Nothing was written for it."},
      {"a .mft whose first read fails", &TMainform::Action_Mft2ImcExecute, "x.mft", "x.imc", Mft_Record(), true,
       "<in> was not converted: Read error in <in>. Nothing was written for it."},
      {"no set bit", &TMainform::Action_Fst2TxtExecute, "x.fst", "x.txt", Bit_Set_File({}), false,
       "Nothing written to <out>: <in> holds no set bit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir here;
    const std::vector<uint8_t> older{'o', 'l', 'd'};
    const std::string out = here.Put(c.out, older), in = here.Put(c.in, c.sample);
    test::FaultyFs fs;
    if (c.readFails) fs.Fail_Reads_Of(in, 1117);
    const size_t before = ui.Calls().size();
    ui.Answer_Path(in).Answer(mrYes).Answer(mrOk);
    TMainform f;
    (f.*c.run)();
    ASSERT_EQ(ui.Calls().size(), before + 3);
    EXPECT_EQ(ui.Calls()[before + 1].Text, "File " + out + " already exists, overwrite?");
    std::string said = c.said;
    for (auto [token, path] : {std::pair{std::string("<in>"), in}, {std::string("<out>"), out}})
      for (size_t at; (at = said.find(token)) != std::string::npos;) said.replace(at, token.size(), path);
    EXPECT_EQ(ui.Calls()[before + 2].Text, said);
    EXPECT_EQ(here.Get(c.out), older);
    EXPECT_FALSE(std::filesystem::exists(out + ".incomplete"));
  }
}

// A conversion whose output cannot take its final name says what stands under which name, and it
// stands so: the older output whole under its name, this run's output under its working name.
TEST_F(ProbeActions, AFailedRenameSaysWhatStandsAndLeavesItSo) {
  struct Case {
    void (TMainform::*run)();
    std::string in, out;
    std::vector<uint8_t> sample;
  };
  const Case cases[] = {
      {&TMainform::Action_Tcl2TxcExecute, "r.tcl", "r.txc", Bit_Set_File({5})},
      {&TMainform::Action_Mft2ImcExecute, "r.mft", "r.imc", Mft_Record()},
  };
  for (const Case& c : cases) {
    for (const bool older : {true, false}) {
      SCOPED_TRACE(c.out + (older ? " over an older file" : " alone"));
      test::ScratchDir here;
      const std::vector<uint8_t> olderBytes{'o', 'l', 'd'};
      const std::string in = here.Put(c.in, c.sample), out = here / c.out;
      if (older) here.Put(c.out, olderBytes);
      test::FaultyFs fs;
      fs.Fail_Renames_At({1}, 5);  // setting the older file aside, or else taking the final name
      const size_t before = ui.Calls().size();
      ui.Answer_Path(in);
      if (older) ui.Answer(mrYes);
      ui.Answer(mrOk);
      TMainform f;
      (f.*c.run)();
      const std::string said = ui.Calls().back().Text;
      ASSERT_EQ(ui.Calls().size(), before + (older ? 3u : 2u)) << said;
      EXPECT_EQ(said.rfind(in + " was not converted: Cannot rename ", 0), 0u) << said;
      EXPECT_NE(said.find((older ? "the older image is whole under its names again, and the new image is kept as '"
                                 : "No final name was taken: the new image is kept as '") +
                          out + ".incomplete'."),
                std::string::npos)
          << said;
      EXPECT_EQ(said.find("Nothing was written for it."), std::string::npos) << said;
      EXPECT_TRUE(std::filesystem::exists(out + ".incomplete")) << "kept, as said";
      if (older) EXPECT_EQ(here.Get(c.out), olderBytes);
      else EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// A file system on which the program is asked to end (SIGTERM, as its handler notes it) at the
// reads'th read or the writes'th write (counted from 1; 0: never).
class TerminatingFs : public test::FaultyFs {
 public:
  TerminatingFs(int reads, int writes) : reads_(reads), writes_(writes) {}
  int64_t Read(int h, void* b, int64_t n) override {
    if (--reads_ == 0) Request_Termination(SIGTERM);
    return FaultyFs::Read(h, b, n);
  }
  int64_t Write(int h, const void* b, int64_t n) override {
    if (--writes_ == 0) Request_Termination(SIGTERM);
    return FaultyFs::Write(h, b, n);
  }

 private:
  int reads_, writes_;
};

// A logout or a service stop part way through a conversion stops it at once, as it stops the
// copy: nothing is asked or shown after, the older output the user agreed to replace stands,
// this run's file keeps its working name, and the log says so.
TEST_F(ProbeActions, ATerminationSignalStopsAConversionPartWayAndReplacesNothing) {
  std::vector<uint8_t> mft;
  for (uint8_t sector : {2, 3, 4}) {
    std::vector<uint8_t> rec = Mft_Record();
    rec[0] = sector;
    mft.insert(mft.end(), rec.begin(), rec.end());
  }
  TStBits many(20000);  // a list of about 128 KB: written in more than one piece
  for (int b = 0; b < 20000; ++b) many.Set(b);
  const std::string enc = Encode_StBits(many);
  const std::vector<uint8_t> bits(enc.begin(), enc.end());
  struct Case {
    const char* what;
    void (TMainform::*run)();
    std::string in, out;
    std::vector<uint8_t> sample;
    int reads, writes;  // where the signal comes
  };
  const Case cases[] = {
      {"Mft to Imc", &TMainform::Action_Mft2ImcExecute, "t.mft", "t.imc", mft, 2, 0},
      {"Fst to Txt", &TMainform::Action_Fst2TxtExecute, "t.fst", "t.txt", bits, 0, 1},
      {"Tcl to Txc", &TMainform::Action_Tcl2TxcExecute, "t.tcl", "t.txc", bits, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir here;
    const std::vector<uint8_t> older{'o', 'l', 'd'};
    const std::string out = here.Put(c.out, older), in = here.Put(c.in, c.sample);
    SetLogFile(here / "run.log", true);
    const size_t before = ui.Calls().size();
    ui.Answer_Path(in).Answer(mrYes);  // the file, "overwrite?"; nothing after
    {
      TerminatingFs fs(c.reads, c.writes);
      TMainform f;
      (f.*c.run)();
    }
    const int signal = Termination_Signal();
    Clear_Termination();
    CloseLogFile();
    Reset_Log();
    EXPECT_EQ(signal, SIGTERM);
    EXPECT_EQ(ui.Calls().size(), before + 2);
    EXPECT_EQ(here.Get(c.out), older);
    EXPECT_TRUE(std::filesystem::exists(out + ".incomplete"));
    const std::vector<uint8_t> bytes = here.Get("run.log");
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find(std::string(c.what) + ": " + in +
                       " was not converted: the program was terminated by a signal (SIGTERM); an older " + out +
                       " stands as it was; '" + out + "' kept as '" + out + ".incomplete'."),
              std::string::npos)
        << log;
  }
}

// An existing file of an output's name is asked about before anything is converted: Yes replaces
// it, No (the default) keeps it and says so, Cancel ends the run with nothing written or said.
TEST_F(ProbeActions, AnExistingOutputIsReplacedOnlyOnYes) {
  struct Conversion {
    void (TMainform::*run)();
    std::string in, out;
    std::vector<uint8_t> sample;
  };
  const Conversion conversions[] = {
      {&TMainform::Action_Fst2TxtExecute, "m3.fst", "m3.txt", Bit_Set_File({3})},
      {&TMainform::Action_Tcl2TxcExecute, "m2.tcl", "m2.txc", Bit_Set_File({5})},
      {&TMainform::Action_Mft2ImcExecute, "m4.mft", "m4.imc", Mft_Record()},
  };
  for (const Conversion& c : conversions) {
    for (int answer : {mrYes, mrNo, mrCancel}) {
      SCOPED_TRACE(c.out + " answered " + std::to_string(answer));
      test::ScratchDir here;
      const std::vector<uint8_t> older{'u', 's', 'e', 'r'};
      const std::string out = here.Put(c.out, older), in = here.Put(c.in, c.sample);
      const size_t before = ui.Calls().size();
      ui.Answer_Path(in).Answer(answer);
      if (answer != mrCancel) ui.Answer(mrOk);
      TMainform f;
      (f.*c.run)();
      ASSERT_EQ(ui.Calls().size(), before + (answer == mrCancel ? 2 : 3));
      const test::UiCall& asked = ui.Calls()[before + 1];
      EXPECT_EQ(asked.Text, "File " + out + " already exists, overwrite?");
      EXPECT_EQ(asked.Buttons, Btns(mbYes, mbNo, mbCancel));
      EXPECT_EQ(asked.Default, mbNo);
      if (answer == mrYes) {
        EXPECT_NE(here.Get(c.out), older);
        EXPECT_FALSE(here.Get(c.out).empty());
      } else {
        EXPECT_EQ(here.Get(c.out), older);
      }
      if (answer == mrNo) {
        EXPECT_EQ(ui.Calls().back().Text, in + " was not converted: " + out + " already exists and was kept.");
      }
      EXPECT_FALSE(std::filesystem::exists(out + ".incomplete"));
    }
  }
}

// An output's name that reaches a member, by any identity the copy checks, is refused without a
// question and left as it was; the message names it.
TEST_F(ProbeActions, AMemberIsNeverAConversionsOutput) {
  std::vector<uint8_t> sectors(40 * 512);
  for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = uint8_t(i * 7 / 512 + i);
  struct Case {
    const char* name;
    void (TMainform::*run)();
    std::string in, out;
    std::vector<uint8_t> sample;
    std::function<void(const test::ScratchDir&, const std::string& out)> make;  // makes the member and out
  };
  auto raw = [&](const test::ScratchDir& d, const std::string& name) { return d.Put(name, sectors); };
  auto member = [](int m, const std::string& path) {
    auto d = std::make_unique<TImgFileDrive>(path, nullptr);
    EXPECT_TRUE(d->Is_Open()) << path;
    CurDrives.Set(m, std::move(d));
  };
  const Case cases[] = {
      {"a member image of that name", &TMainform::Action_Fst2TxtExecute, "m1.fst", "m1.txt", Bit_Set_File({1}),
       [&](const test::ScratchDir& d, const std::string& out) {
         member(1, raw(d, std::filesystem::path(out).filename().string()));
       }},
      {"a compressed member image of that name", &TMainform::Action_Mft2ImcExecute, "m1.mft", "m1.imc",
       Mft_Record(),
       [&](const test::ScratchDir&, const std::string& out) {
         {
           TSqueezedStream s(out, fmCreate, kSingleFileSegmentSize, 0, 3);
           s.WriteBuffer(sectors.data(), int64_t(sectors.size()));
           s.Close();
         }
         member(1, out);
       }},
      {"a hard link to a member image", &TMainform::Action_Mft2ImcExecute, "m2.mft", "m2.imc", Mft_Record(),
       [&](const test::ScratchDir& d, const std::string& out) {
         member(2, raw(d, "m2.img"));
         std::filesystem::create_hard_link(d / "m2.img", out);
       }},
      {"a copy of a member's bytes", &TMainform::Action_Tcl2TxcExecute, "m3.tcl", "m3.txc", Bit_Set_File({1}),
       [&](const test::ScratchDir& d, const std::string& out) {
         member(3, raw(d, "m3.img"));
         raw(d, std::filesystem::path(out).filename().string());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir here;
    const std::string out = here / c.out, in = here.Put(c.in, c.sample);
    c.make(here, out);
    const std::vector<uint8_t> was = here.Get(c.out);
    const size_t before = ui.Calls().size();
    ui.Answer_Path(in).Answer(mrOk);
    TMainform f;
    (f.*c.run)();
    ASSERT_EQ(ui.Calls().size(), before + 2);  // the picker and the message: nothing asked
    const std::string said = ui.Calls().back().Text;
    EXPECT_EQ(said.rfind(in + " was not converted: Invalid destination: ", 0), 0u) << said;
    EXPECT_NE(said.find(" Nothing was written for it."), std::string::npos) << said;
    EXPECT_EQ(here.Get(c.out), was);
    EXPECT_FALSE(std::filesystem::exists(out + ".incomplete"));
    Reset_Recovery();
  }
}

// An existing output that may hold what a member holds (a copy of a member whose data the places
// compared meet too seldom to tell) is asked about with that doubt first and No as the default,
// as every other writer asks; No keeps it. The member is a disk (a device name mapped to its file).
TEST_F(ProbeActions, AnOutputThatMayHoldAMembersDataIsAskedAboutWithTheDoubt) {
  constexpr int64_t kBytes = 8 << 20;
  test::ScratchDir here;
  const std::vector<uint8_t> one = test::Sparse_Member(kBytes, {0, 5}, 1);
  const std::string disk = here.Put("disk1.raw", one);
    const std::string out = here.Put("z.imc", one), in = here.Put("z.mft", Mft_Record());
  test::DeviceMapGuard map("PHYSICALDRIVE0=" + disk);
  Register_Bios_Drive_Kind();
  auto member = Open_Member_Drive("HD128:");
  ASSERT_TRUE(member && member->Is_Open());
  CurDrives.Set(1, std::move(member));
  const size_t before = ui.Calls().size();
  ui.Answer_Path(in).Answer(mrNo).Answer(mrOk);
  TMainform f;
  f.Action_Mft2ImcExecute();
  ASSERT_EQ(ui.Calls().size(), before + 3);
  const auto& asked = ui.Calls()[before + 1];
  EXPECT_EQ(asked.Text.rfind("'" + out + "' may hold the same data as member 1 of the RAID ('", 0), 0u) << asked.Text;
  EXPECT_TRUE(asked.Text.ends_with("\r\rFile " + out + " already exists, overwrite?")) << asked.Text;
  EXPECT_EQ(asked.Default, mbNo);
  EXPECT_EQ(ui.Calls().back().Text, in + " was not converted: " + out + " already exists and was kept.");
  EXPECT_EQ(here.Get("z.imc"), one);
  Reset_Recovery();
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
