#include "shell/copyjob.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/raidarray.h"
#include "drives/imgreadback.h"
#include "foundation/helpers.h"
#include "foundation/segchain.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/typednumber.h"
#include "platform/clock.h"
#include "platform/termsignal.h"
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
// stream write per sector costs more than the copy of the sector itself. The stream is flushed
// at intervals, so that a copy that is killed leaves an image that opens with what it wrote.
class TImageBatch {
 public:
  explicit TImageBatch(TStream64& Stream) : stream_(Stream), pacer_(Stream), buf_(kBatchSectors * kRaidSectorSize) {}
  // Where the next sectors are read to, and how many fit there.
  uint8_t* Next() { return buf_.data() + count_ * kRaidSectorSize; }
  int32_t Room() const { return static_cast<int32_t>(kBatchSectors - count_); }
  // Takes n sectors read to Next() (an unreadable RAID-0 sector read as zeros, so later sectors
  // keep their offsets). Raises what the stream's write raises when the batch becomes full.
  void Add(int32_t n) {
    count_ += n;
    if (count_ == kBatchSectors) Write();
  }
  bool Empty() const { return count_ == 0; }
  // Hands Bytes at p straight to the stream, the batch being empty. Raises what the stream's
  // write raises.
  void Write_Through(const uint8_t* p, int64_t Bytes) {
    stream_.WriteBuffer(p, Bytes);
    pacer_.Written(Bytes);
  }
  // Hands the gathered sectors to the stream and empties the batch (also when the write
  // raises). Raises what the stream's write raises.
  void Write() {
    const int64_t bytes = count_ * kRaidSectorSize;
    count_ = 0;
    if (!bytes) return;
    stream_.WriteBuffer(buf_.data(), bytes);
    pacer_.Written(bytes);
  }

 private:
  static constexpr int64_t kBatchSectors = 256;  // 128 KiB per stream write
  TStream64& stream_;
  TFlushPacer pacer_;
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
  const std::function<bool()>& Verify;  // asked once per window; may be empty
  TCopyView& View;
  bool& Running;  // turns False (in View.Process_Messages) to stop after the current sector
  int64_t StartMs, First, End;
  TRaidArray Array{Current_Geometry()};
  int64_t Last = -1;  // the last sector read

  int64_t Sectors_Done() const { return Last + 1; }

  // Shows progress at sector i and answers whether the run goes on: a termination signal stops
  // it as a Cancel does.
  bool Tick(int64_t i) {
    Show_Progress(View, StartMs, First, End, i);
    if (Termination_Signal() != 0) Running = false;
    return Running;
  }

  // Reads a window of at most Count sectors from i into Buf (zeros where Has turns False: an
  // unreadable RAID-0 sector) and answers its length. Shows progress at most once per throttle
  // tick, looking at the clock at First and every kTickCheckSectors after: a window never
  // crosses such a sector, and after a cancel seen there only sector i is read. Verify can only
  // change while events run, which ends a window.
  int32_t Read(int64_t i, int32_t Count, uint8_t* Buf, bool* Has) {
    const int64_t into = (i - First) % kTickCheckSectors;
    Count = static_cast<int32_t>(std::min<int64_t>({Count, End - i, kTickCheckSectors - into}));
    if (into == 0 && Interval_Elapsed(kProgressTickMs) && !Tick(i)) Count = 1;
    const int32_t n = Array.Read_Window(i, Count, Verify && Verify(), Buf, Has);
    Last = i + n - 1;
    if (Raid_Read_Tally().Cancelled) Running = false;  // Cancel at a member's I/O error question
    return n;
  }

