// Sector searches, the read audit and its report, the hex dump and the boot-sector search
// ranges of a drive.
#include "drives/lldrive_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "drives/lldrive.h"
#include "foundation/privatetext.h"
#include "foundation/Subs_entropy.h"
#include "foundation/Subs_ui.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/stacks.h"
#include "foundation/strutils.h"
#include "platform/winerror.h"

namespace rq {

namespace {

constexpr int32_t kBlockSectors = 121;  // Search3 reads this many sectors per block ...
constexpr int32_t kStepSectors = 120;   // ... and moves on by this many, so borders overlap
// The largest audit kept: one bit per AuditRaster() sectors, 32 MiB of bits covers 512 TiB.
constexpr int64_t kMaxAuditBits = int64_t{1} << 28;

uint8_t Upper_Byte(uint8_t c) { return static_cast<uint8_t>(Upper_Char(static_cast<char>(c))); }

}  // namespace

// ---- Search: a text, byte by byte ----

int64_t TSectorSearch::Search(int64_t FromByte, int64_t ToByte, const std::string& SearchText, bool IgnoreCase,
                              int32_t Position, const CheckPositionProc& Check,
                              const TChangeStringProgressEvent& ProgressChange,
                              const TCheckStopEvent& StopRequested) {
  if (SearchText.empty()) return FromByte;
  if (Position < -1) Position = -1;  // any other negative offset would never advance
  TCursorGuard cursor;
  auto align = [&](int64_t pos) {
    if (Position == -1) return pos;
    const int64_t sector = pos / 512;
    return pos % 512 > Position ? (sector + 1) * 512 + Position : sector * 512 + Position;
  };
  int64_t cur = -1;  // the sector ptr points at
  const uint8_t* ptr = nullptr;
  auto byte_at = [&](int64_t idx) -> uint8_t {
    const int64_t sector = idx / 512;
    if (sector != cur) {
      if (cur >= 0 && cur % 1024 == 0 && Interval_Elapsed(100)) {
        if (ProgressChange)
          ProgressChange(Format("Sector %d", sector), Percent_Of_Range(FromByte / 512, ToByte / 512, sector));
        if (StopRequested && StopRequested() && Confirm_Cancel("")) Raise_Abort();
      }
      uint16_t err = 0;
      ptr = Drive.Get_Read_Ptr(sector, err);
      if (!ptr)
        Raise_Notify_Fmt("Error %d reading sector %d on %s (VQ#2404)", err, sector, Drive.Info_Drive_Letter_Ex());
      cur = sector;
    }
    return ptr[idx % 512];
  };
  const std::string text = IgnoreCase ? Upper(SearchText) : SearchText;
  const auto len = static_cast<int64_t>(text.size());
  for (int64_t pos = align(std::max<int64_t>(FromByte, 0)); pos <= ToByte - len; pos = align(pos + 1)) {
    int64_t i = 0;
    for (; i < len; ++i) {
      uint8_t b = byte_at(pos + i);
      if (IgnoreCase) b = Upper_Byte(b);
      if (b != static_cast<uint8_t>(text[static_cast<size_t>(i)])) break;
    }
    if (i == len && (!Check || Check(pos))) return pos;
  }
  return -1;
}

// ---- Search3: a byte pattern or an entropy window, block by block ----

bool TSectorSearch::Search3(int64_t& Sector, int32_t& Offset, int64_t Hits, const DynByteArray& What,
                            bool IgnoreCase, int32_t OffsetOnly, const REntropySearch& Entropy,
                            const TChangeStringProgressEvent& ProgressChange, const TCheckStopEvent& StopRequested) {
  Flush_Input_Messages();
  DynByteArray what = What;
  if (IgnoreCase) std::transform(what.begin(), what.end(), what.begin(), Upper_Byte);
  if (what.empty() && !Entropy.Enabled) return false;
  const auto patLen = static_cast<int64_t>(what.size());
  std::vector<uint8_t> buf(size_t{kBlockSectors} * 512);
  const int64_t total = Drive.Total_Sectors();
  const int64_t start = std::max<int64_t>(Sector, 0);
  for (int64_t cur = start; cur < total; cur += kStepSectors) {
    if (ProgressChange && Interval_Elapsed(100)) {
      ProgressChange(Format("Sector %.0n (%d hits)", cur, Hits), Percent_Of_Range(start, total, cur));
      if (StopRequested && StopRequested() && Confirm_Cancel("")) Raise_Abort();
    }
    const auto n = static_cast<int32_t>(std::min<int64_t>(kBlockSectors, total - cur));
    uint16_t err = 0;
    if (!Drive.Read(cur, n, buf.data(), err)) continue;  // an unreadable block is skipped
    const int32_t examined = std::min(n, kStepSectors);
    const int64_t bytes = int64_t{n} * 512;  // only these bytes belong to this block
    if (Entropy.Enabled) {
      for (int32_t j = 0; j < examined; ++j) {
        const double value = CurEntropyMeasure(buf.data() + int64_t{j} * 512, 512);
        if (Entropy.EFrom <= value && value <= Entropy.ETo) {
          Sector = cur + j;
          Offset = OffsetOnly;
          return true;
        }
      }
      continue;
    }
    if (IgnoreCase) std::transform(buf.begin(), buf.begin() + bytes, buf.begin(), Upper_Byte);
    if (OffsetOnly < 0) {
      const int64_t idx = Find_Bytes_In(what.data(), patLen, buf.data(), bytes, 0);
      if (idx >= 0 && idx / 512 < examined) {
        Sector = cur + idx / 512;
        Offset = static_cast<int32_t>(idx % 512);
        return true;
      }
      continue;
    }
    for (int32_t j = 0; j < examined; ++j) {
      const int64_t at = int64_t{j} * 512 + OffsetOnly;
      // The comparison may run into the next sector, but never past the bytes read now.
      if (at + patLen <= bytes && std::memcmp(buf.data() + at, what.data(), static_cast<size_t>(patLen)) == 0) {
        Sector = cur + j;
        Offset = OffsetOnly;
        return true;
      }
    }
  }
  return false;
}

// ---- read audit ----

void TReadAudit::Mark(int64_t LBAStart, int32_t Count) {
  if (ReadAudit.empty()) return;
  // Only the first and the last unit of the request, and only units the drive has: a request
  // outside the drive (refused later) must not reach beyond the bits.
  for (int64_t sec : {LBAStart, LBAStart + int64_t{Count} - 1}) {
    if (sec < 0) continue;
    const uint64_t bit = static_cast<uint64_t>(sec / TLowLevelDrive::AuditRaster());
    if (bit < ReadAudit.size()) ReadAudit[bit] = true;
  }
}

void TReadAudit::Audit(bool Enable) {
  if (!Enable) {
    ReadAudit.clear();
    ReadAudit.shrink_to_fit();
    return;
  }
  if (!ReadAudit.empty()) return;
  const int64_t bits = Ceil_Div(std::max<int64_t>(Drive.Total_Sectors(), 0), TLowLevelDrive::AuditRaster());
  if (bits > kMaxAuditBits) Raise_Notify_Fmt("Drive %s is too large for a read audit", Drive.Info_Drive_Letter_Ex());
  ReadAudit.assign(static_cast<size_t>(bits), false);
}

int64_t TReadAudit::Audit_Total_Sectors() const {
  return static_cast<int64_t>(std::count(ReadAudit.begin(), ReadAudit.end(), true)) * TLowLevelDrive::AuditRaster();
}

void TReadAudit::Audit_Print(const std::string& FileName) const {
  // Created for this run alone: never through a link, never over a file being read.
  TPrivateTextFile file(FileName);
  std::ostream& f = file.Out();
  if (ReadAudit.empty()) {
    f << "Audit is off\n";
  } else {
    const int64_t n = static_cast<int64_t>(ReadAudit.size()), r = TLowLevelDrive::AuditRaster();
    const int64_t s = Audit_Total_Sectors() / r;
    f << "Drive " << Drive.Info_For_Treeview() << '\n';
    f << "Audit has " << s << " (of " << n << ") sample points with " << r << " sectors each\n";
    f << "Audit has " << s * r << " (of " << n * r << ") sectors\n";
    f << "Audit uses " << Size_Str(static_cast<double>(s * r) * 512, 5) << " (of "
      << Size_Str(static_cast<double>(n * r) * 512, 5) << ")\n";
    for (int64_t b = 0; b < n;) {
      if (!ReadAudit[static_cast<size_t>(b)]) {
        ++b;
        continue;
      }
      int64_t k = 1;
      while (b + k < n && ReadAudit[static_cast<size_t>(b + k)]) ++k;
      f << b * r;
      if (k > 1) f << '(' << k << ')';
      f << '\n';
      b += k;
    }
    if (s == 0) f << '\n';
  }
  file.Close();
}

// ---- dump ----

bool TSectorSearch::DumpToConsole(int64_t FromSector, int64_t Cnt, int32_t NumberOfLinesPerSector) {
  // A sector has 32 lines of 16 bytes; more would read beyond it.
  const int32_t lines = std::clamp(NumberOfLinesPerSector, 0, 32);
  for (int64_t sector = FromSector; sector < FromSector + Cnt; ++sector) {
    LogMessage(Format("Sector %.0n (0x%x)", sector, sector));
    uint16_t err = 0;
    const uint8_t* p = Drive.Get_Read_Ptr(sector, err);
    if (!p) continue;
    for (int32_t i = 0; i < lines; ++i)
      LogMessage(Format("%.3x: %s %s", 16 * i, Bytes_To_Hex_Text(p + 16 * i, 16), Buffer_To_Printable(p + 16 * i, 16)));
  }
  return true;
}

// ---- boot-sector search ranges ----

void TSectorSearch::Set_BootSearchRanges(const std::string& s) {
  BootSearchRanges.reset();
  int cursor = 1;
  while (cursor != 0) {
    std::string token = Next_Quoted_Token(s, "\t\r\n;", cursor, '"', '"');
    token = Trim(token, kBlanks);
    if (token.empty()) break;
    if (!BootSearchRanges) BootSearchRanges = std::make_unique<std::vector<std::string>>();
    BootSearchRanges->push_back(token);
  }
}

}  // namespace rq
