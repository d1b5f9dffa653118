// The MFT report's search and grid rules.
#include "analysis/mftrep.h"

#include <QDate>
#include <cstdlib>

#include "drives/lldrive.h"
#include "drives/ntfs.h"
#include "foundation/Subs.h"
#include "foundation/format.h"

namespace rq {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // file times count 100 ns
constexpr int64_t kSecondsPerDay = 86400;

}  // namespace

// Whole seconds since 1601-01-01 give the day through QDate and the time of day through the
// remainder. For example, 864000000000 ticks are 86400 seconds, which gives "1601-01-02 00:00:00".
std::string Mft_FileTime_Str(uint64_t fileTime, bool millis) {
  // A time that FileTime_To_DateTime turns into 0 gives "" just as 0 does.
  if (fileTime == 0 || FileTime_To_DateTime(fileTime) == 0) return "";
  const int64_t secs = static_cast<int64_t>(fileTime / kTicksPerSecond);
  const QDate day = QDate(1601, 1, 1).addDays(secs / kSecondsPerDay);
  if (!day.isValid()) return "";
  const int64_t sod = secs % kSecondsPerDay;
  std::string s = Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d",
                         {day.year(), day.month(), day.day(), sod / 3600, sod / 60 % 60, sod % 60});
  // At 10000 ticks per millisecond, this is the millisecond within the second.
  if (millis) s += Format(".%.3d", {static_cast<int64_t>(fileTime / 10000 % 1000)});
  return s;
}

std::string Mft_Cell_Text(const TMftRecordBuf& rec, const TMftCellOptions& opt) {
  // The view only reads; the buffer is the caller's local copy.
  TMftRecord r(const_cast<uint8_t*>(rec.data()), rec.size());
  std::string s = "#" + std::to_string(r.Record_Number());
  if (opt.FirstCluster) {
    auto data = r.Find_Data_Attribute();
    s += "->" + std::to_string(data ? data->First_LCN() : -1);
  }
  if (opt.Name) s += " " + r.File_Name();
  if (opt.CreationDate) s += " " + Mft_FileTime_Str(r.Creation_Time(), true);
  return s;
}

TMftSearchResult Mft_Search(const std::vector<TLowLevelDrive*>& members, const TMftSearchParams& p,
                            const TMftSearchPoll& poll) {
  TMftSearchResult res;
  res.To = p.From + p.Count - 1;
  int64_t k = p.From;
  int64_t lastRecord = -1;
  TMftRecordBuf rec;
  for (;;) {
    // The goal is checked only between sectors. In mode 1, one sector holding records on several
    // members can push Found past Wanted.
    if (p.Mode == 0 ? k > res.To : res.Found >= p.Wanted) break;
    bool anyLeft = false;
    for (TLowLevelDrive* d : members)
      if (d != nullptr && k + 1 < d->Total_Sectors()) anyLeft = true;
    if (!anyLeft) break;
    // The poll runs before sector k is read, so a cancelled search leaves Next at a sector that
    // was not searched.
    if (poll && poll(k, res.Found)) {
      res.Cancelled = true;
      break;
    }
    TMftRow row;
    row.Sector = k;
    row.Cells.resize(members.size());
    bool any = false;
    for (size_t i = 0; i < members.size(); ++i) {
      TLowLevelDrive* d = members[i];
      if (d == nullptr || k + 1 >= d->Total_Sectors()) continue;
      if (!Read_Mft_Record_1024(*d, k, rec)) continue;
      row.Cells[i] = Mft_Cell_Text(rec, p.Cells);
      // Found counts one for each member cell, not one for each row.
      ++res.Found;
      any = true;
    }
    if (any) {
      lastRecord = k;
      res.Rows.push_back(std::move(row));
    } else if (k - lastRecord == 2) {
      row.Separator = true;
      for (auto& c : row.Cells) c = kMftSeparator;
      res.Rows.push_back(std::move(row));
    }
    ++k;
  }
  // The first sector not searched, which is one past To when mode 0 ends normally.
  res.Next = k;
  return res;
}

