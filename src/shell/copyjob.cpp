#include "shell/copyjob.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "foundation/helpers.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/clock.h"
#include "shell/imgfactory.h"

namespace rq {

namespace {

constexpr int32_t kSectorsPerTrackGroup = 16065;  // 255 heads x 63 sectors
constexpr uint32_t kProgressTickMs = 1000;
// Sectors between two looks at the clock: a clock read costs as much as a sector's copy, and
// 4 KiB between looks still sees a tick (and a Cancel) at once.
constexpr int64_t kTickCheckSectors = 8;
constexpr double kMsPerDay = 86400000.0;

// Shows progress at sector i of [first, end).
void Show_Progress(TCopyView& View, int64_t startMs, int64_t first, int64_t end, int64_t i) {
  const double elapsed = static_cast<double>(Monotonic_Ms() - startMs) / kMsPerDay;
  View.Set_Time("Time remaining: " + Remaining_Time_Str(elapsed, first, end, i));
  View.Set_Gauge(Percent_Of_Range(first, end, i));
  View.Set_Sector(Format("Sector %.0n (of %.0n)", static_cast<double>(i), static_cast<double>(end)));
  View.Process_Messages();
}

// Writes array sector i to the destination disk. p is the array read's answer (nullptr for an
// unreadable RAID-0 sector, which leaves the disk sector as it was). Raises "WRITE ERROR <code>"
// for a failed write.
void Write_Disk_Sector(int64_t i, const uint8_t* p) {
  if (!p) return;
  uint16_t code = 0;
  if (!CurTargetDrive->Write_Buffered(CurTargetOffset + i, 1, p, code))
    Raise_Notify("WRITE ERROR " + std::to_string(code));
}

// Consecutive array sectors on their way to an image, handed to the stream in one write: a
// stream write per sector costs more than the copy of the sector itself.
class TImageBatch {
 public:
  explicit TImageBatch(TStream64& Stream) : stream_(Stream), buf_(kBatchSectors * kRaidSectorSize) {}
  // Takes the read's answer at once (it is valid only until the next read); nullptr (an
  // unreadable RAID-0 sector) is taken as zeros so later sectors keep their offsets. Raises what
  // the stream's write raises when the batch becomes full.
  void Add(const uint8_t* p) {
    uint8_t* dst = buf_.data() + count_ * kRaidSectorSize;
    if (p)
      std::memcpy(dst, p, kRaidSectorSize);
    else
      std::memset(dst, 0, kRaidSectorSize);
    if (++count_ == kBatchSectors) Write();
  }
  // Hands the gathered sectors to the stream and empties the batch (also when the write
  // raises). Raises what the stream's write raises.
  void Write() {
    const int64_t bytes = count_ * kRaidSectorSize;
    count_ = 0;
    if (bytes) stream_.WriteBuffer(buf_.data(), bytes);
  }

 private:
  static constexpr int64_t kBatchSectors = 256;  // 128 KiB per stream write
  TStream64& stream_;
  std::vector<uint8_t> buf_;  // kBatchSectors sectors; the first count_ hold gathered data
  int64_t count_ = 0;         // 0..kBatchSectors - 1 between calls
};

// True when the disk takes offset plus array, or the user chose Ignore at the question.
bool Disk_Fits_Or_Ignored(int64_t end) {
  if (CurTargetDrive->Total_Sectors() - CurTargetOffset >= end) return true;
  return Message_Dlg("Destination drive is too small", mtWarning, Btns(mbCancel, mbIgnore)) == mrIgnore;
}

// One run of the sector loop: array sectors First..End-1, progress measured from StartMs.
struct TCopyRun {
  const std::function<bool()>& Verify;  // asked once per sector; may be empty
  TCopyView& View;
  bool& Running;  // turns False (in View.Process_Messages) to stop after the current sector
  int64_t StartMs, First, End;
  int64_t Last = -1;  // the last sector read

  int64_t Sectors_Done() const { return Last + 1; }

