/*
 * Tests whether the sectors with one number on every member XOR to zero, and keeps the results for
 * a scrolling sector map. Xor_Test_Sector reads each member's sector through CurDrives, copies it,
 * describes any boot record it meets and hands the copies to Xor_Check. TSectorInfo ties a map
 * position to a member sector through its offset, tests a position only on first demand and keeps
 * the state in a paged TQuartCache, where 0 marks untested. TMapGeometry turns pixels and rows
 * into sector numbers, and Update_Scroll_Bar with Scroll_To_Row fits its 64-bit row count into an
 * int scroll bar.
 */
#include "analysis/u_xortest.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "analysis/process.h"
#include "drives/bootsect.h"
#include "drives/lldrive.h"
#include "drives/ntfs.h"
#include "foundation/format.h"

namespace rq {

TXorState Xor_Check(const std::vector<const uint8_t*>& Sectors) {
  if (Sectors.empty()) return xs_Ambiguous;
  // Nulls are rejected before any byte is read, so no partial result comes from a missing sector.
  for (const uint8_t* p : Sectors)
    if (!p) return xs_Ambiguous;
  bool nonZero = false;
  for (int j = 0; j < 512; ++j) {
    uint8_t x = 0;
    for (const uint8_t* p : Sectors) {
      x ^= p[j];
      nonZero = nonZero || p[j] != 0;
    }
    // The first non-zero position ends the test. A single non-zero sector therefore fails; a
    // single all-zero one is ambiguous.
    if (x != 0) return xs_Fail;
  }
  // Reaching here means every position was visited, so nonZero covers all 512 bytes of every
  // sector.
  return nonZero ? xs_Pass : xs_Ambiguous;
}

std::string Xor_State_Text(uint8_t State) {
  switch (State) {
    case xs_Untested: return "UNTESTED";
    case xs_Fail: return "FAIL";
    case xs_Pass: return "PASS";
    case xs_Ambiguous: return "AMBIGUOUS";
    default: return "ERROR";
  }
}

uint32_t Xor_State_Rgb(uint8_t State) {
  switch (State) {
    case xs_Untested: return 0x808080;
    case xs_Fail: return 0xFF0000;
    case xs_Pass: return 0x008000;
    case xs_Ambiguous: return 0xFFFFFF;
    default: return 0x000000;
  }
}

namespace {

void Add(std::vector<std::string>& l, const char* fmt, int64_t v) { l.push_back(Format(fmt, v)); }

// Shared by the FAT16 and FAT32 boot sector types through their common member names.
template <class B>
void Fat_Common(std::vector<std::string>& l, const B& b) {
  Add(l, "Cluster size=%d", b.Sectors_Per_Cluster());
  Add(l, "Total sectors=%d", b.Total_Sectors());
  Add(l, "Total clusters=%d", b.Cluster_Count());
  Add(l, "Fat1 at rel. sector=%d", b.Reserved_Sectors());
  Add(l, "Fat2 at rel. sector=%d", b.Second_FAT_Start());
  Add(l, "Fat size=%d", b.Sectors_Per_FAT());
  Add(l, "Root at rel. sector=%d", b.Root_Dir_Start());
}

}  // namespace

std::vector<std::string> Boot_Record_Lines(const uint8_t* Sector) {
  std::vector<std::string> l;
  TBuf512 buf;
  // The parsers work on a private copy of exactly 512 bytes.
  std::memcpy(buf.data(), Sector, buf.size());
  const TNtfsBootSector ntfs(buf.data(), buf.size());
  const TFAT16BootSector fat16(buf);
  const TFAT32BootSector fat32(buf);
  TMBRSector mbr(buf);
  // The first kind that accepts the sector wins, so the partition-table check only sees sectors no
  // boot-sector check accepted.
  if (ntfs.Is_NTFS()) {
    l.push_back("Boot record=NTFS");
    Add(l, "Cluster size=%d", ntfs.Sectors_Per_Cluster());
    Add(l, "Total sectors=%d", ntfs.Total_Sectors());
    Add(l, "Total clusters=%d", ntfs.Total_Clusters());
    Add(l, "1st MFT cluster=%d", ntfs.MFT_Cluster());
    Add(l, "Mirr MFT cluster=%d", ntfs.MFTMirr_Cluster());
  } else if (fat16.Is_Valid(12) || fat16.Is_Valid(16)) {
    Add(l, "Boot record=FAT%d", fat16.FAT_Type());
    Fat_Common(l, fat16);
    Add(l, "Root dir entries=%d", fat16.Root_Dir_Entries());
    Add(l, "Data at rel. sector=%d", fat16.Data_Start());
    Add(l, "Cluster0 at rel. sector=%d", fat16.Cluster0_Sector());
  } else if (fat32.Is_Valid()) {
    l.push_back("Boot record=FAT32");
    Fat_Common(l, fat32);
    Add(l, "Root cluster=%d", fat32.Root_Dir_Cluster());
    Add(l, "Data at rel. sector=%d", fat32.Data_Start());
    Add(l, "Cluster0 at rel. sector=%d", fat32.Cluster0_Sector());
  } else if (mbr.Is_Valid()) {
    l.push_back("Boot record=Partition table");
    for (int i = 1; i <= 4; ++i) l.push_back(Format("(%d) %s", i, mbr.Entry(i).Info()));
  } else {
    l.push_back("Boot record=Unknown");
  }
  return l;
}

namespace {

std::string Boot_Block(int64_t s, TLowLevelDrive& d, const uint8_t* sector) {
  try {
    std::string t = Format("Sector %d on %s\r\n", s, d.Info_For_Treeview());
    for (const std::string& line : Boot_Record_Lines(sector)) t += line + "\r\n";
    return t + std::string(42, '-') + "\r\n";
  } catch (const std::exception&) {
    return {};  // a record that cannot be described is left out
  }
}

}  // namespace

TXorState Xor_Test_Sector(int64_t s, std::string& BootText) {
  // The member count is clamped to 0..kMaxRaidDrives before it bounds the CurDrives index m.
  const int n = std::clamp(CurNoDrives, 0, kMaxRaidDrives);
  // Each member's sector is copied at once: a later read may reuse the drive's cache slot.
  std::vector<TBuf512> copies(static_cast<size_t>(n));
  std::vector<const uint8_t*> sectors;
  // No members counts as missing, giving xs_Ambiguous.
  bool missing = n == 0;
  for (int m = 1; m <= n; ++m) {
    TLowLevelDrive* d = CurDrives[m];
    const uint8_t* p = nullptr;
    // A negative sector is never read; it counts as missing.
    if (d && s >= 0) {
      try {
        uint16_t err = 0;
        p = d->Get_Read_Ptr(s, err);
      } catch (const std::exception&) {
        p = nullptr;
      }
    }
    if (!p) {
      missing = true;
      continue;
    }
    // copies is sized once up front and never grows, so the pointers pushed into sectors stay
    // valid.
    TBuf512& c = copies[static_cast<size_t>(m - 1)];
    std::memcpy(c.data(), p, c.size());
    sectors.push_back(c.data());
    // Boot text is collected for every readable member, even when another member later proves
    // missing.
    if (c[510] == 0x55 && c[511] == 0xAA) BootText += Boot_Block(s, *d, c.data());
  }
  // One missing member makes the result ambiguous whatever the readable sectors hold.
  if (missing) return xs_Ambiguous;
  return Xor_Check(sectors);
}

// ---- TQuartCache ----

TQuartCache::TQuartCache(int64_t InitialLength, int32_t Increment)
    : length_(std::max<int64_t>(0, InitialLength)), increment_(std::max(1, Increment)) {}

uint8_t TQuartCache::Get(int64_t Pos) const {
  if (Pos < 0 || Pos >= length_) return 0;
  const auto it = pages_.find(Pos / kPage);
  // A page never created reads as 0, the untested state.
  return it == pages_.end() ? 0 : it->second[static_cast<size_t>(Pos % kPage)];
}

void TQuartCache::Put(int64_t Pos, uint8_t State) {
  if (Pos < 0) return;
  // With length 1,000,000 and increment 100,000, Put(1,234,567) grows length to 13 * 100,000 =
  // 1,300,000.
  if (Pos >= length_) length_ = (Pos / increment_ + 1) * increment_;  // ((pos + inc) div inc) * inc
  auto& page = pages_[Pos / kPage];
  // The page is zero-initialised, so its other slots read as untested.
  if (!page) page.reset(new uint8_t[kPage]());
  page[static_cast<size_t>(Pos % kPage)] = State;
}

int64_t TQuartCache::Bytes() const { return static_cast<int64_t>(pages_.size()) * kPage; }

// ---- TSectorInfo ----

TSectorInfo::TSectorInfo(int64_t PointOffset, std::function<void(const std::string&)> AddMemo)
    : offset_(PointOffset), add_memo_(std::move(AddMemo)) {}

// Every tested state is non-zero, so a non-zero cache value is a hit and each position is tested
// at most once.
uint8_t TSectorInfo::Get_Item(int64_t p) {
  if (p < 0) return xs_Untested;
  if (const uint8_t v = cache_.Get(p)) return v;
  // Cleared first so BootInfo holds only this sector's text and the memo gets nothing stale.
  BootInfo.clear();
  const uint8_t v = Xor_Test_Sector(offset_ + p, BootInfo);
  cache_.Put(p, v);
  if (!BootInfo.empty() && add_memo_) add_memo_(BootInfo);
  return v;
}

// ---- Map geometry ----

int64_t TMapGeometry::Max_Top_Row() const {
  const int64_t cols = Cols();
  if (cols <= 0) return 0;
  // Rows are rounded up: 1000 points in 30 columns take 34 rows, so with 10 visible rows the top
  // row may reach 24.
  const int64_t rowsTotal = PointsCount / cols + (PointsCount % cols != 0);
  return std::max<int64_t>(0, rowsTotal - Rows());
}

// TopRow is clamped so a value kept from an older size cannot start past the end.
int64_t TMapGeometry::First() const { return Scrolls() ? Cols() * std::clamp<int64_t>(TopRow, 0, Max_Top_Row()) : 0; }

int64_t TMapGeometry::Last() const { return std::min(PointsCount - 1, First() + Visible() - 1); }

int64_t TMapGeometry::Point_To_Sector(int32_t x, int32_t y) const {
  if (Scale < 1 || x < 0 || y < 0) return -1;
  const int64_t col = x / Scale;
  // Pixels to the right of the last whole column map to no sector.
  if (col >= Cols()) return -1;
  const int64_t top = Scrolls() ? std::clamp<int64_t>(TopRow, 0, Max_Top_Row()) : 0;
  const int64_t pos = Cols() * (y / Scale + top) + col;
  // Squares past the last point in a partly filled final row give -1.
  if (pos < 0 || pos >= PointsCount) return -1;
  return PointOffset + pos;
}

std::string TMapGeometry::Clipping_Text() const {
  if (PointsCount <= 0) return "n/a";
  const double p = static_cast<double>(First()) / static_cast<double>(PointsCount) * 100.0;
  const double v = std::min(100.0, static_cast<double>(Visible()) * 100.0 / static_cast<double>(PointsCount));
  return Format("Sectors %d to %d (%.0n-%.0n%%)", PointOffset + First(), PointOffset + Last(), p, p + v);
}

TScrollState Update_Scroll_Bar(TMapGeometry& g, int32_t OldPosition, int32_t OldMaximum) {
  TScrollState s;
  const int64_t rows = g.Rows();
  s.PageStep = rows < 2 ? 1 : static_cast<int32_t>(std::min<int64_t>(rows - 1, INT_MAX));
  if (g.Cols() <= 0 || !g.Scrolls()) {
    g.TopRow = 0;
    return s;
  }
  const int64_t maxRow = g.Max_Top_Row();
  // With 5,000,000,000 possible top rows, Unit is 3 and Maximum 1,666,666,666.
  s.Unit = maxRow / INT_MAX + 1;  // rows per scroll-bar step, 1 unless the map is enormous
  s.Maximum = static_cast<int32_t>(maxRow / s.Unit);
  // The old bar's relative position is kept across a resize.
  const double fraction = OldMaximum > 0 ? std::clamp(static_cast<double>(OldPosition) / OldMaximum, 0.0, 1.0) : 0.0;
  s.Position = static_cast<int32_t>(fraction * s.Maximum);
  s.Enabled = true;
  g.TopRow = Scroll_To_Row(s, g, s.Position);
  // With more than one row per step, the page step is counted in steps, not rows.
  if (s.PageStep > 1 && s.Unit > 1) s.PageStep = static_cast<int32_t>(std::max<int64_t>(1, (rows - 1) / s.Unit));
  return s;
}

int64_t Scroll_To_Row(const TScrollState& s, const TMapGeometry& g, int32_t Value) {
  // A disabled bar always stands for row 0.
  if (!s.Enabled) return 0;
  return std::clamp<int64_t>(static_cast<int64_t>(Value) * s.Unit, 0, g.Max_Top_Row());
}

}  // namespace rq
