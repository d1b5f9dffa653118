#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drives/ntfs.h"
#include "foundation/errdef.h"

namespace rq {
namespace {

void Put(std::vector<uint8_t>& b, size_t off, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- boot sector ----

std::vector<uint8_t> Boot(uint16_t bps, uint8_t spc, int64_t total, int64_t mft, int64_t mirr, uint32_t recCode,
                          uint32_t idxCode) {
  std::vector<uint8_t> b(512);
  std::memcpy(&b[3], "NTFS    ", 8);
  Put(b, 11, bps, 2);
  b[13] = spc;
  Put(b, 40, uint64_t(total), 8);
  Put(b, 48, uint64_t(mft), 8);
  Put(b, 56, uint64_t(mirr), 8);
  Put(b, 64, recCode, 4);
  Put(b, 68, idxCode, 4);
  Put(b, 510, 0xAA55, 2);
  return b;
}

TEST(NtfsBootSector, ScalesToHalfKilobyteSectors) {
  struct Case {
    uint16_t bps;
    uint8_t spc;
    int expSpc;
    int64_t expTotal;
  };
  const Case cases[] = {{4096, 8, 64, 8000}, {512, 8, 8, 1000}, {2048, 2, 8, 4000}, {1024, 4, 8, 2000},
                        // 64 x 8 does not fit a byte: no valid cluster size rather than a wrapped one
                        {4096, 64, 0, 8000}, {4096, 48, 0, 8000}};
  for (const Case& c : cases) {
    auto b = Boot(c.bps, c.spc, 1000, 4, 100, 246, 244);
    TNtfsBootSector bs(b.data(), b.size());
    SCOPED_TRACE(std::to_string(c.bps) + "/" + std::to_string(c.spc));
    EXPECT_TRUE(bs.Is_NTFS());
    EXPECT_EQ(bs.Sectors_Per_Cluster(), c.expSpc);
    EXPECT_EQ(bs.Total_Sectors(), c.expTotal);
    EXPECT_EQ(bs.Total_Clusters(), c.expSpc ? c.expTotal / c.expSpc : 0);
    EXPECT_EQ(bs.MFT_Sector(), 4 * c.expSpc);
  }
}

TEST(NtfsBootSector, RecordSizesPlausibilityAndInfo) {
  auto b = Boot(512, 8, 2000000, 786432, 2, 246, 244);
  TNtfsBootSector bs(b.data(), b.size());
  EXPECT_EQ(bs.MFT_Record_Size(), 1024);
  EXPECT_EQ(bs.Index_Record_Size(), 4096);
  EXPECT_TRUE(bs.Is_Plausible());
  EXPECT_EQ(bs.Info(2048), "2000000 sectors (977 MB), 512 bytes/sector, 8 secs/cluster, MFT@cl 786432(->6293504)"
                           ", MFTMirr@cl 2(=>2064)");
  auto c = Boot(512, 8, 1000, 4, 100, 2, 1);
  TNtfsBootSector bc(c.data(), c.size());
  EXPECT_EQ(bc.MFT_Record_Size(), 8192);
  EXPECT_EQ(bc.Index_Record_Size(), 4096);
}

TEST(NtfsBootSector, HostileSectorsAreNotRecognised) {
  auto b = Boot(512, 8, 1000, 4, 100, 246, 244);
  b[510] = 0;
  EXPECT_FALSE(TNtfsBootSector(b.data(), b.size()).Is_NTFS());
  auto s = Boot(512, 8, 1000, 4, 100, 246, 244);
  EXPECT_FALSE(TNtfsBootSector(s.data(), 511).Is_NTFS());  // a short buffer is never read beyond
  // Totals that overflow when scaled, or lie beyond the limits, are implausible.
  auto h = Boot(4096, 8, INT64_MAX / 2, -1, 4, 246, 244);
  TNtfsBootSector bh(h.data(), h.size());
  EXPECT_EQ(bh.Total_Sectors(), -1);
  EXPECT_FALSE(bh.Is_Plausible());
  auto m = Boot(512, 8, 1000, int64_t{1} << 38, 4, 246, 244);
  EXPECT_FALSE(TNtfsBootSector(m.data(), m.size()).Is_Plausible());
  auto big = Boot(512, 8, 1000, INT64_MAX, 4, 246, 244);
  EXPECT_EQ(TNtfsBootSector(big.data(), big.size()).MFT_Sector(), -1);
}

// ---- data runs ----

TEST(NtfsRuns, DecodesLengthsOffsetsAndSparseRuns) {
  struct Case {
    std::vector<uint8_t> runs;
    int64_t vcn, firstVcn, lcn;
  };
  const Case cases[] = {
      {{0x11, 0x30, 0x20, 0x00}, 10, 0, 42},
      {{0x11, 0x30, 0x20, 0x00}, 0, 0, 32},
      {{0x11, 0x30, 0x20, 0x00}, 48, 0, -1},
      {{0x11, 0x30, 0x20, 0x00}, 110, 100, 42},                     // first VCN of a later piece
      {{0x11, 0x30, 0x20, 0x00}, 5, 10, -1},                        // before the piece
      {{0x11, 0x10, 0x20, 0x01, 0x10, 0x00}, 20, 0, -2},            // inside a sparse run
      {{0x11, 0x10, 0x20, 0x11, 0x10, 0xF0, 0x00}, 16, 0, 16},      // offset 0xF0 moves back by 16
      {{0x12, 0x00, 0x01, 0x10, 0x00}, 200, 0, 216},                // two-byte run length
      {{0x91, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, 0, 0, -1},    // offset field of 9 bytes
      {{0x11, 0x10}, 0, 0, -1},                                     // offset field beyond the list
      {{0x11, 0x10, 0xF0, 0x00}, 0, 0, -1},                         // a run before cluster 0
      {{0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 5, 0, -1},  // length beyond 2^63
      {{0x81, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, 0, 0, INT64_MAX},
      {{0x81, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, 5, 0, -1},  // LCN beyond 2^63
      {{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       0, INT64_MIN, -1},  // the clusters covered add up beyond 2^63
      {{}, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.runs) + " vcn " + std::to_string(c.vcn));
    EXPECT_EQ(Decode_Data_Runs(c.vcn, c.firstVcn, c.runs.data(), static_cast<int32_t>(c.runs.size())), c.lcn);
  }
}

// ---- MFT records ----

// A 1024-byte FILE record: usa at 48 (3 entries, USN 7), first attribute at 56, record number
// 38, then $STANDARD_INFORMATION, $FILE_NAME "a.txt" (parent 5), a DOS-named $FILE_NAME first,
// a non-resident $DATA over 48 clusters at LCN 32, the end marker. Fixups not yet applied.
class MftRecord : public ::testing::Test {
 protected:
  std::vector<uint8_t> r = std::vector<uint8_t>(1024);
  size_t at = 56;

  void SetUp() override {
    r.assign(1024, 0);
    at = 56;
    std::memcpy(&r[0], "FILE", 4);
    Put(r, 4, 48, 2);
    Put(r, 6, 3, 2);
    Put(r, 20, 56, 2);
    Put(r, 22, 0x0001, 2);
    Put(r, 28, 1024, 4);
    Put(r, 44, 38, 4);
    Put(r, 48, 7, 2);  // USN
    size_t si = Resident(0x10, 0x48);
    Put(r, si, 111, 8);
    Put(r, si + 8, 222, 8);
    FileName(2, "A");  // DOS name: skipped
    FileName(1, "a.txt");
    NonResident(0x80, {0x11, 0x30, 0x20, 0x00}, 0, 47);
    Put(r, at, 0xFFFFFFFF, 4);
    Put(r, 24, at + 8, 4);  // bytes in use
    // true block ends into the array, the USN onto the disk
    Put(r, 50, 0xAAAA, 2);
    Put(r, 52, 0xBBBB, 2);
    Put(r, 510, 7, 2);
    Put(r, 1022, 7, 2);
  }
  // Appends a resident unnamed attribute and answers its value's offset.
  size_t Resident(uint32_t type, uint32_t valueLen) {
    uint32_t len = (24 + valueLen + 7) / 8 * 8;
    Put(r, at, type, 4);
    Put(r, at + 4, len, 4);
    Put(r, at + 10, 24, 2);
    Put(r, at + 16, valueLen, 4);
    Put(r, at + 20, 24, 2);
    size_t value = at + 24;
    at += len;
    return value;
  }
  void FileName(uint8_t nameSpace, const std::string& name) {
    size_t v = Resident(0x30, static_cast<uint32_t>(66 + 2 * name.size()));
    Put(r, v, 5, 8);
    r[v + 64] = static_cast<uint8_t>(name.size());
    r[v + 65] = nameSpace;
    for (size_t i = 0; i < name.size(); ++i) Put(r, v + 66 + 2 * i, uint8_t(name[i]), 2);
  }
  void NonResident(uint32_t type, const std::vector<uint8_t>& runs, int64_t first, int64_t last,
                   const std::u16string& name = u"") {
    size_t nameOff = 64, runOff = nameOff + 2 * name.size();
    uint32_t len = static_cast<uint32_t>((runOff + runs.size() + 7) / 8 * 8);
    Put(r, at, type, 4);
    Put(r, at + 4, len, 4);
    r[at + 8] = 1;
    r[at + 9] = static_cast<uint8_t>(name.size());
    Put(r, at + 10, nameOff, 2);
    Put(r, at + 16, uint64_t(first), 8);
    Put(r, at + 24, uint64_t(last), 8);
    Put(r, at + 32, runOff, 2);
    for (size_t i = 0; i < name.size(); ++i) Put(r, at + nameOff + 2 * i, name[i], 2);
    std::memcpy(&r[at + runOff], runs.data(), runs.size());
    at += len;
  }
  TMftRecord Rec() { return TMftRecord(r.data(), r.size()); }
};

TEST_F(MftRecord, ValidAppliesFixupsAndWalksAttributes) {
  TMftRecord rec = Rec();
  ASSERT_TRUE(rec.Is_Valid(false));
  rec.Apply_Fixups();
  EXPECT_EQ(r[510] | r[511] << 8, 0xAAAA);
  EXPECT_EQ(r[1022] | r[1023] << 8, 0xBBBB);
  EXPECT_EQ(rec.Record_Number(), 38);
  EXPECT_EQ(rec.Flags_Info(), "__");
  EXPECT_FALSE(rec.Is_Extension_Record());
  EXPECT_EQ(rec.Creation_Time(), 111u);
  EXPECT_EQ(rec.Modification_Time(), 222u);
  std::string name;
  int64_t parent = 0;
  EXPECT_TRUE(rec.File_Name_And_Parent(name, parent));
  EXPECT_EQ(name, "a.txt");
  EXPECT_EQ(parent, 5);
  EXPECT_EQ(rec.File_Name(), "a.txt");
  auto data = rec.Find_Data_Attribute();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->VCN_To_LCN(10), 42);
  EXPECT_EQ(data->VCN_To_LCN(48), -1);  // beyond the last VCN
  EXPECT_EQ(data->First_LCN(), 32);
  int types = 0;
  for (auto a = rec.First_Attribute(); a; a = rec.Next_Attribute(*a)) ++types;
  EXPECT_EQ(types, 4);
  EXPECT_FALSE(rec.Find_I30_Allocation(0));
}

TEST_F(MftRecord, ResidentDataHasNoLcn) {
  at = 56;  // replace everything with one resident $DATA
  Resident(0x80, 10);
  Put(r, at, 0xFFFFFFFF, 4);
  Put(r, 24, at + 8, 4);
  auto data = Rec().Find_Data_Attribute();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->First_LCN(), -1);
  try {
    data->VCN_To_LCN(0);
    FAIL() << "no exception";
  } catch (const ENotifyException& e) {
    EXPECT_STREQ(e.what(), "Cannot retrieve LCN for resident data");
  }
}

TEST_F(MftRecord, DirectoryIndexAllocationByVcnRange) {
  // appended after the $DATA, over the end marker
  NonResident(0xA0, {0x11, 0x04, 0x64, 0x00}, 0, 3, u"$I30");
  Put(r, at, 0xFFFFFFFF, 4);
  Put(r, 24, at + 8, 4);
  Put(r, 22, 0x0003, 2);
  TMftRecord rec = Rec();
  EXPECT_EQ(rec.Flags_Info(), "D_");
  auto ia = rec.Find_I30_Allocation(2);
  ASSERT_TRUE(ia);
  EXPECT_EQ(ia->Name(), "$I30");
  EXPECT_EQ(ia->VCN_To_LCN(2), 102);
  EXPECT_FALSE(rec.Find_I30_Allocation(4));
  Put(r, 22, 0, 2);
  EXPECT_EQ(Rec().Flags_Info(), "_X");
}

TEST_F(MftRecord, HeaderTests) {
  struct Case {
    const char* what;
    size_t off;
    uint64_t value;
    int n;
    bool valid, validSkipped;
  };
  const Case cases[] = {
      {"as built", 0, 'F', 1, true, true},
      {"usa offset 40", 4, 40, 2, false, false},
      {"record of 512 bytes", 28, 512, 4, false, false},
      {"record of 8192 bytes", 28, 8192, 4, false, false},
      {"in use beyond allocated", 24, 1100, 4, false, false},
      {"array past first attribute", 6, 5, 2, false, false},
      {"magic", 0, 'X', 1, false, false},
      {"block end differs from USN", 1022, 8, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Put(r, c.off, c.value, c.n);
    EXPECT_EQ(Rec().Is_Valid(false), c.valid);
    EXPECT_EQ(Rec().Is_Valid(true), c.validSkipped);
  }
}

TEST_F(MftRecord, RecordNumberOnlyBeyondOffset48) {
  EXPECT_EQ(Rec().Record_Number(), 38);
  Put(r, 20, 48, 2);
  EXPECT_EQ(Rec().Record_Number(), -1);
}

TEST_F(MftRecord, FixupIndexOutsideTheArrayRaises) {
  Put(r, 6, 2, 2);  // one entry besides the USN, but the record has two blocks
  TMftRecord rec = Rec();
  EXPECT_TRUE(rec.Is_Valid(false));
  try {
    rec.Apply_Fixups();
    FAIL() << "no exception";
  } catch (const ENotifyException& e) {
    EXPECT_STREQ(e.what(), "Invalid fixup index: 2, must be in 1..1");
  }
  try {
    rec.Set_Fixup(0, 1);
    FAIL() << "no exception";
  } catch (const ENotifyException& e) {
    EXPECT_STREQ(e.what(), "Invalid fixup index: 0, must be in 1..1 (VQ#1824)");
  }
  // A record cut short by its buffer: the fixup check fails rather than reading beyond it.
  EXPECT_FALSE(TMftRecord(r.data(), 512).Is_Valid(false));
  EXPECT_TRUE(TMftRecord(r.data(), 512).Is_Valid(true));
}

TEST_F(MftRecord, HostileAttributesEndTheWalk) {
  struct Case {
    const char* what;
    size_t off;  // inside the first attribute (at 56)
    uint64_t value;
    int n;
    int attrs;  // attributes walked
  };
  const Case cases[] = {
      {"zero length", 56 + 4, 0, 4, 0},
      {"length beyond bytes in use", 56 + 4, 0x1000, 4, 0},
      {"negative length", 56 + 4, 0xFFFFFFF8, 4, 0},
      {"type not a multiple of 16", 56, 0x11, 4, 0},
      {"type beyond 0xE0", 56, 0xF0, 4, 0},
      {"name beyond the attribute", 56 + 9, 200, 1, 0},
      {"value beyond the attribute", 56 + 16, 0x400, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Put(r, c.off, c.value, c.n);
    int n = 0;
    TMftRecord rec = Rec();
    for (auto a = rec.First_Attribute(); a; a = rec.Next_Attribute(*a)) ++n;
    EXPECT_EQ(n, c.attrs);
    EXPECT_EQ(rec.Creation_Time(), 0u);
  }
  // Bytes in use beyond the buffer: the walk stops at the buffer's end.
  SetUp();
  Put(r, 24, 1024, 4);
  TMftRecord cut(r.data(), 200);
  int n = 0;
  for (auto a = cut.First_Attribute(); a; a = cut.Next_Attribute(*a)) ++n;
  EXPECT_EQ(n, 1);  // only the standard information fits in 200 bytes
  // A short non-resident attribute in the last 24 bytes of the buffer: its run offset would lie
  // beyond them, so it is refused before that field is read.
  SetUp();
  std::vector<uint8_t> tail(r.begin(), r.begin() + 56 + 24);
  Put(tail, 24, 1024, 4);
  Put(tail, 56, 0x80, 4);
  Put(tail, 56 + 4, 24, 4);
  tail[56 + 8] = 1;
  TMftRecord shortRec(tail.data(), tail.size());
  EXPECT_FALSE(shortRec.First_Attribute());
}

TEST_F(MftRecord, FileNameTooShortForItsNameEndsTheWalk) {
  // The DOS-named $FILE_NAME (second attribute at 56 + 0x60) claims 200 characters.
  r[56 + 0x60 + 24 + 64] = 200;
  std::string name;
  int64_t parent = 0;
  EXPECT_FALSE(Rec().File_Name_And_Parent(name, parent));
  EXPECT_EQ(parent, 5);
  EXPECT_EQ(Rec().File_Name(), "");
}

// ---- index records ----

std::vector<uint8_t> Indx(bool lastEntry, const std::string& name) {
  std::vector<uint8_t> b(4096);
  std::memcpy(&b[0], "INDX", 4);
  Put(b, 4, 40, 2);
  Put(b, 6, 9, 2);
  Put(b, 16, 12, 8);
  Put(b, 24, 40, 4);  // entries at 64
  Put(b, 28, 200, 4);
  Put(b, 32, 4072, 4);
  Put(b, 40, 3, 2);
  for (int k = 1; k <= 8; ++k) Put(b, k * 512 - 2, 3, 2);
  size_t e = 64;
  Put(b, e, 77, 8);
  Put(b, e + 12, lastEntry ? 2 : 0, 2);
  if (!lastEntry) {
    Put(b, e + 10, 66 + 2 * name.size(), 2);
    b[e + 16 + 64] = static_cast<uint8_t>(name.size());
    for (size_t i = 0; i < name.size(); ++i) Put(b, e + 16 + 66 + 2 * i, uint8_t(name[i]), 2);
  }
  return b;
}

TEST(IndxRecord, ValidityAndInfo) {
  auto b = Indx(false, "readme.md");
  TIndxRecord ix(b.data(), b.size());
  EXPECT_TRUE(ix.Is_Valid(false));
  EXPECT_EQ(ix.Info(), "VCN 12, used 200, #77, readme.md ...");
  auto l = Indx(true, "");
  EXPECT_EQ(TIndxRecord(l.data(), l.size()).Info(), "VCN 12, used 200, #-1");
  Put(b, 4094, 4, 2);
  EXPECT_FALSE(TIndxRecord(b.data(), b.size()).Is_Valid(false));
  EXPECT_TRUE(TIndxRecord(b.data(), b.size()).Is_Valid(true));
  EXPECT_FALSE(TIndxRecord(l.data(), 2048).Is_Valid(false));  // blocks beyond the buffer
  Put(l, 4, 38, 2);
  EXPECT_FALSE(TIndxRecord(l.data(), l.size()).Is_Valid(true));
}

// ---- reading a whole record ----

TEST_F(MftRecord, ReadThroughSectorReader) {
  std::vector<uint8_t> disk(4 * 512);
  std::memcpy(&disk[1024], r.data(), r.size());  // the record at sector 2
  int failAt = -1;
  TSectorReader reader = [&](uint64_t block, int32_t cnt, void* buf, uint16_t& err) {
    err = (failAt >= 0 && int64_t(block) <= failAt && failAt < int64_t(block) + cnt) ? 23 : 0;
    if (err == 0) std::memcpy(buf, &disk[block * 512], size_t(cnt) * 512);
  };
  auto rec = Read_MFT_Record(reader, 2);
  ASSERT_EQ(rec.size(), 1024u);
  EXPECT_EQ(rec[1022] | rec[1023] << 8, 0xBBBB);  // fixups applied
  EXPECT_TRUE(Read_MFT_Record(reader, 0).empty());  // no record there
  failAt = 3;
  EXPECT_TRUE(Read_MFT_Record(reader, 2).empty());
  failAt = -1;
  Put(disk, 1024 + 6, 2, 2);  // too few fixup entries: the raise becomes none
  EXPECT_TRUE(Read_MFT_Record(reader, 2).empty());
}

}  // namespace
}  // namespace rq
