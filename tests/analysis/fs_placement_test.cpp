// The file system's structures on candidate arrays: arrays cut by the independent striper from
// real ext4 and FAT images, read back through each layout the search tries. Only the true layout
// may hold its file system (every structure found in place or, where a file system caught
// mid-write left zeros, not yet written; most of them found, over its rows and members); a layout
// that is right in some rows only (parity kept on one member read as a rotation) shows structures
// out of place, or too few of them in place, or them on too few members or rows.
#include "analysis/fs_placement.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/u_chkorder_evidence.h"
#include "support/fake_raid_controls.h"
#include "support/members_on_files.h"
#include "support/stripe.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

class FsPlacement : public test::MembersOnFilesTest {
 protected:
  // The image of file system Fs (an MBR with one partition at sector 2048), made once per suite.
  // XFS gets two allocation groups of 16 MiB, so that the second group's superblock is checked.
  std::string Image(const std::string& Fs) {
    const std::string image = (dir_ / ("fsp_" + Fs + ".img")).string();
    if (!fs::exists(image)) {
      EXPECT_TRUE(test::Make_Fs_Image(image, Fs == "xfs" ? 34 : 12, Fs, true, 2));
    }
    return image;
  }
  // Cuts Image into n members with Rotation and opens them, in their true order, as a RAID-5.
  void Cut_And_Open(const std::string& Image, int n, int Block, const std::string& Rotation) {
    const std::string prefix = (dir_ / (fs::path(Image).stem().string() + Rotation + std::to_string(n) + "_")).string();
    const std::vector<std::string> names = test::Stripe({Image, prefix, 5, n, Block, 0, Rotation, 0});
    ASSERT_EQ(static_cast<int>(names.size()), n);
    CurRaidType = kRaidType5;
    Set_No_Drives(n);
    for (int i = 0; i < n; ++i) main_["Edit_Drive" + std::to_string(i + 1)].Text = names[static_cast<size_t>(i)];
    OpenRaidMembers(main_.Names());
  }
  // The structures of the file system at Start (the partition at 2048 by default) on the array
  // of geometry g, read through g alone.
  static TFsPlacement Check(const TRaidGeometry& g, int64_t Start = 2048) {
    return Fs_Structures_In_Place(
        [&g](int64_t s, uint8_t* Out) {
          if (s >= g.Array_Sectors(Min_Member_Sectors_Of(g))) return false;
          std::memcpy(Out, Read_Raid_Sector_Of(g, s, false), 512);
          return true;
        },
        Start);
  }
  // The structures of the file system at Start of the image Bytes, read as it is.
  static TFsPlacement Check_Bytes(const std::vector<uint8_t>& Bytes, int64_t Start) {
    return Fs_Structures_In_Place(
        [&Bytes](int64_t s, uint8_t* Out) {
          if (s < 0 || static_cast<size_t>(s + 1) * 512 > Bytes.size()) return false;
          std::memcpy(Out, &Bytes[static_cast<size_t>(s) * 512], 512);
          return true;
        },
        Start);
  }
  // Whether the array of that type, member count, block size and rotation (start 0) holds its
  // file system on the evidence P (u_chkorder_evidence.h).
  static bool Held(const TFsPlacement& P, uint8_t Type, int Members, int Block, TRotation Rot) {
    TOrderResultItem it;
    it.RaidType = Type, it.BlockSize = Block, it.ParityRotation = Rot;
    for (int m = 0; m < Members; ++m) it.SL.push_back("m" + std::to_string(m));
    it.FsLevel = P.Found, it.FsFailed = P.Failed, it.FsExpected = P.Expected, it.FsPlaces = P.Places;
    return Placement_Evidence(it).Holds;
  }
  // A description of P's evidence for a failure message: found of expected, members and rows.
  static std::string Places(const TFsPlacement& P, uint8_t Type, int Members, int Block, TRotation Rot) {
    TOrderResultItem it;
    it.RaidType = Type, it.BlockSize = Block, it.ParityRotation = Rot;
    for (int m = 0; m < Members; ++m) it.SL.push_back("m" + std::to_string(m));
    it.FsLevel = P.Found, it.FsFailed = P.Failed, it.FsExpected = P.Expected, it.FsPlaces = P.Places;
    const TPlacementEvidence e = Placement_Evidence(it);
    return "found " + std::to_string(e.Found) + " of " + std::to_string(e.Expected) + ", " +
           std::to_string(e.Failed) + " out of place, on " + std::to_string(e.Members) + " members and " +
           std::to_string(e.Rows) + " rows";
  }
  test::FakeRaidControls main_;
};

