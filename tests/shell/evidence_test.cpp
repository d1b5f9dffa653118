// Members are evidence: every operation that reads them (open, read all, every kind of copy, the
// virtual image and the calculator's report) leaves each member file's bytes, size and
// modification time as they were and never holds one open for writing. And a destination that
// is a member, by whatever path or link, or whose segment files would be a member, is refused
// before anything is opened for writing.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/destcheck.h"
#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/u_raidcalc.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "drives/vimage.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "shell/copy_fixture.h"
#include "shell/copyjob.h"
#include "shell/imgfactory.h"
#include "shell/vimwriter.h"
#include "support/evidence_watch.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"
#include "support/fake_raid_controls.h"
#include "support/faulty_fs.h"
#include "support/mostly_empty.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

constexpr int64_t kMemberBytes = 64 * 1024;
constexpr int64_t kFragment = 40960;  // member m2 is cut in two segment files of this size and less

std::vector<uint8_t> Pattern(int64_t n, int seed) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint8_t>((k * 131 + seed * 71 + k / 512 * 3) ^ (k >> 9));
  return v;
}

void Write_Stream(TStream64&& s, const std::vector<uint8_t>& bytes) {
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.Close();
}

// A member set: the names in the rows and every file they read (segments and sources too).
struct MemberSet {
  std::string Name;
  std::vector<std::string> Rows;
  std::vector<std::string> Files;
};

// Raw, segmented raw, compressed container and LZ4 image members of one RAID-5.
MemberSet Container_Members(const ScratchDir& dir) {
  MemberSet m{"raw, segmented, .imc, .imz", {}, {}};
  m.Rows.push_back(dir.Put("m1.img", Pattern(kMemberBytes, 1)));
  const std::vector<uint8_t> two = Pattern(kMemberBytes, 2);
  m.Rows.push_back(dir.Put("m2.img", {two.begin(), two.begin() + kFragment}));
  dir.Put("m2.001", {two.begin() + kFragment, two.end()});
  m.Rows.push_back(dir / "m3.imc");
  Write_Stream(TSqueezedStream(dir / "m3.imc", fmCreate, kSingleFileSegmentSize, kMemberBytes, 3), Pattern(kMemberBytes, 3));
  m.Rows.push_back(dir / "m4.imz");
  Write_Stream(TLZ4Stream(dir / "m4.imz", fmCreate, kLZ4ImageSegmentSize, kMemberBytes), Pattern(kMemberBytes, 4));
  m.Files = {m.Rows[0], m.Rows[1], dir / "m2.001", m.Rows[2], m.Rows[3]};
  return m;
}

// Raw members, one of them a virtual image over a raw image.
MemberSet Vim_Members(const ScratchDir& dir) {
  MemberSet m{"raw and .vim", {}, {}};
  m.Rows.push_back(dir.Put("v1.img", Pattern(kMemberBytes, 5)));
  m.Rows.push_back(dir.Put("v2.img", Pattern(kMemberBytes, 6)));
  const std::string src = dir.Put("v3src.img", Pattern(kMemberBytes, 7));
  const std::string vim = "<?xml version=\"1.0\"?>\n<virtualimage><loop><drive>" + src +
                          ":</drive><cycle blocksize=\"16\"><stripe>1</stripe></cycle></loop></virtualimage>\n";
  m.Rows.push_back(dir.Put("v3.vim", std::vector<uint8_t>(vim.begin(), vim.end())));
  m.Rows.push_back(dir.Put("v4.img", Pattern(kMemberBytes, 8)));
  m.Files = {m.Rows[0], m.Rows[1], src, m.Rows[2], m.Rows[3]};
  return m;
}

class Evidence : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Reset_Copy_State();
    Set_Raid_Log_Writer([](const std::string&) {});
    Register_Image_Drive_Kind();
    Register_Scheduled_Drive_Kind();
    Set_Image_Fragment_Size(kFragment);
  }
  void TearDown() override {
    CurDrives.Clear();
    Reset_Vim_Source_Drives();
    test::Reset_Copy_State();
    Reset_Image_Drive_Globals();
  }
  // Opens the rows as the main window does: a RAID-5 of block size 16.
  static void Open(test::FakeRaidControls& ui, const MemberSet& m) {
    CurRaidType = kRaidType5;
    CurBlockSize = 16;
    CurRotation = rot_backward;
    CurNoDrives = static_cast<int32_t>(m.Rows.size());
    for (size_t i = 0; i < m.Rows.size(); ++i) ui["Edit_Drive" + std::to_string(i + 1)].Text = m.Rows[i];
    ASSERT_TRUE(OpenRaidMembers(ui.Names()));
    ASSERT_EQ(CurOpenCount, CurNoDrives);
  }
};

