// Probe files: the stored bit set, its text list, sector samples into a compressed image, and the
// members' checksum lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/probefiles.h"
#include "foundation/segchain.h"
#include "foundation/stc64.h"
#include "foundation/strutils.h"
#include "platform/uiservice.h"
#include "support/faulty_fs.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

std::string Bytes(const std::vector<int>& v) {
  std::string s;
  for (int b : v) s += char(b);
  return s;
}

TEST(StBits, EncodingPicksTheSmallestSignedInteger) {
  struct Case {
    int64_t m;
    std::string mBytes;
  };
  const Case cases[] = {
      {100, Bytes({2, 100})},           {127, Bytes({2, 127})},
      {128, Bytes({3, 0x80, 0})},       {200, Bytes({3, 200, 0})},
      {32767, Bytes({3, 0xFF, 0x7F})}, {32768, Bytes({4, 0, 0x80, 0, 0})},
      {40000, Bytes({4, 0x40, 0x9C, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m);
    TStBits bits(c.m + 1);
    bits.Set(0);
    bits.Set(c.m);
    const std::string enc = Encode_StBits(bits);
    const std::string head = Bytes({6, 7}) + "TStBits" + c.mBytes + Bytes({2, 2});
    ASSERT_EQ(enc.substr(0, head.size()), head);
    ASSERT_EQ(enc.size(), head.size() + size_t((c.m + 8) / 8));
    EXPECT_EQ(uint8_t(enc[head.size()]), 1);                       // bit 0: least significant first
    EXPECT_EQ(uint8_t(enc.back()), uint8_t(1u << (c.m % 8)));      // bit M in the last byte
    std::istringstream in(enc);
    TStBits back = Read_StBits(in, int64_t(enc.size()));
    EXPECT_EQ(back.Size(), c.m + 1);
    EXPECT_EQ(back.Bytes(), bits.Bytes());
  }
}

TEST(StBits, HostileFilesAreRefusedBeforeAnythingIsAllocated) {
  const std::string head = Bytes({6, 7}) + "TStBits";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"wrong name", Bytes({6, 7}) + "TStBitz" + Bytes({2, 7, 2, 0, 0})},
      {"integer type 5", head + Bytes({5, 7, 2, 0, 0})},
      {"negative highest bit", head + Bytes({2, 0xF0, 2, 0, 0})},
      {"2^31 - 1 bits promised, 1 byte there", head + Bytes({4, 0xFF, 0xFF, 0xFF, 0x7F, 2, 0, 0})},
      {"count does not match", head + Bytes({2, 7, 2, 3, 0x01})},
      {"cut in the count", head + Bytes({2, 7, 3, 1})},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.bytes);
    EXPECT_THROW(Read_StBits(in, int64_t(c.bytes.size())), EReadError) << c.what;
  }
  // Stray bits past the highest one are not members of the set.
  const std::string stray = head + Bytes({2, 3, 2, 1, 0xF1});
  std::istringstream in(stray);
  TStBits bits = Read_StBits(in, int64_t(stray.size()));
  EXPECT_EQ(bits.Size(), 4);
  EXPECT_EQ(bits.Count(), 1);
}

