// A copy or an imaging run over an older image, cut after each file-system call of its finish as
// a kill or a lost power cuts it, then run again the way the user runs it: the main window's Copy
// (a segmented raw image, an LZ4 image, a multi-file compressed image) and the imaging page. After
// the cut the image's name holds the older image whole, nothing, or the new image whole; the next
// run ends with the new image whole and nothing else beside it, or, where the file system numbers
// its files anew at each mount, with an account of what stands where that moves nothing. On an
// ordinary folder, on a file system that keeps no Unix owner or modes (the file-system seam, and a
// real one where the machine can mount it), and on one that also numbers its files anew.
// And the window's Copy killed for real (SIGKILL) at renames of its finish: the next Copy ends
// with the new image whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/member_open.h"
#include "drives/biosdrive.h"
#include "drives/drvlist.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/finishrec.h"
#include "foundation/segchain.h"
#include "shell/copy_fixture.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/u_creimg2.h"
#include "shell/u_fcopy.h"
#include "shell/uf_cto.h"
#include "support/faulty_fs.h"
#include "support/main_window_user.h"
#include "support/program_env.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"
#include "support/whole_drive.h"

namespace rq {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kArrayBytes = 160 << 10;  // a RAID-0 of two members, blocks of 16 sectors
constexpr int64_t kArrayOffset = 1 << 20;   // where in the file-system image the array's bytes start

// One way in that writes an image, and the segment sizes of the older image and of the new one
// (neither divides the image, so that no opener looks for a segment past the last).
struct TWayIn {
  const char* What;
  const char* Name;
  bool Multi, Compressed, Imaging;
  int64_t OlderFragment, NewFragment;
};
const TWayIn kWays[] = {
    {"window Copy, segmented raw", "o.img", true, false, false, 96 << 9, 112 << 9},
    {"window Copy, LZ4", "o.imz", false, false, false, 96 << 9, 112 << 9},
    {"window Copy, multi-file compressed", "o.imc", true, true, false, 4 << 9, 6 << 9},
    {"imaging page, segmented raw", "o.img", true, false, true, 48 << 9, 112 << 9},
};
// The segmented copy the real kills stop: 12 older segments set aside and 9 new ones named, 21
// renames in all.
const TWayIn kKilledWay = {"window Copy, segmented raw", "o.img", true, false, false, 28 << 9, 36 << 9};

// Where the image is written: an ordinary folder; one whose file system keeps no Unix owner or
// modes (every file shows 0777), shown through the seam; the same, numbering its files anew at each
// mount (the next run sees other inode numbers); a real file system without Unix modes.
enum class TDisk { Folder, NoModes, Renumbered, Real };
const char* Disk_Name(TDisk d) {
  return d == TDisk::Folder ? "ordinary folder" : d == TDisk::NoModes ? "no Unix modes (seam)"
                                                : d == TDisk::Renumbered ? "no Unix modes, renumbered at mount (seam)"
                                                                         : "real mount without Unix modes";
}

// Answers every question with its Yes (else OK): the user agrees to replace what stands there.
class TAgreeingUi final : public test::ScriptedUi {
 public:
  TAgreeingUi() { Set_Strict(false); }
  int Message_Dlg(const MessageDlgRequest& r) override {
    Said += r.Msg + "\n";
    return (r.Buttons & Btn(mbYes)) ? mrYes : mrOk;
  }
  std::string Said;
};

// A real file system that keeps no Unix modes, mounted for the suite: FAT where the kernel has it,
// else NTFS through FUSE. Mount is empty, with Why, where the machine allows neither.
class TNoModesMount {
 public:
  explicit TNoModesMount(const std::string& base) {
    if (::geteuid() != 0) {
      Why = "mounting needs root";
      return;
    }
    const std::string file = base + "/disk.img", point = base + "/mnt";
    fs::create_directory(point);
    if (test::Run_Quietly("truncate -s 64M '" + file + "'") != 0) return;
    if (test::Run_Quietly("mkfs.vfat '" + file + "' && mount -o loop '" + file + "' '" + point + "'") == 0) {
      Mount = point;
      Kind = "vfat";
    } else if (test::Run_Quietly("mkntfs -F -Q -q '" + file + "' && mount -t ntfs-3g '" + file + "' '" + point + "'") ==
               0) {
      Mount = point;
      Kind = "ntfs-3g";
    } else {
      Why = "neither a FAT nor an NTFS file system could be mounted here";
    }
  }
  ~TNoModesMount() {
    if (!Mount.empty()) test::Run_Quietly("umount '" + Mount + "'");
  }
  std::string Mount, Kind, Why;
};

// A fresh folder under base, removed with what it holds.
class TFolder {
 public:
  explicit TFolder(const std::string& base) {
    std::string tmpl = base + "/c-XXXXXX";
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~TFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Every name in the folder with its inode and size.
std::map<std::string, std::pair<ino_t, off_t>> Look(const std::string& folder) {
  std::map<std::string, std::pair<ino_t, off_t>> look;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    look[e.path().filename().string()] = {st.st_ino, st.st_size};
  }
  return look;
}
std::vector<std::string> Names_In(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& [name, at] : Look(folder)) names.push_back(name);
  return names;
}

// The bytes of the image under name as the program opens it with segments of fragment bytes;
// nullopt when nothing opens there.
std::optional<Bytes> Image_Content(const std::string& name, int64_t fragment) {
  test::ScriptedUi quiet;
  quiet.Set_Strict(false);
  Set_Image_Fragment_Size(fragment);
  try {
    std::unique_ptr<TLowLevelDrive> d = Open_Member_Drive(name);
    if (!d) return std::nullopt;
    return test::Whole_Drive(*d);
  } catch (...) {
    return std::nullopt;
  }
}

class StoppedFinishWaysIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new test::ScratchDir;
    const std::string fsImage = *home_ / "fs.img";
    ASSERT_TRUE(test::Make_Fs_Image(fsImage, 4, "ext4", false));
    const Bytes all = home_->Get("fs.img");
    ASSERT_GE(all.size(), static_cast<size_t>(kArrayOffset + kArrayBytes));
    home_->Put("array.img", Bytes(all.begin() + kArrayOffset, all.begin() + kArrayOffset + kArrayBytes));
    ASSERT_FALSE(test::Stripe({*home_ / "array.img", *home_ / "m", 0, 2, 16, 0, "forward", 0}).empty());
  }
  static void TearDownTestSuite() {
    delete mount_;
    mount_ = nullptr;
    delete home_;
  }
  void SetUp() override {
    test::Enter_Program_Environment(*home_);
    // The disk the imaging page images holds the array's bytes; the members are disks too.
    setenv("RAIDQ_DEVICE_MAP",
           ("PHYSICALDRIVE0=" + (*home_ / "array.img") + ";PHYSICALDRIVE1=" + (*home_ / "m1.img") +
            ";PHYSICALDRIVE2=" + (*home_ / "m2.img"))
               .c_str(),
           1);
  }
  void TearDown() override {
    CurDrives.Clear();
    Release_All_Finish_Records();
    test::Leave_Program_Environment();
    unsetenv("RAIDQ_DEVICE_MAP");
  }

  // The user picks a list item and leaves the list.
  static void Choose(TMainform& f, QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
    f.CB_ParityRotationExit(box);
  }

  // One run through the way in, writing the image dest: the new image (the array), or the older
  // one (the array with its members swapped; for the imaging page, another disk).
  static void Run(const TWayIn& way, const std::string& dest, bool older) {
    Set_Image_Fragment_Size(older ? way.OlderFragment : way.NewFragment);
    if (way.Imaging) {
      TDriveList list;
      TLowLevelDrive* disk = list.Add(std::make_unique<TBiosDrive>(TDriveId{int64_t{older ? 129 : 128}}, nullptr));
      Tf_fcopy copyWindow;
      Tf_creimg2 page;
      page.CopyWindow = &copyWindow;
      page.Fill_Sources(&list, disk);
      page.ff_cto1->Set_FileName(dest);
      page.ff_cto1->Set_Multifile(way.Multi);
      page.ff_cto1->Set_Compressed(way.Compressed);
      page.Action_CopyExecute();
      return;
    }
    test::Reset_Copy_State();
    TMainform f;
    f.FormCreate();
    f.show();
    Set_Image_Fragment_Size(older ? way.OlderFragment : way.NewFragment);  // the start-up sets its own
    Choose(f, Named_Child<QComboBox>(f, "CB_RaidType"), 1);  // RAID-0
    test::Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), "2");
    test::Pick_Member(f, 1, older ? "HD130:" : "HD129:");
    test::Pick_Member(f, 2, older ? "HD129:" : "HD130:");
    Named_Child<QPushButton>(f, "Button_Open")->click();
    test::Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_RaidStart"), "0");
    test::Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_BlockSize"), "16");
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
    test::Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), dest);
    Named_Child<QCheckBox>(f, "CB_Compressed")->setChecked(way.Compressed);
    Named_Child<QCheckBox>(f, "CB_Multifile")->setChecked(way.Multi);
    Named_Child<QCheckBox>(f, "CB_Append")->setChecked(false);
    try {
      f.Action_CopyExecute();
    } catch (...) {
      CurDrives.Clear();
      throw;
    }
    CurDrives.Clear();
  }

  static test::ScratchDir* home_;
  static TNoModesMount* mount_;
};
test::ScratchDir* StoppedFinishWaysIn::home_ = nullptr;
TNoModesMount* StoppedFinishWaysIn::mount_ = nullptr;