// Runs a prepared copy to the end and releases its destination.
void Copy_All() {
  TCopyView view;
  bool running = true;
  const TCopyResult r = Run_Copy_Job("dest", nullptr, view, running);
  Release_Copy_Destination(r.End == TCopyEnd::Completed);
  EXPECT_EQ(r.End, TCopyEnd::Completed);
}

void Image_Copy(const std::string& name, bool multi, bool compressed) {
  ASSERT_TRUE(CreateImageStream(name, multi, compressed, 3));
  Copy_All();
  ASSERT_TRUE(fs::exists(name));
}

TEST_F(Evidence, NoOperationThatReadsMembersChangesOrHoldsOneForWriting) {
  struct Op {
    const char* name;
    std::function<void(const ScratchDir& out)> run;
  };
  const Op ops[] = {
      {"open", [](const ScratchDir&) {}},
      {"read all",
       [](const ScratchDir&) {
         for (int64_t i = 0; i < Raid_Data_Sectors(); ++i) ASSERT_NE(ReadRaidSector(i, false), nullptr);
       }},
      {"read all, verify by parity",
       [](const ScratchDir&) {
         CurLogCount = 0;  // the members hold no true parity: every sector is a logged mismatch
         for (int64_t i = 0; i < Raid_Data_Sectors(); ++i) ReadRaidSector(i, true);
       }},
      {"copy to raw", [](const ScratchDir& out) { Image_Copy(out / "raid.img", false, false); }},
      {"copy to segmented", [](const ScratchDir& out) {
         Image_Copy(out / "raid.img", true, false);
         EXPECT_TRUE(fs::exists(out / "raid.001"));
       }},
      {"copy to .imc", [](const ScratchDir& out) { Image_Copy(out / "raid.imc", false, true); }},
      {"copy to .imz", [](const ScratchDir& out) { Image_Copy(out / "raid.imz", false, false); }},
      {"virtual image, then read through it",
       [](const ScratchDir& out) {
         WriteRaidVim(out / "raid.vim");
         TScheduledDrive d(out / "raid.vim", nullptr);
         std::vector<uint8_t> buf(512);
         uint16_t err = 0;
         for (int64_t s = 0; s < d.Total_Sectors(); ++s) ASSERT_TRUE(d.Read(s, 1, buf.data(), err)) << s;
         EXPECT_EQ(d.Total_Sectors(), Raid_Data_Sectors());
       }},
      {"copy to disk",
       [](const ScratchDir& out) {
         const std::string disk = out.Put("disk.img", std::vector<uint8_t>(static_cast<size_t>(Raid_Data_Sectors()) * 512));
         TImgFileDrive dest(disk, nullptr);
         TDeviceWriteScope writes;
         CurTargetDrive = &dest;
         Copy_All();
         EXPECT_FALSE(dest.Stream->ReadOnly()) << "the disk the user chose to write took a write handle";
         EXPECT_NE(out.Get("disk.img"), std::vector<uint8_t>(static_cast<size_t>(Raid_Data_Sectors()) * 512));
       }},
      {"calculator and its mapping report",
       [](const ScratchDir& out) {
         TRaidCalcParams p;
         p.NoDrives = CurNoDrives;
         p.BlockSize = CurBlockSize;
         Write_Mapping_Report(p, out / "raid-mapping.txt", 0, 200);
         EXPECT_TRUE(fs::exists(out / "raid-mapping.txt"));
       }},
  };
  ScratchDir dir;
  const MemberSet sets[] = {Container_Members(dir), Vim_Members(dir)};
  for (const MemberSet& m : sets) {
    for (const Op& op : ops) {
      SCOPED_TRACE(m.Name + ": " + op.name);
      test::EvidenceWatch watch(m.Files);
      test::FakeRaidControls ui;
      ScratchDir out;
      Open(ui, m);
      op.run(out);
      watch.Check("with the members open");
      CloseRaidMembers();
      Reset_Vim_Source_Drives();
      watch.Check("after closing");
    }
  }
}

