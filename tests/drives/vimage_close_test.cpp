// A virtual image closed closes the files it read: none of its members' files (the segments of a
// segmented one too) stays open in the process, nor named in the evidence registry, where a
// later copy would take it for a file being read.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "drives/vimage.h"
#include "platform/evidence.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

// The descriptors of this process open on the file at Path (same device and inode).
int Descriptors_On(const std::string& Path) {
  struct stat want {};
  if (::stat(Path.c_str(), &want) != 0) return 0;
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    struct stat st {};
    if (end == e->d_name || *end || fd == ::dirfd(d) || ::fstat(static_cast<int>(fd), &st) != 0) continue;
    n += st.st_dev == want.st_dev && st.st_ino == want.st_ino;
  }
  ::closedir(d);
  return n;
}

class VimClose : public ::testing::Test {
 protected:
  void SetUp() override {
    Register_Image_Drive_Kind();
    Register_Scheduled_Drive_Kind();
    Set_Image_Fragment_Size(16 * 512);
  }
  void TearDown() override {
    Reset_Vim_Source_Drives();
    Reset_Image_Drive_Globals();
    Reset_Drive_Globals();
    Unregister_Drive_Kind("TImgFileDrive");
    Unregister_Drive_Kind("TScheduledDrive");
  }
  // Member `tag` of `sectors` sectors in the files named (one sector pattern throughout).
  void Put_Member(int tag, const std::vector<std::pair<std::string, int>>& files) {
    for (const auto& [name, sectors] : files) {
      std::ofstream f(dir / name, std::ios::binary);
      for (int s = 0; s < sectors * 512; ++s) f.put(static_cast<char>(tag * 37 + s / 512));
      all.push_back(dir / name);
    }
  }
  // A RAID-0 virtual image over A_1 .. A_4 (A_3 cut into segments) as the program writes one.
  std::string Make_Array() {
    Put_Member(1, {{"A_1.img", 40}});
    Put_Member(2, {{"A_2.img", 40}});
    Put_Member(3, {{"A_3.img", 16}, {"A_3.001", 16}, {"A_3.002", 8}});
    Put_Member(4, {{"A_4.img", 40}});
    std::ofstream(dir / "A.vim") << "<virtualimage><loop><drive>" << dir / "A_1.img" << ":</drive><drive>"
                                 << dir / "A_2.img" << ":</drive><drive>" << dir / "A_3.img" << ":</drive><drive>"
                                 << dir / "A_4.img" << ":</drive><cycle blocksize=\"4\"><stripe>1,2,3,4</stripe>"
                                 << "</cycle></loop></virtualimage>";
    all.push_back(dir / "A.vim");
    return dir / "A.vim";
  }
  void Expect_Closed(const std::string& when) {
    for (const std::string& f : all) {
      EXPECT_EQ(Descriptors_On(f), 0) << f << " still open " << when;
      EXPECT_FALSE(Find_Evidence(f)) << f << " still named as evidence " << when;
    }
  }
  test::ScratchDir dir;
  std::vector<std::string> all;  // every file of the array
};

TEST_F(VimClose, ClosingTheImageClosesEveryFileBehindIt) {
  const std::string vim = Make_Array();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      auto d = Create_Drive("TScheduledDrive", TDriveId{vim}, nullptr);
      ASSERT_TRUE(d && d->Is_Open());
      ASSERT_EQ(d->Total_Sectors(), 160);
      std::vector<uint8_t> buf(160 * 512);
      uint16_t err = 0;
      ASSERT_TRUE(d->Read(0, 160, buf.data(), err));
      EXPECT_EQ(buf[8 * 512], static_cast<uint8_t>(3 * 37)) << "the third member's first block";
      EXPECT_EQ(Descriptors_On(dir / "A_3.002"), 1);
      ASSERT_TRUE(Find_Evidence(dir / "A_3.001"));
    }
    Expect_Closed("after the image was closed");
  }
}

TEST_F(VimClose, AFileTwoImagesReadClosesWithTheLast) {
  const std::string vim = Make_Array();
  auto first = Create_Drive("TScheduledDrive", TDriveId{vim}, nullptr);
  auto second = Create_Drive("TScheduledDrive", TDriveId{vim}, nullptr);
  ASSERT_TRUE(first && second && first->Is_Open() && second->Is_Open());
  std::vector<uint8_t> buf(512);
  uint16_t err = 0;
  ASSERT_TRUE(first->Read(0, 1, buf.data(), err) && second->Read(0, 1, buf.data(), err));
  EXPECT_EQ(Descriptors_On(dir / "A_1.img"), 1) << "one drive for both images";
  first.reset();
  ASSERT_TRUE(second->Read(4, 1, buf.data(), err));
  EXPECT_EQ(buf[0], static_cast<uint8_t>(2 * 37));
  EXPECT_TRUE(Find_Evidence(dir / "A_2.img"));
  second.reset();
  Expect_Closed("after both images were closed");
}

}  // namespace
}  // namespace rq
