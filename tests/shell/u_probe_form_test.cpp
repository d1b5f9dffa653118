// The "Create probe" wizard offscreen: the pages and their texts, a run into a new folder that
// finishes on its own after the countdown and names the archive to send, Cancel during the
// sampling, a folder that cannot be made, and the Tools menu entry.
#include <gtest/gtest.h>
#include <zip.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "analysis/process.h"
#include "analysis/u_probe.h"
#include "analysis/process_bindings.h"
#include "analysis/recovery.h"
#include "foundation/Subs.h"
#include "foundation/logmsg.h"
#include "platform/clock.h"
#include "platform/termsignal.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/tool_members.h"
#include "shell/u_probe_form.h"
#include "support/faulty_fs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Answers from the queue and runs a hook where the wizard lets window events run.
class PumpUi : public test::ScriptedUi {
 public:
  std::function<void()> OnPump;
  void Process_Messages() override {
    if (OnPump) OnPump();
  }
};

// A clock that moves 100 ms on every look, so the progress throttle opens every few sectors.
class RunningClock : public Clock {
 public:
  RunningClock() : previous_(Set_Clock(this)) {}
  ~RunningClock() override { Set_Clock(previous_); }
  int64_t Now_Ms() const override { return now_ += 100; }

 private:
  mutable int64_t now_ = int64_t{1} << 40;
  const Clock* previous_;
};

class ProbeWizard : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Time_Stamps();
    test::Make_Tool_Members(3, 3000);
    test::Noise_Sector(2, 10, 7);
    w = std::make_unique<Tf_probe>();
  }
  void TearDown() override {
    w.reset();
    Reset_Recovery();
  }
  PumpUi ui;
  RunningClock clock;
  test::ScratchDir dir;
  std::unique_ptr<Tf_probe> w;
};

// With the main window in place, the members text and the probe's info name the type as the
// window's type list shows it, and the member count as its edit holds it.
TEST_F(ProbeWizard, NamesTheTypeAsTheMainWindowShowsIt) {
  TMainform f;
  Set_Raid_Controls(&f);
  struct Unbind {
    ~Unbind() { Set_Raid_Controls(nullptr); }
  } unbind;
  Named_Child<QLineEdit>(f, "Edit_NoDrives")->setText("3");
  Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(1);
  Set_Raid_Type(kRaidType0);  // as the list's change handler does
  w->Set_Page(0);
  w->Button_Next->click();
  ASSERT_EQ(w->Page(), 1);
  EXPECT_TRUE(w->HTMLabel_Members->text().contains("RAID-0 (Striping)"));
  EXPECT_NE(w->RaidInfo.find("\r\nType: RAID-0 (Striping)\r\n# of drives: 3\r\n"), std::string::npos) << w->RaidInfo;
}

