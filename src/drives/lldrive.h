#pragma once
// The abstract device of 512-byte sectors under every disk, volume, image and array the program
// reads. One non-virtual read/write path checks ranges, runs the cache and enforces the write
// mode; a drive kind supplies only the raw transfer (_Read, _Write) and its queries.
//
// Sector transfers never raise on a device error: they answer a Boolean and leave a 16-bit code
// in ErrCode. Exceptions are kept for broken preconditions (negative counts, lock levels,
// unreadable bytes).
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "drives/llcache.h"
#include "foundation/logmsg.h"

namespace rq {

using TBuf512 = std::array<uint8_t, 512>;
// What identifies a device to its kind: a number (BIOS or volume number) or a text (a path).
using TDriveId = std::variant<int64_t, std::string>;

// The drive model's own error codes (codes below 0xFE00 are the devices').
enum : uint16_t {
  errOk = 0,
  errReadOnly = 0xFE00,
  errLock = 0xFE01,
  errUnlock = 0xFE02,
  errTree = 0xFE03,
  errWriteProtected = 0xFE04,
  errOutsideArray = 0xFE05,
  errUninitializedCache = 0xFF00,
  errGetCache = 0xFF01,
  errNotOwned = 0xFF02,
  errUserBreak = 0xFF03,
  errOutOfRange = 0xFF04,
  errBadCount = 0xFFFF,
  errNoScsiWrite = 222,
};

enum TDriveWriteMode : uint8_t { dwm_Refused = 0, dwm_Virtual = 1, dwm_Direct = 2 };

enum TIOOperation : uint8_t {
  ioop_ReadLba, ioop_ReadCHS, ioop_WriteLBA, ioop_WriteCHS,
  ioop_ReadLogicalLBA, ioop_ReadLogicalCHS, ioop_WriteLogicalLBA, ioop_WriteLogicalCHS
};
// The operation's name without its prefix ("ReadLba", ...).
std::string IOOperation_Text(TIOOperation op);

struct RGeometry {
  int64_t C = 0, H = 0, S = 0, Secs = 0;  // cylinders, heads, sectors per track, total sectors
  // (c * H + h) * S + s - 1; s counts from 1.
  int64_t CHS_To_LBA(int64_t c, int64_t h, int64_t s) const { return (c * H + h) * S + s - 1; }
  // The CHS address of lba; all zeros when the geometry has no heads or sectors.
  void LBA_To_CHS(int64_t lba, int64_t& c, int64_t& h, int64_t& s) const;
};

// The overlay of virtually written sectors: at most kMaxNodes, ordered by sector.
class TVTree {
 public:
  static constexpr size_t kMaxNodes = 10000;
  // The sector's copy, or nullptr.
  TBuf512* Find_Sector(int64_t sector);
  // A new copy for a sector not yet held (contents zero); nullptr after telling the user when
  // the tree is full, or when the sector is already held.
  TBuf512* Add(int64_t sector);
  size_t Count() const { return nodes_.size(); }
  const std::map<int64_t, TBuf512>& Nodes() const { return nodes_; }

