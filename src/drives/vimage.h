#pragma once
// Virtual images: a small XML file (".vim") that assembles a drive from stretches of other
// drives, synthetic sectors and striped loops that interleave the blocks of several members
// (rebuilding a missing block by XOR or Reed-Solomon). TScheduledDrive reads the description into
// a schedule and serves reads from it; it never writes.
//
// The file is outside input: every count, size and offset taken from it is checked before use;
// a description that does not fit fails the open (VQ#1204) instead of reading out of bounds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "drives/filedriv.h"

namespace pugi {
class xml_node;
class xml_document;
}  // namespace pugi

namespace rq {

class TScheduledDrive;

// One member of a loop. LLDrive is not owned (the source pool holds it); nil for a fill source,
// which reads as zeros inside a loop.
struct TScheduleItemDrive {
  TLowLevelDrive* LLDrive = nullptr;
  int64_t DriveFromSec = 0, DriveToSec = -1;  // the member's sector range (inclusive)
  std::string NullTag, BytesTag, BootTag;
  std::string Info() const;
};

class TScheduleLoop {
 public:
  // Upper bound of the stripe lines of one cycle; more fails the open.
  static constexpr int64_t kMaxStripeLines = 65536;
  // Upper bound of the positions of one Reed-Solomon term (255 data members, P and Q).
  static constexpr size_t kMaxRsPositions = 257;
  // Upper bounds of the stripe fields and of the bytes of stripe text that one virtual image
  // (with the virtual images it names) may expand to, repeats counted: a million block
  // references is far more than any real array layout needs, and keeps a hostile file's
  // schedule in the order of 100 MB.
  static constexpr int64_t kMaxScheduleFields = 1 << 20;
  static constexpr int64_t kMaxScheduleBytes = 16 << 20;

  // Sets the stripe lines; splits each line into its trimmed, upper-cased expressions.
  void Set_Stripes(std::vector<std::string> Lines);
  // Sectors of line Index (fields x BlockSize); 0 for a line of blanks.
  int64_t Stripe_Sectors(size_t Index) const;
  int64_t Cycle_Sectors() const { return cycle_; }
  // Cycle_Sectors x LoopRepeat (checked against overflow when the loop is built).
  int64_t Total_Sectors() const { return cycle_ * LoopRepeat; }
  // Reads Count loop sectors from Sector on. False with the code of the first failing member
  // read (0xFFFF for a malformed Reed-Solomon term). Raises ENotifyException for a member number
  // outside the loop or an empty expression, and what Evaluate_Reed_Salomon raises.
  bool _Read(int64_t Sector, int32_t Count, uint8_t* Buf, uint16_t& ErrCode);
  // One member sector m of the expression Exp into Buf (512 bytes).
  bool Read_DrvExp(const std::string& Exp, int64_t m, uint8_t* Buf, uint16_t& ErrCode);
  bool Eval_ReedSalomon_Exp(const std::string& Exp, int64_t m, uint8_t* Buf, uint16_t& ErrCode);
  std::string Info() const;

  int64_t LoopRepeat = 0;                 // cycles; >= 0
  std::vector<TScheduleItemDrive> Drives;  // members 1..n in document order
  std::vector<std::string> Stripes;        // the lines as written
  int32_t BlockSize = 1;                   // sectors per block; >= 1 once the loop has sectors

 private:
  // Member n's sector at (DriveFromSec + m) into Buf; zeros beyond its source or without one.
  bool Read_Member(int64_t n, int64_t m, uint8_t* Buf, uint16_t& ErrCode);
  std::vector<std::vector<std::string>> fields_;  // per line: its expressions
  std::vector<int64_t> line_start_;               // per line: first sector within the cycle
  int64_t cycle_ = 0;
};

class TScheduleItem {
 public:
  TScheduleItem(int64_t AFromSec, int64_t AToSec, int64_t ADriveFromSec, int64_t ADriveToSec, TLowLevelDrive* ALLDrive);
  // The item of a root "drive" element at BaseSec; nil (after the warning VQ#984) when its range
  // holds no sector. Raises like Parse_Schedule_Item_Desc, and for a range that would pass the
  // largest sector number.
  static std::unique_ptr<TScheduleItem> CCreate_Drive(TScheduledDrive* VimDrive, int64_t BaseSec, const std::string& Desc);
  // The item of a "loop" element; nil (after the warning VQ#1052) when it has no sectors. Raises
  // ENotifyException for a loop without "cycle", a block size below 1 where one is needed, too
  // many stripe lines or a size beyond the largest sector number.
  static std::unique_ptr<TScheduleItem> CCreate_Loop(TScheduledDrive* VimDrive, int64_t BaseSec, const pugi::xml_node& Node);
  bool Source_Satisfies(int64_t Sector) const;
  bool _Read(int64_t Sector, int32_t Count, uint8_t* Buf, uint16_t& ErrCode);
  std::string Info() const;

