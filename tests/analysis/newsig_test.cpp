/*
 * Tests the byte-signature machinery of the analysis layer. TSortedArray is a sorted array
 * searched with Find and FindFirst. The file-type table is ordered so that one binary search finds
 * it by leading bytes, and a separate list orders it by extension. The length-prefixed signature
 * table is checked, then Is_File_Start on sector buffers, then the TSigNode trie and its log dump.
 * The file-type index is global state: each test that uses it calls Build_File_Type_Index first
 * and Free_File_Type_Index at the end, and Type_Of relies on it being built. The real-file test
 * makes its samples with python3 and gzip, so both must be on the path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/NewSig.h"
#include "analysis/filetypes.h"
#include "analysis/sortarr.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "support/scratch_dir.h"
#include "support/stripe.h"

namespace rq {
namespace {

// ---- sorted arrays ----

int Compare_Ints(const void* item, const void* elem) {
  // Comparing with < and > instead of subtracting keeps the sign right even where a - b would
  // overflow int.
  int a = *static_cast<const int*>(item), b = *static_cast<const int*>(elem);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// In the run 2,2,2, FindFirst must give the run's first index, 1. When an item is absent, both
// searches give the insertion point: 4 lands past the end at 5, and 0 lands at 0.
TEST(SortedArray, FindAndFindFirst) {
  const int arr[] = {1, 2, 2, 2, 3};
  TSortedArray sa(arr, sizeof(int), 5, Compare_Ints);
  struct Case {
    int item;
    bool found;
    int firstIdx;  // FindFirst's index (the insertion point when not found)
  };
  const Case cases[] = {{2, true, 1}, {1, true, 0}, {3, true, 4}, {4, false, 5}, {0, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // The -7 sentinel shows that the index is written on every path, the not-found ones included.
    int idx = -7;
    EXPECT_EQ(sa.FindFirst(&c.item, idx), c.found);
    EXPECT_EQ(idx, c.firstIdx);
    idx = -7;
    EXPECT_EQ(sa.Find(&c.item, idx), c.found);
    // Find may stop on any of the equal entries, so only the value at its index is checked, not
    // the index itself.
    if (c.found) EXPECT_EQ(*static_cast<const int*>(sa.At(idx)), c.item);
    else EXPECT_EQ(idx, c.firstIdx);
  }
  // At gives nullptr for any index outside [0, count).
  EXPECT_EQ(sa.At(-1), nullptr);
  EXPECT_EQ(sa.At(5), nullptr);
  // A count of zero over a non-empty buffer: the search must keep to the count and report
  // insertion point 0.
  TSortedArray empty(arr, sizeof(int), 0, Compare_Ints);
  int idx = -7;
  EXPECT_FALSE(empty.FindFirst(&arr[0], idx));
  EXPECT_EQ(idx, 0);
}

// ---- file-type table ----

TEST(FileTypes, TableIsInSearchOrderAndIndexed) {
  // Ascending; formats sharing their leading bytes stand side by side.
  for (int i = 1; i < kFileTypeCount; ++i)
    EXPECT_LE(Compare_File_Type_Recs(&kFileTypes[i - 1], &kFileTypes[i]), 0) << i;
  // The index is built here and read through File_Type_Index. Once it is freed at the end, the
  // accessor returns nullptr.
  Build_File_Type_Index();
  const TFileTypeIndex* ix = File_Type_Index();
  ASSERT_NE(ix, nullptr);
  // The key fills in only the lead length and the lead bytes, which is all that the ByLead search
  // compares.
  TFileTypeRec zip{0, {}, 4, {0x50, 0x4B, 0x03, 0x04}};
  int idx = -1;
  ASSERT_TRUE(ix->ByLead.FindFirst(&zip, idx));
  // Ext is read together with ExtLen, so the string is built from both.
  EXPECT_EQ(std::string(kFileTypes[idx].Ext, kFileTypes[idx].ExtLen), "ZIP");
  // The unused bytes beyond the count play no part.
  TFileTypeRec exe{0, {}, 2, {0x4D, 0x5A, 0x99}};
  // Find is enough here: any record that matches will do.
  ASSERT_TRUE(ix->ByLead.Find(&exe, idx));
  EXPECT_EQ(std::string(kFileTypes[idx].Ext, kFileTypes[idx].ExtLen), "EXE");
  // ByExt has one entry for each table record, in ascending order of extension. "7Z" comes first
  // because digits sort before letters.
  ASSERT_EQ(static_cast<int>(ix->ByExt.size()), kFileTypeCount);
  for (size_t i = 1; i < ix->ByExt.size(); ++i) EXPECT_LE(ix->ByExt[i - 1].Ext, ix->ByExt[i].Ext);
  EXPECT_EQ(ix->ByExt.front().Ext, "7Z");
  Free_File_Type_Index();
  EXPECT_EQ(File_Type_Index(), nullptr);
}

// ---- the signature trie ----

TEST(SigTrie, TableHoldsEverySignatureOnce) {
  // Each record is one length byte followed by that many signature bytes, so the walk jumps 1 +
  // len at a time.
  int count = 0;
  size_t pos = 0;
  while (pos < kSigTableSize) {
    int len = kSigTable[pos];
    EXPECT_TRUE(len >= 2 && len <= 8) << pos;
    pos += 1 + size_t(len);
    ++count;
  }
  // Ending exactly at kSigTableSize shows that no record runs past the table's end.
  EXPECT_EQ(pos, kSigTableSize);
  EXPECT_EQ(count, kSigCount);
}

// Pads the given leading bytes with zeros to one 512-byte sector, so Sector({}) is an all-zero
// sector.
std::vector<uint8_t> Sector(std::vector<uint8_t> start) {
  start.resize(512, 0);
  return start;
}

// A plausible DOS header: 0x90 bytes in the last page, 3 pages, 4 header paragraphs.
std::vector<uint8_t> Mz(uint16_t lastPage, uint16_t relocs) {
  // Fields are little-endian. lastPage 0x90 gives s[2] = 0x90 and s[3] = 0. relocs goes into byte
  // 6 only.
  auto s = Sector({'M', 'Z'});
  s[2] = uint8_t(lastPage), s[3] = uint8_t(lastPage >> 8);
  s[4] = 3;
  s[6] = uint8_t(relocs);
  s[8] = 4;
  s[24] = 0x40;
  return s;
}

// A signature counts only when it matches in full. A short signature can be shadowed by a longer
// one with the same start. Bitmap and MZ sectors must also have plausible header fields.
TEST(IsFileStart, SectorsOfKnownAndUnknownTypes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> sector;
    bool start;
  };
  const Case cases[] = {
      {"zip", Sector({0x50, 0x4B, 0x03, 0x04}), true},
      {"zip end record", Sector({0x50, 0x4B, 0x05, 0x06}), false},
      {"#include", Sector({0x23, 0x69, 0x6E, 0x63, 0x6C, 0x75, 0x64, 0x65}), true},
      {"#in and a blank: the short signature is shadowed", Sector({0x23, 0x69, 0x6E, 0x20}), false},
      {"gzip", Sector({0x1F, 0x8B, 0x08}), true},
      {"pdf", Sector({'%', 'P', 'D', 'F', '-', '1', '.', '4'}), true},
      {"jpeg", Sector({0xFF, 0xD8, 0xFF, 0xE0}), true},
      {"eight-byte signature", Sector({0x7B, 0x5C, 0x72, 0x74, 0x66, 0x31, 0x5C, 0x61}), true},
      {"eight-byte signature, last byte differs", Sector({0x7B, 0x5C, 0x72, 0x74, 0x66, 0x31, 0x5C, 0x62}), false},
      {"zeros", Sector({}), false},
      {"bitmap", Sector({'B', 'M', 0x36, 0x10, 0, 0, 0, 0, 0, 0}), true},
      {"bitmap with reserved bytes set", Sector({'B', 'M', 0x36, 0x10, 0, 0, 0, 0, 1, 0}), false},
      {"dos executable", Mz(0x90, 0), true},
      {"mz with a last page of 512", Mz(512, 0), false},
      {"mz with more relocations than header", Mz(0x90, 16), false},
  };
  // Each case passes the full 512-byte buffer with its length.
  for (const Case& c : cases) EXPECT_EQ(Is_File_Start(c.sector.data(), c.sector.size()), c.start) << c.what;
}

// The length argument bounds every read. A 4-byte zip lead is accepted and 3 bytes are refused. An
// 8-byte bitmap lacks the reserved bytes at 8 and 9 that the sector cases show are checked.
TEST(IsFileStart, ShortBuffersAreNeverReadBeyond) {
  const uint8_t zip[] = {0x50, 0x4B, 0x03, 0x04};
  EXPECT_TRUE(Is_File_Start(zip, 4));
  EXPECT_FALSE(Is_File_Start(zip, 3));  // the signature does not fit
  const uint8_t bm[] = {'B', 'M', 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(Is_File_Start(bm, sizeof bm));  // the reserved field is not there
  auto mz = Mz(0x90, 0);
  // The full MZ sector passes, so cutting it to 27 bytes must hide a field the check needs at byte
  // 27 or beyond, even though the signature itself fits.
  EXPECT_FALSE(Is_File_Start(mz.data(), 27));
  EXPECT_FALSE(Is_File_Start(mz.data(), 0));
}

// Adds an int to TSigData so that a lookup's payload shows which Add_Sig stored it.
struct Tagged : TSigData {
  explicit Tagged(int v) : V(v) {}
  int V;
};

TEST(SigNode, AddFindAndDuplicates) {
  TSigNode root(-1, nullptr);
  const uint8_t ab[] = {0x0A, 0x0B}, ac[] = {0x0A, 0x0C}, b[] = {0x01, 0x02};
  root.Add_Sig(ab, 2, std::make_unique<Tagged>(1));
  root.Add_Sig(b, 2, std::make_unique<Tagged>(3));
  root.Add_Sig(ac, 2, std::make_unique<Tagged>(2));
  ASSERT_TRUE(root.Cont);
  // ab and ac share their first byte, so the root has just two children: one for b's first byte
  // and one for the shared byte.
  EXPECT_EQ(root.Cont->Count(), 2);  // children kept ascending by byte
  const TSigData* d = nullptr;
  ASSERT_TRUE(root.Find_Sig(ac, 2, d));
  EXPECT_EQ(static_cast<const Tagged*>(d)->V, 2);
  ASSERT_TRUE(root.Find_Sig(b, 2, d));
  EXPECT_EQ(static_cast<const Tagged*>(d)->V, 3);
  // One byte of ab ends on an inner node, and only a leaf counts as found.
  EXPECT_FALSE(root.Find_Sig(ab, 1, d));  // ran out of bytes before a leaf
  // A repeat that carries data must throw with exactly this message.
  try {
    root.Add_Sig(ab, 2, std::make_unique<Tagged>(4));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "***ERROR: Attempted adding duplicate signature in NewSig.TSigNode.Add_Sig");
  }
  // Without data, as the program's own table adds them, a repeat is harmless.
  TSigNode plain(-1, nullptr);
  plain.Add_Sig(ab, 2, nullptr);
  EXPECT_NO_THROW(plain.Add_Sig(ab, 2, nullptr));
  // The lookup overwrites d with the leaf's null data, replacing the pointer left by the earlier
  // successful lookup.
  EXPECT_TRUE(plain.Find_Sig(ab, 2, d));
  EXPECT_EQ(d, nullptr);
}

TEST(SigNode, LogitWritesTheTrieIndented) {
  test::ScratchDir dir;
  // The log is reset before it is pointed at the scratch file and again before the file is read,
  // so only the dump is compared.
  Reset_Log();
  SetLogFile(dir / "log.txt", false);
  TSigNode root(-1, nullptr);
  const uint8_t ab[] = {0x0A, 0x0B}, ac[] = {0x0A, 0xC0};
  // ac goes in before ab, yet the dump lists 0B before C0: children are ordered by byte, not by
  // when they were added. Each level indents two more spaces, every line starts with CRLF, and
  // "|<" follows each leaf.
  root.Add_Sig(ac, 2, nullptr);
  root.Add_Sig(ab, 2, nullptr);
  root.Logit(0);
  Reset_Log();
  std::ifstream f(dir / "log.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "\r\nFFFFFFFF\r\n  0A\r\n    0B\r\n    |<\r\n    C0\r\n    |<");
}


// ---- real files by their leading bytes ----

// The extension of the table's longest record that the bytes begin with; "" when none.
std::string Type_Of(const std::vector<uint8_t>& bytes) {
  // Dereferenced without a check, so the index must already be built.
  const TFileTypeIndex* ix = File_Type_Index();
  // Lengths are tried from 8 down to 2, so the longest matching lead wins. A 4-byte zip lead is
  // found at n = 4 after 8 through 5 fail.
  for (int n = 8; n >= 2; --n) {
    if (bytes.size() < size_t(n)) continue;
    // The {} initialisers zero the key's unused lead bytes; memcpy then fills only the first n.
    TFileTypeRec key{0, {}, uint8_t(n), {}};
    std::memcpy(key.Lead, bytes.data(), size_t(n));
    int idx = -1;
    if (ix->ByLead.FindFirst(&key, idx)) return std::string(kFileTypes[idx].Ext, kFileTypes[idx].ExtLen);
  }
  return "";
}

TEST(FileTypes, RealFilesAreKnownByTheirLeadingBytes) {
  test::ScratchDir dir;
  // Files made by the real libraries and tools: Python's zlib, zipfile and gzip, the gzip
  // program, and a program of the system.
  const std::string script =
      "import struct, zlib, zipfile, gzip, sys\n"
      "d = sys.argv[1]\n"
      "def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0))"
      " + chunk(b'IDAT', zlib.compress(b'\\x00\\x00')) + chunk(b'IEND', b'')\n"
      "open(d + '/a.png', 'wb').write(png)\n"
      "with zipfile.ZipFile(d + '/a.zip', 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('x.txt', 'hello' * 100)\n"
      "open(d + '/a.txt.gz', 'wb').write(gzip.compress(b'hello' * 100))\n"
      "open(d + '/a.jpg', 'wb').write(b'\\xff\\xd8\\xff\\xe0\\x00\\x10JFIF\\x00\\x01\\x01\\x00\\x00\\x01\\x00\\x01\\x00\\x00'"
      " + b'\\xff\\xd9')\n"
      "open(d + '/a.pdf', 'wb').write(b'%PDF-1.4\\n1 0 obj << /Type /Catalog >> endobj\\ntrailer << /Root 1 0 R >>\\n%%EOF\\n')\n";
  // The temporary stream is closed at the end of the statement, so the script is complete before
  // python3 runs it.
  std::ofstream(dir / "make.py") << script;
  // The paths are quoted for the shell. The test stops unless the script exits with 0.
  ASSERT_EQ(test::Run_Quietly("python3 '" + (dir / "make.py") + "' '" + dir.Path() + "'"), 0);
  // If compressing /etc/hostname fails, the || branch compresses "x" instead, so b.gz is gzip
  // output either way.
  ASSERT_EQ(test::Run_Quietly("gzip -9 -c /etc/hostname > '" + (dir / "b.gz") + "' || echo x | gzip > '" +
                              (dir / "b.gz") + "'"),
            0);
  Build_File_Type_Index();
  struct Case {
    std::string file, type;
    bool fileStart;  // a file start for the signature trie too
  };
  const Case cases[] = {{"a.png", "PNG", true}, {"a.jpg", "JPG", true},   {"a.pdf", "PDF", true},
                        {"a.zip", "ZIP", true}, {"a.txt.gz", "GZ", true}, {"b.gz", "GZ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> head = dir.Get(c.file);
    // At least 8 bytes, so Type_Of tries every lead length.
    ASSERT_GE(head.size(), 8u);
    EXPECT_EQ(Type_Of(head), c.type);
    // Padded with zeros to a full sector, like the sector cases above.
    head.resize(512);
    EXPECT_EQ(Is_File_Start(head.data(), head.size()), c.fileStart);
  }
  // An ELF program: neither table has it.
  std::ifstream elf("/bin/true", std::ios::binary);
  // The buffer starts as zeros, so any bytes the read does not fill stay zero.
  std::vector<uint8_t> head(512);
  elf.read(reinterpret_cast<char*>(head.data()), 512);
  // Confirms the file is ELF before asserting that neither table knows it.
  ASSERT_EQ(std::memcmp(head.data(), "\x7F" "ELF", 4), 0);
  EXPECT_EQ(Type_Of(head), "");
  EXPECT_FALSE(Is_File_Start(head.data(), head.size()));
  // Shared leading bytes: the compound-document types are found together.
  const std::vector<uint8_t> ole = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  TFileTypeRec key{0, {}, 8, {}};
  std::memcpy(key.Lead, ole.data(), 8);
  int idx = -1;
  ASSERT_TRUE(File_Type_Index()->ByLead.FindFirst(&key, idx));
  std::vector<std::string> shared;
  // Walks forward from the first match while records compare equal to the key. This relies on the
  // sort order checked at the top, which keeps records with the same lead next to each other.
  for (int i = idx; i < kFileTypeCount && Compare_File_Type_Recs(&key, &kFileTypes[i]) == 0; ++i)
    shared.push_back(std::string(kFileTypes[i].Ext, kFileTypes[i].ExtLen));
  // Sorted because the order among equal records is not what is tested.
  std::sort(shared.begin(), shared.end());
  EXPECT_EQ(shared, (std::vector<std::string>{"DOC", "MSG", "XLS"}));
  Free_File_Type_Index();
}

}  // namespace
}  // namespace rq