 private:
  std::map<int64_t, TBuf512> nodes_;
};

class TLowLevelDrive;
// A class reference: tells whether a drive is of one kind or a descendant of it.
struct TLowLevelDriveClassInfo {
  std::function<bool(const TLowLevelDrive&)> Is_Instance;
};
using TLowLevelDriveClass = const TLowLevelDriveClassInfo*;
template <class T>
TLowLevelDriveClass Class_Of() {
  static const TLowLevelDriveClassInfo info{
      [](const TLowLevelDrive& d) { return dynamic_cast<const T*>(&d) != nullptr; }};
  return &info;
}

// Process-wide values of the drive model, with their defaults in one place.
inline constexpr int64_t kDefaultImageFragmentSize = 688128000;
void Set_Drive_Write_Mode(TDriveWriteMode mode);
TDriveWriteMode Get_Drive_Write_Mode();
int64_t Image_Fragment_Size();
void Set_Image_Fragment_Size(int64_t bytes);
// Restores every process-wide value of the drive model to its start value (tests).
void Reset_Drive_Globals();
// The value of the "multiimgsize" switch (case-insensitive, after '-' or '/'; the value
// appended, optionally after ':' or '=', or in the next parameter) rounded down to a multiple of
// 512; nothing when the switch is absent; 0 when its value does not parse or is below 512.
std::optional<int64_t> Parse_MultiImgSize(const std::vector<std::string>& args);
// The unit's start-up: write mode refused; a usable "multiimgsize" value becomes the fragment
// size (an unusable one keeps the default) and an information box tells the size in effect.
void Init_Drive_Unit(const std::vector<std::string>& args);

class TLowLevelDrive {
 public:
  TLowLevelDrive(const TDriveId& DrvNo, LogMsgProc ALogProc);
  // Never writes: a drive still holding changed sectors here lost them (logged). Kinds call
  // Close_Quietly() in their own destructor; owners may call Close() first to see failures.
  virtual ~TLowLevelDrive();
  TLowLevelDrive(const TLowLevelDrive&) = delete;
  TLowLevelDrive& operator=(const TLowLevelDrive&) = delete;

  // --- lifecycle ---
  // Writes back everything pending through the kind's own Flush. Answers its result; may raise.
  bool Close();
  // Close() for destructors, unless the owner closed the drive since its last buffered write:
  // swallows and logs failures.
  void Close_Quietly() noexcept;
  virtual const char* ClassName() const { return "TLowLevelDrive"; }
  virtual std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const = 0;
  // True when the drive is of class LLCl (or below) and ANo is the number No; raises for a text.
  virtual bool IsEqualTo(const TDriveId& ANo, TLowLevelDriveClass LLCl) const;
  // True when Drv exists and both drives' identities are equal ignoring case.
  bool IsSameDrive(const TLowLevelDrive* Drv) const;
  virtual void Update() {}
  bool Is_Open() const { return No != -1; }
  virtual bool Reopen() { return true; }
  virtual bool Is_Scsi_Writable() const { return false; }