  int64_t FromSec, ToSec;            // virtual sectors served (inclusive)
  int64_t DriveFromSec, DriveToSec;  // source (or loop) sectors; same extent as the virtual range
  TLowLevelDrive* LLDrive;           // not owned; nil for a loop or a fill source
  std::unique_ptr<TScheduleLoop> SchLoop;
  std::string NullTag, BytesTag, BootTag;
  std::vector<uint8_t> BytesData;    // BytesTag decoded (once, when the item is built)
  bool SeedSet = false;
};

class TScheduleList {
 public:
  // The overlap warnings (VQ#677) between neighbours in document order.
  void Check() const;
  int64_t Total_Sectors() const;
  // The first item whose virtual range holds Sector; nil when none does.
  TScheduleItem* Find_Item(int64_t Sector) const;
  // The item at Index (document order); PutSchedule replaces it (the list owns Item, the old
  // one is freed). Both raise EListError for an index outside the list.
  TScheduleItem* GetSchedule(size_t Index) const;
  void PutSchedule(size_t Index, std::unique_ptr<TScheduleItem> Item);
  bool _Read(int64_t Sector, int32_t Count, uint8_t* Buf, uint16_t& ErrCode);
  size_t Count() const { return Items.size(); }

  std::vector<std::unique_ptr<TScheduleItem>> Items;  // document order; owned
  TLowLevelDrive* LastLLDrive = nullptr;  // source of the first sector of the latest read
};

// Parses an item descriptor ("HD128:0-99", "/data/a.img:2048-", "NULL(255):0-9", ...) split at
// its last ':'. Bytes, when given, receives the decoded bytes of a BYTES tag. Shows VQ#947 and
// raises the silent abort for an unknown drive part.
void Parse_Schedule_Item_Desc(TScheduledDrive* VimDrive, const std::string& Desc, TLowLevelDrive*& LLDrive,
                              int64_t& DriveFromSec, int64_t& DriveToSec, std::string& NullTag,
                              std::string& BytesTag, std::string& BootTag, std::vector<uint8_t>* Bytes = nullptr,
                              const std::string& DiskIdentity = "");
// Applies a range text ("", "a", "a-", "-b", "a-b") to a first and last sector.
void Apply_Range(const std::string& Range, int64_t& First, int64_t& Last);
// Builds the schedule of a loaded document; raises what building an item raises.
std::unique_ptr<TScheduleList> Read_Virtual_Image(const pugi::xml_document& Xml, TScheduledDrive* Owner);

class TScheduledDrive : public TCustomImageDrive {
 public:
  // A virtual image of more sectors (1 PiB) than any disk or array it could describe asks
  // before it opens.
  static constexpr int64_t kImplausibleSectors = int64_t{1} << 41;
  // Opens the file named by ID. Raises when the open re-raises (Cancel in the error handler,
  // the silent abort after an unknown drive name).
  TScheduledDrive(const TDriveId& ID, LogMsgProc ALogProc);
  // A virtual image from XML text held in memory; FileName is the trimmed name (one trailing ':'
  // removed), kept for display only.
  static std::unique_ptr<TScheduledDrive> Create_From_String(const std::string& FileName, const std::string& Text,
                                                             LogMsgProc ALogProc);
  ~TScheduledDrive() override;
  const char* ClassName() const override { return "TScheduledDrive"; }
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override;
  // True once the schedule is built (at once when already open); False after the error box or
  // the error handler, or where a disk of the image was not read (NotOpened, logged). Raises
  // again when the error handler answers Cancel.
  bool Open(const std::string* Text = nullptr);
  TIOErrorHandler* Get_IoErrorHandler() override;
  int32_t DriveKind() const override { return 3; }
  int64_t Total_Sectors() const override;
  std::string Info_Drive_Typ() const override { return "Virtual image"; }
  void Info_Details_SalvoraX_Table(std::vector<std::string>& A) override;
  std::string Info_Error_Code(uint16_t ErrCode) const override;
  std::string Inherent_Extension() const override { return "VIM"; }

  // The file drives the schedule reads (shared with other open images naming the same files),
  // held for as long as this image lives: declared before Schedule, they outlive its pointers.
  std::vector<std::shared_ptr<TLowLevelDrive>> Sources;
  std::unique_ptr<TScheduleList> Schedule;  // nil until an open succeeds
  bool Loaded = false;                      // the schedule is built (Open succeeded)
  // Why the image did not open where one of its disks was not read ("you chose not to read its
  // disk HD130:"); "" otherwise.
  std::string NotOpened;

 protected:
  // Raises ENotifyException (VQ#1250) for a first sector outside the drive.
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override;
  // Refuses every write with code 19 (write protected).
  bool _Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) override;

 private:
  TScheduledDrive(const std::string& Name, LogMsgProc ALogProc, bool);
  void Load(const std::string* Text);
};

// The drive of a drive part ("HD128:", "/a.img:", "/b.vim:"), nil when the part names no drive
// that can be made. A drive of the program-wide drive list of that kind and identity is used as
// it is; a disk is made and added there, so that a virtual image naming a disk reads the same
// drive object as the rest of the program. A file is read through a drive that Owner holds
// (Sources), shared with every open virtual image naming the same file and closed with the last
// of them; without an Owner it is kept to the end of the program. A disk written with the
// identity it had (DiskIdentity, the drive element's "disk" attribute) is read only while its
// number names that disk, else as Disk_To_Read decides; where nothing is read, Owner's NotOpened
// says which disk and why, and the silent abort is raised (the image then does not open).
TLowLevelDrive* Vim_Source_Drive(const std::string& DrivePart, TScheduledDrive* Owner,
                                 const std::string& DiskIdentity = "");
// Frees the program-wide drive list and the sources kept without an owner (tests; end of the
// program).
void Reset_Vim_Source_Drives();
// Registers TScheduledDrive in the drive factory under "TScheduledDrive" (its id is the file).
void Register_Scheduled_Drive_Kind();

}  // namespace rq