TEST_F(ProbeWizard, RunsFinishesOnItsOwnAndNamesTheArchive) {
  w->Set_Page(0);
  EXPECT_EQ(w->Label_Title->text(), "Create a RAID Probe");
  EXPECT_TRUE(w->Label_Welcome->text().contains("name of this computer"));
  EXPECT_TRUE(w->Label_Welcome->text().contains("raw copies of sectors"));
  EXPECT_FALSE(w->Button_Back->isEnabled());
  w->Button_Next->click();
  ASSERT_EQ(w->Page(), 1);
  EXPECT_TRUE(w->HTMLabel_Members->text().contains("/x/disk3.img"));
  EXPECT_EQ(w->JvxSlider1->value(), 50);  // small members: half of every member
  const TProbeEstimate estimate = Probe_Estimate(50, 3000, 3, Parse_Probe_Ranges(""));
  EXPECT_EQ(w->Label_Depth->text().toStdString(),
            "50 % (1,500 sectors), estimated size of file to upload: " + Size_Str(double(estimate.Upload), 4));
  EXPECT_NE(w->RaidInfo.find("created by Raid Quorvex Version 5.19\r\nType: RAID-5\r\n# of drives: 3\r\nDrives:\r\n"
                             "/x/disk1.img\r\n  3,000 sectors\r\n"),
            std::string::npos);
  EXPECT_NE(w->RaidInfo.find(Computer_Name()), std::string::npos);
  w->CB_ProbeType->setCurrentIndex(1);
  EXPECT_EQ(w->Edit_MinSectors->text(), "0-500000");
  w->CB_ProbeType->setCurrentIndex(0);
  EXPECT_EQ(w->Edit_MinSectors->text(), "");
  w->Button_Next->click();
  ASSERT_EQ(w->Page(), 2);
  EXPECT_TRUE(w->Label_Contents->text().contains("name of this computer"));
  const std::string folder = dir / "new/probe";
  w->JvDirectoryEdit1->setText(QString::fromStdString(folder));
  EXPECT_FALSE(w->Label_SpaceAvailable->text().isEmpty());

  EXPECT_EQ(w->Label_SpaceNeeded->text().toStdString(), Size_Str(double(estimate.Space), 4));

  w->Button_Next->click();  // samples the members
  ASSERT_EQ(w->Page(), 3);
  // The estimate is what the run wrote, near enough to plan the space by.
  int64_t written = 0;
  for (const std::string& f : w->RunFiles) written += int64_t(std::filesystem::file_size(f));
  EXPECT_LE(written, estimate.Space);
  EXPECT_GE(written, estimate.Space * 9 / 10);
  EXPECT_EQ(w->Label_Progress->text(), "Success");
  EXPECT_EQ(w->Label_Subtitle->text(), "Click Finish to create RAIDPROBE.ZIP");
  EXPECT_TRUE(w->Button_Finish->isEnabled() && w->Button_Back->isEnabled());
  EXPECT_TRUE(w->Timer1->isActive());
  EXPECT_EQ(w->RunFiles.size(), 1u + 3 * 4);
  for (int k = 10; k >= 1; --k) {
    w->Timer1Timer();
    EXPECT_EQ(w->Button_Finish->text().toStdString(), "&Finish (" + std::to_string(k) + ")");
  }
  ui.Answer(mrOk);
  w->Timer1Timer();  // the automatic finish
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "Please send this file to Velmora Software:\r\r" + folder + "/raidprobe.zip");
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_FALSE(w->Timer1->isActive());
  EXPECT_EQ(w->Button_Finish->text(), "&Finish");
  EXPECT_TRUE(std::filesystem::exists(folder + "/raidprobe.zip"));
  EXPECT_LE(int64_t(std::filesystem::file_size(folder + "/raidprobe.zip")), estimate.Upload);
  // The archive holds the samples: no loose copies of the members' sectors stay behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(ProbeWizard, CancelDuringSamplingStopsWithoutSuccess) {
  w->Set_Page(1);
  w->JvDirectoryEdit1->setText(QString::fromStdString(dir.Path()));
  int pumps = 0;
  ui.OnPump = [&] {
    if (++pumps == 2) {
      ui.Answer(mrNo);  // first thought better of it
      w->Button_Cancel->click();
      EXPECT_TRUE(w->Running);
      ui.Answer(mrYes);
      w->Button_Cancel->click();
    }
  };
  w->Set_Page(3);
  EXPECT_EQ(w->Label_Progress->text(), "***Interupted***");
  EXPECT_FALSE(w->Running);
  EXPECT_FALSE(w->Timer1->isActive());
  EXPECT_EQ(w->AutoZip, 0);
  EXPECT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[1].Text, "Do you want to cancel?");
  EXPECT_FALSE(dir.Exists("disk1.mft"));  // the sampling pass never ended
  // Cancel with nothing running closes the wizard.
  w->Button_Cancel->click();
  EXPECT_EQ(w->result(), QDialog::Rejected);
}

// A logout or service stop during the sampling ends it as a cancel does, asking nothing, and the
// log says why.
TEST_F(ProbeWizard, ATerminationSignalStopsTheSamplingWithoutAQuestion) {
  w->Set_Page(1);
  w->JvDirectoryEdit1->setText(QString::fromStdString(dir.Path()));
  SetLogFile(dir.Path() + "/run.log", true);
  int pumps = 0;
  ui.OnPump = [&] {
    if (++pumps == 2) Request_Termination(SIGTERM);
  };
  w->Set_Page(3);
  const int signal = Termination_Signal();
  Clear_Termination();
  CloseLogFile();
  Reset_Log();
  EXPECT_EQ(signal, SIGTERM);
  EXPECT_EQ(w->Label_Progress->text(), "***Interupted***");
  EXPECT_FALSE(w->Running);
  EXPECT_EQ(w->AutoZip, 0);
  EXPECT_TRUE(ui.Calls().empty());
  EXPECT_FALSE(dir.Exists("disk1.mft"));  // the sampling pass never ended
  const std::vector<uint8_t> log = dir.Get("run.log");
  EXPECT_NE(std::string(log.begin(), log.end()).find("Create probe: stopped: the program was terminated by a signal (SIGTERM)"),
            std::string::npos);
}