std::string Mft_Progress_Text(const TMftSearchParams& p, int64_t k, int64_t found) {
  if (p.Mode == 0)
    return "Processing sector " + std::to_string(k) + " (" +
           std::to_string(Percent_Of_Range(p.From, p.From + p.Count - 1, k)) + "%), " + std::to_string(found) +
           " MFT records found over all drives";
  return "Processing sector " + std::to_string(k) + ", " + std::to_string(found) + " (of " +
         std::to_string(p.Wanted) + ") MFT records found over all drives";
}

std::string Mft_Finished_Text(const TMftSearchParams& p, const TMftSearchResult& r, int64_t rows) {
  if (p.Mode == 0)
    return "Finished searching sectors " + std::to_string(p.From) + " to " + std::to_string(r.To) + ", " +
           std::to_string(r.Found) + " MFT records found over all drives, placed in " + std::to_string(rows) +
           " rows.";
  return "Finished searching for " + std::to_string(p.Wanted) + " MFT records, " + std::to_string(r.Found) +
         " found over all drives in sectors " + std::to_string(p.From) + " to " + std::to_string(r.Next) +
         ", placed in " + std::to_string(rows) + " rows.";
}

// For example, with s=10, w=4 and n=3, d is 2 and c is 12. Sectors 21 to 23 and 33 to 35 turn
// orange in column 1. Sector 5 falls in a yellow band and sector 6 does not.
std::optional<uint32_t> Mft_Cell_Colour(int64_t v, int64_t s, int64_t w, int64_t n, int32_t col, int32_t row) {
  if (w <= 0) return std::nullopt;
  // Truncating division and remainder throughout, as the colouring has always been computed.
  const int64_t d = s % w;
  if (v - d < 0) return 0x808080;
  const int64_t c = w * n;
  // llabs keeps a negative remainder near: with v = s-1, the remainder is -1, so the cell is still
  // orange.
  if (col == 1 && c != 0 && std::llabs((v - s) % c) < 2) return 0xFF8040;
  if (row > 0 && (v - d) % (2 * w) < w) return 0xFFFF80;
  return std::nullopt;
}

namespace {

// A row without a number counts as sector 0.
int64_t Num(const std::vector<std::optional<int64_t>>& nums, int32_t r) { return nums[size_t(r)].value_or(0); }

}  // namespace

std::optional<int32_t> Mft_Cycle_Forward(const std::vector<std::optional<int64_t>>& nums, int32_t selected,
                                         int64_t s, int64_t c) {
  const int32_t rows = static_cast<int32_t>(nums.size());
  if (c == 0 || selected < 0) return std::nullopt;
  int32_t r = selected;
  while (r < rows && !nums[size_t(r)]) ++r;
  if (r >= rows) return std::nullopt;
  const int64_t v = *nums[size_t(r)];
  // This is the next cycle start above v. For example, with s=10, c=12 and v=22, the target is
  // 10+2*12=34.
  const int64_t target = s + ((v + c - s) / c) * c;
  while (r < rows - 1 && Num(nums, r) < target) ++r;
  return r;
}

std::optional<int32_t> Mft_Cycle_Backward(const std::vector<std::optional<int64_t>>& nums, int32_t selected,
                                          int64_t s, int64_t c) {
  const int32_t rows = static_cast<int32_t>(nums.size());
  if (c == 0 || selected >= rows) return std::nullopt;
  int32_t r = selected;
  while (r >= 0 && !nums[size_t(r)]) --r;
  if (r < 0) return std::nullopt;
  const int64_t v = *nums[size_t(r)];
  // This is the cycle start below v. For example, with s=10, c=12 and v=34, the target is
  // 10+1*12=22.
  const int64_t target = s + ((v - s - 1) / c) * c;
  while (r >= 2 && Num(nums, r - 1) > target) --r;
  // When the walk reaches the top, the header row 0 is selected.
  return r >= 2 ? r - 1 : 0;
}

}  // namespace rq
