#pragma once
// What a drive offers to look through its sectors: the sector searches with the hex dump and the
// boot-sector search ranges, and the read audit that records which parts of the drive were read.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Subs.h"

namespace rq {

class TLowLevelDrive;

// The entropy window of Search3: a sector whose entropy lies in [EFrom, ETo] is a hit.
struct REntropySearch {
  bool Enabled = false;
  double EFrom = 0, ETo = 0;
};
// Decides whether a match at byte position Idx counts (True accepts it).
using CheckPositionProc = std::function<bool(int64_t Idx)>;

// The searches over one drive's sectors.
class TSectorSearch {
 public:
  // Drive: the drive searched.
  explicit TSectorSearch(TLowLevelDrive& Drive) : Drive(Drive) {}
  TSectorSearch(const TSectorSearch&) = delete;
  TSectorSearch& operator=(const TSectorSearch&) = delete;

  // The first byte position p >= FromByte at which SearchText (each character's low 8 bits;
  // IgnoreCase folds a..z to A..Z on both sides) lies wholly before ToByte, with p at offset
  // Position of its sector unless Position is -1, and Check (when set) accepting p; -1 when
  // none. An empty text answers FromByte. Shows progress at most every 100 ms on 1024-sector
  // steps. Raises ENotifyException (VQ#2404) for a sector that cannot be had and the silent
  // abort for a confirmed stop; the cursor is restored either way.
  int64_t Search(int64_t FromByte, int64_t ToByte, const std::string& SearchText, bool IgnoreCase, int32_t Position,
                 const CheckPositionProc& Check = {}, const TChangeStringProgressEvent& ProgressChange = {},
                 const TCheckStopEvent& StopRequested = {});
  // From sector Sector on, in blocks of 121 sectors stepped by 120 (a match across a block
  // border is seen): a sector whose entropy lies in the window (Entropy.Enabled), else the
  // pattern What anywhere (OffsetOnly < 0) or at byte OffsetOnly of a sector. True with Sector
  // and Offset of the first hit; False at the end of the drive. Unreadable blocks are skipped;
  // raises only the silent abort for a confirmed stop.
  bool Search3(int64_t& Sector, int32_t& Offset, int64_t Hits, const DynByteArray& What, bool IgnoreCase,
               int32_t OffsetOnly, const REntropySearch& Entropy, const TChangeStringProgressEvent& ProgressChange,
               const TCheckStopEvent& StopRequested);
  // A hex dump of Cnt sectors from FromSector, NumberOfLinesPerSector lines of 16 bytes each,
  // to the program log. True.
  bool DumpToConsole(int64_t FromSector, int64_t Cnt, int32_t NumberOfLinesPerSector);
  // Replaces the boot search ranges by the tokens of s (split at tab, CR, LF and ";", double
  // quotes grouping; trimmed; the first empty token ends the list). No tokens: no list.
  void Set_BootSearchRanges(const std::string& s);
  const std::vector<std::string>* Get_BootSearchRanges() const { return BootSearchRanges.get(); }

 private:
  TLowLevelDrive& Drive;
  std::unique_ptr<std::vector<std::string>> BootSearchRanges;  // null: none
};

// The read audit of one drive: while it runs, every read marks the units of AuditRaster()
// sectors where it begins and ends.
class TReadAudit {
 public:
  // Drive: the drive audited.
  explicit TReadAudit(const TLowLevelDrive& Drive) : Drive(Drive) {}
  TReadAudit(const TReadAudit&) = delete;
  TReadAudit& operator=(const TReadAudit&) = delete;

  // True starts the audit (all clear) unless it runs; False ends it. Raises ENotifyException
  // for a drive too large to audit.
  void Audit(bool Enable);
  // Audited units times AuditRaster(); 0 without an audit.
  int64_t Audit_Total_Sectors() const;
  // Writes the audit report to FileName (created or replaced). Raises EInOutError when the file
  // cannot be written.
  void Audit_Print(const std::string& FileName) const;
  // Marks the first and the last unit of a read of Count sectors from LBAStart; nothing without
  // an audit, nothing for a sector outside the drive.
  void Mark(int64_t LBAStart, int32_t Count);

 private:
  friend struct TDriveInternals;
  const TLowLevelDrive& Drive;
  std::vector<bool> ReadAudit;  // empty: no audit; else one bit per AuditRaster() sectors
};

}  // namespace rq
