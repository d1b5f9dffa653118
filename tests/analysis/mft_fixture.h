#pragma once
// Hand-built NTFS FILE records of 1024 bytes as they lie on a disk (update sequence numbers at
// the block ends, the true bytes in the array), for the tests of the MFT readers and reports.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rq::test {

inline void Put_LE(uint8_t* b, size_t off, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t Get_LE_2(const uint8_t* b, size_t off) { return static_cast<uint16_t>(b[off] | b[off + 1] << 8); }

struct MftSpec {
  int64_t Number = 0;
  std::string Name = "file.txt";
  int64_t Parent = 5;
  bool Directory = false;
  bool InUse = true;
  int64_t Lcn = -1;            // >= 0: a non-resident $DATA (or $I30 allocation) at this cluster
  bool IndexAllocation = false;  // a directory's "$I30" allocation at Lcn
  uint64_t Created = 0, Modified = 0;  // file times
  int64_t Base = 0;            // an extension record's base record
  uint32_t Allocated = 1024;
  uint16_t Usn = 0x0102;
};

// The record as stored: fixups not applied (the USN at 510 and 1022, the true bytes in the array).
inline std::vector<uint8_t> Mft_Record(const MftSpec& s) {
  std::vector<uint8_t> r(s.Allocated, 0);
  uint8_t* p = r.data();
  std::memcpy(p, "FILE", 4);
  Put_LE(p, 4, 48, 2);   // update sequence array at 48
  Put_LE(p, 6, 3, 2);    // USN + 2 entries
  Put_LE(p, 20, 56, 2);  // first attribute
  Put_LE(p, 22, (s.InUse ? 1 : 0) | (s.Directory ? 2 : 0), 2);
  Put_LE(p, 28, s.Allocated, 4);
  Put_LE(p, 32, uint64_t(s.Base), 6);
  Put_LE(p, 44, uint64_t(s.Number), 4);
  size_t at = 56;
  auto resident = [&](uint32_t type, uint32_t valueLen) {
    const uint32_t len = (24 + valueLen + 7) / 8 * 8;
    Put_LE(p, at, type, 4);
    Put_LE(p, at + 4, len, 4);
    Put_LE(p, at + 10, 24, 2);
    Put_LE(p, at + 16, valueLen, 4);
    Put_LE(p, at + 20, 24, 2);
    const size_t v = at + 24;
    at += len;
    return v;
  };
  size_t si = resident(0x10, 0x48);
  Put_LE(p, si, s.Created, 8);
  Put_LE(p, si + 8, s.Modified, 8);
  size_t fn = resident(0x30, uint32_t(66 + 2 * s.Name.size()));
  Put_LE(p, fn, uint64_t(s.Parent), 6);
  p[fn + 64] = static_cast<uint8_t>(s.Name.size());
  p[fn + 65] = 1;  // Win32 name space
  for (size_t i = 0; i < s.Name.size(); ++i) Put_LE(p, fn + 66 + 2 * i, uint8_t(s.Name[i]), 2);
  if (s.Lcn >= 0) {
    const bool i30 = s.IndexAllocation;
    const size_t nameOff = 64, runOff = i30 ? 72 : 64;
    Put_LE(p, at, i30 ? 0xA0 : 0x80, 4);
    Put_LE(p, at + 4, 80, 4);
    p[at + 8] = 1;
    p[at + 9] = i30 ? 4 : 0;
    Put_LE(p, at + 10, nameOff, 2);
    Put_LE(p, at + 16, 0, 8);   // first VCN
    Put_LE(p, at + 24, 15, 8);  // last VCN
    Put_LE(p, at + 32, runOff, 2);
    if (i30) for (int i = 0; i < 4; ++i) Put_LE(p, at + nameOff + 2 * size_t(i), uint8_t("$I30"[i]), 2);
    p[at + runOff] = 0x31;  // 1-byte length, 3-byte LCN
    p[at + runOff + 1] = 16;
    Put_LE(p, at + runOff + 2, uint64_t(s.Lcn), 3);
    at += 80;
  } else if (!s.Directory) {
    resident(0x80, 8);  // small resident data
  }
  Put_LE(p, at, 0xFFFFFFFF, 4);
  Put_LE(p, 24, at + 8, 4);  // bytes in use
  // The true block ends go into the array, the USN onto the disk.
  Put_LE(p, 48, s.Usn, 2);
  for (size_t k = 1; k * 512 <= s.Allocated && k <= 2; ++k) {
    Put_LE(p, 48 + 2 * k, Get_LE_2(p, k * 512 - 2), 2);
    Put_LE(p, k * 512 - 2, s.Usn, 2);
  }
  return r;
}

}  // namespace rq::test
