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
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "drives/PartType.h"
#include "platform/filesys.h"
#include "drives/llcache.h"
#include "drives/lldrive_copy.h"
#include "drives/lldrive_fast.h"
#include "drives/lldrive_hot.h"
#include "drives/lldrive_search.h"
#include "foundation/Subs.h"
#include "foundation/logmsg.h"

namespace rq {

class TList64;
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
  // Every drive is an instance of the base class itself; comparing the upcast of a reference
  // with nil would only draw the compiler's warning.
  static const TLowLevelDriveClassInfo info{[](const TLowLevelDrive& d) {
    if constexpr (std::is_base_of_v<T, TLowLevelDrive>)
      return true;
    else
      return dynamic_cast<const T*>(&d) != nullptr;
  }};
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
  // The device nodes and files the drive's sectors come from, which a write to the drive
  // changes: the device a disk or volume stands for, the files an image drive registered as
  // evidence. Empty for a drive in memory.
  virtual std::vector<std::string> Storage_Paths() const;
  virtual void Update() {}
  bool Is_Open() const { return No != -1; }
  virtual bool Reopen() { return true; }
  virtual bool Is_Scsi_Writable() const { return false; }

  // --- sector transfers ---
  // The checked read: True and the sectors, or False with the code (0xFF04 outside the drive,
  // buffer untouched). Raises ENotifyException for a negative count (ErrCode 0xFFFF).
  bool Read(int64_t LBAStart, int32_t Count, void* Buf, uint16_t& ErrCode);
  // A reader of the device's sectors (sector s at byte s x 512) that one other thread may use
  // while this drive goes on being used here, or nullptr: where the kind has none, and where a
  // sector may come from elsewhere (the hot plan, a bitmap). Read answers stay this drive's:
  // what the reader read counts only through Take_Concurrent_Read.
  std::unique_ptr<TPositionalReader> Concurrent_Reader();
  // Accepts Count sectors from LBAStart that a Concurrent_Reader read into Buf as Read's answer:
  // the read audit, the counters and the kept boot sector note them as Read would. False (nothing
  // noted) when Read would answer otherwise now: outside the drive, or virtually written sectors.
  bool Take_Concurrent_Read(int64_t LBAStart, int32_t Count, const void* Buf);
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

  // --- sector memos, sector entropies and checksums (lldrive_fast.cpp) ---
  // The read-ahead windows, the hash table of sector copies and the memoised sector entropies
  // (Read_Fast, Read_Hashed, Get_Fast_Sector_Entropy).
  TSectorMemos& Sector_Memos() { return Memos; }
  // Count sectors copied from Get_Read_Ptr one by one. True (also for Count <= 0); False with the
  // code at the first sector that cannot be had, Buf zeroed from that sector on.
  bool Read_Via_Get_Read_Ptr(int64_t LBAStart, int32_t Count, void* Buf, uint16_t& ErrCode);
  // CurEntropyMeasure of the sector at the cursor; 0 when it cannot be had.
  double Get_Sector_Entropy();
  // Cnt entropies of member sectors Sec.. of member DriveNo (from 0) through the member view
  // (IsRAID5) or of the drive's own sectors; entries from the first unreadable piece of up to 64
  // sectors on stay 0. Never raises for unreadable sectors.
  std::vector<double> Get_Sector_Entropy(int64_t Sec, int32_t Cnt, bool IsRAID5, int32_t NoDrives, int32_t DriveNo,
                                         int32_t BlockSize, int32_t Rotation);
  // The CRC-32 register (from 0xFFFFFFFF, no final inversion) over the readable sectors FromSec..
  // ToSec (ToSec -1: FromSec alone); unreadable sectors are skipped; 0xFFFFFFFF for an empty range.
  uint32_t Get_CRC32(int64_t FromSec, int64_t ToSec);

  // --- RAID member view: this drive holds a whole array, read as one member (lldrive_raid.cpp) ---
  // Stores the view's parameters (ADriveNo counts from 1; ARaidType -1 switches the view off).
  void Set_RAID_Mode(int32_t ARaidType, int32_t ANoDrives, int32_t ABlockSize, int32_t ARotation, int32_t ADriveNo);
  // Count sectors of member DriveNo (from 0) of a RAID-5 of NoDrives members from LBAStart into
  // Buf, parity sectors rebuilt by XOR of the other members; IsRAID5 False reads the drive as it
  // is. True when every sector was read or rebuilt; False with the code of the first failing
  // array read (0xFF04 beyond the drive or for a negative sector), or 0xFE05 for a member outside
  // the array or a block size below 1. Raises like Read for a negative Count.
  bool Read_RAID_Member(int64_t LBAStart, int32_t Count, void* Buf, uint16_t& ErrCode, bool IsRAID5, int32_t NoDrives,
                        int32_t DriveNo, int32_t BlockSize, int32_t Rotation);
  // Sector LBA of the member the view is set to, in one process-wide 512-byte buffer that every
  // later call (on any drive) overwrites; null with the code when it cannot be had.
  uint8_t* Get_Read_Ptr_For_RAID_Member(int64_t LBA, uint16_t& ErrCode);

