// The names an image's files take, and the writer's check of every one of them before its first
// byte: what the program writes under a name opens whole under that name, and nothing that is not
// the older image stands in its way once copying has begun.
#include "foundation/segname.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/segchain.h"
#include "foundation/stlz4.h"
#include "foundation/stream64.h"
#include "platform/storage.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

constexpr int64_t S = 4096;

std::vector<uint8_t> Data(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (uint8_t& b : v) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x >> 7);
  }
  return v;
}

// Writes data as the copy does: under the working name of name, then the final names.
template <class Stream>
void Write_Image(const std::string& name, int64_t segment, const std::vector<uint8_t>& data) {
  Stream s(Working_Name(name), fmCreate, segment, static_cast<int64_t>(data.size()));
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  s.Close();
  Give_Final_Names(s.Segment_Names());
}

std::vector<uint8_t> Read_All(TStream64& s) {
  std::vector<uint8_t> out(static_cast<size_t>(s.Size64()));
  s.Seek64(0, soBeginning);
  s.ReadBuffer(out.data(), s.Size64());
  return out;
}

std::set<std::string> Files_In(const test::ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
  return names;
}

TEST(ImageNames, TheNamingRule) {
  // Which name is a follow-on segment, by the files beside it: a set runs up to it.
  std::vector<std::string> upTo999;
  for (int k = 1; k <= 999; ++k) upTo999.push_back(Format("x.%3.3d", k));
  const struct { const char* name; std::vector<std::string> there; int64_t k; } followOns[] = {
      {"case.123", {"case.001", "case.002"}, 0},  // its own follow-ons stay below: a first segment
      {"disk.002", {"disk.img", "disk.001"}, 2},  // the segment before it is there
      {"disk.003", {"disk.001", "disk.002", "disk.004"}, 3},
      {"disk.002", {"disk.003"}, 0},              // one neighbour makes no set
      {"case.123", {"case.122"}, 0},              // a note, another case's image
      {"case.123", {"case.124"}, 0},
      {"case.123", {"case.001", "case.002", "case.122", "case.124"}, 0},
      {"disk.004", {"disk.001", "disk.003"}, 0},  // the set does not run up to it
      {"disk.002", {}, 0},                        // alone, it is whatever it is
      {"x.001", {}, 1},                           // its own first follow-on: never a first of a set
      {"disk.img", {"disk.001"}, 0},
      {"case.003.incomplete", {"case.001.incomplete", "case.002.incomplete"}, 3},
      {"case.003.incomplete", {"case.001", "case.002"}, 0},  // a working name goes with working names
      {"backup.2023", {"backup.2022"}, 0},
      {"x.A00", upTo999, 1000},
      {"x.A00", {"x.998", "x.999"}, 0},
      {"x.A00", {"x.001"}, 0},
  };
  for (const auto& r : followOns) {
    const std::set<std::string> there(r.there.begin(), r.there.end());
    EXPECT_EQ(Follow_On_Number(r.name, [&there](const std::string& n) { return there.contains(n); }), r.k)
        << r.name << " beside " << r.there.size();
  }
  // What the writer asks before its first byte: whether its first name, with its own follow-on
  // names and the files beside it (an older image's follow-ons leaving), reads back as a
  // follow-on segment.
  const struct { const char* first; int64_t count; std::vector<std::string> there, leaving; int64_t k; } readBacks[] = {
      {"case.123", 8, {"case.122", "case.124"}, {}, 0},
      {"case.012", 8, {"case.008", "case.009", "case.010"}, {}, 0},
      {"case.012", 8, {"case.008", "case.009", "case.010", "case.011"}, {}, 12},
      {"case.012", 8, {"case.008", "case.009", "case.010", "case.011"}, {"case.009"}, 0},
      {"case.012.incomplete", 12, {}, {}, 12},
      {"case.012", 11, {}, {}, 0},
  };
  for (const auto& r : readBacks) {
    const std::set<std::string> there(r.there.begin(), r.there.end()), leaving(r.leaving.begin(), r.leaving.end());
    EXPECT_EQ(Reads_Back_As_Follow_On(
                  r.first, r.count, [&there](const std::string& n) { return there.contains(n); },
                  [&leaving](const std::string& n) { return leaving.contains(n); }),
              r.k)
        << r.first << " in " << r.count << " beside " << r.there.size();
  }
  // Which first name an image of that many segments may take: its follow-on names must not run up
  // to its own number, or it reads back as a follow-on segment.
  const struct { const char* first; int64_t count; int64_t k; } selves[] = {
      {"case.123", 3, 0},   {"case.123", 122, 0}, {"case.123", 123, 123}, {"case.002", 3, 2},
      {"case.003", 3, 3},   {"case.004", 3, 0},   {"case.002", 1, 0},     {"x.001", 1, 0},
      {"x.001", 2, 1},      {"disk.img", 5000, 0}, {"disk", 5000, 0},     {"/a.001/disk", 5000, 0},
      {"case.002.incomplete", 2, 2}, {"backup.2023", 2, 0},
  };
  for (const auto& r : selves) EXPECT_EQ(Self_Follow_On(r.first, r.count), r.k) << r.first << " in " << r.count;
  const struct { int64_t bytes, segment, count; } counts[] = {
      {0, S, 1}, {S, S, 1}, {S + 1, S, 2}, {3 * S, S, 3}, {5, kSingleFileSegmentSize, 1}, {5, 0, 1},
  };
  for (const auto& r : counts) EXPECT_EQ(Planned_Segment_Count(r.bytes, r.segment), r.count) << r.bytes;
}

