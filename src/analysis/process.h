#pragma once
// The one process-wide description of the array being reconstructed, the mapping from an array
// ("global") sector to a member ("local") sector, and the array read with its XOR rebuild.
//
// Used on the user-interface thread only. Every answer pointer of a read stays valid only until
// the next read of any kind: callers copy the 512 bytes at once.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/member_open.h"
#include "drives/raidgeometry.h"
#include "foundation/logmsg.h"

namespace rq {

class TLowLevelDrive;

// Parity rotation of a RAID-5; the order is that of the rotation list of the main window.
enum TRotation : uint8_t {
  rot_forward = 0,   // parity of row 0 on member 1, moving up one member per row
  rot_backward = 1,  // parity of row 0 on the last member, moving down (left-asymmetric)
  rot_backdd = 2,    // parity as rot_backward, data begins after the parity member (left-symmetric)
};

inline constexpr int kMaxRaidDrives = 16;
inline constexpr int kRaidSectorSize = 512;
inline constexpr uint8_t kRaidType5 = 0;
inline constexpr uint8_t kRaidType0 = 1;

// The opened members by position 1..kMaxRaidDrives; an empty slot is a missing member. The set
// owns its drives. Every change bumps Generation(), so values derived from the members can be
// cached until the set changes.
class TMemberDrives {
 public:
  TMemberDrives();
  ~TMemberDrives();
  TMemberDrives(const TMemberDrives&) = delete;
  TMemberDrives& operator=(const TMemberDrives&) = delete;

  // The drive at position i, or nullptr when the slot is empty or i lies outside 1..16.
  TLowLevelDrive* operator[](int i) const;
  // Puts d into slot i (1..16), freeing what was there; raises ERangeError for another i.
  void Set(int i, std::unique_ptr<TLowLevelDrive> d);
  // Frees every drive; a drive whose destruction raises is still removed. Raises the first
  // such error after all slots are empty.
  void Clear();
  // Shows the drives in another order without reopening them: afterwards position p (1..16)
  // answers the drive put into slot Order[p - 1] + 1; positions beyond Order answer their own
  // slot. Entries outside 0..15 leave the position empty. Arrange({}) restores the slot order;
  // Set and Clear restore it too.
  void Arrange(const std::vector<int32_t>& Order);
  uint64_t Generation() const { return generation_; }

 private:
  std::array<std::unique_ptr<TLowLevelDrive>, kMaxRaidDrives> slots_;
  std::array<int8_t, kMaxRaidDrives> order_ = Slot_Order();  // position - 1 -> slot index (-1 none)
  uint64_t generation_ = 0;
  static std::array<int8_t, kMaxRaidDrives> Slot_Order();
};

// The array's parameters as the user gives them, in the model's own encoding. The recovery state
// owns the one current value (Raid_Params in process_bindings.h); the main window and the wizard
// change it through calls there and show it when told.
struct TRaidParams {
  uint8_t RaidType = kRaidType5;  // 0 = RAID-5, 1 = RAID-0 (the item index of the type list)
  int32_t NoDrives = 3;           // members incl. parity, also when one is missing
  int32_t BlockSize = 16;         // sectors per block; the mapping refuses values below 1
  int64_t RaidStart = 0;          // member sector at which the array data begins on every member
  TRotation Rotation = rot_forward;  // ignored for RAID-0
  // The member rows (row i at index i - 1) as last opened or applied; a row beyond the end is
  // blank.
  std::vector<TMemberRow> Rows;

