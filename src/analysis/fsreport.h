#pragma once
// The file-system report's logic: each chosen member's sectors classified (partition table, NT
// boot record, MFT record, INDX record, ext superblock, XFS superblock, XFS inode) and written as
// one text file per member (UTF-8, CR LF). The window (shell/u_mftrep2) is a thin form over this.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/mftread.h"
#include "foundation/logmsg.h"

namespace rq {

class TLowLevelDrive;

// The capture options, in the order of their check boxes.
enum TFsCapture : int { cap_MFT, cap_MBR, cap_NTBoot, cap_INDX, cap_Super, cap_XfsSuper, cap_XfsInode, cap_Count };
using TFsCaptures = std::array<bool, cap_Count>;
extern const std::array<const char*, cap_Count> kFsCaptureCaptions;

// The report's first three lines (head, "Capturing: ..." and the empty line), each ending CR LF.
std::string Fs_Report_Head(const std::string& drive, int64_t from, int64_t to, const std::string& date);

// The line of the 1024-byte record read at sector k (fixups applied), without line end.
std::string Fs_Mft_Line(const TMftRecordBuf& rec, int64_t k);

struct TFsLine {
  std::string Text;       // without line end; "" for no line
  bool IsMft = false;     // an MFT line, with the record's number
  int64_t MftNumber = 0;
};
// The line of sector k (sec: its 512 bytes) for the first ticked class it matches; no line when
// it matches none, or matches the MFT class without being a whole valid 1024-byte record (the
// classes after it are then not tried). fetch gives further sectors of the same drive (k + 1 for
// MFT records and ext superblocks), total its size.
TFsLine Fs_Sector_Line(const uint8_t* sec, int64_t k, const TFsCaptures& cap, const TSectorFetch& fetch,
                       int64_t total);

// Writes the report of sectors from..min(to, end of drive) of d into path (created or replaced).
// log gets "Creating MFT report for ..."; stop is asked with the sector at every throttle tick
// and True ends the report (the lines so far stay). Unreadable sectors are skipped. Answers
// False when stopped. Raises EFCreateError when the file cannot be created and EFileStreamError when
// it cannot be written.
bool Write_FS_Report(TLowLevelDrive& d, const std::string& path, int64_t from, int64_t to, const TFsCaptures& cap,
                     const std::string& date, const LogMsgProc& log, const std::function<bool(int64_t k)>& stop);

// The report file names of members named names (Info_Drive_Letter): the safe file name of each
// one's file-name part, without a trailing colon, plus ".txt". Names that would fall together
// (ignoring case, as many destination file systems do) get " (2)", " (3)", ... before ".txt",
// so that no member's report overwrites another's.
std::vector<std::string> Fs_Report_File_Names(const std::vector<std::string>& names);

// One member as the window lists it.
struct TFsReportItem {
  TLowLevelDrive* Drive = nullptr;
  std::string Caption;   // "%s (%s %s)"
  std::string FileName;  // within the destination folder
  bool Ticked = false;
};

struct TFsReportRun {
  std::string Folder;
  int64_t From = 0, To = 0;
  TFsCaptures Captures{};
  std::string Date;
  LogMsgProc Log;
  std::function<bool(int64_t k)> Stop;
  std::function<void(const std::string& path)> Open;  // nullptr: reports are not opened
};

// The Start button's work: asks about each existing report file (Yes overwrites, No unticks
// the member, Cancel ends the run silently), refuses a file that is one of the files being read,
// then writes each ticked member's report and opens it when asked, also after a stop, which
// then ends the run. Answers the paths written. Raises as Write_FS_Report.
std::vector<std::string> Run_FS_Reports(std::vector<TFsReportItem>& items, const TFsReportRun& run);

}  // namespace rq