// Each file system cut with each of the search's rotations: the true layout holds everything
// in place; no other rotation of the same block size and order holds the file system.
TEST_F(FsPlacement, OnlyTheTrueRotationHoldsEveryStructure) {
  const struct {
    const char* fs;
    const char* rotation;
    TRotation rot;
    int members, block;
  } cases[] = {{"ext4", "forward", rot_forward, 3, 16},  {"ext4", "backward", rot_backward, 4, 32},
               {"ext4", "dynamic", rot_backdd, 5, 16},   {"fat", "forward", rot_forward, 3, 16},
               {"fat", "dynamic", rot_backdd, 4, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fs) + " " + c.rotation);
    Cut_And_Open(Image(c.fs), c.members, c.block, c.rotation);
    for (TRotation r : {rot_forward, rot_backward, rot_backdd}) {
      const TFsPlacement p = Check(Raid_Geometry(kRaidType5, c.members, c.block, r, 0));
      if (r == c.rot) {
        EXPECT_EQ(p.Failed, 0);
        EXPECT_GE(p.Found, 20);
        EXPECT_TRUE(Held(p, kRaidType5, c.members, c.block, r));
      } else {
        EXPECT_FALSE(Held(p, kRaidType5, c.members, c.block, r)) << "rotation " << int(r) << " found " << p.Found;
      }
    }
    CloseRaidMembers();
  }
}

// XFS (allocation groups, inodes, directories inside inodes and in blocks) and NTFS (the file
// records and their mirror) cut with a rotation: the true layout holds everything in place; no
// other rotation, nor the true one with two members swapped, holds the file system, and some of
// them show structures out of place.
TEST_F(FsPlacement, XfsAndNtfsHoldEveryStructureOnlyOnTheTrueLayout) {
  const struct {
    const char* fs;
    const char* rotation;
    TRotation rot;
    int members, block, found;
  } cases[] = {{"xfs", "forward", rot_forward, 3, 16, 40},
               {"xfs", "dynamic", rot_backdd, 4, 64, 40},
               {"ntfs", "backward", rot_backward, 3, 16, 12},
               {"ntfs", "dynamic", rot_backdd, 3, 8, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fs) + " " + c.rotation);
    Cut_And_Open(Image(c.fs), c.members, c.block, c.rotation);
    int rejected = 0;
    for (const bool swapped : {false, true}) {
      std::vector<int32_t> order(static_cast<size_t>(c.members));
      for (int i = 0; i < c.members; ++i) order[static_cast<size_t>(i)] = i;
      if (swapped) std::swap(order[0], order[1]);
      CurDrives.Arrange(order);
      for (TRotation r : {rot_forward, rot_backward, rot_backdd}) {
        const TFsPlacement p = Check(Raid_Geometry(kRaidType5, c.members, c.block, r, 0));
        if (!swapped && r == c.rot) {
          EXPECT_EQ(p.Failed, 0);
          EXPECT_GE(p.Found, c.found);
          // The empty NTFS keeps its table and mirror in two rows: too few to hold it on placement alone.
          if (std::string(c.fs) == "xfs") {
            EXPECT_TRUE(Held(p, kRaidType5, c.members, c.block, r)) << Places(p, kRaidType5, c.members, c.block, r);
          }
        } else {
          EXPECT_FALSE(Held(p, kRaidType5, c.members, c.block, r))
              << "rotation " << int(r) << (swapped ? " swapped" : "") << " found " << p.Found;
          rejected += p.Failed > 0;
        }
      }
    }
    CurDrives.Arrange({});
    EXPECT_GT(rejected, 0);
    CloseRaidMembers();
  }
}

