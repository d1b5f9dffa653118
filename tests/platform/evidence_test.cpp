// File identity by device and inode, and the registry of files read as evidence.
#include "platform/evidence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

// Same_File compares by file identity, so dot segments, chains of links and hard links all reach
// one file, while a copy with equal bytes, a missing name or an empty path does not.
TEST(FileIdentity, OneFileWhateverPathReachesIt) {
  test::ScratchDir dir;
  fs::create_directories(dir / "sub");
  const std::string a = dir.Put("sub/a.img", {1, 2, 3});
  dir.Put("sub/twin.img", {1, 2, 3});  // equal bytes, another file
  fs::create_symlink(a, dir / "link.img");
  fs::create_symlink(dir / "link.img", dir / "link2.img");  // a link to a link
  fs::create_hard_link(a, dir / "hard.img");
  struct Case {
    std::string other;
    bool same;
  };
  const Case cases[] = {
      {a, true},
      {dir / "sub/./a.img", true},
      {dir / "sub/../sub/a.img", true},
      {dir / "link.img", true},
      {dir / "link2.img", true},
      {dir / "hard.img", true},
      {dir / "sub/twin.img", false},
      {dir / "sub/A.img", false},  // does not exist
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Same_File(a, c.other), c.same) << c.other;
  EXPECT_FALSE(File_Identity(dir / "missing"));
  EXPECT_FALSE(Is_Device_Node(a));
  // /dev/null is a device node; a plain image file is not.
  EXPECT_TRUE(Is_Device_Node("/dev/null"));
}

// Entries are keyed by an owner pointer, so one owner may hold several files and release them
// together.
TEST(EvidenceRegistry, FindsAFileByIdentityUntilItsOwnerLetsGo) {
  test::ScratchDir dir;
  const std::string m1 = dir.Put("m1.img", {1});
  const std::string m2 = dir.Put("m2.img", {2});
  fs::create_symlink(m1, dir / "alias.img");
  int owner1 = 0, owner2 = 0;
  Register_Evidence(&owner1, m1, "an image file being read");
  Register_Evidence(&owner2, m2, "a virtual image being read");
  // Registering a missing file records nothing, which is why the registry then lists two entries.
  Register_Evidence(&owner2, dir / "nothing.img", "a file that is not there");  // not recorded

  // The alias resolves by identity, yet the hit reports the path and text given at registration.
  auto hit = Find_Evidence(dir / "alias.img");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Owner, &owner1);
  EXPECT_EQ(hit->Path, m1);
  EXPECT_EQ(hit->What, "an image file being read");
  ASSERT_TRUE(Find_Evidence(dir / "./m2.img"));
  EXPECT_FALSE(Find_Evidence(dir / "nothing.img"));
  EXPECT_EQ(Evidence_Files().size(), 2u);

  // Releasing one owner drops only its entries; the other owner's file stays findable until it is
  // released too.
  Unregister_Evidence(&owner1);
  EXPECT_FALSE(Find_Evidence(m1));
  EXPECT_TRUE(Find_Evidence(m2));
  Unregister_Evidence(&owner2);
  EXPECT_TRUE(Evidence_Files().empty());
}

}  // namespace
}  // namespace rq
