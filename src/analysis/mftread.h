#pragma once
// The reader of one 1024-byte NTFS FILE record at a member sector, shared by every tool that
// looks for MFT records on the members (the MFT report, the file-system report, the probe).
//
// The record spans sectors k and k + 1. Both are copied into the caller's local buffer before
// anything is checked or changed, so a drive's read-ahead window is never written to and the
// second read cannot invalidate the first sector's bytes.
#include <array>
#include <cstdint>
#include <functional>

namespace rq {

class TLowLevelDrive;

inline constexpr int32_t kMftRecordBytes = 1024;
using TMftRecordBuf = std::array<uint8_t, kMftRecordBytes>;

// Copies the 512 bytes of sector into buf; False when the sector cannot be had.
using TSectorFetch = std::function<bool(int64_t sector, uint8_t* buf)>;

// The FILE record of exactly 1024 bytes starting at sector k of a drive of total sectors, read
// through fetch. True with the record in rec, fixups applied, when: 0 <= k and k + 1 < total
// (nothing past the drive's end is read); sector k can be read and passes the header tests
// without the fixup check; its allocated size rounded up to 512 is 1024 bytes; sector k + 1 can
// be read; and the 1024 bytes pass the tests with the fixup check. False otherwise (rec then
// holds whatever was read). Never raises.
bool Read_Mft_Record_1024(const TSectorFetch& fetch, int64_t total, int64_t k, TMftRecordBuf& rec);

// The same on a drive, through its fast read-ahead window of 64 sectors.
bool Read_Mft_Record_1024(TLowLevelDrive& drv, int64_t k, TMftRecordBuf& rec);

// Sector k's first test alone: readable and the header of a 1024-byte FILE record, checked
// without fixups. Lets a scan skip the second read for the plain sectors.
bool Is_Mft_Record_1024_Start(const uint8_t* sector512);

}  // namespace rq
