#pragma once
// The RAID calculator's widget-free side: global (array) sector <-> member and local sector for
// RAID-0, RAID-5, RAID-6 and the HP/Compaq SmartArray RAID-5, the window's summary texts and the
// mapping report. It works on its own parameters, apart from the array model in process.h.
//
// Parameters are refused (the functions answer False, nothing is divided) when the type is not
// 0, 5 or 6, the block size is below 1, no data member is left, or the HP flag is given with a
// block size above 15 that is not a multiple of 16: its sub-blocks of b div 16 sectors would not
// tile a block, and two global sectors would share one local sector.
#include <cstdint>
#include <string>

#include "analysis/raidrotation.h"

namespace rq {

// Calculator type codes.
enum : int32_t { kCalcRaid0 = 0, kCalcRaid5 = 5, kCalcRaid6 = 6 };

// Status texts of Local_To_Global.
inline constexpr const char* kCalcOk = "OK";
inline constexpr const char* kCalcInvalidDrive = "INVALID DRIVE";
inline constexpr const char* kCalcParityDrive = "PARITY DRIVE";
inline constexpr const char* kCalcInvalidParams = "INVALID PARAMETERS";

// The calculator's parameters as read from its window.
struct TRaidCalcParams {
  int32_t RaidType = kCalcRaid5;  // 0, 5 or 6
  bool HP = false;                // HP/Compaq delayed parity (only meaningful with RAID-5)
  int32_t NoDrives = 3;           // members n
  int32_t BlockSize = 128;        // sectors per block b
  int32_t Rotation = rcBackward;  // calculator code 0..4 (ignored for RAID-0)
  int64_t StartSector = 0;        // member sector where the array begins (report only)
};

// Answers the parity member count f (1 RAID-5, 2 RAID-6, else 0).
int32_t Calc_Parity_Count(int32_t RaidType);
// Answers the stripes per cycle C (1 for RAID-0, n otherwise).
int32_t Calc_Stripes_Per_Cycle(int32_t RaidType, int32_t NoDrives);
// Answers True when the parameters can be mapped (see the head of this file). Never raises.
bool Calc_Params_Valid(int32_t RaidType, bool HP, int32_t NoDrives, int32_t BlockSize);

// Maps global sector G (relative to the start sector) to a member index (from 0) and a local
// sector (relative to the start sector). Answers False, with Member -1 and Local -1, for
// refused parameters or G < 0. Never raises.
bool Global_To_Local(int32_t RaidType, bool HP, int32_t NoDrives, int64_t Global, int32_t BlockSize,
                     int32_t Rotation, int32_t& Member, int64_t& Local);

// The exact inverse of Global_To_Local: maps local sector L of member c (from 0) to its global
// sector. Answers True with Status "OK"; else False with Global -1 and Status "INVALID DRIVE"
// (c outside 0..n-1), "PARITY DRIVE" (the sector holds parity) or "INVALID PARAMETERS"
// (refused parameters, L < 0, or a global sector beyond 64 bits). Never raises.
bool Local_To_Global(int32_t RaidType, bool HP, int32_t NoDrives, int32_t Member, int64_t Local,
                     int32_t BlockSize, int32_t Rotation, int64_t& Global, std::string& Status);

// Answers the HTML summary of a stripe and a cycle of C stripes with B blocks per stripe, D of
// them data, blocks of b sectors. Never raises.
std::string Stripe_Info(int64_t C, int64_t B, int64_t D, int64_t b);

// Answers "Cycle %d, stripe %d, pos %d, sec %d" of global sector G for D data blocks per
// stripe, C stripes per cycle and blocks of b sectors; empty when D, C or b is below 1.
std::string Position_Info(int64_t G, int64_t D, int64_t C, int64_t b);

// Answers the text of the mapping report of global sectors First..Last, headed with DateText.
// Raises ERangeError for refused parameters or a negative sector.
std::string Mapping_Report_Text(const TRaidCalcParams& P, int64_t First, int64_t Last, const std::string& DateText);

// Writes Mapping_Report_Text (dated now, in the platform's short date and time form) to FileName,
// replacing it. Raises ERangeError as Mapping_Report_Text, EInOutError when the file cannot be
// created or written, EFCreateError (nothing opened) when FileName is a file being read
// (Destination_File_Conflict); the file is closed in any case.
void Write_Mapping_Report(const TRaidCalcParams& P, const std::string& FileName, int64_t First, int64_t Last);

}  // namespace rq