// What each column counted: cuts made, cuts that left the finish's record, what the image's name
// held after the cut, and how the next run ended.
struct TTally {
  int Cuts = 0, Recorded = 0, Older = 0, Nothing = 0, New = 0, Whole = 0, Accounts = 0;
};

class StoppedFinishCuts : public StoppedFinishWaysIn, public ::testing::WithParamInterface<std::tuple<int, TDisk>> {};

TEST_P(StoppedFinishCuts, EveryCutHoldsOneImageAndTheNextRunEndsWithTheNewOneWholeOrATrueAccount) {
  const TWayIn& way = kWays[std::get<0>(GetParam())];
  const TDisk disk = std::get<1>(GetParam());
  if (disk == TDisk::Real && !mount_) mount_ = new TNoModesMount(home_->Path());
  if (disk == TDisk::Real && mount_->Mount.empty()) GTEST_SKIP() << "no real file system without Unix modes: " << mount_->Why;
  const std::string base = disk == TDisk::Real ? mount_->Mount : home_->Path();
  const auto seam = [disk](test::FaultyFs& fs, bool nextRun) {
    if (disk == TDisk::NoModes || disk == TDisk::Renumbered) fs.Show_Mode(0777);
    if (disk == TDisk::Renumbered && nextRun) fs.Renumber_Inodes(1000003);
  };
  // The older image and the new one, each written whole into a folder of its own, and their bytes.
  TFolder olderRef(home_->Path()), newRef(base);
  {
    TAgreeingUi ui;
    Run(way, olderRef / way.Name, true);
    Run(way, newRef / way.Name, false);
  }
  const std::optional<Bytes> olderBytes = Image_Content(olderRef / way.Name, way.OlderFragment);
  const std::optional<Bytes> newBytes = Image_Content(newRef / way.Name, way.NewFragment);
  ASSERT_TRUE(olderBytes && newBytes);
  ASSERT_NE(*olderBytes, *newBytes);
  const std::vector<std::string> finished = Names_In(newRef.Path());
  ASSERT_GE(Names_In(olderRef.Path()).size(), way.Multi ? 2u : 1u);
  // The older image under the name, copied file by file: files of their own, as an older run left them.
  const auto older_image = [&](const TFolder& dir) {
    for (const std::string& name : Names_In(olderRef.Path())) fs::copy_file(olderRef / name, dir / name);
  };
  const std::string record = Path_Name_Part(Finish_Record_Name(way.Name));
  const auto standing = [&](const TFolder& dir) {
    if (!fs::exists(dir / way.Name)) return '-';
    if (Image_Content(dir / way.Name, way.OlderFragment) == olderBytes) return 'O';
    if (Image_Content(dir / way.Name, way.NewFragment) == newBytes) return 'N';
    return '?';
  };
  // An uncut run over the older image: the calls of its finish, from its record's creation on.
  std::vector<std::string> steps;
  {
    TFolder dir(base);
    older_image(dir);
    TAgreeingUi ui;
    test::FaultyFs fs;
    seam(fs, false);
    Run(way, dir / way.Name, false);
    steps = fs.Steps();
    ASSERT_EQ(standing(dir), 'N');
  }
  TTally tally;
  int first = -1, renamed = -1, dropped = -1;
  for (size_t k = 0; k < steps.size(); ++k) {
    if (first < 0 && steps[k].starts_with("create ") && steps[k].ends_with("/" + record + ".new")) first = static_cast<int>(k);
    if (renamed < 0 && steps[k].starts_with("rename ") && steps[k].ends_with("/" + record + ".new")) renamed = static_cast<int>(k);
    if (steps[k].starts_with("unlink ") && steps[k].ends_with("/" + record)) dropped = static_cast<int>(k);
  }
  ASSERT_GE(first, 0) << "the finish wrote no record";
  ASSERT_GT(renamed, first);
  ASSERT_GT(dropped, renamed);
  const int calls = static_cast<int>(steps.size()) - first;
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("cut on entering call " + std::to_string(n) + " of the finish: " + steps[static_cast<size_t>(first + n - 1)]);
    TFolder dir(base);
    older_image(dir);
    const std::string createRecord = "create " + (dir / record) + ".new";
    {
      TAgreeingUi ui;
      test::FaultyFs fs;
      seam(fs, false);
      fs.Kill_At_Call_From(createRecord, n);
      try {
        Run(way, dir / way.Name, false);
        ADD_FAILURE() << "the run was not cut";
      } catch (const test::TKilled&) {
      }
      test::Reset_Copy_State();
      CurDrives.Clear();
      Release_All_Finish_Records();  // the process is gone
    }
    ++tally.Cuts;
    const bool recorded = fs::exists(dir / record);
    tally.Recorded += recorded;
    const char held = standing(dir);
    EXPECT_TRUE(held == 'O' || held == 'N' || held == '-') << held;
    tally.Older += held == 'O';
    tally.Nothing += held == '-';
    tally.New += held == 'N';
    // The next run, the same way in; a run that completed a stopped finish over a free name stops
    // there after saying so, and the one after it writes the image.
    TAgreeingUi ui;
    test::FaultyFs fs;
    seam(fs, true);
    const auto before = Look(dir.Path());
    for (int run = 0; run < 2 && (standing(dir) != 'N' || Names_In(dir.Path()) != finished); ++run)
      Run(way, dir / way.Name, false);
    if (standing(dir) == 'N' && Names_In(dir.Path()) == finished) {
      ++tally.Whole;
    } else if (disk == TDisk::Renumbered && recorded &&
               ui.Said.find("none of the files its record '" + (dir / record) + "' names is known again") !=
                   std::string::npos) {
      ++tally.Accounts;
      EXPECT_EQ(Look(dir.Path()), before) << "a run that could not know the files moved some";
    } else {
      ADD_FAILURE() << "the next run ended with '" << standing(dir) << "' under the name; it said:\n" << ui.Said;
    }
    if (HasFailure()) return;
  }
  // Every call of the finish was cut, and each column saw the cuts it must: records left, states held.
  EXPECT_EQ(tally.Cuts, calls);
  EXPECT_EQ(tally.Recorded, dropped - renamed);
  EXPECT_GT(tally.Recorded, 0);
  EXPECT_EQ(tally.Older + tally.Nothing + tally.New, tally.Cuts);
  EXPECT_GT(tally.Older, 0);
  EXPECT_GT(tally.New, 0);
  EXPECT_EQ(tally.Whole + tally.Accounts, tally.Cuts);
  EXPECT_EQ(tally.Accounts, disk == TDisk::Renumbered ? tally.Recorded : 0);
  std::printf("%s, %s%s: %d cuts (%d left the record); after the cut the name held the older image %d, nothing %d, "
              "the new image %d; the next run ended with the new image whole %d, with a true account %d\n",
              way.What, Disk_Name(disk), disk == TDisk::Real ? (" (" + mount_->Kind + ")").c_str() : "", tally.Cuts,
              tally.Recorded, tally.Older, tally.Nothing, tally.New, tally.Whole, tally.Accounts);
}