// The names of the files in folder.
std::set<std::string> Names_In(const test::ScratchDir& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path())) names.insert(e.path().filename().string());
  return names;
}

// The names and bytes of the files an archive holds.
std::map<std::string, std::vector<uint8_t>> Zip_Contents(const std::string& path) {
  std::map<std::string, std::vector<uint8_t>> out;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_file_t* f = zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0 ? zip_fopen_index(za, zip_uint64_t(i), 0) : nullptr;
    if (!f) continue;
    std::vector<uint8_t> bytes(st.size);
    if (zip_fread(f, bytes.data(), st.size) == zip_int64_t(st.size)) out[st.name] = bytes;
    zip_fclose(f);
  }
  zip_discard(za);
  return out;
}

// An older archive and an older info file in the folder, both agreed to be replaced.
class ProbeOverOlder : public ProbeWizard {
 protected:
  void SetUp() override {
    ProbeWizard::SetUp();
    New_Folder();
  }
  // A new folder holding the older files; the two questions about them will be answered Yes.
  void New_Folder() {
    folder_ = std::make_unique<test::ScratchDir>();
    folder_->Put("raidprobe.zip", olderZip);
    folder_->Put("raidinfo.txt", olderInfo);
    ui.Answer(mrYes);  // "File .../raidinfo.txt already exists, overwrite?"
    ui.Answer(mrYes);  // "File .../raidprobe.zip already exists, overwrite?"
  }
  // Samples the members into the folder with p; a signal at the second pump when asked.
  void Sample(Tf_probe& p, bool signal = false) {
    p.Set_Page(1);
    p.JvDirectoryEdit1->setText(QString::fromStdString(Folder().Path()));
    int pumps = 0;
    ui.OnPump = [&] {
      if (signal && ++pumps == 2) Request_Termination(SIGTERM);
    };
    p.Set_Page(3);
    ui.OnPump = nullptr;
  }
  // Both older files as they were, and nothing else: no sample under its name or its working
  // name, no working archive.
  void Expect_Older_Only() {
    EXPECT_EQ(Folder().Get("raidprobe.zip"), olderZip);
    EXPECT_EQ(Folder().Get("raidinfo.txt"), olderInfo);
    EXPECT_EQ(Names_In(Folder()), (std::set<std::string>{"raidprobe.zip", "raidinfo.txt"}));
  }
  const std::vector<uint8_t> olderZip = {'P', 'K', 5, 6, 0, 0}, olderInfo = {'o', 'l', 'd'};
  const test::ScratchDir& Folder() const { return *folder_; }
  std::unique_ptr<test::ScratchDir> folder_;
};

// A stop part-way: a signal while the members are sampled, while the archive is packed, or while
// the wizard counts down to packing (the signal ends the program's event loops, the wizard's
// too, without its Cancel); or the user's Cancel that closes the wizard, or Back, before packing.
// The older archive and info file stay whole, and nothing of the run stays in the folder.
TEST_F(ProbeOverOlder, AStopLeavesTheOlderArchiveWholeAndNothingOfTheRun) {
  enum TStop { Sampling, Packing, CountingDown, Closing, GoingBack };
  for (const TStop stop : {Sampling, Packing, CountingDown, Closing, GoingBack}) {
    SCOPED_TRACE(stop);
    if (stop != Sampling) New_Folder();
    const size_t asked = ui.Calls().size();
    if (stop == CountingDown) {
      QTimer::singleShot(0, [&] {
        Tf_probe& p = *Probe_Window();
        Sample(p);
        EXPECT_TRUE(p.Timer1->isActive());
        Request_Termination(SIGTERM);
        p.done(QDialog::Rejected);  // the event loops end, as on the signal
      });
      Show_Probe(nullptr);
      delete Probe_Window();
    } else {
      w = std::make_unique<Tf_probe>();
      Sample(*w, stop == Sampling);
      EXPECT_EQ(w->Label_Progress->text(), stop == Sampling ? "***Interupted***" : "Success");
      if (stop == Packing) {
        ui.OnPump = [&] { Request_Termination(SIGTERM); };
        w->Button_Finish->click();
        ui.OnPump = nullptr;
      }
      if (stop == Closing) {
        w->Button_Cancel->click();
        EXPECT_EQ(w->result(), QDialog::Rejected);
      }
      if (stop == GoingBack) {
        w->Button_Back->click();
        EXPECT_EQ(w->Page(), 2);
      }
      EXPECT_TRUE(w->RunFiles.empty());
    }
    const int signal = Termination_Signal();
    Clear_Termination();
    EXPECT_EQ(signal, stop == Closing || stop == GoingBack ? 0 : SIGTERM);
    EXPECT_EQ(ui.Calls().size() - asked, 2u);  // nothing but the two questions
    Expect_Older_Only();
  }
}

