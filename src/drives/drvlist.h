#pragma once
// Drive descriptors and the drive list. A descriptor names a drive by a short text: "HD128:"
// (a physical disk by BIOS number), "C:" (a volume), a file name (an image, or a virtual image
// for ".vim"), optionally followed by a sector range. The drive list creates drives from numbers,
// names and descriptors, owns them, finds them again, and offers a few whole-list services:
// partition-to-volume mapping, unused disk space, virtual-write flushing and diagnostic texts.
//
// Descriptors come from users and files: every routine here parses strictly and answers
// nothing, False or 0 for text it does not understand; none of them raises for odd text.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drives/lldrive.h"

namespace rq {

// ---- descriptor routines ----

// True for "FD0:", "FD1:" and "HD" + three digits from 128 to 255 + ":" (blanks trimmed, any case).
bool Is_Physical_LLDriveDesc(const std::string& Desc);
// 0 empty; 1 physical (begins with "HD", "FD" or "DISK"); 5 "REMOTE_"; 2 a volume ("C:" not
// followed by "\"); 4 a ".VIM" path; 3 any other path.
int32_t LLDriveDesc_Kind(const std::string& Desc);
// Splits at the last ":" unless a "\" follows it: Drive the text before it, Rest the trimmed text
// after it. Without such a colon Drive is the whole text and Rest empty.
void Split_Drive_Desc(const std::string& Desc, std::string& Drive, std::string& Rest);
// True for "NULL" and texts matching "NULL(*)", "BYTES(*)" or "BOOT(*)" (any case): fill sources.
bool Is_Fill_Source_Desc(const std::string& Desc);

// ---- the drive list ----

// The default identities of one drive class, created at most once.
struct TDefaultDesc {
  TLowLevelDriveClass LLCl = nullptr;
  std::vector<TDriveId> Range;
  bool Loaded = false;
};

// Answers Yes to a drive's virtual-write overlay: writes it to the device; False on failure.
using TVTreeFlusher = std::function<bool(TLowLevelDrive&)>;

class TDriveList {
 public:
  // An empty list; with LLCl, Range becomes its default set and is loaded at once.
  explicit TDriveList(const std::vector<TDriveId>& Range = {}, TLowLevelDriveClass LLCl = nullptr);
  // Frees the default sets, then every drive.
  ~TDriveList();
  TDriveList(const TDriveList&) = delete;
  TDriveList& operator=(const TDriveList&) = delete;

  void Add_Default(const std::vector<TDriveId>& Range, TLowLevelDriveClass LLCl, bool Loaded);
  // Creates the drives of the first default set of exactly LLCl unless already loaded.
  void Load_Default(TLowLevelDriveClass LLCl);
  // A new drive of the class registered for LLCl, or nullptr. An exception (also the class's
  // having no registered kind) goes to the error handler with "Error creating DriveList entry
  // (VQ#241)"; raised again when the user cancels there, else nullptr.
  std::unique_ptr<TLowLevelDrive> Make_Drive(const TDriveId& ID, TLowLevelDriveClass LLCl);
  // Takes the drive, logging "Found " + its Info through LogProc when set. Answers it.
  TLowLevelDrive* Add(std::unique_ptr<TLowLevelDrive> Drive);
  // The physical disk of that number added to the list; nullptr when it does not open.
  TLowLevelDrive* Add_BiosDrive(int64_t No);
  // Creates every ID no drive of the list equals; then Update of every drive.
  void Update(const std::vector<TDriveId>& IDs, TLowLevelDriveClass LLCl);