// Parity kept on the first or the last member: the layout agrees with a rotation in every n-th
// row, which holds the file system's first structures; followed across the array, the file
// system is held by no rotation and order the search can try.
TEST_F(FsPlacement, ParityOnOneMemberContradictsEveryRotation) {
  const struct {
    const char* fs;
    const char* rotation;
    int members, block;
  } cases[] = {{"ext4", "last", 3, 128}, {"ext4", "first", 4, 64}, {"ext4", "last", 5, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fs) + " " + c.rotation + " " + std::to_string(c.members));
    Cut_And_Open(Image(c.fs), c.members, c.block, c.rotation);
    std::vector<int32_t> order(static_cast<size_t>(c.members));
    for (int i = 0; i < c.members; ++i) order[static_cast<size_t>(i)] = i;
    int recognised = 0;
    do {
      CurDrives.Arrange(order);
      for (TRotation r : {rot_forward, rot_backward, rot_backdd}) {
        const TFsPlacement p = Check(Raid_Geometry(kRaidType5, c.members, c.block, r, 0));
        if (p.Found == 0) continue;
        ++recognised;
        EXPECT_FALSE(Held(p, kRaidType5, c.members, c.block, r)) << "rotation " << int(r) << " found " << p.Found;
      }
    } while (std::next_permutation(order.begin(), order.end()));
    CurDrives.Arrange({});
    EXPECT_GT(recognised, 0);  // the first row is read right by some of them
    CloseRaidMembers();
  }
}