// A complete run replaces the older archive with one that holds every file of the run under its
// name, and leaves nothing else: no sample, no working file, not the older info file it replaced.
TEST_F(ProbeOverOlder, ACompleteRunLeavesTheNewArchiveOnly) {
  Sample(*w);
  ASSERT_EQ(w->Label_Progress->text(), "Success");
  EXPECT_EQ(Folder().Get("raidprobe.zip"), olderZip);  // whole until the new archive is
  EXPECT_EQ(Folder().Get("raidinfo.txt"), olderInfo);
  std::map<std::string, std::vector<uint8_t>> samples;
  for (const std::string& f : w->RunFiles) {
    ASSERT_TRUE(f.ends_with(".incomplete")) << f;
    samples[std::filesystem::path(f).stem().string()] = Folder().Get(std::filesystem::path(f).filename().string());
  }
  EXPECT_EQ(samples.size(), 1u + 3 * 4);
  ui.Answer(mrOk);  // "Please send this file ..."
  w->Button_Finish->click();
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_EQ(Names_In(Folder()), std::set<std::string>{"raidprobe.zip"});
  EXPECT_EQ(Zip_Contents(Folder() / "raidprobe.zip"), samples);
}

// A disk that fills up while the archive is packed: the failure is reported, the older archive
// stays whole and the working archive goes; the samples wait, under their working names only,
// for another Finish, which makes the archive once there is room.
TEST_F(ProbeOverOlder, AFullDiskWhilePackingLeavesTheOlderArchiveWhole) {
  Sample(*w);
  ASSERT_EQ(w->Label_Progress->text(), "Success");
  w->Stop_Auto_Finish();
  const std::vector<std::string> samples = w->RunFiles;
  {
    test::FaultyFs full;
    full.Fill_After(4096, 112);
    ui.Answer(mrCancel);  // the error
    w->Button_Finish->click();
  }
  ASSERT_EQ(ui.Calls().size(), 3u);
  EXPECT_EQ(ui.Calls()[2].Kind, "error");
  EXPECT_NE(ui.Calls()[2].Text.find("Zip: "), std::string::npos) << ui.Calls()[2].Text;
  EXPECT_EQ(Folder().Get("raidprobe.zip"), olderZip);
  EXPECT_EQ(Folder().Get("raidinfo.txt"), olderInfo);
  EXPECT_FALSE(Folder().Exists("raidprobe.zip.incomplete"));
  EXPECT_EQ(w->RunFiles, samples);
  EXPECT_TRUE(w->Button_Finish->isEnabled());
  ui.Answer(mrOk);  // "Please send this file ..."
  w->Button_Finish->click();
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_EQ(Names_In(Folder()), std::set<std::string>{"raidprobe.zip"});
  EXPECT_EQ(Zip_Contents(Folder() / "raidprobe.zip").size(), samples.size());
}

TEST_F(ProbeWizard, AFolderThatCannotBeMadeGoesBackToTheFolderPage) {
  const std::string blocker = dir.Put("file", {1});
  w->Set_Page(1);
  w->JvDirectoryEdit1->setText(QString::fromStdString(blocker + "/sub"));
  ui.Answer(mrCancel);
  w->Set_Page(3);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "Could not create directory " + blocker + "/sub");
  EXPECT_EQ(w->Page(), 2);
  EXPECT_FALSE(w->Timer1->isActive());
}

TEST_F(ProbeWizard, ToolsMenuOffersTheWizardWhileMembersAreOpen) {
  TMainform main;
  auto* a = main.findChild<QAction*>("Action_CreateProbe");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(), "Create RAID probe...");
  main.Update_Tools_Actions();
  EXPECT_TRUE(a->isEnabled());
  CurOpenCount = 0;
  main.Update_Tools_Actions();
  EXPECT_FALSE(a->isEnabled());
}

}  // namespace
}  // namespace rq