  int Count() const { return static_cast<int>(items_.size()); }
  TLowLevelDrive* Get(int Index) const;  // nullptr outside the list
  // Replaces (and frees) the drive at Index; nothing outside the list.
  void Put(int Index, std::unique_ptr<TLowLevelDrive> Drive);
  TLowLevelDrive* Get_Drive(int Index) const { return Get(Index); }
  // The first drive of class LLCl equal to ID; nullptr when none.
  TLowLevelDrive* Get_Drive(const TDriveId& ID, TLowLevelDriveClass LLCl) const;
  // Load_Default of LLCl, then the lookup by number.
  TLowLevelDrive* Get_Drive(int64_t No, TLowLevelDriveClass LLCl);
  // The drive a descriptor names, created when needed; nullptr when none (a mask adds the
  // matching files and answers nullptr).
  TLowLevelDrive* Get_Drive_By_Desc(const std::string& Desc);
  TLowLevelDrive* Get_Drive(const std::string& Desc) { return Get_Drive_By_Desc(Desc); }
  // The first drive whose name equals Name ignoring case; nullptr when none.
  TLowLevelDrive* DriveLetter_To_LLDrive(const std::string& Name) const;
  bool Has_at_least_one_Physical_Drive() const;
  bool Has_Type(TLowLevelDriveClass LLCl) const;
  std::string Info_Drives() const;
  std::string Info_String(const std::string& Name) const;
  void LogIt(const LogMsgProc& MsgProc) const;

  // Drive and sector range of a descriptor ("HD128:100-200"): True with the drive (created on
  // demand) and First/Last; False with nullptr, 0 and -1.
  bool LLDriveDesc_To_SecParams(const std::string& Desc, TLowLevelDrive*& Drv, int64_t& First, int64_t& Last);
  // Drive (only among the list's drives) and byte range of a descriptor; the same answers.
  bool LLDriveDesc_To_Params(const std::string& Desc, TLowLevelDrive*& Drv, int64_t& First, int64_t& Last) const;
  bool Add_LLDrive_By_Desc(const std::string& Desc);

  void Reset_All_VTrees();
  // Asks for every drive with virtually written sectors whether to write them. Yes writes them
  // through Flush (False when that fails), No goes on, Cancel answers False. True at the end.
  bool Ask_VTree_Flush(const TVTreeFlusher& Flush);
  // 27 entries: at 1..26 a copy of sector 0 of the list's volume of that number, else null.
  std::vector<std::unique_ptr<TBuf512>> Get_Logical_BootSectors();
  // Adds an item for every stretch of more than a cylinder outside the partitions of each disk.
  void Detect_Gaps();
  // Ties volumes to the partitions of physical disks by their boot sectors' digests.
  void Make_Mapping();

  std::vector<TDefaultDesc> Defaults;  // the default sets, in the order added
  LogMsgProc LogProc;                  // when set, told of every drive added
  bool Mapped = false;                 // Make_Mapping ran
  bool Gapped = false;                 // Detect_Gaps ran

 private:
  void Add_Drives(const std::vector<TDriveId>& IDs, TLowLevelDriveClass LLCl);
  void Map_Volume(TLowLevelDrive& Volume, TPartItem& V);
  std::vector<std::unique_ptr<TLowLevelDrive>> items_;  // owned, in the order added
};

// ---- program-wide list ----

// The program-wide list: on first use empty, with the default sets TBiosDrive 0, 1, 128..143
// and TLogicalDisk 1..26, neither loaded. Lives to the end of the program.
TDriveList& Global_Drive_List();
// Frees the program-wide list and its drives (the next use makes a new one).
void Free_Global_Drive_List();
// Full paths of the files matching Mask (expanded to a full path first), in name order.
std::vector<TDriveId> Files_To_IDs(const std::string& Mask);
// Update of List (the program-wide list when null) with the files of Mask or the one number.
void Add_Drives_By_Mask(const std::string& Mask, TLowLevelDriveClass LLCl, TDriveList* List);
void Add_Drive_By_Number(int64_t No, TLowLevelDriveClass LLCl, TDriveList* List);

// The class registered under a kind name ("TBiosDrive"), or nullptr.
TLowLevelDriveClass Drive_Class_Named(const std::string& KindName);

// The machine's disks now (BIOS numbers 128..143 that open), each open while the list lives.
std::unique_ptr<TDriveList> Disks_Now();

}  // namespace rq
