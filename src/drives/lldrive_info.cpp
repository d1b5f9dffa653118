// The drive's names, size texts, error texts, detail table and reports.
#include <cmath>
#include <string>

#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_tags.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"

namespace rq {

namespace {

// True for 1, 10, 100, ... in integer arithmetic.
bool Is_Power_Of_Ten(int64_t n) {
  // Zero and negatives are never powers of ten; otherwise trailing zeros are stripped and only a
  // leading 1 remains, e.g. 1000 → 100 → 10 → 1 gives true, while 120 → 12 gives false.
  if (n <= 0) return false;
  while (n % 10 == 0) n /= 10;
  return n == 1;
}

}  // namespace

// A null drive yields the text "nil" instead of being dereferenced.
std::string Info_Drive_Letter(const TLowLevelDrive* Drv) { return Drv ? Drv->Info_Drive_Letter() : "nil"; }

std::string TLowLevelDrive::Info_Sectors() const { return Format("%.0n", Total_Sectors()); }

// The sector count is halved in integer arithmetic before the division, so an odd count drops its
// last half kilobyte: 2049 sectors give 1024, then 1 MB.
std::string TLowLevelDrive::Info_MB() const { return Format_Digits(double(Total_Sectors() / 2) / 1024, 4) + " MB"; }

std::string TLowLevelDrive::Info_GB() const {
  // Like Info_MB, but the halved count is divided by 1048576 for gigabytes.
  return Format_Digits(double(Total_Sectors() / 2) / 1048576, 4) + " GB";
}

// The byte count is formed in double, so the product cannot overflow 64-bit integers before
// Size_Str picks its unit.
std::string TLowLevelDrive::Info_XX() const { return Size_Str(double(Total_Sectors()) * 512, 4); }

std::string TLowLevelDrive::Info_Drive_Letter_Without_Colon() const {
  // Only one trailing colon is removed; a name without one is returned unchanged.
  std::string s = Info_Drive_Letter();
  if (!s.empty() && s.back() == ':') s.pop_back();
  return s;
}

std::string TLowLevelDrive::Info_Drive_Letter_Shortened() const {
  // Drive kinds 0 and 1 keep their full letter; other kinds keep only the text after the last
  // slash or backslash, e.g. "a/b/c:" becomes "c".
  if (DriveKind() == 0 || DriveKind() == 1) return Info_Drive_Letter();
  const std::string s = Info_Drive_Letter_Without_Colon();
  const size_t slash = s.find_last_of("/\\");
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string TLowLevelDrive::Info_Drive_Letter_Ex_Shortened() const {
  // The Ex form is kept only for kinds 0 and 1; other kinds fall back to the plain shortened name.
  if (DriveKind() == 0 || DriveKind() == 1) return Info_Drive_Letter_Ex();
  return Info_Drive_Letter_Shortened();
}

void TLowLevelDrive::Info_Details_SalvoraX_Table(std::vector<std::string>& A) {
  // A is replaced wholly by label/value pairs; the CRC is cast to int32_t, so it may print as a
  // negative number.
  const int64_t total = Total_Sectors();
  const auto crc = static_cast<int32_t>(Get_CRC32_Bootsector());
  A = {"Type:",
       Info_Drive_Typ(),
       "Miniature:",
       "<a href=\"miniature\">Show</a>",
       "Sectors:",
       Format_Thousands(total) + Tlt(),
       "CRC32 boot:",
       std::to_string(crc),
       "Hash:",
       Md5Hash,
       "Bytes per sector:",
       "<a href=\"physicalbytespersector\">" + std::to_string(PhysicalBytesPerSector) + "</a>",
       "Read/write errors:",
       std::to_string(BadReadWriteAttempts),
       "Tot secs read:",
       std::to_string(TotalRead) + " (" + std::to_string(Percent_Of(0, total, TotalRead)) + "%)",
       "Tot secs fail:",
       std::to_string(TotalFail) + " (" + std::to_string(Percent_Of(0, total, TotalFail)) + "%)"};
}

std::string TLowLevelDrive::Info_Error_Code(uint16_t ErrCode) const {
  const char* text = "Unknown error";
  switch (ErrCode) {
    case errOk: text = "Ok"; break;
    case errReadOnly: text = "Read only"; break;
    case errLock: text = "Lock error"; break;
    case errUnlock: text = "Unlock error"; break;
    case errTree: text = "Tree error"; break;
    case errWriteProtected: text = "Write protected"; break;
    case errUninitializedCache: text = "Uninitialized cache"; break;
    case errGetCache: text = "Unexspected Get_Cache failure"; break;
    case errNotOwned: text = "Sector not owned by cache buffer"; break;
    case errUserBreak: text = "User break after error"; break;
    case errOutOfRange: text = "Sector out of range"; break;
    default: break;
  }
  // Every text carries its numeric code, e.g. errOutOfRange (0xFF04) gives "Sector out of range
  // (65284)".
  return std::string(text) + " (" + std::to_string(ErrCode) + ")";
}

void TLowLevelDrive::Post_Error_Message(int64_t, TIOOperation Operation, int64_t Sector, int64_t, int64_t, int64_t,
                                        int32_t Count, int32_t ErrCode) {
  // The counter rises even when no LogProc is set, so the detail table still counts errors.
  ++BadReadWriteAttempts;
  if (!LogProc) return;
  LogProc(Format("Error %d in %s during %s: LBA=%d, Cnt=%d", ErrCode, Info_Drive_Letter_Ex(),
                 IOOperation_Text(Operation), Sector, Count));
  // The diverted note fires only at 1, 10, 100, … failed attempts, so a run of bad sectors adds
  // few notes.
  if (Is_Power_Of_Ten(BadReadWriteAttempts))
    LogProc("!divert!Bad sectors >= " + std::to_string(BadReadWriteAttempts));
}

void TLowLevelDrive::LogIt(const LogMsgProc& MsgProc) {
  if (!MsgProc) return;
  LogBoxed("DRIVE", 1, 1);
  LogIndent(2);
  // The destructor undoes the indent even when building or logging the table throws.
  struct Unindent {
    ~Unindent() { LogUnindent(2); }
  } restore;
  const std::string text = Tag_Columns_Tab(Info_Details_SalvoraX(true), -1, -1);
  LogMessage(text);
  LogToMemory(text);
}

bool TLowLevelDrive::Size_Check() {
  const int64_t total = Total_Sectors();
  // Each suspicious size passes only when the user answers OK; the message text ties these exact
  // counts to 8 GB and 137 GB.
  if (total == 16450560) {
    return Message_Dlg_Title("Suspicious drive size (VQ#1154)",
                             "Your drive reports a capacity of exactly 8 GB which is suspicious. If it is indeed a "
                             "8 GB drive you can continue, otherwise make sure the drive is recognized with its "
                             "correct size.\r\n\r\nCheck the BIOS settings and if your BIOS is capable of handling "
                             "drives > 8 GB.",
                             mtWarning, Btns(mbOK, mbCancel), 140) == mrOk;
  }
  if (total == 268435456 || total == 268435455) {
    return Message_Dlg_Title("Suspicious drive size (VQ#1160)",
                             "Your drive reports a capacity of exactly 137 GB which is suspicious. If it is indeed "
                             "a 137 GB drive you can continue, otherwise make sure the drive is recognized with its "
                             "correct size.\r\n\r\nCheck the BIOS settings and if your BIOS is capable of handling "
                             "drives > 137 GB. Also make sure your operating system can handle these drives.",
                             mtWarning, Btns(mbOK, mbCancel), 140) == mrOk;
  }
  if (total == 0) {
    // The only button offered is Cancel, so an empty drive fails the check.
    return Message_Dlg_Title("Drive not accessible (VQ#1166)", "This drive does not contain any sectors.", mtError,
                             Btn(mbCancel), 140) == mrOk;
  }
  // Any other size passes without asking.
  return true;
}

}  // namespace rq