  // --- sector transfers ---
  // The checked read: True and the sectors, or False with the code (0xFF04 outside the drive,
  // buffer untouched). Raises ENotifyException for a negative count (ErrCode 0xFFFF).
  bool Read(int64_t LBAStart, int32_t Count, void* Buf, uint16_t& ErrCode);
  // The read through the cache; outside the drive the buffer is zero-filled (0xFF04).
  bool Read_Buffered(int64_t LBAStart, int32_t Count, void* Buf, uint16_t& ErrCode);
  // The write by the process-wide write mode: refused 0xFE00; virtual into the overlay (0xFE03
  // when full); direct through _Write. Outside the drive 0xFF04, nothing written.
  bool Write(int64_t LBAStart, int32_t Count, const void* Buf, uint16_t& ErrCode);
  bool Write_Buffered(int64_t LBAStart, int32_t Count, const void* Buf, uint16_t& ErrCode);
  virtual bool _Read_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, void* Buf, uint16_t& ErrCode);
  virtual bool _Write_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, const void* Buf, uint16_t& ErrCode);
  virtual bool Scsi_Write(int64_t LBAStart, int32_t Count, const void* Buf, uint16_t& ErrCode);
  // A pointer to the sector's cached 512 bytes (valid until the next access to another run), or
  // nullptr with the code.
  uint8_t* Get_Read_Ptr(int64_t LBA, uint16_t& ErrCode);
  virtual bool Is_Bitmapped() const { return false; }
  virtual bool Excluded_By_Bitmap(int64_t LBA) const { return false; }
  // The CRC-32 register (no final inversion) of the kept sector 0; 0xFFFFFFFF when unreadable.
  uint32_t Get_CRC32_Bootsector();
  std::string Get_Signature();

  // --- lock nesting (no mutual exclusion: counts the device locks of the platform) ---
  bool Lock();    // raises for a negative level; a device failure answers False and is logged
  bool Unlock();  // raises for a level <= 0
  // Writes back the cache. A kind that overrides it flushes the base first.
  virtual bool Flush();
  virtual bool Force_Size() { return true; }

  // --- cache and error handler ---
  TCache& Get_Cache();
  void Reset_Cache();
  void Clear_Cache();
  void Set_Cache_Status(int64_t l, TSectorDirty Status);
  virtual TIOErrorHandler* Get_IoErrorHandler() { return IOErrHdl.get(); }
  void Reset_IOErrorHandler();
  void Replace_IoErrorHandler(std::unique_ptr<TIOErrorHandler> NewHandler);
  void Reset_VTree();

  // --- queries ---
  virtual int32_t DriveKind() const { return -1; }
  virtual int64_t Total_Sectors() const { return 0; }
  int64_t Get_Sector_Multiplier() const;
  std::string Tlt() const { return Get_Sector_Multiplier() == 1 ? "" : "_T_"; }
  bool Get_Window(int64_t& AWindowStart, int64_t& AWindowEnd) const;
  void Set_Window(bool Status, int64_t AWindowStart, int64_t AWindowEnd, const std::string& AInfo);
  std::string Get_Window_Info() const;
  int64_t Get_Window_Sectors() const;
  static constexpr bool RetryOnBadSector() { return true; }
  static constexpr int64_t AuditRaster() { return 4096; }

  // --- texts ---
  virtual std::string Info_Sectors() const;
  virtual std::string Info_MB() const;
  virtual std::string Info_GB() const;
  virtual std::string Info_XX() const;
  virtual std::string Info_Drive_Typ() const { return "LOWLEVEL"; }
  virtual std::string Info_Drive_Letter_Virtual() const { return "LOWLEV:"; }
  virtual std::string Info_Drive_Letter_Shortened() const;
  virtual std::string Info_Drive_Letter_Ex_Shortened() const;
  virtual std::string Info_Drive_Letter_Ex() const { return Info_Drive_Letter(); }
  virtual std::string Info_Drive_Letter_Exx() const { return Info_Drive_Letter(); }
  virtual std::string Info_Drive_Letter_Without_Colon() const;
  virtual std::string Info_For_Treeview() const { return "N/A"; }
  virtual std::string Info_For_Treeview_Exx() const { return Info_For_Treeview(); }
  virtual std::string Info() const { return "N/A"; }
  // Label/value pairs for information panes (reads sector 0 when its checksum is not known).
  virtual void Info_Details_SalvoraX_Table(std::vector<std::string>& A);
  virtual std::string Info_Details_SalvoraX(bool Html) const { return Info_Drive_Letter_Ex(); }
  // "<text> (<decimal code>)"; "Unknown error" for codes without a text.
  virtual std::string Info_Error_Code(uint16_t ErrCode) const;
  virtual std::string Info_Mapping() const { return "?"; }
  // The drive's identity in lists and virtual images.
  std::string Info_Drive_Letter() const { return Info_Drive_Letter_Virtual(); }

  // --- reports ---
  static void Set_Error_Or_Default(uint16_t& ErrCode, uint32_t code, uint16_t fallback);
  // Counts a failed device transfer and logs it (with a "!divert!" line at the 1st, 10th, ...).
  void Post_Error_Message(int64_t ADrvNo, TIOOperation Operation, int64_t Sector, int64_t C, int64_t H,
                          int64_t S, int32_t Count, int32_t ErrCode);
  // Plausibility questions about suspicious sizes; False when the user does not go on.
  bool Size_Check();

  // --- byte access (through the cache) ---
  uint8_t GetByte(int64_t Index);  // raises when the sector cannot be had
  bool TryGetByte(int64_t Index, uint8_t& b);
  // Copies NumBytes bytes; from an unreadable sector on the rest is zeroed and False answered.
  bool TryGetBytes(int64_t Index, int64_t NumBytes, void* Buf);
  void PutByte(int64_t Index, uint8_t Item);  // raises when the sector cannot be had

  // --- sector cursor (not checked against the drive's bounds) ---
  void First_Sector() { fCurrentSector = 0; }
  void Last_Sector() { fCurrentSector = Total_Sectors() - 1; }
  void Goto_Sector(int64_t Sec) { fCurrentSector = Sec; }
  void Next_Sector(int64_t IncBy) { fCurrentSector += IncBy; }
  int64_t Current_Sector() const { return fCurrentSector; }
  bool Sectors_In_Bounds(int64_t StartSec, int64_t Cnt) const;
  bool EndOfDrive() const { return fCurrentSector >= Total_Sectors(); }
  uint8_t* Get_Sector();
  uint8_t Byte_At_Current_Sector(int32_t Offset);
  // Readers in the shape file-system walkers take; raise the silent abort after a Cancel.
  bool ClusterReader(int64_t Cl, int64_t Cnt, int64_t Cl0, int64_t ClusterSizeInBytes, void* Buf,
                     int32_t& ErrCode);
  bool SectorReader(int64_t Sec, int64_t Cnt, void* Buf, int32_t& ErrCode);

  // --- fields ---
  intptr_t Tag = 0;
  int32_t No = -1;                 // the kind's device number; -1 while not open
  uintptr_t hDrive = 0;
  std::unique_ptr<TIOErrorHandler> IOErrHdl;  // may be null (array members fail without asking)
  std::unique_ptr<TCache> Cache;   // created on first use
  TVTree VTree;
  RGeometry Geo;
  int64_t PhysicalBytesPerSector = 512;
  bool Windowed = false;
  int64_t WindowStart = -1, WindowEnd = -1;  // replaced only by Set_Window(True, ...)
  std::string WindowInfo;
  int32_t LockLevel = 0;           // >= 0; the device is locked while > 0 (not in virtual mode)
  LogMsgProc LogProc;              // empty: the drive logs nothing of its own
  bool Flattened = false;
  int64_t fCurrentSector = 0;
  int64_t BadReadWriteAttempts = 0;
  int64_t TotalRead = 0, TotalFail = 0;
  TBuf512 OriginalBootSector{};
  std::string Md5Hash;             // 32 lower-case hex digits, "ERROR", or empty before any read
  std::vector<bool> ReadAudit;     // empty: no audit; else one bit per AuditRaster() sectors
  int32_t RaidType = -1;
  int32_t RaidNoDrives = 0, RaidBlockSize = 0, RaidRotation = 0, RaidDriveNo = 0;

 protected:
  // The raw device transfers of the kind. They may assume 0 <= LBA, 0 < Count and
  // LBA + Count <= Total_Sectors().
  virtual bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) = 0;
  virtual bool _Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) = 0;
  virtual bool _Lock() { return true; }
  virtual bool _Unlock() { return true; }

 private:
  void Mark_Audit(int64_t LBAStart, int32_t Count);
  bool Read_With_Overlay(int64_t LBAStart, int32_t Count, uint8_t* Buf, uint16_t& ErrCode);
  bool Write_Virtual(int64_t LBAStart, int32_t Count, const uint8_t* Buf, uint16_t& ErrCode);
  void Keep_Boot_Sector(bool ok, const void* Buf);
  bool In_Drive(int64_t LBAStart, int64_t Count) const;
  void Log(const std::string& s) const;

  bool closed_ = false;  // Close() ran and no buffered write came after it
};

// The identity of a drive, "nil" for none (a missing member).
std::string Info_Drive_Letter(const TLowLevelDrive* Drv);

}  // namespace rq