// Parity kept on the first member, as md's parity-first keeps it, under every block size, order
// and rotation the search tries: a layout of another block size reads some rows of the array
// right, and others through the parity member, where a sector whose partner in the row is zero
// reads like the data; no such layout holds the file system.
TEST_F(FsPlacement, ParityFirstContradictsEveryBlockSize) {
  Cut_And_Open(Image("ext4"), 3, 128, "first");
  std::vector<int32_t> order = {0, 1, 2};
  int recognised = 0;
  do {
    CurDrives.Arrange(order);
    for (int32_t block : {16, 32, 64, 128, 256, 512}) {
      for (TRotation r : {rot_forward, rot_backward, rot_backdd}) {
        const TFsPlacement p = Check(Raid_Geometry(kRaidType5, 3, block, r, 0));
        if (p.Found == 0) continue;
        ++recognised;
        EXPECT_FALSE(Held(p, kRaidType5, 3, block, r)) << "block " << block << " rotation " << int(r) << " order " << order[0] << order[1]
                               << order[2] << " found " << p.Found;
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
  CurDrives.Arrange({});
  EXPECT_GT(recognised, 0);
  CloseRaidMembers();
}

// XFS made as on a RAID-5 of four members with 128 KiB blocks and parity on the first, which tells
// mkfs.xfs its stripe: the group's headers lie in the first block of row 0, the root and the
// first inodes in a row further on, and later inode chunks in the blocks after them, into the
// next row. Two of the search's layouts read every block of that row from the right member (one
// in every four rows is right throughout, as for parity kept on one member read as a rotation),
// so the headers, the root, its directory and its first entries all stand in place under them;
// only the inode chunks in the next row, wherever the group's inode btree puts them, tell them
// from the truth. No layout the search can try holds every structure in place; the file system
// read as it is does.
TEST_F(FsPlacement, XfsAlignedToTheStripeContradictsLayoutsRightInItsFirstRows) {
  const std::string image = (dir_ / "fsp_xfs_md.img").string();
  ASSERT_TRUE(test::Make_Fs_Image(image, 32, "xfs-md", false));
  std::vector<uint8_t> plain;
  {
    std::ifstream f(image, std::ios::binary);
    plain.assign(std::istreambuf_iterator<char>(f), {});
  }
  const TFsPlacement truth = Check_Bytes(plain, 0);
  EXPECT_EQ(truth.Failed, 0);
  EXPECT_GE(truth.Found, 60);
  EXPECT_EQ(truth.Found, truth.Expected);

  Cut_And_Open(image, 4, 256, "first");
  const std::vector<std::pair<std::vector<int32_t>, TRotation>> right_in_the_first_rows = {
      {{0, 1, 2, 3}, rot_forward}, {{1, 2, 0, 3}, rot_backward}};
  std::vector<int32_t> order = {0, 1, 2, 3};
  do {
    CurDrives.Arrange(order);
    for (TRotation r : {rot_forward, rot_backward, rot_backdd}) {
      const TFsPlacement p = Check(Raid_Geometry(kRaidType5, 4, 256, r, 0), 0);
      const bool close = std::find(right_in_the_first_rows.begin(), right_in_the_first_rows.end(),
                                   std::make_pair(order, r)) != right_in_the_first_rows.end();
      const std::string what =
          "rotation " + std::to_string(int(r)) + " order " + std::to_string(order[0]) + std::to_string(order[1]) +
          std::to_string(order[2]) + std::to_string(order[3]) + " found " + std::to_string(p.Found);
      if (close) {
        EXPECT_GE(p.Found, 60) << "the layout reads the first rows wrong: the case shows nothing";
        EXPECT_GT(p.Failed, 0) << what;
      }
      EXPECT_FALSE(Held(p, kRaidType5, 4, 256, r)) << what;
    }
  } while (std::next_permutation(order.begin(), order.end()));
  CurDrives.Arrange({});
  CloseRaidMembers();
}

// An ext4 volume with metadata checksums, read as a wrong layout delivers it: its superblock or
// a group descriptor read through parity (the partner sector zero but for a few bytes the walk
// does not otherwise look at), or the inode table read from a displaced place (each file's inode
// slot holding another file's inode, still a regular file with a link). Each structure carries a
// checksum over its own number and bytes, so none of these passes for the one the volume names;
// the volume as it is holds every structure in place.
TEST_F(FsPlacement, Ext4ChecksumsTellAStructureFromAnother) {
  std::vector<uint8_t> image;
  {
    std::ifstream f(Image("ext4"), std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(f), {});
  }
  const size_t P = 2048 * 512, sb = P + 1024;
  ASSERT_GT(image.size(), sb + 1024);
  auto le = [&](size_t At, int N) {
    uint64_t v = 0;
    for (int i = N - 1; i >= 0; --i) v = v << 8 | image[At + static_cast<size_t>(i)];
    return v;
  };
  ASSERT_NE(le(sb + 100, 4) & 0x400, 0u) << "the fixture's ext4 has no metadata checksums";
  const size_t block = size_t{1024} << le(sb + 24, 4), inode_size = le(sb + 88, 2), per_group = le(sb + 40, 4);
  const size_t desc = P + (le(sb + 20, 4) + 1) * block;
  const size_t table = P + le(desc + 8, 4) * block;
  const std::vector<uint8_t> sound = image;

  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> wrong;
  } cases[] = {
      {"as it is", [](std::vector<uint8_t>&) {}},
      {"superblock through parity", [&](std::vector<uint8_t>& b) { b[sb + 0x30] ^= 0x5A; }},  // last write time
      {"descriptor through parity", [&](std::vector<uint8_t>& b) { b[desc + 0x0C] ^= 0x01; }},  // free blocks
      {"inode table displaced",
       [&](std::vector<uint8_t>& b) {
         // Every regular file's slot in group 0 gets the inode of the file before it.
         std::vector<uint8_t> previous;
         for (size_t i = 0; i < per_group; ++i) {
           const size_t at = table + i * inode_size;
           if (at + inode_size > b.size()) break;
           const bool file = (le(at, 2) >> 12) == 0x8 && le(at + 26, 2) >= 1;
           if (!file) continue;
           std::vector<uint8_t> own(sound.begin() + static_cast<std::ptrdiff_t>(at),
                                    sound.begin() + static_cast<std::ptrdiff_t>(at + inode_size));
           if (!previous.empty()) std::copy(previous.begin(), previous.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
           previous = std::move(own);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> read = sound;
    c.wrong(read);
    const TFsPlacement p = Check_Bytes(read, 2048);
    if (std::string(c.name) == "as it is") {
      EXPECT_EQ(p.Failed, 0);
      EXPECT_GE(p.Found, 20);
    } else {
      EXPECT_GT(p.Failed, 0) << "found " << p.Found;
    }
  }
}

// NTFS on a RAID-0 of two members: the first file records lie within one stripe block of any
// size, but records further on in the table sit where the table's own runs put them only under
// the array's own block size; every other block size shows records carrying other numbers.
TEST_F(FsPlacement, NtfsRecordsAcrossTheTableTellTheBlockSize) {
  const std::string image = Image("ntfs");
  const std::string prefix = (dir_ / "fsp_ntfs_r0_").string();
  const std::vector<std::string> names = test::Stripe({image, prefix, 0, 2, 16, 0, "forward", 0});
  ASSERT_EQ(names.size(), 2u);
  CurRaidType = kRaidType0;
  Set_No_Drives(2);
  for (int i = 0; i < 2; ++i) main_["Edit_Drive" + std::to_string(i + 1)].Text = names[static_cast<size_t>(i)];
  OpenRaidMembers(main_.Names());
  for (int32_t block : {8, 16, 32, 64, 128}) {
    const TFsPlacement p = Check(Raid_Geometry(kRaidType0, 2, block, rot_forward, 0));
    if (block == 16) {
      EXPECT_EQ(p.Failed, 0);
      EXPECT_GE(p.Found, 20);
      EXPECT_TRUE(Held(p, kRaidType0, 2, block, rot_forward));
    } else {
      EXPECT_GT(p.Failed, 0) << "block " << block << " found " << p.Found;
    }
  }
  CloseRaidMembers();
}

// File systems caught mid-write by the kernel's own driver (shut down without flushing their log
// while files were written, tests/fixtures/midwrite-image.sh): their folders name inodes whose
// records on the disk still read mode 0 or zeros. That is a file caught mid-write, not a wrong
// layout: read as they are, and striped at their true layout, nothing is out of place, and the
// structures found are enough, and spread enough, for the array to hold its file system.
TEST_F(FsPlacement, FileSystemsCaughtMidWriteShowNothingOutOfPlace) {
  const struct {
    const char* fs;
    const char* rotation;
    TRotation rot;
    int members, block;
  } cases[] = {{"xfs", "backward", rot_backward, 4, 128}, {"ext4", "dynamic", rot_backdd, 3, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs);
    const std::string image = (dir_ / (std::string("midwrite_") + c.fs + ".img")).string();
    const int rc = test::Run_Quietly("bash '" + test::Fixtures() + "/midwrite-image.sh' '" + image + "' " + c.fs);
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "no loop device can be mounted here";
    ASSERT_EQ(rc, 0);
    std::vector<uint8_t> plain;
    {
      std::ifstream f(image, std::ios::binary);
      plain.assign(std::istreambuf_iterator<char>(f), {});
    }
    const TFsPlacement as_is = Check_Bytes(plain, 0);
    EXPECT_EQ(as_is.Failed, 0);
    EXPECT_GT(as_is.Found, 0);

    Cut_And_Open(image, c.members, c.block, c.rotation);
    const TFsPlacement p = Check(Raid_Geometry(kRaidType5, c.members, c.block, c.rot, 0), 0);
    EXPECT_EQ(p.Failed, 0) << "found " << p.Found << " of " << p.Expected;
    EXPECT_TRUE(Held(p, kRaidType5, c.members, c.block, c.rot)) << Places(p, kRaidType5, c.members, c.block, c.rot);
    CloseRaidMembers();
  }
}

// An XFS of which little but its headers and its log reached the disk, as the server that stopped
// mid-write leaves it when its metadata were never written back: the group headers alone agree
// with many layouts (they lie where several orders and rotations agree), the log's record headers
// each carry their own place and run over every member. Only the true layout holds it, and it
// stands out from every other that reads nothing out of place by structures that one reads
// elsewhere.
TEST_F(FsPlacement, AnXfsLogTellsTheTrueLayoutWhereLittleElseReachedTheDisk) {
  const std::string image = (dir_ / "headers_and_log_xfs.img").string();
  const int rc = test::Run_Quietly("bash '" + test::Fixtures() + "/midwrite-image.sh' '" + image + "' xfs");
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "no loop device can be mounted here";
  ASSERT_EQ(rc, 0);
  std::vector<uint8_t> plain;
  {
    std::ifstream f(image, std::ios::binary);
    plain.assign(std::istreambuf_iterator<char>(f), {});
  }
  ASSERT_GE(plain.size(), 4096u);
  auto be = [&](size_t At, int N) {
    uint64_t v = 0;
    for (int i = 0; i < N; ++i) v = v << 8 | plain[At + static_cast<size_t>(i)];
    return v;
  };
  const uint64_t bsize = be(4, 4), agblocks = be(84, 4), agcount = be(88, 4), logstart = be(48, 8);
  const uint64_t log_at = ((logstart >> plain[124]) * agblocks + (logstart & ((1ull << plain[124]) - 1))) * bsize;
  const uint64_t log_end = log_at + be(96, 4) * bsize;
  ASSERT_LE(log_end, plain.size());
  // Everything but each group's first four blocks and the log becomes zeros, never written.
  for (uint64_t at = 0; at < plain.size(); at += 512) {
    const bool header = at % (agblocks * bsize) < 4 * bsize && at / (agblocks * bsize) < agcount;
    if (!header && (at < log_at || at >= log_end)) std::memset(&plain[at], 0, 512);
  }
  {
    std::ofstream f(image, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  Cut_And_Open(image, 4, 128, "backward");
  std::vector<std::pair<std::string, TOrderResultItem>> others;
  TOrderResultItem truth;
  std::vector<int32_t> order = {0, 1, 2, 3};
  do {
    CurDrives.Arrange(order);
    for (TRotation r : {rot_forward, rot_backward, rot_backdd}) {
      const TFsPlacement p = Check(Raid_Geometry(kRaidType5, 4, 128, r, 0), 0);
      TOrderResultItem it;
      it.RaidType = kRaidType5, it.BlockSize = 128, it.ParityRotation = r;
      for (int32_t m : order) it.SL.push_back("m" + std::to_string(m));
      it.FsLevel = p.Found, it.FsFailed = p.Failed, it.FsExpected = p.Expected, it.FsPlaces = p.Places;
      const bool true_layout = r == rot_backward && order == std::vector<int32_t>{0, 1, 2, 3};
      if (true_layout) truth = it;
      else if (p.Failed == 0) others.emplace_back("rotation " + std::to_string(int(r)) + " order " +
                                                     std::to_string(order[0]) + std::to_string(order[1]) +
                                                     std::to_string(order[2]) + std::to_string(order[3]), it);
    }
  } while (std::next_permutation(order.begin(), order.end()));
  CurDrives.Arrange({});
  CloseRaidMembers();
  const TPlacementEvidence e = Placement_Evidence(truth);
  EXPECT_TRUE(e.Holds) << "found " << e.Found << " of " << e.Expected << ", " << e.Failed << " out of place, on "
                       << e.Members << " members and " << e.Rows << " rows";
  for (const auto& [what, it] : others) {
    EXPECT_FALSE(Placement_Evidence(it).Holds) << what << " found " << it.FsLevel << " of " << it.FsExpected;
    EXPECT_GE(Read_Elsewhere(truth, it) - Read_Elsewhere(it, truth), 2) << what;
  }
}

// A reader that fails or answers nothing: nothing found, nothing failed, no exception.
TEST_F(FsPlacement, NothingToReadFindsNothing) {
  const TFsPlacement none = Fs_Structures_In_Place([](int64_t, uint8_t*) { return false; }, 0);
  EXPECT_EQ(none.Found, 0);
  EXPECT_EQ(none.Failed, 0);
  const TFsPlacement zeros = Fs_Structures_In_Place(
      [](int64_t, uint8_t* Out) {
        std::memset(Out, 0, 512);
        return true;
      },
      2048);
  EXPECT_EQ(zeros.Found, 0);
  EXPECT_EQ(zeros.Failed, 0);
}

// A small array built by hand, byte by byte, for the hostile inputs below: sectors past its
// end fail, as the array's own reader fails them.
struct HandArray {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(256 * 1024, 0);
  void BE(size_t At, uint64_t V, int N) {
    for (int i = 0; i < N; ++i) bytes[At + static_cast<size_t>(i)] = static_cast<uint8_t>(V >> (8 * (N - 1 - i)));
  }
  void LE(size_t At, uint64_t V, int N) {
    for (int i = 0; i < N; ++i) bytes[At + static_cast<size_t>(i)] = static_cast<uint8_t>(V >> (8 * i));
  }
  TFsPlacement Check() const {
    return Fs_Structures_In_Place(
        [this](int64_t s, uint8_t* Out) {
          if (s < 0 || static_cast<size_t>(s + 1) * 512 > bytes.size()) return false;
          std::memcpy(Out, &bytes[static_cast<size_t>(s) * 512], 512);
          return true;
        },
        0);
  }
};

// An XFS superblock (v5, ftype, 4 KiB blocks, 256-byte inodes, 8 to a block, one group of 1000
// blocks) whose root inode is 64, at byte 32768; inode n of that block lies at 32768 + 256 (n - 64).
HandArray Xfs_Array() {
  HandArray a;
  std::memcpy(a.bytes.data(), "XFSB", 4);
  a.BE(4, 4096, 4);  // block size
  a.BE(56, 64, 8);   // root inode
  a.BE(84, 1000, 4);  // blocks per group
  a.BE(88, 1, 4);     // groups
  a.BE(100, 0xB4A5, 2);  // version 5
  a.BE(104, 256, 2);     // inode size
  a.bytes[123] = 3;      // log2 inodes per block
  a.bytes[124] = 10;     // log2 blocks per group
  a.BE(216, 1, 4);       // file types in directory entries
  a.BE(102, 512, 2);     // sector size
  // The group's inode header, its inode btree a single leaf at block 2 that lists no chunk.
  std::memcpy(&a.bytes[1024], "XAGI", 4);
  a.BE(1024 + 20, 2, 4);  // root
  a.BE(1024 + 24, 1, 4);  // levels
  std::memcpy(&a.bytes[8192], "IAB3", 4);
  a.BE(8192 + 12, 0xFFFFFFFF, 4);  // no right sibling
  a.BE(8192 + 16, 16, 8);          // its own sector
  return a;
}

// Inode Ino of Xfs_Array: its magic, Mode, version 3, data fork Format and its own number.
void Xfs_Inode(HandArray& a, uint64_t Ino, uint16_t Mode, uint8_t Format) {
  const size_t at = 32768 + 256 * static_cast<size_t>(Ino - 64);
  std::memcpy(&a.bytes[at], "IN", 2);
  a.BE(at + 2, Mode, 2);
  a.bytes[at + 4] = 3;
  a.bytes[at + 5] = Format;
  a.BE(at + 152, Ino, 8);
}

// The log's record headers, each naming its own block of the log: one read where its number says
// is in place, one read where another belongs is out of place, and a header of another file
// system (an older volume's, left in the log's place) or one whose cycle disagrees with its own
// number tells nothing. A record length beyond any record ends the walk along the records.
TEST(FsPlacementHostile, LogHeadersCountOnlyWhereTheirOwnNumberPutsThem) {
  constexpr size_t kLog = 65536;  // the log: block 16 of the group, 32 KiB long
  const struct {
    const char* what;
    uint64_t lsn_block, length;
    bool own_uuid, cycle_agrees;
    int found, failed;
  } cases[] = {{"in place", 0, 512, true, true, 1, 0},
               {"another block's header", 24, 512, true, true, 0, 1},
               {"another file system's", 24, 512, false, true, 0, 0},
               {"cycle and number disagree", 24, 512, true, false, 0, 0},
               {"a length beyond any record", 0, 0xFFFFFFF0u, true, true, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandArray a = Xfs_Array();
    a.BE(48, 16, 8);  // the log's first block
    a.BE(96, 8, 4);   // its length in blocks
    for (int i = 0; i < 16; ++i) a.bytes[32 + static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
    a.BE(kLog, 0xFEEDBABE, 4);
    a.BE(kLog + 4, 7, 4);  // cycle
    a.BE(kLog + 8, 2, 4);  // version
    a.BE(kLog + 12, c.length, 4);
    a.BE(kLog + 16, c.cycle_agrees ? 7 : 6, 4);
    a.BE(kLog + 20, c.lsn_block, 4);
    for (int i = 0; i < 16; ++i) a.bytes[kLog + 304 + static_cast<size_t>(i)] = static_cast<uint8_t>(c.own_uuid ? 0xA0 + i : i);
    const TFsPlacement bare = [] {
      HandArray b = Xfs_Array();
      b.BE(48, 16, 8);
      b.BE(96, 8, 4);
      return b.Check();
    }();
    const TFsPlacement p = a.Check();
    EXPECT_EQ(p.Found - bare.Found, c.found);
    EXPECT_EQ(p.Failed - bare.Failed, c.failed);
  }
}

// Structures named at places no buffer or array holds: the walk reads none of them (the
// sanitizers stop the test at an out-of-bounds read or an overflowing multiply) and counts
// such a place as a structure not in place, as it counts one beyond the array.
TEST(FsPlacementHostile, OutOfRangeNamesAreNoEvidence) {
  // XFS, the root kept inside its inode: two entries that end exactly at the inode's end, and a
  // count of three. The two files are in place; the third entry is not there to read.
  HandArray short_form = Xfs_Array();
  Xfs_Inode(short_form, 64, 0x41ED, 1);
  Xfs_Inode(short_form, 65, 0x81A4, 2);
  Xfs_Inode(short_form, 66, 0x81A4, 2);
  const size_t fork = 32768 + 176;
  short_form.bytes[fork] = 3;        // entries
  short_form.BE(fork + 2, 64, 4);    // parent: the root itself
  for (size_t e = 0, at = fork + 6; e < 2; ++e, at += 8 + 29) {
    short_form.bytes[at] = 29;       // name length: 8 + 29 bytes an entry, 74 for both
    short_form.bytes[at + 3 + 29] = 1;  // a regular file
    short_form.BE(at + 4 + 29, 65 + e, 4);
  }
  // XFS, the root in one extent whose start block is 2^52 - 1: past any byte of any array.
  HandArray extent = Xfs_Array();
  Xfs_Inode(extent, 64, 0x41ED, 2);
  extent.BE(32768 + 176, 0x1FF, 8);
  extent.BE(32768 + 184, ~uint64_t{0} << 21 | 1, 8);
  // ext4 of 64 KiB blocks, the root directory in one extent at block 2^48 - 1.
  HandArray ext = HandArray();
  ext.LE(1024 + 4, 100, 4);      // blocks: none in a second group
  ext.LE(1024 + 24, 6, 4);       // 1024 << 6 bytes a block
  ext.LE(1024 + 32, 8192, 4);    // blocks per group
  ext.LE(1024 + 40, 16, 4);      // inodes per group
  ext.LE(1024 + 56, 0xEF53, 2);
  ext.LE(1024 + 76, 1, 4);       // revision 1: the inode size is stored
  ext.LE(1024 + 88, 256, 2);
  ext.LE(65536 + 8, 2, 4);       // group 0's inode table at block 2
  const size_t root = 131072 + 256;  // inode 2
  ext.LE(root, 0x41ED, 2);
  ext.LE(root + 32, 0x80000, 4);  // extents
  ext.LE(root + 40, 0xF30A, 2);
  ext.LE(root + 42, 1, 2);       // one entry, a leaf
  ext.LE(root + 44, 4, 2);
  ext.LE(root + 52 + 4, 1, 2);   // logical 0, one block
  ext.LE(root + 52 + 6, 0xFFFF, 2);
  ext.LE(root + 52 + 8, 0xFFFFFFFF, 4);
  // XFS whose directory blocks are 2^255 file-system blocks: too large to follow, and too large a
  // shift to compute; no XFS has them, so the superblock names nothing.
  HandArray dir_log = Xfs_Array();
  dir_log.bytes[192] = 255;
  Xfs_Inode(dir_log, 64, 0x41ED, 2);
  const struct {
    const char* name;
    const HandArray& array;
    int32_t found, failed;
  } cases[] = {{"xfs short form", short_form, 7, 0},
               {"xfs extent", extent, 4, 1},
               {"ext extent", ext, 1, 1},
               {"xfs directory block", dir_log, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TFsPlacement p = c.array.Check();
    EXPECT_EQ(p.Found, c.found);
    EXPECT_EQ(p.Failed, c.failed);
  }
}

}  // namespace
}  // namespace rq
