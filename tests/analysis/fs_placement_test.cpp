// The file system's structures on candidate arrays: arrays cut by the independent striper from
// real ext4 and FAT images, read back through each layout the search tries. Only the true layout
// may hold every structure in place; a layout that is right in some rows only (parity kept on
// one member read as a rotation) must show structures out of place.
#include "analysis/fs_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "support/fake_raid_controls.h"
#include "support/members_on_files.h"
#include "support/stripe.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

class FsPlacement : public test::MembersOnFilesTest {
 protected:
  // The image of file system Fs (an MBR with one partition at sector 2048), made once per suite.
  std::string Image(const std::string& Fs) {
    const std::string image = (dir_ / ("fsp_" + Fs + ".img")).string();
    if (!fs::exists(image)) {
      EXPECT_TRUE(test::Make_Fs_Image(image, 12, Fs, true, 2));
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
  // The structures of the partition at 2048 on the array of geometry g, read through g alone.
  static TFsPlacement Check(const TRaidGeometry& g) {
    return Fs_Structures_In_Place(
        [&g](int64_t s, uint8_t* Out) {
          if (s >= g.Array_Sectors(Min_Member_Sectors_Of(g))) return false;
          std::memcpy(Out, Read_Raid_Sector_Of(g, s, false), 512);
          return true;
        },
        2048);
  }
  test::FakeRaidControls main_;
};

// Each file system cut with each of the search's rotations: the true layout holds everything
// in place; every other rotation of the same block size and order shows structures out of place.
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
      } else if (p.Found > 0) {
        EXPECT_GT(p.Failed, 0) << "rotation " << int(r) << " found " << p.Found;
      }
    }
    CloseRaidMembers();
  }
}

// Parity kept on the first or the last member: the layout agrees with a rotation in every n-th
// row, which holds the file system's first structures; followed across the array, the file
// system shows structures out of place on every rotation and order the search can try.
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
        EXPECT_GT(p.Failed, 0) << "rotation " << int(r) << " found " << p.Found;
      }
    } while (std::next_permutation(order.begin(), order.end()));
    CurDrives.Arrange({});
    EXPECT_GT(recognised, 0);  // the first row is read right by some of them
    CloseRaidMembers();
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

}  // namespace
}  // namespace rq
