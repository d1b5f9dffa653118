// The file-system kind of a destination folder: FAT (msdos/vfat) asks for split images, exFAT
// and the rest do not.
#include "platform/volinfo.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rq {
namespace {

TEST(VolumeInfo, RealFoldersHaveATypeAndOnlyFatCounts) {
  EXPECT_NE(File_System_Type(std::filesystem::temp_directory_path().string()), 0);
  EXPECT_EQ(File_System_Type("/no/such/folder/anywhere"), 0);
  EXPECT_FALSE(Is_Fat_Folder("/no/such/folder/anywhere"));
  int64_t type = kMsdosSuperMagic;
  auto previous = Set_Fs_Type_Probe([&](const std::string&) { return type; });
  EXPECT_TRUE(Is_Fat_Folder("/mnt/stick"));
  type = 0x2011BAB0;  // exFAT
  EXPECT_FALSE(Is_Fat_Folder("/mnt/stick"));
  Set_Fs_Type_Probe(previous);
}

}  // namespace
}  // namespace rq
