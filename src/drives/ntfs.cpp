// NTFS boot sector, data runs, index records and the whole-record reader.
#include "drives/ntfs.h"

#include <cstring>
#include <limits>

#include "foundation/Subs.h"

namespace rq {

int64_t MFT_Ref_Number(const uint8_t* p) { return static_cast<int64_t>(Get_LE(p, 6)); }

// ---- boot sector ----

bool TNtfsBootSector::Is_NTFS() const {
  return v_.Has(0, 512) && std::memcmp(v_.p + 3, "NTFS", 4) == 0 && v_.LE(510, 2) == 0xAA55;
}

bool TNtfsBootSector::Scaled(int64_t value, int64_t& out) const {
  int64_t factor = 1;
  switch (Bytes_Per_Sector()) {
    case 4096: factor = 8; break;
    case 2048: factor = 4; break;
    case 1024: factor = 2; break;
    default: break;
  }
  return !__builtin_mul_overflow(value, factor, &out);
}

uint8_t TNtfsBootSector::Sectors_Per_Cluster() const {
  int64_t spc = 0;
  // A product beyond a byte would wrap to a plausible but wrong cluster size.
  if (!Scaled(Raw_Sectors_Per_Cluster(), spc) || spc > 255) return 0;
  return static_cast<uint8_t>(spc);
}

int64_t TNtfsBootSector::Total_Sectors() const {
  int64_t total = 0;
  return Scaled(static_cast<int64_t>(v_.LE(40, 8)), total) ? total : -1;
}

int64_t TNtfsBootSector::Total_Clusters() const {
  uint8_t spc = Sectors_Per_Cluster();
  return spc == 0 ? 0 : Total_Sectors() / spc;
}

int64_t TNtfsBootSector::MFT_Sector() const {
  int64_t s = 0;
  return __builtin_mul_overflow(MFT_Cluster(), int64_t{Sectors_Per_Cluster()}, &s) ? -1 : s;
}

int64_t TNtfsBootSector::MFTMirr_Sector() const {
  int64_t s = 0;
  return __builtin_mul_overflow(MFTMirr_Cluster(), int64_t{Sectors_Per_Cluster()}, &s) ? -1 : s;
}

bool TNtfsBootSector::Is_Plausible() const {
  auto within = [](int64_t v, int bits) { return v >= 0 && v <= (int64_t{1} << bits); };
  return within(Total_Sectors(), 40) && within(Total_Clusters(), 37) && within(MFT_Cluster(), 37) &&
         within(MFTMirr_Cluster(), 37);
}

int64_t TNtfsBootSector::MFT_Record_Size() const {
  uint32_t code = static_cast<uint32_t>(v_.LE(64, 4));
  return code == 246 ? 1024 : int64_t{code} * Sectors_Per_Cluster() * 512;
}

int64_t TNtfsBootSector::Index_Record_Size() const {
  uint32_t code = static_cast<uint32_t>(v_.LE(68, 4));
  return code == 244 ? 4096 : int64_t{code} * Sectors_Per_Cluster() * 512;
}

std::string TNtfsBootSector::Info(int64_t offset) const {
  // Wrapping sums: the numbers come from the sector and are only shown.
  auto plus = [offset](int64_t s) { return std::to_string(static_cast<int64_t>(uint64_t(s) + uint64_t(offset))); };
  int64_t total = Total_Sectors();
  return std::to_string(total) + " sectors (" + Size_Str(double(total) * 512, 4) + "), " +
         std::to_string(Bytes_Per_Sector()) + " bytes/sector, " + std::to_string(Raw_Sectors_Per_Cluster()) +
         " secs/cluster, MFT@cl " + std::to_string(MFT_Cluster()) + "(->" + plus(MFT_Sector()) + ")" +
         ", MFTMirr@cl " + std::to_string(MFTMirr_Cluster()) + "(=>" + plus(MFTMirr_Sector()) + ")";
}

// ---- data runs ----

namespace {

// The signed value of the n (1..8) little-endian bytes at p.
int64_t Signed_LE(const uint8_t* p, int n) {
  uint64_t v = Get_LE(p, n);
  if (n < 8 && (p[n - 1] & 0x80)) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

}  // namespace

int64_t Decode_Data_Runs(int64_t vcn, int64_t firstVcn, const uint8_t* runs, int32_t len) {
  if (vcn < firstVcn) return -1;
  int64_t p = 0, lcn = 0, covered = 0;
  while (p < len && (runs[p] & 0x0F) != 0) {
    int L = runs[p] & 0x0F, O = runs[p] >> 4;
    if (L > 8 || O > 8 || p + 1 + L + O > len) return -1;  // a field beyond the list
    uint64_t runLen = Get_LE(runs + p + 1, L);
    // Lengths and offsets come from the disk: every sum is checked, an overflow is damage.
    int64_t next = 0, end = 0;
    if (runLen > uint64_t(std::numeric_limits<int64_t>::max()) ||
        __builtin_add_overflow(covered, int64_t(runLen), &next) || __builtin_add_overflow(firstVcn, next, &end))
      return -1;
    if (O > 0 && __builtin_add_overflow(lcn, Signed_LE(runs + p + 1 + L, O), &lcn)) return -1;
    if (vcn < end) {
      if (O == 0) return -2;
      // A run before cluster 0 is damage, and its LCN would read as one of the answers above.
      int64_t result = 0;
      if (lcn < 0 || __builtin_add_overflow(lcn, vcn - firstVcn - covered, &result)) return -1;
      return result;
    }
    covered = next;
    p += 1 + L + O;
  }
  return -1;
}

// ---- index records ----

bool TIndxRecord::Is_Valid(bool skipFixupCheck) const {
  if (!v_.Has(0, 40) || std::memcmp(v_.p, "INDX", 4) != 0) return false;
  int64_t usa = v_.LE(4, 2), cnt = v_.LE(6, 2), entry = Entry_Offset(), used = Bytes_In_Use(),
          alloc = Bytes_Allocated();
  if (entry + 24 > 65535 || alloc > 65535 || used > alloc) return false;
  if (usa + 2 * cnt > used + 24 || usa + 2 * cnt > entry + 24 || usa < 40) return false;
  if (skipFixupCheck) return true;
  uint64_t usn = v_.LE(static_cast<size_t>(usa), 2);
  int64_t limit = (alloc + 511) / 512 * 512;
  for (int64_t k = 1; k * 512 - 1 <= limit; ++k) {
    if (!v_.Has(static_cast<size_t>(k * 512 - 2), 2)) return false;
    if (v_.LE(static_cast<size_t>(k * 512 - 2), 2) != usn) return false;
  }
  return true;
}

std::string TIndxRecord::Info() const {
  // The text is built from the first 512 bytes in a zeroed 1024-byte copy, so that an entry that
  // starts within the first 100 bytes can be read with its longest name without a bounds test.
  uint8_t buf[1024] = {};
  if (v_.len > 0) std::memcpy(buf, v_.p, v_.len < 512 ? v_.len : 512);
  std::string s = "VCN " + std::to_string(static_cast<int64_t>(Get_LE(buf + 16, 8))) + ", used " +
                  std::to_string(Get_LE(buf + 28, 4));
  uint32_t e = 24 + static_cast<uint32_t>(Get_LE(buf + 24, 2));
  if (e >= 100) return s;
  bool last = (Get_LE(buf + e + 12, 2) & 2) != 0;
  s += ", #" + std::to_string(last ? -1 : MFT_Ref_Number(buf + e));
  if (Get_LE(buf + e + 10, 2) > 65) {
    const uint8_t* key = buf + e + 16;
    char16_t name[255];
    int n = key[64];
    for (int i = 0; i < n; ++i) name[i] = static_cast<char16_t>(Get_LE(key + 66 + 2 * i, 2));
    s += ", " + WideChars_To_Str(name, n) + " ...";
  }
  return s;
}

// ---- whole records ----

std::vector<uint8_t> Read_MFT_Record(const TSectorReader& reader, uint64_t sector) {
  try {
    std::vector<uint8_t> buf(512);
    uint16_t err = 0;
    reader(sector, 1, buf.data(), err);
    if (err != 0 || !TMftRecord(buf.data(), buf.size()).Is_Valid(true)) return {};
    // Is_Valid bounds the allocation at 4096 bytes.
    size_t size = (TMftRecord(buf.data(), buf.size()).Bytes_Allocated() + 511) / 512 * 512;
    buf.resize(size);
    if (size > 512) {
      reader(sector + 1, static_cast<int32_t>(size / 512 - 1), buf.data() + 512, err);
      if (err != 0) return {};
    }
    TMftRecord rec(buf.data(), buf.size());
    if (!rec.Is_Valid(false)) return {};
    rec.Apply_Fixups();
    return buf;
  } catch (...) {
    return {};
  }
}

}  // namespace rq