// The same file under another path, through a link, or as a follow-on segment of the
// destination: refused with a message that names it, and nothing is created, changed or asked.
TEST_F(Evidence, ADestinationThatIsAMemberIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  fs::create_directories(dir / "e");
  std::vector<std::string> rows;
  for (int k = 1; k <= 3; ++k) rows.push_back(dir.Put("e/disk.00" + std::to_string(k), Pattern(kMemberBytes, k)));
  const std::string vimSource = dir.Put("e/src.img", Pattern(kMemberBytes, 9));
  const std::string vim = "<?xml version=\"1.0\"?>\n<virtualimage><loop><drive>" + vimSource +
                          ":</drive><cycle blocksize=\"16\"><stripe>1</stripe></cycle></loop></virtualimage>\n";
  rows.push_back(dir.Put("e/v.vim", std::vector<uint8_t>(vim.begin(), vim.end())));
  fs::create_symlink(rows[1], dir / "link.img");
  fs::create_hard_link(rows[2], dir / "hard.img");
  fs::create_symlink(dir / "e", dir / "elink");
  struct Case {
    std::string dest;
    std::string names;  // a text the message holds
    bool itself;        // the file itself is refused (else only the segments it would write)
  };
  const Case cases[] = {
      {rows[0], "'" + rows[0] + "' is member 1 of the RAID", true},
      {dir / "e/./disk.002", "is member 2 of the RAID", true},
      {dir / "e/../e/disk.003", "is member 3 of the RAID", true},
      {dir / "elink/disk.001", "(the file '" + rows[0] + "') is member 1", true},
      {dir / "link.img", "(the file '" + rows[1] + "') is member 2", true},
      {dir / "hard.img", "(the file '" + rows[2] + "') is member 3", true},
      {rows[3], "is member 4 of the RAID", true},
      {vimSource, "is an image file being read", true},
      {dir / "e/disk.img", "'" + rows[0] + "', a segment file name of the image '" + dir / "e/disk.img" + "', is member 1", false},
      {"/dev/null", "is a device, not a file", true},
  };
  test::FakeRaidControls ui;
  Open(ui, MemberSet{"", rows, {}});
  std::vector<std::string> files = rows;
  files.push_back(vimSource);
  test::EvidenceWatch watch(files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    const TImageStreamPlan plan = Plan_Image_Stream(c.dest, true, false, 1);
    const std::string conflict = Image_Destination_Conflict(c.dest, plan.SegmentSize, plan.ExpectedSize);
    EXPECT_EQ(Destination_File_Conflict(c.dest).empty(), !c.itself);
    EXPECT_TRUE(conflict.starts_with("Invalid destination: ")) << conflict;
    EXPECT_NE(conflict.find(c.names), std::string::npos) << conflict;
    for (bool compressed : {false, true}) {
      test::ScriptedUi dlg;
      dlg.Answer(mrOk);
      EXPECT_FALSE(CreateImageStream(c.dest, true, compressed, 1));
      ASSERT_EQ(dlg.Calls().size(), 1u);
      EXPECT_EQ(dlg.Calls()[0].Text, Image_Destination_Conflict(c.dest, plan.SegmentSize, plan.ExpectedSize));
      EXPECT_EQ(CurTargetStream, nullptr);
    }
    if (!c.itself) continue;
    try {
      WriteRaidVim(c.dest);
      ADD_FAILURE() << "the virtual image was written";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), Destination_File_Conflict(c.dest));
    }
  }
  EXPECT_FALSE(fs::exists(dir / "e/disk.img"));
  watch.Check("after every refusal");
  // A file that is no member is written as asked.
  EXPECT_EQ(Destination_File_Conflict(dir / "e/new.img"), "");
}

