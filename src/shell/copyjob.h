#pragma once
// The copy of the reconstructed array, free of widgets: the sector loop that writes every array
// sector to CurTargetStream or CurTargetDrive, the spare sectors and the release of the
// destination. The guard that keeps a copy off the array's own disks is Destination_Conflict
// (analysis/destcheck.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "drives/lldrive.h"
#include "analysis/destcheck.h"
#include "foundation/stream64.h"

namespace rq {

// What the copy shows while it runs. Every method may do nothing.
class TCopyView {
 public:
  virtual ~TCopyView() = default;
  virtual void Set_Dest(const std::string& Text) {}
  // One line per member slot 1..CurNoDrives.
  virtual void Set_Members(const std::vector<std::string>& Lines) {}
  virtual void Set_Time(const std::string& Text) {}
  virtual void Set_Sector(const std::string& Text) {}
  virtual void Set_Gauge(int32_t Percent) {}
  // Lets pending window events run (this is where a Cancel click is seen).
  virtual void Process_Messages() {}
};

enum class TCopyEnd {
  Completed,  // every sector from first to the array's end was written
  Cancelled,  // Running became False before the end
  Terminated, // a signal asked the program to end (see Termination_Signal) before the end
  Refused,    // the destination disk is too small and the user did not choose Ignore
  Failed,     // an error stopped the copy or the release of its destination
};

struct TCopyResult {
  TCopyEnd End = TCopyEnd::Cancelled;
  int64_t Next = 0;     // the first array sector not written
  int64_t Sectors = 0;  // the array's length in sectors
  int64_t Rebuilt = 0;  // sectors a member could not read, rebuilt from parity
  int64_t Unrecoverable = 0;              // sectors neither read nor rebuilt (zeros / left alone)
  std::vector<TRaidSectorRange> Ranges;   // where those lie (array sectors, merged)
};

// The end status of a copy for the main window: "Ready!" only when every sector written is the
// array's; "Completed with N unrecoverable sectors (...)" when some could not be recovered; the
// sector a cancel or a termination signal stopped at; the refusal of a too small disk; a failure.
std::string Copy_End_Status(const TCopyResult& r);

// What an image that did not complete left behind: one line "'<final name>' kept as '<working
// name>'" per file of Files (the stream's segment names, working names) that is still there.
std::vector<std::string> Incomplete_Image_Lines(const std::vector<std::string>& Files);

// The text of the members' list: each slot's Info_For_Treeview, "n/a" for a missing member.
std::vector<std::string> Copy_Member_Lines();

// Copies the array to whichever of CurTargetStream and CurTargetDrive is set. Image: sector i at
// byte i * 512, zeros for an unreadable RAID-0 sector. Disk: sector i at CurTargetOffset + i for
// i >= CurTargetSkip, an unreadable RAID-0 sector left unwritten; asks "Destination drive is too
// small" (Cancel/Ignore) when the disk cannot take offset plus array. Verify is asked once per
// sector. Progress is shown at most once per shared 1000 ms throttle tick.
// Counts what the array read could not read (see Raid_Read_Tally), logs it at the end, and stops
// like a cancel when a member's I/O error question was answered Cancel, or (ending as Terminated)
// when a signal asked the program to end.
// Answers how the loop ended. Raises ENotifyException "Error 818" unless exactly one destination
// is set, "WRITE ERROR <code>" when a disk write fails, and what a stream write raises.
TCopyResult Run_Copy_Job(const std::string& ActiveTarget, const std::function<bool()>& Verify, TCopyView& View,
                         bool& Running);

// (CurNoDrives - 1) * 16,065: the zero sectors appended on request; 0 for fewer than 2 members.
int32_t Spare_Sector_Count();
// Writes Count sectors of zeros at the stream's position. Raises what the stream raises.
void Append_Spare_Sectors(TStream64& Stream, int32_t Count);

// Closes and frees CurTargetStream and flushes CurTargetDrive (borrowed: never freed); both are
// nullptr afterwards, also when a step raises. An image written to its end (Complete) takes its
// final names once it closed; any other is marked unfinished and keeps its working names. Raises
// the first failure: what Close or Give_Final_Names raises, or ENotifyException when the disk's
// flush fails. Files, when given, receives the names of the image's files as they stood once the
// stream closed (before any takes its final name), also when a step raises.
void Release_Copy_Destination(bool Complete, std::vector<std::string>* Files = nullptr);

// The enabling rule of the copy action for the member count n and block size b typed in the
// main window: RAID-0 with all n members open, 2 <= n <= 16; RAID-5 with at least n - 1 open,
// 3 <= n <= 16; b > 0 for both.
bool Copy_Enabled(int32_t n, int32_t b);

// A number field of the main window: its caption and its text.
struct TCopyField {
  std::string Caption;
  std::string Text;
  int64_t Most = INT64_MAX;  // the largest value the field takes
};
// Why the array cannot be copied now, or "" when it can: a field that holds no whole number
// (its text trimmed), a block size b below 1, a member count n out of range or too few members
// open for the type (Copy_Enabled), or an array of 0 sectors.
std::string Copy_Blocked_Reason(const std::vector<TCopyField>& Fields, int32_t n, int32_t b);

// Switches device writes on ("direct") while it lives and restores the former mode after.
class TDeviceWriteScope {
 public:
  TDeviceWriteScope();
  ~TDeviceWriteScope();
  TDeviceWriteScope(const TDeviceWriteScope&) = delete;
  TDeviceWriteScope& operator=(const TDeviceWriteScope&) = delete;

 private:
  TDriveWriteMode previous_;
};

}  // namespace rq