// An image written in segments under a name ending in three digits opens whole under it; a name
// whose follow-on names would run into its own is refused before anything is created.
TEST(ImageNames, AnImageUnderANumberedNameOpensWholeOrIsRefusedAtOnce) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  const std::vector<uint8_t> data = Data(2 * S + 1000, 1);
  Write_Image<TBigFileStream>(dir / "case.123", S, data);
  EXPECT_EQ(Files_In(dir), (std::set<std::string>{"case.123", "case.001", "case.002"}));
  {
    TBigFileStream r(dir / "case.123", fmOpenRead, S, 0);
    EXPECT_EQ(r.Segment_Count(), 3);
    EXPECT_EQ(Read_All(r), data);
  }
  test::ScratchDir other;
  try {
    TBigFileStream s(Working_Name(other / "case.002"), fmCreate, S, static_cast<int64_t>(data.size()));
    ADD_FAILURE() << "created";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + (other / "case.002") +
                               ": an image of 3 segment files under this name is numbered on to '" +
                               (other / "case.002") +
                               "', up to its own number, and would be read back as a follow-on segment. Nothing "
                               "was written; choose another name.");
  }
  EXPECT_TRUE(Files_In(other).empty());
  EXPECT_TRUE(ui.Calls().empty());
}

// An image written under a numbered name opens whole beside any file with a neighbouring number,
// written before or after it (an empty file, a note, a full segment's worth of another case's
// image): one file makes no set, and nothing is asked. Where the files beside it would, with its
// own follow-ons, make a set run up to its name, the name is refused before the first byte.
TEST(ImageNames, AnImageUnderANumberedNameOpensWholeBesideItsNeighbours) {
  const std::vector<uint8_t> data = Data(7 * S + 1000, 7);  // 8 segment files
  const struct { const char* neighbour; bool after; size_t bytes; } cases[] = {
      {"case.122", false, 0}, {"case.124", false, 0},  {"case.122", true, 0},
      {"case.124", true, 0},  {"case.122", false, S},  {"case.124", true, S},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.neighbour) + (c.after ? " after" : " before"));
    test::ScratchDir dir;
    test::ScriptedUi ui;
    if (!c.after) dir.Put(c.neighbour, Data(c.bytes, 9));
    Write_Image<TBigFileStream>(dir / "case.123", S, data);
    if (c.after) dir.Put(c.neighbour, Data(c.bytes, 9));
    TBigFileStream r(dir / "case.123", fmOpenRead, S, 0);
    EXPECT_EQ(r.Segment_Count(), 8);
    EXPECT_EQ(Read_All(r), data);
    EXPECT_TRUE(ui.Calls().empty());
  }
  test::ScratchDir dir;
  test::ScriptedUi ui;
  for (const char* name : {"case.008", "case.009", "case.010", "case.011"}) dir.Put(name, {});
  try {
    TBigFileStream s(Working_Name(dir / "case.012"), fmCreate, S, static_cast<int64_t>(data.size()));
    ADD_FAILURE() << "created";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + (dir / "case.012") + ": with the files beside it, '" +
                               (dir / "case.001") + "' to '" + (dir / "case.011") +
                               "', it would be read back as segment 12 of their set, not as this image. Nothing was "
                               "written; choose another name.");
  }
  EXPECT_EQ(Files_In(dir), (std::set<std::string>{"case.008", "case.009", "case.010", "case.011"}));
  EXPECT_TRUE(ui.Calls().empty());
}