// One file reached through two mounts (a share mounted twice, a FUSE file system) has two
// identities; here a copy stands for the member seen through the other mount. A destination
// that holds a member's bytes, as a file of the member (a segment, a container) or as the
// sectors the member reads, is refused like the member itself before anything is asked or
// written.
TEST_F(Evidence, ADestinationHoldingAMembersContentIsRefusedWhateverMountReachesIt) {
  ScratchDir dir, other;
  const MemberSet m = Container_Members(dir);
  test::FakeRaidControls ui;
  Open(ui, m);
  const std::string same = "' holds the same data as member ";
  struct Case {
    std::string dest;
    std::string text;  // what the refusal says after the destination's name
  };
  const Case cases[] = {
      {other / "m1.img", same + "1 of the RAID ('" + m.Rows[0] + "')"},
      {other / "m2.001", same + "2 of the RAID ('" + (dir / "m2.001") + "')"},
      {other / "m3.imc", same + "3 of the RAID ('" + m.Rows[2] + "')"},
      {other / "m4.imz", same + "4 of the RAID ('" + m.Rows[3] + "')"},
      {other / "m3-sectors.img", same + "3 of the RAID ('" + m.Rows[2] + "')"},  // what the container reads
  };
  for (const char* f : {"m1.img", "m2.001", "m3.imc", "m4.imz"}) fs::copy_file(dir / f, other / f);
  other.Put("m3-sectors.img", Pattern(kMemberBytes, 3));
  std::vector<std::string> watched = m.Files;
  for (const Case& c : cases) watched.push_back(c.dest);
  test::EvidenceWatch watch(watched);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    const std::string conflict = Destination_File_Conflict(c.dest);
    EXPECT_EQ(conflict.rfind("Invalid destination: '" + c.dest + c.text + ": the same size and the same bytes", 0), 0u)
        << conflict;
    for (bool compressed : {false, true}) {
      test::ScriptedUi dlg;
      dlg.Answer(mrOk);
      EXPECT_FALSE(CreateImageStream(c.dest, true, compressed, 1));
      ASSERT_EQ(dlg.Calls().size(), 1u);
      EXPECT_EQ(dlg.Calls()[0].Text, conflict);
    }
    EXPECT_THROW(WriteRaidVim(c.dest), EFCreateError);
  }
  // An image whose follow-on segment would replace such a file is refused as well.
  const TImageStreamPlan plan = Plan_Image_Stream(other / "m2.img", true, false, 1);
  EXPECT_NE(Image_Destination_Conflict(other / "m2.img", plan.SegmentSize, plan.ExpectedSize)
                .find("'" + (other / "m2.001") + "', a segment file name of the image '" + (other / "m2.img") +
                      "', holds the same data as member 2"),
            std::string::npos);
  watch.Check("after every refusal");
}

// Sampling must not take two different files for one: a file of a member's size is refused only
// when it has the member's bytes where they are not all zeros (a sparse member's data may lie
// far from the places first compared), never for zeros where a member has zeros.
TEST_F(Evidence, OnlyAMembersOwnBytesMakeADestinationItsContent) {
  ScratchDir dir, other;
  std::vector<uint8_t> sparse(kMemberBytes, 0);
  std::fill(sparse.begin() + 37 * 512, sparse.begin() + 38 * 512, 0xE5);  // one directory sector
  const std::vector<uint8_t> zeros(kMemberBytes, 0);
  MemberSet m{"sparse, empty, full", {dir.Put("z1.img", sparse), dir.Put("z2.img", zeros),
                                      dir.Put("z3.img", Pattern(kMemberBytes, 3))}, {}};
  test::FakeRaidControls ui;
  Open(ui, m);
  std::vector<uint8_t> changed = Pattern(kMemberBytes, 3);
  changed[63 * 512 + 100] ^= 1;  // in the middle block, a place compared
  struct Case {
    std::vector<uint8_t> bytes;
    bool refused;
    const char* what;
  };
  const Case cases[] = {
      {sparse, true, "the sparse member's bytes"},
      {zeros, false, "zeros only: the empty member tells nothing"},
      {changed, false, "another byte at a place compared"},
      {std::vector<uint8_t>(sparse.begin(), sparse.end() - 512), false, "a sector shorter"},
  };
  for (const Case& c : cases) {
    const std::string dest = other.Put("dest.img", c.bytes);
    EXPECT_EQ(!Destination_File_Conflict(dest).empty(), c.refused) << c.what;
  }
}