  // --- whole-range operations (lldrive_copy.cpp) ---
  // Bytes FromByte .. FromByte + Cnt - 1 of the drive (or of the member view while RaidType >= 0)
  // into a new raw, compressed (Compressed, engine ACE) or LZ4 (".imz") image. With a Restriction
  // only the AuditRaster() units whose bit is set are read; the others are zeros. A sector the
  // error handler let pass is written as zeros and counted in Result. False after a failure or a
  // stop (told through Handle_Error; the image is closed, short), also one a termination signal
  // made (unasked, noted in Result); the FAT question's Cancel creates nothing. Raises nothing.
  bool CopyToFile(const std::string& FileName, bool MultiFile, bool Compressed, int64_t FromByte, int64_t Cnt,
                  TFileCopyProgress* Progress, const std::vector<bool>* Restriction, uint8_t ACE,
                  const std::string& RaidOptions = "", TCopyToFileResult* Result = nullptr);
  // Writes the image FileName (read through its container's stream) onto the drive from byte
  // TargetByte, at most MaxCnt bytes. Destructive: guarded and asked first. False when refused,
  // declined, stopped or failed (told to the user).
  bool PasteFromFile(const std::string& FileName, bool MultiFile, int64_t TargetByte, int64_t MaxCnt,
                     TFileCopyProgress* Progress);
  // Cnt sectors of FromDrive from SourceFromSec onto this drive from DestFromSec, 64 per transfer.
  // An ignored read error writes zeros for exactly the unreadable sectors. Destructive.
  bool CopyFrom_Sectors(TLowLevelDrive& FromDrive, int64_t SourceFromSec, int64_t DestFromSec, int64_t Cnt,
                        const TChangeProgressEvent& ChangeProgress, const TCheckStopEvent& Stop_Requested);
  // Cnt bytes of Drive from FromByte onto this drive at ToByte; overlapping ranges of one drive
  // are copied in the direction that reads every byte before it is overwritten. Destructive.
  bool CopyFrom(TLowLevelDrive& Drive, int64_t FromByte, int64_t ToByte, int64_t Cnt,
                const TChangeProgressEvent& ChangeProgress, const TCheckStopEvent& Stop_Requested);
  // Writes zeros over sector 0. True only when they reached the drive. Destructive.
  bool Zap0(uint16_t& ErrCode);
  // Bytes di .. di + Cnt - 1 := fb. Destructive.
  bool Fill(int64_t di, int64_t Cnt, uint8_t fb, const TChangeProgressEvent& ChangeProgress,
            const TCheckStopEvent& Stop_Requested);
  // Cnt sectors from Sec := Filler, BufSize sectors per write; no lock, guard or question.
  bool _Fill(int64_t Sec, int64_t Cnt, int32_t BufSize, uint8_t Filler, uint16_t& ErrCode);
  // 0 equal; -1/1 at the first difference (1: this drive's byte is greater); 2 no RefDrive;
  // 3 RefSec outside RefDrive; -3 Sec outside this drive; -4/4 a sector of this/RefDrive unreadable.
  int32_t CompareToDrive(TLowLevelDrive* RefDrive, int64_t Sec, int64_t RefSec, int64_t Cnt);
  // Count sectors from LBAStart into Buf, 64 per read, asking about failures; an ignored chunk
  // holds zeros for exactly its unreadable sectors, which are added to ReadErrors. Answers the
  // sectors read or skipped.
  int64_t Read_Large(int64_t LBAStart, int64_t Count, void* Buf, uint16_t& ErrCode, int64_t& ReadErrors,
                     bool& IgnoreReadErrors);
  // Writes the virtual-write overlay to the device; refused (overlay kept) unless writes are
  // direct. The overlay is emptied after every attempt. Destructive.
  bool Flush_VTree(const TChangeStringProgressEvent& ChangeProgress = {}, const TCheckStopEvent& Stop_Requested = {});

  // --- sector search, hex dump and boot search ranges; read audit (lldrive_search.cpp) ---
  TSectorSearch& Sector_Search() { return Searcher; }
  TReadAudit& Read_Audit() { return Auditor; }

  // --- hot plan: partitions mounted as volumes are read through the volume (lldrive_hot.cpp) ---
  // Switches the hot plan on; a physical disk also builds the plan.
  virtual void Enable_Hot(const std::string& AllowedMeasures);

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
  // Writes the drive's description (Info_Details_SalvoraX laid out in columns) under a "DRIVE"
  // box into the program log and its memory, indented by 2; nothing when MsgProc is empty (it
  // only switches the output on). Passes on what the description raises, indentation restored.
  void LogIt(const LogMsgProc& MsgProc);