TEST(BitsFileToText, ListsTheSetBitsOneALine) {
  test::ScratchDir dir;
  auto write = [&](const std::string& name, const TStBits& b) {
    const std::string enc = Encode_StBits(b);
    return dir.Put(name, std::vector<uint8_t>(enc.begin(), enc.end()));
  };
  TStBits two(100);
  two.Set(2);
  two.Set(7);
  Bits_File_To_Text(write("a.fst", two), dir / "a.txt");
  auto text = dir.Get("a.txt");
  EXPECT_EQ(std::string(text.begin(), text.end()), "2\r\n7\r\n");
  // No set bit: no list is made, and an older one of that name stays as it was.
  EXPECT_EQ(Bits_File_To_Text(write("b.tcl", TStBits(40000)), dir / "b.txc"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.txc"));
  const std::vector<uint8_t> olderB = {'9', '\r', '\n'};
  dir.Put("b.txc", olderB);
  EXPECT_EQ(Bits_File_To_Text(dir / "b.tcl", dir / "b.txc"), 0);
  EXPECT_EQ(dir.Get("b.txc"), olderB);
  // A file that cannot be read is read whole before anything is made: the error comes through,
  // no list is made, and an older list of that name stays as it was.
  dir.Put("c.fst", {6, 7, 'X'});
  EXPECT_THROW(Bits_File_To_Text(dir / "c.fst", dir / "c.txt"), EReadError);
  EXPECT_FALSE(std::filesystem::exists(dir / "c.txt"));
  dir.Put("e.tcl", {});
  const std::vector<uint8_t> older = {'4', '\r', '\n'};
  dir.Put("e.txc", older);
  EXPECT_THROW(Bits_File_To_Text(dir / "e.tcl", dir / "e.txc"), EReadError);
  EXPECT_EQ(dir.Get("e.txc"), older);
  std::filesystem::create_directory(dir / "f.tcl");
  EXPECT_THROW(Bits_File_To_Text(dir / "f.tcl", dir / "f.txc"), EFOpenError);
  EXPECT_THROW(Bits_File_To_Text(dir / "missing.fst", dir / "d.txt"), EFOpenError);
  for (const char* never : {"f.txc", "d.txt", "c.txt.incomplete", "e.txc.incomplete", "b.txc.incomplete"})
    EXPECT_FALSE(std::filesystem::exists(dir / never)) << never;
  // A readable one replaces the older list whole.
  Bits_File_To_Text(write("e.tcl", two), dir / "e.txc");
  text = dir.Get("e.txc");
  EXPECT_EQ(std::string(text.begin(), text.end()), "2\r\n7\r\n");
}

std::vector<uint8_t> Record(uint32_t sector, uint8_t fill) {
  std::vector<uint8_t> r(516, fill);
  std::memcpy(r.data(), &sector, 4);
  return r;
}

std::vector<uint8_t> Read_Image(const std::string& path, int64_t& size) {
  TSqueezedStream imc(path, fmOpenRead, kSingleFileSegmentSize, 0, 3);
  size = imc.Size64();
  std::vector<uint8_t> b(size_t(size > 0 ? size : 0));
  if (size > 0) imc.Read(b.data(), size);
  return b;
}

TEST(MftToImc, RecordsLandAtTheirSectorsAndOutOfOrderOnesAreSkipped) {
  test::ScratchDir dir;
  std::vector<uint8_t> mft;
  for (auto [s, f] : {std::pair{5u, 0xA1}, {3u, 0xB2}, {10u, 0xC3}}) {
    auto r = Record(s, uint8_t(f));
    mft.insert(mft.end(), r.begin(), r.end());
  }
  ASSERT_TRUE(Mft_To_Imc(dir.Put("m.mft", mft), dir / "m.imc", nullptr));
  int64_t size = 0;
  auto img = Read_Image(dir / "m.imc", size);
  ASSERT_EQ(size, 5632);
  for (int64_t s = 0; s < 11; ++s) {
    const uint8_t want = s == 5 ? 0xA1 : s == 10 ? 0xC3 : 0;
    for (int k = 0; k < 512; ++k) ASSERT_EQ(img[size_t(s * 512 + k)], want) << "sector " << s;
  }
}

// A sample file that holds no whole record, or whose records cannot be read, makes no image: what
// this run created goes, and an older image of the name stays as it was.
TEST(MftToImc, NoImageWithoutAWholeRecordAndTheOlderOneStands) {
  struct Case {
    const char* name;
    std::vector<uint8_t> mft;
    bool readFails;       // every read of the sample file fails with an I/O error
    const char* raised;   // the start of the EReadError's text; nullptr when none
  };
  const Case cases[] = {
      {"empty", {}, false, nullptr},
      {"a torn 3-byte record", {1, 2, 3}, false, "Incomplete record at the end of "},
      {"the first read fails", Record(4, 0x33), true, "Read error in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const std::vector<uint8_t> older{1, 2, 3, 4};
    dir.Put("x.imc", older);
    const std::string src = dir.Put("x.mft", c.mft);
    test::FaultyFs fs;
    if (c.readFails) fs.Fail_Reads_Of(src, 1117);
    int64_t records = -1;
    if (c.raised) {
      try {
        Mft_To_Imc(src, dir / "x.imc", nullptr, &records);
        ADD_FAILURE() << "no EReadError";
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Message().rfind(c.raised + src, 0), 0u) << e.Message();
      }
    } else {
      EXPECT_TRUE(Mft_To_Imc(src, dir / "x.imc", nullptr, &records));
    }
    EXPECT_EQ(records, 0);
    EXPECT_EQ(dir.Get("x.imc"), older);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.imc.incomplete"));
  }
}

TEST(MftToImc, AnIncompleteLastRecordIsReportedAfterTheWholeOnes) {
  test::ScratchDir dir;
  auto mft = Record(2, 0x55);
  mft.resize(516 + 100, 0x66);
  EXPECT_THROW(Mft_To_Imc(dir.Put("t.mft", mft), dir / "t.imc", nullptr), EReadError);
  int64_t size = 0;
  auto img = Read_Image(dir / "t.imc", size);
  ASSERT_EQ(size, 3 * 512);
  EXPECT_EQ(img[2 * 512], 0x55);
}

TEST(MftToImc, StopEndsBetweenRecordsAndSectorsReadUnsigned) {
  test::ScratchDir dir;
  std::vector<uint8_t> mft;
  for (uint32_t s : {1u, 2u, 3u}) {
    auto r = Record(s, 0x11);
    mft.insert(mft.end(), r.begin(), r.end());
  }
  int asked = 0;
  EXPECT_FALSE(Mft_To_Imc(dir.Put("s.mft", mft), dir / "s.imc", [&](int64_t done, int64_t total) {
    EXPECT_EQ(total, 3 * 516);
    return ++asked == 2;
  }));
  // The records so far, under the working name only.
  EXPECT_FALSE(std::filesystem::exists(dir / "s.imc"));
  int64_t size = 0;
  Read_Image(dir / "s.imc.incomplete", size);
  EXPECT_EQ(size, 2 * 512);
  // A member beyond 1 TiB: sector numbers from 2^31 on stay positive.
  auto big = Record(0x80000001u, 0);
  EXPECT_EQ(Mft_Record_Sector(big.data()), 2147483649);
  auto top = Record(0xFFFFFFFFu, 0);
  EXPECT_EQ(Mft_Record_Sector(top.data()), 4294967295);
}

// A record far beyond the others: a large image is asked about first, and stop reaches into the
// zeros of the gap, which the image stores sparse.
TEST(MftToImc, AFarRecordAsksAboveAPlausibleSizeAndStopReachesIntoItsGap) {
  struct Case {
    const char* name;
    uint32_t far;         // the second record's sector; the first is sector 5
    int answer;           // to the size question; mrNone when none may come
    int stopAt;           // the call of stop that answers True (0: never)
    int64_t imageSize;    // of the image that was left
  };
  const Case cases[] = {
      {"beyond the plausible size, declined", 0xFFFFFFFFu, mrNo, 0, 6 * 512},
      {"beyond the plausible size, accepted, then stopped", 0xFFFFFFFFu, mrYes, 3, 6 * 512 + (int64_t{64} << 20)},
      {"below the plausible size, stopped in the gap", 1u << 26, mrNone, 3, 6 * 512 + (int64_t{64} << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    auto mft = Record(5, 0x77);
    auto far = Record(c.far, 0x88);
    mft.insert(mft.end(), far.begin(), far.end());
    test::ScriptedUi ui;
    if (c.answer != mrNone) ui.Answer(c.answer);
    int calls = 0;
    EXPECT_FALSE(Mft_To_Imc(dir.Put("h.mft", mft), dir / "h.imc", [&](int64_t done, int64_t total) {
      EXPECT_EQ(total, 2 * 516);
      return ++calls == c.stopAt;
    }));
    if (c.answer != mrNone) {
      ASSERT_EQ(ui.Calls().size(), 1u);
      EXPECT_NE(ui.Calls()[0].Text.find("names sector 4,294,967,295: its image would grow to 2"), std::string::npos)
          << ui.Calls()[0].Text;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "h.imc"));
    TSqueezedStream imc(dir / "h.imc.incomplete", fmOpenRead, kSingleFileSegmentSize, 0, 3);
    EXPECT_EQ(imc.Size64(), c.imageSize);
    std::vector<uint8_t> first(6 * 512);
    imc.Read(first.data(), int64_t(first.size()));
    EXPECT_EQ(first[5 * 512], 0x77);
    EXPECT_LT(std::filesystem::file_size(dir / "h.imc.incomplete"), 64u * 1024);
  }
}

// The image is written under its working name: a stopped conversion leaves the older image of
// the name as it was, and only a conversion of every record replaces it, after asking about the
// stopped one's kept file.
TEST(MftToImc, TheOlderImageStandsUntilANewOneHoldsEveryRecord) {
  test::ScratchDir dir;
  const std::vector<uint8_t> older{1, 2, 3};
  dir.Put("o.imc", older);
  std::vector<uint8_t> mft;
  for (uint32_t s : {1u, 2u, 3u}) {
    auto r = Record(s, 0x22);
    mft.insert(mft.end(), r.begin(), r.end());
  }
  const std::string src = dir.Put("o.mft", mft);
  int calls = 0;
  EXPECT_FALSE(Mft_To_Imc(src, dir / "o.imc", [&](int64_t, int64_t) { return ++calls == 2; }));
  EXPECT_EQ(dir.Get("o.imc"), older);
  ASSERT_TRUE(std::filesystem::exists(dir / "o.imc.incomplete"));
  {
    test::ScriptedUi ui;
    ui.Answer(mrYes);  // replace the stopped conversion's kept file
    int64_t records = 0;
    ASSERT_TRUE(Mft_To_Imc(src, dir / "o.imc", nullptr, &records));
    EXPECT_EQ(records, 3);
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("o.imc.incomplete"), std::string::npos) << ui.Calls()[0].Text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "o.imc.incomplete"));
  int64_t size = 0;
  const auto img = Read_Image(dir / "o.imc", size);
  ASSERT_EQ(size, 4 * 512);
  EXPECT_EQ(img[3 * 512], 0x22);
}

// The image holds sectors of a member and the list tells where its data lies: both are the
// user's alone whatever the umask allows, and the umask is the same afterwards.
TEST(ProbeConversions, OutputsArePrivateWhateverTheUmask) {
  test::ScratchDir dir;
  TStBits bits(16);
  bits.Set(3);
  const std::string enc = Encode_StBits(bits);
  const std::string fst = dir.Put("p.fst", std::vector<uint8_t>(enc.begin(), enc.end()));
  const std::string mft = dir.Put("p.mft", Record(2, 0x44));
  const mode_t oldMask = ::umask(022);
  EXPECT_EQ(Bits_File_To_Text(fst, dir / "p.txt"), 1);
  EXPECT_TRUE(Mft_To_Imc(mft, dir / "p.imc", nullptr));
  EXPECT_EQ(::umask(oldMask), 022u);
  for (const char* name : {"p.txt", "p.imc"})
    EXPECT_EQ(std::filesystem::status(dir / name).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << name;
}

// A list that cannot be written whole leaves the older one of its name as it was, and no part.
TEST(BitsFileToText, AFailedWriteLeavesTheOlderListWhole) {
  test::ScratchDir dir;
  TStBits bits(16);
  bits.Set(5);
  const std::string enc = Encode_StBits(bits);
  const std::string src = dir.Put("w.fst", std::vector<uint8_t>(enc.begin(), enc.end()));
  const std::vector<uint8_t> older = {'1', '\r', '\n'};
  dir.Put("w.txt", older);
  test::FaultyFs fs;
  fs.Fail_Writes(112);
  EXPECT_THROW(Bits_File_To_Text(src, dir / "w.txt"), EInOutError);
  EXPECT_EQ(dir.Get("w.txt"), older);
  EXPECT_FALSE(std::filesystem::exists(dir / "w.txt.incomplete"));
}

// A file system on which another hand puts a file of its own under the working name as the list
// is closed.
class SwapOnClose : public test::FaultyFs {
 public:
  explicit SwapOnClose(std::string working) : working_(std::move(working)) {}
  bool Close(int h) override {
    const bool ok = FaultyFs::Close(h);
    if (!swapped_ && std::filesystem::exists(working_)) {
      swapped_ = true;
      // Made before the list goes, so that it cannot take the list's inode number.
      std::ofstream(working_ + ".theirs") << "theirs";
      std::filesystem::rename(working_ + ".theirs", working_);
    }
    return ok;
  }

 private:
  std::string working_;
  bool swapped_ = false;
};

// Only the file this run wrote is ever removed: one that replaced it under the working name is
// refused its final name and left as it is, as the refusal says.
TEST(BitsFileToText, AFailureRemovesOnlyItsOwnWorkingFile) {
  test::ScratchDir dir;
  TStBits bits(16);
  bits.Set(5);
  const std::string enc = Encode_StBits(bits);
  const std::string src = dir.Put("s.fst", std::vector<uint8_t>(enc.begin(), enc.end()));
  const std::string dst = dir / "s.txt";
  {
    SwapOnClose fs(Working_Name(dst));
    try {
      Bits_File_To_Text(src, dst);
      ADD_FAILURE() << "a working file not its own took the final name";
    } catch (const EInOutError& e) {
      EXPECT_NE(e.Message().find("left as it is"), std::string::npos) << e.Message();
    }
  }
  const std::vector<uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  EXPECT_EQ(dir.Get("s.txt.incomplete"), theirs);
  EXPECT_FALSE(std::filesystem::exists(dst));
}

TEST(MemberChecksum, RegisterOverSectors0To5000PaddedWithBlanks) {
  // Filled with Pattern_Byte; the register was worked out independently (zlib's CRC-32 without
  // its final inversion).
  test::MemDrive d(6000);
  EXPECT_EQ(Member_Checksum_Line(d, "M1:"), "M1: [55D55A07]");
  test::MemDrive zero(100);
  std::memset(zero.Raw(0), 0, 100 * 512);
  EXPECT_EQ(Member_Checksum_Line(zero, "Z:"), "Z: [55F6AA81]");  // only the 100 sectors there are
  // Unreadable sectors are counted, so they cannot pass for equal data.
  test::MemDrive bad(100);
  std::memset(bad.Raw(0), 0, 100 * 512);
  bad.Set_Read_Error(7, 23);
  test::ScriptedUi ui;
  ui.Answer(mrIgnore);
  const std::string line = Member_Checksum_Line(bad, "Z:");
  EXPECT_EQ(line.substr(line.find(']')), "], 1 unreadable sectors skipped");
  EXPECT_NE(line, "Z: [55F6AA81]");
}

TEST(MemberChecksum, HexIsPaddedWithBlanksNotZeros) {
  // Change sector 0 until the register has a leading zero digit.
  test::MemDrive d(10);
  std::memset(d.Raw(0), 0, 10 * 512);
  for (int k = 0; k < 4096; ++k) {
    d.Raw(0)[0] = uint8_t(k);
    d.Raw(0)[1] = uint8_t(k >> 8);
    uint32_t crc = 0xFFFFFFFFu;
    for (int s = 0; s < 10; ++s) crc = Crc32_Update(crc, d.Raw(s), 512);
    if (crc >> 28 != 0) continue;
    test::MemDrive fresh(10);
    std::memcpy(fresh.Raw(0), d.Raw(0), 10 * 512);
    const std::string line = Member_Checksum_Line(fresh, "D");
    EXPECT_EQ(line.substr(0, 4), "D [ ") << line;
    EXPECT_EQ(line.size(), 12u);
    return;
  }
  FAIL() << "no register with a leading zero digit found";
}

}  // namespace
}  // namespace rq