// A member of a mostly empty array (member 2) holds zeros at nearly every place compared. Reached
// through a second mount of its folder (a copy stands for it) or through a path that cannot read
// its first block, it is refused as the member itself, whether the member is an image file or a
// disk (a device name mapped to the file). A copy of a member whose data the places compared
// meet too seldom to tell (member 3), or nowhere (member 4: all zeros), is not taken for it, but
// its overwrite question is to say that it may be; a file of zeros that holds only a member's
// first sector (member 1's boot sector), where member 1 holds data at many other places
// compared, is told apart and not doubted.
TEST_F(Evidence, AMostlyEmptyMemberThroughAnotherPathIsRefusedAndAnUnclearOneDoubted) {
  constexpr int64_t kBytes = 8 << 20;  // more places than a comparison reads
  ScratchDir dir, other;
  const std::vector<uint8_t> one = test::Mostly_Empty_Member(kBytes, 1);
  const std::vector<uint8_t> two = test::Mostly_Empty_Member(kBytes, 2, false);
  const std::vector<uint8_t> three = test::Sparse_Member(kBytes, {0, 5}, 3);
  const std::vector<uint8_t> four(kBytes);
  const std::vector<std::string> files = {dir.Put("m1.img", one), dir.Put("m2.img", two), dir.Put("m3.img", three),
                                          dir.Put("m4.img", four)};
  std::vector<uint8_t> firstSector(kBytes);
  std::copy(one.begin(), one.begin() + 512, firstSector.begin());
  enum Said { kRefused, kDoubted, kNothing };
  struct Case {
    const char* what;
    std::string dest;
    Said said;
    int member;          // the member named
    const char* places;  // what the doubt says the places compared held
  };
  const Case cases[] = {
      {"member 2 through a second mount", other.Put("m2.img", two), kRefused, 2, ""},
      {"member 2 through a path that cannot read its first block", other.Put("m2-eio.img", two), kRefused, 2, ""},
      {"a copy of member 3", other.Put("m3.img", three), kDoubted, 3,
       "(256 places compared: 2 with the same data on both sides, 0 with data on one side only"},
      {"a copy of member 4", other.Put("m4.img", four), kDoubted, 4,
       "(all 256 places compared hold zeros on both sides)"},
      {"zeros but member 1's first sector", other.Put("zeros.img", firstSector), kNothing, 0, ""},
  };
  std::vector<std::string> watched = files;
  for (const Case& c : cases) watched.push_back(c.dest);
  test::EvidenceWatch watch(watched);
  test::FaultyFs faulty;
  faulty.Fail_Reads(cases[1].dest, 0, 512);
  Register_Bios_Drive_Kind();
  for (bool disks : {false, true}) {
    test::DeviceMapGuard map(disks ? std::optional<std::string>("PHYSICALDRIVE0=" + files[0] + ";PHYSICALDRIVE1=" +
                                                                files[1] + ";PHYSICALDRIVE2=" + files[2] +
                                                                ";PHYSICALDRIVE3=" + files[3])
                                   : std::nullopt);
    test::FakeRaidControls ui;
    Open(ui, MemberSet{"", disks ? std::vector<std::string>{"HD128:", "HD129:", "HD130:", "HD131:"} : files, {}});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (disks ? ", disk members" : ", image members"));
      const TImageStreamPlan plan = Plan_Image_Stream(c.dest, false, false, 1);
      for (const TDestinationCheck& check :
           {Check_Destination_File(c.dest), Check_Image_Destination(c.dest, plan.SegmentSize, plan.ExpectedSize)}) {
        if (c.said == kRefused) {
          EXPECT_EQ(check.Conflict.rfind(Format("Invalid destination: '%s' holds the same data as member %d of the "
                                                "RAID ('",
                                                c.dest, c.member),
                                         0),
                    0u)
              << check.Conflict;
          EXPECT_EQ(check.Doubt, "");
        } else if (c.said == kDoubted) {
          EXPECT_EQ(check.Conflict, "");
          EXPECT_EQ(check.Doubt.rfind(Format("'%s' may hold the same data as member %d of the RAID ('", c.dest, c.member),
                                      0),
                    0u)
              << check.Doubt;
          EXPECT_NE(check.Doubt.find(Format("), which is read and never written: it is of the same size, and the "
                                            "places compared could not tell %s", c.places)),
                    std::string::npos)
              << check.Doubt;
        } else {
          EXPECT_EQ(check.Conflict, "");
          EXPECT_EQ(check.Doubt, "");
        }
      }
      if (c.said != kRefused) continue;
      test::ScriptedUi dlg;
      dlg.Answer(mrOk);
      EXPECT_FALSE(CreateImageStream(c.dest, false, false, 1));
      ASSERT_EQ(dlg.Calls().size(), 1u);
      EXPECT_EQ(dlg.Calls()[0].Text, Destination_File_Conflict(c.dest));
      EXPECT_THROW(WriteRaidVim(c.dest), EFCreateError);
    }
    CurDrives.Clear();
  }
  watch.Check("after every check");
}