  // Row i (1-based); blank beyond the rows held.
  TMemberRow Row(int i) const;
  // The name of row i; "" beyond the rows held.
  std::string Name(int i) const { return Row(i).Name; }
  // The names of the rows held, in row order.
  std::vector<std::string> Names() const;
  // Puts Given into rows 1..min(NoDrives, 16) as they are (blank beyond Given); answers those
  // rows as bits (bit i - 1 for row i).
  uint32_t Set_Rows(const std::vector<TMemberRow>& Given);
  // Puts the names Given into those rows, each taking the row that holds that name now along
  // (the first not yet taken, names compared without blanks at both ends and ignoring case): a
  // new order of the rows moves each disk with its name. A name no row holds comes without a
  // disk. Answers the rows as Set_Rows does.
  uint32_t Set_Names(const std::vector<std::string>& Given);
  // The geometry these values describe.
  TRaidGeometry Geometry() const;
};

// ---- The model's values: references into the recovery state (recovery.h), defaults there ----
extern uint8_t& CurRaidType;       // 0 = RAID-5, 1 = RAID-0 (the item index of the type list)
extern int32_t& CurNoDrives;       // members incl. parity, also when one is missing
extern int32_t& CurBlockSize;      // sectors per block; the mapping refuses values below 1
extern int64_t& CurRaidStart;      // member sector at which the array data begins on every member
extern int64_t& CurTargetOffset;   // destination disk sector where array sector 0 lands
extern int64_t& CurTargetSkip;     // first array sector that a copy to a disk writes
extern TRotation& CurRotation;     // ignored for RAID-0
extern TMemberDrives& CurDrives;   // opened members; owned
extern int32_t& CurOpenCount;      // members opened by the last open; 0 after a close
extern std::array<uint8_t, kMaxRaidDrives + 1>& CurDriveIndex;  // [1..16]: entropy-cache slot
extern int32_t& CurLogCount;       // messages logged by the read path; never reset in a run
extern int32_t& CurLogLimit;       // count at which logging stops and the user is asked
extern std::array<uint8_t, kRaidSectorSize>& RaidSectorBuffer;  // shared result of rebuilt/zero reads
// Bit m - 1 set: member m is shorter than the others and counts as missing past its own end, so
// the array keeps the others' length and those sectors are rebuilt from parity (RAID-5 only).
extern uint32_t& CurShortMembers;

// ---- Mapping and lengths ----------------------------------------------------------------------

// The layout of a model rotation (forward, backward, backward dynamic), and back: none for
// ForwardDynamic, a layout the model's rotation list does not offer. Never raise.
TParityLayout Parity_Layout_Of(TRotation r);
std::optional<TRotation> Rotation_Of(TParityLayout l);

// The geometry of a model description: type 0 parity, any other a stripe. Never raises.
TRaidGeometry Raid_Geometry(uint8_t RaidType, int32_t NoDrives, int32_t BlockSize, TRotation Rotation, int64_t Start);
// The geometry the model's current values describe (Raid_Params().Geometry()).
TRaidGeometry Current_Geometry();

// The one rule for "can this array be read with these members open": the type's member count
// (2..16 for RAID-0, 3..16 for RAID-5) and at least every data member's worth of members open
// (all for RAID-0, all but one for RAID-5), never more than the count. Never raises.
bool Array_Readable(uint8_t RaidType, int32_t NoDrives, int32_t OpenCount);

// Maps array sector s of an array of the given type (0 RAID-5, other RAID-0), n members and
// block size b to a 1-based member and a member sector (not counting CurRaidStart). Answers
// False, with Member 0 and MemberSector -1, when b < 1, s < 0 or the type leaves no data member
// (n < 2 for RAID-5, n < 1 for RAID-0); nothing is divided then. Never raises.
bool MapRaidAddress(uint8_t RaidType, int32_t NoDrives, int64_t Sector, int32_t BlockSize,
                    TRotation Rotation, int32_t& Member, int64_t& MemberSector);

// Answers CurNoDrives for RAID-0 and CurNoDrives - 1 otherwise.
int32_t Data_Drive_Count();

// Answers the smallest Total_Sectors - CurRaidStart over the present members 1..CurNoDrives
// (may be negative when the start lies beyond a member), or INT64_MAX with none present.
int64_t Min_Member_Sectors();

// Answers the array length in sectors: 0 while nothing is open or the parameters cannot be
// mapped, else Min_Member_Sectors times the data-member count, never below 0 and saturated at
// INT64_MAX. Sectors of the ragged last row (member sector >= Min) read as zeros.
int64_t Raid_Data_Sectors();

// ---- Reads ------------------------------------------------------------------------------------

// Raid_Data_Sectors of the array g describes over the model's open members.
int64_t Raid_Data_Sectors_Of(const TRaidGeometry& g);

// Answers sector CurRaidStart + MemberSector of member m as a pointer into that member's sector
// cache (valid while only other members are read), or nullptr for a missing member, a member
// outside 1..16 or a failed read (the error code is not reported).
const uint8_t* ReadMemberSector(int32_t Member, int64_t MemberSector);

// ReadMemberSector counted from g's start in place of CurRaidStart.
const uint8_t* Read_Member_Sector_Of(const TRaidGeometry& g, int32_t Member, int64_t MemberSector);

// Fills Dst with the XOR of MemberSector of every member 1..CurNoDrives except Excluded. Answers
// False at the first member that yields no data (Dst then holds a partial XOR).
bool XorOtherMembers(uint8_t* Dst, int32_t Excluded, int64_t MemberSector);
// XorOtherMembers over g's members, counted from g's start.
bool Xor_Other_Members_Of(const TRaidGeometry& g, uint8_t* Dst, int32_t Excluded, int64_t MemberSector);

// Reads array sector s with the current parameters. RAID-5 always answers data: a missing or
// unreadable sector is rebuilt by XOR, else zeros are answered after a log entry; with Verify,
// data read from a member is checked against the rebuild (mismatch logged, member data answered).
// RAID-0 answers nullptr (after a log entry) for an unreadable sector. Sectors past the smallest
// member, and every sector while the parameters cannot be mapped, read as zeros without a log
// entry. Never raises.
const uint8_t* ReadRaidSector(int64_t Sector, bool Verify);
// ReadRaidSector with the array described by g in place of the model's values; the member drives
// (and which of them are short) stay the model's. Never raises.
const uint8_t* Read_Raid_Sector_Of(const TRaidGeometry& g, int64_t Sector, bool Verify);
// Min_Member_Sectors counted from g's start over g's members.
int64_t Min_Member_Sectors_Of(const TRaidGeometry& g);

// Dst := for each of Sectors sectors, the XOR of that sector of the Count buffers of Src (zeros
// for none; at most 16 are taken). Dst may be none of the sources.
void Xor_Buffers(uint8_t* Dst, const uint8_t* const* Src, int Count, size_t Sectors);

// ---- What the array read met ------------------------------------------------------------------

// A run of consecutive array sectors.
struct TRaidSectorRange {
  int64_t First = 0;
  int64_t Count = 0;
};

// Counts kept by every array read since the last Reset_Raid_Read_Tally. A known-missing member
// (an empty slot, or a short member past its end) is expected and counts in none of them.
struct TRaidReadTally {
  int64_t Rebuilt = 0;        // array sectors a member could not read, rebuilt from parity
  int64_t Unrecoverable = 0;  // array sectors neither read nor rebuilt: zeros or no data answered
  std::vector<TRaidSectorRange> Ranges;  // where those lie, merged; at most kMaxTallyRanges kept
  bool Cancelled = false;     // a member's I/O error question was answered Cancel
};
inline constexpr size_t kMaxTallyRanges = 10000;

const TRaidReadTally& Raid_Read_Tally();
// Starts a fresh tally, and lets the members' I/O error questions come again after a Cancel.
void Reset_Raid_Read_Tally();
// Logs the unreadable member ranges still open (each member's bad sectors are logged as one
// range per run of consecutive sectors, when the run ends or here).
void Close_Raid_Read_Tally();

// ---- Capped log -------------------------------------------------------------------------------

// Logs one message of the read path unless CurLogCount has reached CurLogLimit; lets one round
// of window events run; at the limit asks "%d messages have been logged. Turn off logging?":
// No raises the limit to ten times the count, Yes closes the program log.
void Log_Limited(const std::string& Text);

// Writes one message with the read path's writer, outside the cap (summaries that must stay).
void Log_Raid_Message(const std::string& Text);

// Replaces the writer that Log_Limited writes with (nullptr restores the program log).
void Set_Raid_Log_Writer(LogMsgProc Writer);

}  // namespace rq