// A later segment name held by a file that is not the older image's is refused before the first
// byte, not when the copy reaches it: a stray, another image's working segment, an LZ4 image's
// segment. The older image's own follow-on files are still listed and agreed to.
TEST(ImageNames, EveryNameOfTheNewImageIsCheckedBeforeItsFirstByte) {
  const struct { const char* stray; bool lz4; } cases[] = {
      {"x.005", false}, {"x.010", false}, {"x.007.incomplete", false}, {"x.001", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stray);
    test::ScratchDir dir;
    const std::vector<uint8_t> stray = c.lz4 ? std::vector<uint8_t>{'I', 'M', 'Z', ' ', 1, 0, 0, 0, 0}
                                             : std::vector<uint8_t>(S, 0x5A);
    dir.Put(c.stray, stray);
    test::ScriptedUi ui;
    try {
      TBigFileStream s(Working_Name(dir / "x.img"), fmCreate, S, 12 * S);
      ADD_FAILURE() << "created";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file " + (dir / c.stray) +
                                 ": a file that is not part of this image is in the way there. Nothing was written.");
    }
    EXPECT_EQ(Files_In(dir), std::set<std::string>{c.stray});
    EXPECT_EQ(dir.Get(c.stray), stray);
    EXPECT_TRUE(ui.Calls().empty());
  }
  // The older image's follow-on files are its own: listed, agreed to, and replaced at the finish.
  test::ScratchDir dir;
  test::ScriptedUi ui;
  Write_Image<TBigFileStream>(dir / "x.img", S, Data(4 * S, 2));
  ui.Answer(mrYes);
  const std::vector<uint8_t> data = Data(3 * S, 3);
  Write_Image<TBigFileStream>(dir / "x.img", S, data);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text.rfind("The older image '" + (dir / "x.img") + "' continues in these segment files:", 0),
            0u);
  TBigFileStream r(dir / "x.img", fmOpenRead, S, 0);  // whole: nothing asked after its full last segment
  EXPECT_EQ(Read_All(r), data);
  EXPECT_EQ(ui.Calls().size(), 1u);
}

// An LZ4 image and a raw segmented image of the same base name share the follow-on names
// "x.001", "x.002": the LZ4 image of one segment opens whole beside the raw set and replaces an
// older one without touching the raw set's files; one that needs "x.001" is refused before its
// first byte.
TEST(ImageNames, AnLz4ImageBesideARawSetOfTheSameBaseName) {
  test::ScratchDir dir;
  test::ScriptedUi ui;  // asks nothing: the raw set's files are no segments of the LZ4 image
  const std::vector<uint8_t> raw = Data(3 * S, 4);
  Write_Image<TBigFileStream>(dir / "x.img", S, raw);
  constexpr int64_t kLz = 8 * S;
  for (uint8_t seed : {5, 6}) {  // the second replaces the first
    const std::vector<uint8_t> lz = Data(5 * S + 300, seed);
    Write_Image<TLZ4Stream>(dir / "x.imz", kLz, lz);
    TLZ4Stream r(dir / "x.imz", fmOpenRead, kLz, 0);
    EXPECT_EQ(r.Segment_Count(), 1);
    EXPECT_EQ(Read_All(r), lz);
  }
  try {
    TLZ4Stream s(Working_Name(dir / "x.imz"), fmCreate, kLz, 3 * kLz);
    ADD_FAILURE() << "created";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + (dir / "x.001") +
                               ": a file that is not part of this image is in the way there. Nothing was written.");
  }
  EXPECT_EQ(Files_In(dir), (std::set<std::string>{"x.img", "x.001", "x.002", "x.imz"}));
  TBigFileStream r(dir / "x.img", fmOpenRead, S, 0);  // whole: nothing asked after its full last segment
  EXPECT_EQ(Read_All(r), raw);
  EXPECT_TRUE(ui.Calls().empty());
}

// A name in the device folder, or of a device (also through a link), is no image name.
TEST(ImageNames, ADeviceIsNoImageName) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  fs::create_directory_symlink("/dev", dir / "devices");
  fs::create_symlink("/dev/null", dir / "null.img");
  const std::string inDev = "/dev/rq-image-name-test.img";
  std::vector<std::string> names{dir / "null.img", "/dev/null"};
  // Where /dev is the kernel's device file system (a container may give it a memory one).
  if (Names_Device(inDev)) names.insert(names.end(), {inDev, dir / "devices/rq-image-name-test.img"});
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    try {
      TBigFileStream s(Working_Name(name), fmCreate, kSingleFileSegmentSize, S);
      ADD_FAILURE() << "created";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file " + name +
                                 ": it names a device, not a file; a disk is written from the disk page only. "
                                 "Nothing was written.");
    }
  }
  std::error_code ec;
  EXPECT_FALSE(fs::exists(Working_Name(inDev), ec));
  fs::remove(Working_Name(inDev), ec);  // what an unguarded writer left
  EXPECT_FALSE(fs::exists(dir / "null.img.incomplete"));
  EXPECT_TRUE(ui.Calls().empty());
}

}  // namespace
}  // namespace rq