// A member read through a loop device (losetup -r -o ...) is a window of the file behind it: an
// imager's header or a partition before it, or a tail shorter than a sector after it. That file,
// reached by its own path or through a second mount of its folder (a copy stands for it), is
// refused as the member is, before anything is asked or written; a file holding the member's
// bytes at another place is not.
TEST_F(Evidence, TheFileBehindAMembersLoopDeviceIsRefusedWhateverMountReachesIt) {
  constexpr int64_t kHeader = 1 << 20;
  ScratchDir dir, other;
  const dev_t fsDev = static_cast<dev_t>(File_Identity(dir.Path())->Dev);
  const std::string loopDev = (major(fsDev) == 250 ? "249:" : "250:") + std::string("60");
  const std::vector<uint8_t> member = Pattern(kMemberBytes, 1), header = Pattern(kHeader, 9);
  const auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<uint8_t> tail(100, 0x5C);
  const std::vector<uint8_t> imaged = join(join(header, member), tail);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;  // the file behind the loop device
    int64_t offset;             // where the loop reads it from
    std::vector<uint8_t> seen;  // the file through a second mount
    bool refused;
  };
  const Case cases[] = {
      {"an offset past a header", imaged, kHeader, imaged, true},
      {"a tail shorter than a sector", join(member, tail), 0, join(member, tail), true},
      {"the member's bytes elsewhere than the offset", imaged, kHeader, join(std::vector<uint8_t>(512), imaged),
       false},
  };
  Register_Bios_Drive_Kind();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.Put("disk.img", c.file), copy = other.Put("disk.img", c.seen);
    test::FakeSysfs sys;
    sys.Loop("rqloop60", loopDev, file, c.offset);
    test::FakeDevices devices;
    auto disk = std::make_shared<test::FakeDisk>();
    disk->Data.assign(c.file.begin() + c.offset, c.file.begin() + c.offset + kMemberBytes);
    devices.Add("\\\\.\\PHYSICALDRIVE0", disk);
    test::DeviceMapGuard map(std::string("PHYSICALDRIVE0=/dev/rqloop60"));
    test::FakeRaidControls ui;
    Open(ui, MemberSet{"", {"HD128:", dir.Put("m2.img", Pattern(kMemberBytes, 2)),
                            dir.Put("m3.img", Pattern(kMemberBytes, 3))}, {}});
    test::EvidenceWatch watch({file, copy});
    EXPECT_EQ(Destination_File_Conflict(file), "Invalid destination: '" + file +
                                                   "' (read through the device '/dev/rqloop60') is member 1 of the "
                                                   "RAID, which is read and never written.");
    const TDestinationCheck check = Check_Destination_File(copy);
    if (!c.refused) {
      EXPECT_EQ(check.Conflict, "");
      EXPECT_EQ(check.Doubt, "");
      CurDrives.Clear();
      continue;
    }
    EXPECT_EQ(check.Conflict.rfind("Invalid destination: '" + copy + "' holds the same data as member 1 of the RAID "
                                   "('DISK0'): the same bytes at every place compared from byte " +
                                       Format("%.0n", double(c.offset)) + " on, where a loop device reads the file "
                                       "behind it.",
                                   0),
              0u)
        << check.Conflict;
    for (const std::string& dest : {file, copy}) {
      test::ScriptedUi dlg;
      dlg.Answer(mrOk);
      EXPECT_FALSE(CreateImageStream(dest, true, false, 1));
      ASSERT_EQ(dlg.Calls().size(), 1u);
      EXPECT_EQ(dlg.Calls()[0].Text, Destination_File_Conflict(dest));
      EXPECT_THROW(WriteRaidVim(dest), EFCreateError);
    }
    watch.Check("after every refusal");
    CurDrives.Clear();
  }
}