  // Shows progress at most once per throttle tick, looking at the clock at First and every
  // kTickCheckSectors after; answers the array read's answer for i.
  const uint8_t* Read(int64_t i) {
    Last = i;
    if ((i - First) % kTickCheckSectors == 0 && Interval_Elapsed(kProgressTickMs))
      Show_Progress(View, StartMs, First, End, i);
    const uint8_t* p = ReadRaidSector(i, Verify && Verify());
    if (Raid_Read_Tally().Cancelled) Running = false;  // Cancel at a member's I/O error question
    return p;
  }
};

// Logs what the read path met while array sectors First..Next-1 were copied.
void Log_Read_Tally(int64_t First, int64_t Next) {
  Close_Raid_Read_Tally();
  const TRaidReadTally& t = Raid_Read_Tally();
  if (t.Rebuilt == 0 && t.Unrecoverable == 0) return;
  Log_Raid_Message(Format("Copy of array sectors %d to %d: %d sectors rebuilt from parity, %d unrecoverable sectors",
                          First, Next - 1, t.Rebuilt, t.Unrecoverable));
  for (const TRaidSectorRange& g : t.Ranges)
    Log_Raid_Message(Format("  unrecoverable: array sectors %d to %d (%d sectors)", g.First, g.First + g.Count - 1,
                            g.Count));
  if (t.Ranges.size() >= kMaxTallyRanges) Log_Raid_Message("  (further ranges not listed)");
}

// Copies the run's sectors to the disk, one buffered write each, until Running turns False.
// Answers the first sector not copied. Raises as Write_Disk_Sector.
int64_t Copy_To_Disk(TCopyRun& Run) {
  int64_t i = Run.First;
  for (; Run.Running && i < Run.End; ++i) Write_Disk_Sector(i, Run.Read(i));
  return i;
}

// Copies the run's sectors to the image in batches until Running turns False; whatever stops
// the loop, the image then holds exactly the sectors read. Answers the first sector not copied.
// Raises what the stream and the view raise.
int64_t Copy_To_Image(TCopyRun& Run, TStream64& Stream) {
  TImageBatch batch(Stream);
  int64_t i = Run.First;
  try {
    for (; Run.Running && i < Run.End; ++i) batch.Add(Run.Read(i));
  } catch (...) {
    try {
      batch.Write();  // the sectors read so far still reach the image
    } catch (...) {   // the first failure is the one reported
    }
    throw;
  }
  batch.Write();
  return i;
}

}  // namespace

std::vector<std::string> Copy_Member_Lines() {
  std::vector<std::string> lines;
  for (int32_t m = 1; m <= CurNoDrives; ++m) lines.push_back(CurDrives[m] ? CurDrives[m]->Info_For_Treeview() : "n/a");
  return lines;
}

TCopyResult Run_Copy_Job(const std::string& ActiveTarget, const std::function<bool()>& Verify, TCopyView& View,
                         bool& Running) {
  if ((CurTargetStream != nullptr) == (CurTargetDrive != nullptr)) Raise_Notify("Error 818");
  View.Set_Dest(ActiveTarget);
  View.Set_Members(Copy_Member_Lines());
  TCopyResult r;
  r.Sectors = Raid_Data_Sectors();
  const int64_t startMs = Monotonic_Ms();
  int64_t first = 0;
  if (CurTargetDrive) {
    if (!Disk_Fits_Or_Ignored(r.Sectors)) {
      r.End = TCopyEnd::Refused;
      return r;
    }
    first = std::max<int64_t>(0, CurTargetSkip);
  }
  Reset_Raid_Read_Tally();
  TCopyRun run{Verify, View, Running, startMs, first, r.Sectors};
  try {
    r.Next = CurTargetStream ? Copy_To_Image(run, *CurTargetStream) : Copy_To_Disk(run);
  } catch (...) {
    Log_Read_Tally(first, std::max(first, run.Sectors_Done()));
    throw;
  }
  r.End = r.Next >= r.Sectors ? TCopyEnd::Completed : TCopyEnd::Cancelled;
  Log_Read_Tally(first, r.Next);
  const TRaidReadTally& t = Raid_Read_Tally();
  r.Rebuilt = t.Rebuilt;
  r.Unrecoverable = t.Unrecoverable;
  r.Ranges = t.Ranges;
  return r;
}

std::string Copy_End_Status(const TCopyResult& r) {
  auto n = [](int64_t v) { return Format("%.0n", static_cast<double>(v)); };
  std::string bad;
  if (r.Unrecoverable > 0) {
    bad = Format("%s unrecoverable sector%s (", n(r.Unrecoverable), r.Unrecoverable == 1 ? "" : "s");
    for (size_t k = 0; k < r.Ranges.size() && k < 3; ++k) {
      const TRaidSectorRange& g = r.Ranges[k];
      bad += (k ? ", " : "") + (g.Count == 1 ? "sector " + n(g.First) : "sectors " + n(g.First) + "-" +
                                                                           n(g.First + g.Count - 1));
    }
    bad += r.Ranges.size() > 3 ? ", ...; listed in the log)" : "; listed in the log)";
  }
  switch (r.End) {
    case TCopyEnd::Completed:
      return bad.empty() ? "Ready!" : "Completed with " + bad;
    case TCopyEnd::Cancelled:
      return Format("Cancelled at sector %.0n (of %.0n)", static_cast<double>(r.Next), static_cast<double>(r.Sectors)) +
             (bad.empty() ? "" : ", " + bad);
    case TCopyEnd::Refused:
      break;
  }
  return "Not copied: the destination drive is too small";
}

std::vector<std::string> Mark_Image_Incomplete(const std::vector<std::string>& Files) {
  std::vector<std::string> said;
  for (const std::string& f : Files) {
    std::error_code ec;
    if (f.empty() || !std::filesystem::exists(f, ec)) continue;
    const std::string kept = f + ".incomplete";
    if (!std::filesystem::exists(kept, ec)) {
      std::filesystem::rename(f, kept, ec);
      if (!ec) {
        said.push_back("'" + f + "' kept as '" + kept + "'");
        continue;
      }
    }
    ec.clear();
    std::filesystem::remove(f, ec);
    said.push_back(ec ? "'" + f + "' could not be renamed or removed: it is INCOMPLETE" : "'" + f + "' removed");
  }
  return said;
}

int32_t Spare_Sector_Count() { return CurNoDrives < 2 ? 0 : (CurNoDrives - 1) * kSectorsPerTrackGroup; }

void Append_Spare_Sectors(TStream64& Stream, int32_t Count) {
  static const std::array<uint8_t, kRaidSectorSize> zeros{};
  for (int32_t k = 0; k < Count; ++k) Stream.WriteBuffer(zeros.data(), kRaidSectorSize);
}

void Release_Copy_Destination() {
  std::unique_ptr<TStream64> stream = std::move(CurTargetStream);
  TLowLevelDrive* disk = CurTargetDrive;
  CurTargetDrive = nullptr;
  if (stream) stream->Close();  // the destructor only swallows what Close would raise
  if (disk && !disk->Flush()) Raise_Notify("WRITE ERROR: the destination drive could not write back every sector");
}

bool Copy_Enabled(int32_t n, int32_t b) { return b >= 1 && Array_Readable(CurRaidType, n, CurOpenCount); }

std::string Copy_Blocked_Reason(const std::vector<TCopyField>& Fields, int32_t n, int32_t b) {
  for (const TCopyField& f : Fields) {
    int64_t v = 0;
    if (!Try_Str_To_Int64(Trim_Blanks(f.Text), v))
      return Format("%s: '%s' is not a whole number.", f.Caption, Trim_Blanks(f.Text));
  }
  if (b < 1) return "Block size: the block size must be at least 1 sector.";
  const bool raid0 = CurRaidType == kRaidType0;
  const int32_t least = raid0 ? 2 : 3;
  if (n < least || n > kMaxRaidDrives)
    return Format("Number of drives: %d is not between %d and %d.", n, least, kMaxRaidDrives);
  if (CurOpenCount == 0) return "Open the members first.";
  if (!Copy_Enabled(n, b))
    return raid0 ? Format("A RAID-0 needs all %d members open; %d are open.", n, CurOpenCount)
                 : Format("A RAID-5 needs at least %d of its %d members open; %d are open.", n - 1, n, CurOpenCount);
  if (Raid_Data_Sectors() <= 0)
    return "The array has no sectors: a member is empty or the RAID start sector lies at or past a member's end.";
  return "";
}

TDeviceWriteScope::TDeviceWriteScope() : previous_(Get_Drive_Write_Mode()) { Set_Drive_Write_Mode(dwm_Direct); }
TDeviceWriteScope::~TDeviceWriteScope() { Set_Drive_Write_Mode(previous_); }

}  // namespace rq