  // Writes the sectors from i that the array's member threads laid out (see
  // TRaidArray::Assembled) straight to the stream, the batch being empty, and answers how many:
  // 0 where there are none (or Verify is on). The clock is looked at on the sectors where Read
  // looks at it, with the same effects: a tick that stops the run copies its own sector last, one
  // that turns Verify on ends the run before its sector. Raises what the stream raises.
  int64_t Pass_Assembled(int64_t i, TImageBatch& Batch) {
    if (Verify && Verify()) return 0;
    int32_t count = static_cast<int32_t>(std::min<int64_t>(End - i, INT32_MAX));
    const uint8_t* p = Array.Assembled(i, count);
    if (!p) return 0;
    int64_t n = count;
    for (int64_t t = i + (kTickCheckSectors - (i - First) % kTickCheckSectors) % kTickCheckSectors; t < i + count;
         t += kTickCheckSectors) {
      if (!Interval_Elapsed(kProgressTickMs)) continue;
      if (!Tick(t)) {
        n = t - i + 1;
        break;
      }
      if (Verify && Verify()) {
        n = t - i;
        break;
      }
    }
    Last = i + n - 1;
    if (n > 0) Batch.Write_Through(p, n * kRaidSectorSize);
    return n;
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
  std::array<uint8_t, kTickCheckSectors * kRaidSectorSize> buf;
  bool has[kTickCheckSectors];
  int64_t i = Run.First;
  while (Run.Running && i < Run.End) {
    const int32_t n = Run.Read(i, kTickCheckSectors, buf.data(), has);
    for (int32_t k = 0; k < n; ++k, ++i) {
      Run.Last = i;  // a failed write ends the run at the sector being written
      Write_Disk_Sector(i, has[k] ? buf.data() + k * kRaidSectorSize : nullptr);
    }
  }
  return i;
}

// Copies the run's sectors to the image in batches until Running turns False; whatever stops
// the loop, the image then holds exactly the sectors read. Answers the first sector not copied.
// Raises what the stream and the view raise.
int64_t Copy_To_Image(TCopyRun& Run, TStream64& Stream) {
  TImageBatch batch(Stream);
  int64_t i = Run.First;
  try {
    bool has[kTickCheckSectors];
    while (Run.Running && i < Run.End) {
      if (batch.Empty()) {
        const int64_t done = Run.Pass_Assembled(i, batch);
        i += done;
        if (done > 0) continue;
      }
      const int32_t n = Run.Read(i, batch.Room(), batch.Next(), has);
      i += n;
      batch.Add(n);
    }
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
  r.End = r.Next >= r.Sectors           ? TCopyEnd::Completed
          : Termination_Signal() != 0 ? TCopyEnd::Terminated
                                      : TCopyEnd::Cancelled;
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
    case TCopyEnd::Terminated:
      return Format("Stopped at sector %.0n (of %.0n): the program was terminated by a signal (%s)",
                    static_cast<double>(r.Next), static_cast<double>(r.Sectors), Signal_Name(Termination_Signal())) +
             (bad.empty() ? "" : ", " + bad);
    case TCopyEnd::Failed:
      return "Failed: the copy did not complete" + (bad.empty() ? "" : ", " + bad);
    case TCopyEnd::Refused:
      break;
  }
  return "Not copied: the destination drive is too small";
}

std::vector<std::string> Incomplete_Image_Lines(const std::vector<std::string>& Files) {
  std::vector<std::string> said;
  for (const std::string& f : Files) {
    std::error_code ec;
    if (Is_Working_Name(f) && std::filesystem::exists(f, ec)) said.push_back("'" + Final_Name(f) + "' kept as '" + f + "'");
  }
  return said;
}

int32_t Spare_Sector_Count() { return CurNoDrives < 2 ? 0 : (CurNoDrives - 1) * kSectorsPerTrackGroup; }

void Append_Spare_Sectors(TStream64& Stream, int32_t Count) {
  static const std::array<uint8_t, kRaidSectorSize> zeros{};
  for (int32_t k = 0; k < Count; ++k) Stream.WriteBuffer(zeros.data(), kRaidSectorSize);
}

void Release_Copy_Destination(bool Complete, std::vector<std::string>* Files) {
  std::unique_ptr<TStream64> stream = std::move(CurTargetStream);
  TLowLevelDrive* disk = CurTargetDrive;
  CurTargetDrive = nullptr;
  if (stream) {
    const int64_t bytes = stream->Size64();
    if (!Complete) stream->Mark_Unfinished();
    // The names only once Close is done: it still writes (a container's last blocks and index),
    // and may begin a segment file no name taken before it lists.
    try {
      stream->Close();  // the destructor only swallows what Close would raise
    } catch (...) {
      if (Files) *Files = stream->Segment_Names();
      throw;
    }
    const std::vector<std::string> files = stream->Segment_Names();
    if (Files) *Files = files;
    if (Complete) Give_Final_Names(files);
    // "Ready!" only for an image its own name opens whole.
    if (Complete && !files.empty()) Check_Image_Reads_Back(Final_Name(files.front()), bytes);
  }
  if (disk && !disk->Flush()) Raise_Notify("WRITE ERROR: the destination drive could not write back every sector");
}

bool Copy_Enabled(int32_t n, int32_t b) { return b >= 1 && Array_Readable(CurRaidType, n, CurOpenCount); }

std::string Copy_Blocked_Reason(const std::vector<TCopyField>& Fields, int32_t n, int32_t b) {
  for (const TCopyField& f : Fields) {
    int64_t v = 0;
    if (const std::string problem = Typed_Number_Problem(f.Text, INT64_MIN, f.Most, v); !problem.empty())
      return f.Caption + ": " + problem;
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