  // --- partitions (lldrive_parts.cpp) ---
  // The drive's partition list, built from its MBR, extended chain and GPT on the first call and
  // answered unchanged (whatever the flags) later. Reading errors are logged and the list keeps
  // what was found; an unexpected error goes to the error handler, and is raised again only when
  // the user cancels there.
  virtual TPartList* Get_Part_List(bool AFlattened, bool ASuppressExtended);
  // Where Get_Part_List puts what it could not read in the tables: the program log. A drive that
  // is only a guess at an array, whose missing table says nothing about the evidence, keeps them
  // to itself.
  virtual void Note_Part_Table_Error(const std::string& Text) const;
  // A new list (owned by the caller) of every item's StartSector, after Get_Part_List(True, False).
  std::unique_ptr<TList64> Get_Part_List_BootSectors();
  int32_t Partition_Count() const;
  // The item at i; nullptr without a list or with an empty one (raises EListError outside it).
  TPartItem* Get_Partition(int32_t i) const;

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

  // --- counters and state the program reads ---
  int64_t Total_Read() const { return TotalRead; }    // sectors the device answered to Read
  int64_t Total_Fail() const { return TotalFail; }    // sectors of failed Read requests
  int64_t Sectors_Written() const { return SectorsWritten; }  // accepted from direct writes
  int32_t Lock_Level() const { return LockLevel; }
  // MD5 of the kept sector 0: 32 lower-case hex digits, "ERROR", or empty before any read.
  const std::string& Boot_Sector_Md5() const { return Md5Hash; }
  // Sectors held in the virtual-write overlay.
  size_t Virtual_Sector_Count() const { return VTree.Count(); }
  // The cache when one was created; never creates it (Get_Cache does).
  const TCache* Existing_Cache() const { return Cache.get(); }
  bool Hot_Enabled() const { return Hot.Enabled(); }
  // True while the drive is read as one member of the array it holds (Set_RAID_Mode).
  bool RAID_View_On() const { return RaidType >= 0; }

  // --- fields the program's other parts read directly ---
  intptr_t Tag = 0;                // free for the owner
  int32_t No = -1;                 // the kind's device number; -1 while not open
  uintptr_t hDrive = 0;            // the platform handle of the device (kinds that have one)
  RGeometry Geo;
  int64_t PhysicalBytesPerSector = 512;
  LogMsgProc LogProc;              // empty: the drive logs nothing of its own
  int64_t BadReadWriteAttempts = 0;  // failed device transfers (Post_Error_Message)
  std::unique_ptr<TPartList> PartList;  // null until the first Get_Part_List

 protected:
  // State the kinds maintain themselves.
  std::unique_ptr<TCache> Cache;   // created on first use
  TBuf512 OriginalBootSector{};
  THotPlan Hot{*this};  // off and empty until Enable_Hot; a kind with partitions fills it

  // The raw device transfers of the kind. They may assume 0 <= LBA, 0 < Count and
  // LBA + Count <= Total_Sectors().
  virtual bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) = 0;
  // The kind's reader for Concurrent_Reader; none by default.
  virtual std::unique_ptr<TPositionalReader> _Concurrent_Reader() { return nullptr; }
  virtual bool _Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) = 0;
  virtual bool _Lock() { return true; }
  virtual bool _Unlock() { return true; }
  // Drops what the sector memos keep of sectors [LBA, LBA + Count), whose contents have just
  // changed.
  void Forget_Sectors(int64_t LBA, int64_t Count) { Memos.Forget(LBA, Count); }

 private:
  bool Read_With_Overlay(int64_t LBAStart, int32_t Count, uint8_t* Buf, uint16_t& ErrCode);
  bool Write_Virtual(int64_t LBAStart, int32_t Count, const uint8_t* Buf, uint16_t& ErrCode);
  void Keep_Boot_Sector(bool ok, const void* Buf);
  bool In_Drive(int64_t LBAStart, int64_t Count) const;
  void Log(const std::string& s) const;

  bool closed_ = false;  // Close() ran and no buffered write came after it

  // Only the drive's own operations read these; tests reach them through TDriveInternals.
  friend struct TDriveInternals;
  std::unique_ptr<TIOErrorHandler> IOErrHdl;  // may be null (array members fail without asking)
  TVTree VTree;
  bool Windowed = false;
  int64_t WindowStart = -1, WindowEnd = -1;  // replaced only by Set_Window(True, ...)
  std::string WindowInfo;
  int32_t LockLevel = 0;           // >= 0; the device is locked while > 0 (not in virtual mode)
  bool Flattened = false;
  int64_t fCurrentSector = 0;
  int64_t SectorsWritten = 0;      // sectors the device accepted from direct writes
  int64_t TotalRead = 0, TotalFail = 0;
  std::string Md5Hash;             // 32 lower-case hex digits, "ERROR", or empty before any read
  TSectorMemos Memos{*this};  // told of every changed sector (Forget_Sectors)
  TSectorSearch Searcher{*this};
  TReadAudit Auditor{*this};  // marked by every Read
  int32_t RaidType = -1;
  int32_t RaidNoDrives = 0, RaidBlockSize = 0, RaidRotation = 0, RaidDriveNo = 0;
};

// The identity of a drive, "nil" for none (a missing member).
std::string Info_Drive_Letter(const TLowLevelDrive* Drv);

}  // namespace rq