INSTANTIATE_TEST_SUITE_P(WaysAndDisks, StoppedFinishCuts,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                            ::testing::Values(TDisk::Folder, TDisk::NoModes, TDisk::Renumbered,
                                                              TDisk::Real)));

// The child of the real-kill test: the window's Copy of the new image to RQ_KILLED_DEST, killed by
// a real SIGKILL on entering rename RQ_KILLED_AT of its finish. Runs only when the test starts it.
TEST_F(StoppedFinishWaysIn, KilledChild) {
  const char* dest = std::getenv("RQ_KILLED_DEST");
  const char* at = std::getenv("RQ_KILLED_AT");
  if (!dest || !at) GTEST_SKIP() << "runs only as the child of the real-kill test";
  TAgreeingUi ui;
  test::FaultyFs fs;
  fs.Signal_At_Rename(std::atoi(at));
  Run(kKilledWay, dest, false);
  ADD_FAILURE() << "the copy ended before its kill";
}

// The program killed for real (SIGKILL, in a process of its own) at renames 2, 5, 9, 14 and 18 of
// a segmented copy's finish over an older image; then a Copy from the main window.
TEST_F(StoppedFinishWaysIn, KilledForRealAtRenamesOfItsFinishTheNextCopyEndsWithTheNewImageWhole) {
  const TWayIn& way = kKilledWay;
  TFolder olderRef(home_->Path()), newRef(home_->Path());
  {
    TAgreeingUi ui;
    Run(way, olderRef / way.Name, true);
    Run(way, newRef / way.Name, false);
  }
  const std::optional<Bytes> newBytes = Image_Content(newRef / way.Name, way.NewFragment);
  ASSERT_TRUE(newBytes);
  ASSERT_EQ(Names_In(olderRef.Path()).size(), 12u);
  ASSERT_EQ(Names_In(newRef.Path()).size(), 9u);
  int whole = 0;
  for (const int at : {2, 5, 9, 14, 18}) {
    SCOPED_TRACE("killed at rename " + std::to_string(at));
    TFolder dir(home_->Path());
    for (const std::string& name : Names_In(olderRef.Path())) fs::copy_file(olderRef / name, dir / name);
    // The child's environment and arguments are made before the fork: after it only exec runs.
    std::vector<std::string> env = {"RQ_KILLED_DEST=" + (dir / way.Name), "RQ_KILLED_AT=" + std::to_string(at)};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=StoppedFinishWaysIn.KilledChild";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(quiet, 1);
      ::execve(exe.c_str(), argv, envp.data());
      _exit(127);
    }
    ::close(quiet);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed: " << status;
    ASSERT_TRUE(fs::exists(dir / Path_Name_Part(Finish_Record_Name(way.Name)))) << "the kill left no record";
    TAgreeingUi ui;
    for (int run = 0; run < 2 && Image_Content(dir / way.Name, way.NewFragment) != newBytes; ++run)
      Run(way, dir / way.Name, false);
    const bool isWhole = Image_Content(dir / way.Name, way.NewFragment) == newBytes &&
                         Names_In(dir.Path()) == Names_In(newRef.Path());
    EXPECT_TRUE(isWhole) << ui.Said;
    whole += isWhole;
  }
  EXPECT_EQ(whole, 5);
  std::printf("killed for real at renames 2, 5, 9, 14, 18: the next Copy ended with the new image whole %d of 5\n", whole);
}

}  // namespace
}  // namespace rq