// Among members the destination may hold, the doubt names the one the samples point to most
// (here member 2, whose copy it is: data at too few places to tell), whichever comes first; a
// member it holds beyond doubt is refused whatever doubt another raised first.
TEST_F(Evidence, TheDoubtNamesTheMemberTheSamplesPointTo) {
  constexpr int64_t kBytes = 8 << 20;  // more places than a comparison reads
  ScratchDir dir, other;
  const std::vector<std::vector<uint8_t>> bytes = {test::Sparse_Member(kBytes, {0}, 1),
                                                   test::Sparse_Member(kBytes, {5, 6}, 2),
                                                   test::Sparse_Member(kBytes, {7, 8, 9, 10, 11, 12}, 3)};
  std::vector<std::string> files;
  for (size_t k = 0; k < bytes.size(); ++k) files.push_back(dir.Put("b" + std::to_string(k + 1) + ".img", bytes[k]));
  test::FakeRaidControls ui;
  Open(ui, MemberSet{"", files, {}});
  struct Case {
    std::string dest;
    int member;    // the member named
    bool refused;  // else doubted
  };
  const Case cases[] = {
      {other.Put("b2.img", bytes[1]), 2, false},
      {other.Put("b3.img", bytes[2]), 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    const std::string named = Format("member %d of the RAID ('%s')", c.member, files[size_t(c.member - 1)]);
    const TDestinationCheck check = Check_Destination_File(c.dest);
    if (c.refused) {
      EXPECT_EQ(check.Conflict.rfind("Invalid destination: '" + c.dest + "' holds the same data as " + named, 0), 0u)
          << check.Conflict;
      continue;
    }
    EXPECT_EQ(check.Conflict, "");
    EXPECT_EQ(check.Doubt.rfind("'" + c.dest + "' may hold the same data as " + named + ", which is read and never "
                                "written: it is of the same size, and the places compared could not tell (256 places "
                                "compared: 2 with the same data on both sides, 0 with data on one side only",
                                0),
              0u)
        << check.Doubt;
  }
}

// A file written on a file system writes the device under it: with a disk member, a destination
// on that disk's file system (here the scratch folder's, on its partition 1) is refused before
// anything is asked or written; one on another partition of the disk is not.
TEST_F(Evidence, ADestinationOnAFileSystemOfAMemberDiskIsRefused) {
  ScratchDir dir;
  const dev_t fsDev = static_cast<dev_t>(File_Identity(dir.Path())->Dev);
  const auto num = [&](int m) { return (major(fsDev) == 250 ? "249:" : "250:") + std::to_string(m); };
  test::FakeSysfs sys;
  sys.Block_Device("rqdisk", num(0));
  sys.Partition("rqdisk", "rqdisk1", std::to_string(major(fsDev)) + ":" + std::to_string(minor(fsDev)));
  sys.Partition("rqdisk", "rqdisk2", num(2));
  test::FakeDevices devices;
  auto disk = test::FakeDisk::Patterned(kMemberBytes / 512);
  devices.Add("\\\\.\\PHYSICALDRIVE0", disk);
  Register_Bios_Drive_Kind();
  const MemberSet m{"a disk and two image files",
                    {"HD128:", dir.Put("m2.img", Pattern(kMemberBytes, 2)), dir.Put("m3.img", Pattern(kMemberBytes, 3))},
                    {}};
  const std::string dest = dir / "out.img";
  for (const char* device : {"/dev/rqdisk", "/dev/rqdisk1", "/dev/rqdisk2"}) {
    SCOPED_TRACE(device);
    test::DeviceMapGuard map("PHYSICALDRIVE0=" + std::string(device));
    test::FakeRaidControls ui;
    Open(ui, m);
    const std::string conflict = Destination_File_Conflict(dest);
    if (std::string(device) == "/dev/rqdisk2") {
      EXPECT_EQ(conflict, "");
    } else {
      EXPECT_EQ(conflict, "Invalid destination: '" + dest + "' is on a file system that lies on member 1 of the RAID ('" +
                              device + "'), which is read and never written; a file written there changes the device "
                                       "being read.");
      test::ScriptedUi dlg;
      dlg.Answer(mrOk);
      EXPECT_FALSE(CreateImageStream(dest, true, false, 1));
      ASSERT_EQ(dlg.Calls().size(), 1u);
      EXPECT_EQ(dlg.Calls()[0].Text, conflict);
      EXPECT_THROW(WriteRaidVim(dir / "raid.vim"), EFCreateError);
      for (const auto& e : fs::directory_iterator(dir.Path()))
        EXPECT_TRUE(e.path().filename() == "m2.img" || e.path().filename() == "m3.img") << e.path();
    }
    CurDrives.Clear();
  }
  EXPECT_TRUE(std::none_of(disk->Log.begin(), disk->Log.end(), [](const test::FakeTransfer& t) { return t.Write; }));
}


// Whatever is planted at a working name is never written through: a link to a member or to
// another file, a dangling link (at the first segment's working name or a follow-on's), a member
// whose own name is the working name, a folder. The output is refused there, saying why; nothing
// is created where a link points, no member or other file changes, nothing takes a final name.
TEST_F(Evidence, NothingPlantedAtAWorkingNameIsWrittenThrough) {
  ScratchDir dir;
  std::vector<std::string> rows;
  for (int k = 1; k <= 3; ++k) rows.push_back(dir.Put("m" + std::to_string(k) + ".img", Pattern(kMemberBytes, k)));
  rows.push_back(dir.Put("w.vim.incomplete", Pattern(kMemberBytes, 4)));  // a member named like a working file
  const std::string other = dir.Put("other.bin", Pattern(1000, 5));
  fs::create_symlink(rows[2], dir / "v.vim.incomplete");
  fs::create_symlink(rows[2], dir / "l.img.incomplete");
  fs::create_symlink(other, dir / "out.img.incomplete");
  fs::create_symlink(dir / "nowhere1", dir / "d.img.incomplete");
  fs::create_symlink(dir / "nowhere2", dir / "d.vim.incomplete");
  fs::create_directory(dir / "f.img.incomplete");
  test::FakeRaidControls ui;
  {
    // The member under a working name opens as what it holds (raw sectors), flagged as incomplete.
    test::ScriptedUi warn;
    warn.Answer(mrOk);
    Open(ui, MemberSet{"", rows, {}});
    ASSERT_EQ(warn.Calls().size(), 1u);
    EXPECT_NE(warn.Calls()[0].Text.find("w.vim.incomplete' is incomplete"), std::string::npos);
  }
  test::EvidenceWatch watch({rows[0], rows[1], rows[2], rows[3], other});
  for (const char* name : {"v.vim", "w.vim", "d.vim"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(WriteRaidVim(dir / name), EFCreateError);
    EXPECT_FALSE(fs::exists(dir / name));
  }
  const std::pair<const char*, const char*> images[] = {
      {"l.img", "never written"},  // the link reaches member 3
      {"out.img", "a symbolic link, which is never followed, is in the way"},
      {"d.img", "a symbolic link, which is never followed, is in the way"},
      {"f.img", "a folder is in the way"},
  };
  for (const auto& [name, why] : images) {
    SCOPED_TRACE(name);
    test::ScriptedUi dlg;
    dlg.Answer(mrOk);
    EXPECT_FALSE(CreateImageStream(dir / name, false, false, 1));
    ASSERT_EQ(dlg.Calls().size(), 1u);
    EXPECT_NE(dlg.Calls()[0].Text.find(why), std::string::npos) << dlg.Calls()[0].Text;
    EXPECT_EQ(CurTargetStream, nullptr);
    EXPECT_FALSE(fs::exists(dir / name));
  }
  // A dangling link at a follow-on's working name is refused before the first byte is written,
  // not when the copy gets there.
  fs::create_symlink(dir / "nowhere3", dir / "seg.001.incomplete");
  {
    test::ScriptedUi dlg;
    dlg.Answer(mrOk);
    EXPECT_FALSE(CreateImageStream(dir / "seg.img", true, false, 1));
    ASSERT_EQ(dlg.Calls().size(), 1u);
    EXPECT_NE(dlg.Calls()[0].Text.find("a symbolic link, which is never followed, is in the way"), std::string::npos)
        << dlg.Calls()[0].Text;
    EXPECT_EQ(CurTargetStream, nullptr);
  }
  EXPECT_FALSE(fs::exists(dir / "seg.img"));
  EXPECT_FALSE(fs::exists(dir / "seg.img.incomplete"));
  EXPECT_TRUE(fs::is_symlink(dir / "seg.001.incomplete"));
  for (const char* target : {"nowhere1", "nowhere2", "nowhere3"}) EXPECT_FALSE(fs::exists(dir / target)) << target;
  watch.Check("after every refusal");
}

TEST_F(Evidence, TheXorImageNeverReplacesOneOfTheDrivesItNames) {
  ScratchDir dir;
  const std::string a = dir.Put("a.img", Pattern(4096, 1));
  const std::string b = dir.Put("b.img", Pattern(4096, 2));
  fs::create_symlink(b, dir / "b-link.img");
  test::EvidenceWatch watch({a, b});
  for (const std::string& dest : {a, dir / "b-link.img", dir / "./a.img"}) {
    SCOPED_TRACE(dest);
    EXPECT_THROW(WriteXorVim({a, b}, dest), EFCreateError);  // the drives are not even open
  }
  watch.Check("after the refusals");
  WriteXorVim({a, b}, dir / "xor.vim");
  EXPECT_TRUE(fs::exists(dir / "xor.vim"));
}

}  // namespace
}  // namespace rq
