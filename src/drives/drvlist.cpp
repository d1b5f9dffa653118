// The drive list: creating, keeping and finding drives; texts; the program-wide list.
#include "drives/drvlist.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/volumeio.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

// Searches the registered kinds in name order and answers the first whose Class is LLCl, so a
// class registered under two names resolves to the alphabetically first name. A null class answers
// nullptr without searching.
const TDriveKind* Kind_Of_Class(TLowLevelDriveClass LLCl) {
  if (!LLCl) return nullptr;
  for (const auto& name : Drive_Kind_Names())
    if (const TDriveKind* k = Find_Drive_Kind(name); k && k->Class == LLCl) return k;
  return nullptr;
}

// True when Drive is of class LLCl and equal to ID. An ID of the other form (a number for a
// file drive, a text for a device) names a different drive.
bool Drive_Equals(const TLowLevelDrive& Drive, const TDriveId& ID, TLowLevelDriveClass LLCl) {
  // The class test comes first, so IsEqualTo only ever sees drives of LLCl. An ENotifyException
  // raised while comparing counts as not equal, so a lookup never stops on one drive's failed
  // comparison.
  if (!LLCl || !LLCl->Is_Instance(Drive)) return false;
  try {
    return Drive.IsEqualTo(ID, LLCl);
  } catch (const ENotifyException&) {
    return false;
  }
}

// False for a physical disk drive whose number names another disk now than the one it opened:
// it still reads its own disk, but is no longer the drive of that number.
bool Still_The_Named_Disk(const TLowLevelDrive& Drive) {
  const auto* disk = dynamic_cast<const TBiosDrive*>(&Drive);
  // Drives other than TBiosDrive always pass.
  return !disk || disk->Reads_Named_Disk();
}

}  // namespace

TLowLevelDriveClass Drive_Class_Named(const std::string& KindName) {
  const TDriveKind* k = Find_Drive_Kind(KindName);
  return k ? k->Class : nullptr;
}

TDriveList::TDriveList(const std::vector<TDriveId>& Range, TLowLevelDriveClass LLCl) {
  // Without a class the list stays empty and gets no default set.
  if (!LLCl) return;
  Add_Default(Range, LLCl, false);
  Load_Default(LLCl);
}

TDriveList::~TDriveList() {
  Defaults.clear();
  items_.clear();
}

void TDriveList::Add_Default(const std::vector<TDriveId>& Range, TLowLevelDriveClass LLCl, bool Loaded) {
  Defaults.push_back({LLCl, Range, Loaded});
}

void TDriveList::Load_Default(TLowLevelDriveClass LLCl) {
  for (size_t i = 0; i < Defaults.size(); ++i) {
    if (Defaults[i].LLCl != LLCl) continue;
    if (Defaults[i].Loaded) return;
    const auto range = Defaults[i].Range;
    Add_Drives(range, LLCl);
    // Loaded is set even when some IDs made no drive, so a default set is never tried a second
    // time.
    Defaults[i].Loaded = true;
    return;
  }
}

std::unique_ptr<TLowLevelDrive> TDriveList::Make_Drive(const TDriveId& ID, TLowLevelDriveClass LLCl) {
  try {
    const TDriveKind* kind = Kind_Of_Class(LLCl);
    if (!kind) Raise_Notify("TDriveList.Make_Drive: Unknown type");
    return kind->Create(ID, LogProc);
  } catch (const std::exception& e) {
    // Ignore skips this ID with nullptr; Cancel rethrows the original exception to the caller.
    if (Handle_Error(e, "Error creating DriveList entry (VQ#241)", Btns(mbIgnore, mbCancel)) == mrCancel) throw;
    return nullptr;
  }
}

TLowLevelDrive* TDriveList::Add(std::unique_ptr<TLowLevelDrive> Drive) {
  if (!Drive) return nullptr;
  if (LogProc) LogProc("Found " + Drive->Info());
  items_.push_back(std::move(Drive));
  return items_.back().get();
}

void TDriveList::Add_Drives(const std::vector<TDriveId>& IDs, TLowLevelDriveClass LLCl) {
  for (const auto& id : IDs) {
    auto d = Make_Drive(id, LLCl);
    // A drive that reports No -1 is not added and is destroyed here.
    if (d && d->No != -1) Add(std::move(d));
  }
}

TLowLevelDrive* TDriveList::Add_BiosDrive(int64_t No) {
  auto d = Make_Drive(TDriveId{No}, Class_Of<TBiosDrive>());
  if (!d || d->No == -1) return nullptr;
  return Add(std::move(d));
}

void TDriveList::Update(const std::vector<TDriveId>& IDs, TLowLevelDriveClass LLCl) {
  // Only IDs without an equal drive are created, so repeating Update adds no duplicates.
  // Afterwards every drive in the list gets Update, old and new alike.
  std::vector<TDriveId> missing;
  for (const auto& id : IDs)
    if (!Get_Drive(id, LLCl)) missing.push_back(id);
  Add_Drives(missing, LLCl);
  for (auto& d : items_) d->Update();
}

TLowLevelDrive* TDriveList::Get(int Index) const {
  return Index >= 0 && Index < Count() ? items_[static_cast<size_t>(Index)].get() : nullptr;
}

void TDriveList::Put(int Index, std::unique_ptr<TLowLevelDrive> Drive) {
  if (Index >= 0 && Index < Count()) items_[static_cast<size_t>(Index)] = std::move(Drive);
}

TLowLevelDrive* TDriveList::Get_Drive(const TDriveId& ID, TLowLevelDriveClass LLCl) const {
  for (const auto& d : items_)
    if (d && Drive_Equals(*d, ID, LLCl) && Still_The_Named_Disk(*d)) return d.get();
  return nullptr;
}

TLowLevelDrive* TDriveList::Get_Drive(int64_t No, TLowLevelDriveClass LLCl) {
  // Loading the class's default set first means its drives are created on the first lookup that
  // needs them.
  Load_Default(LLCl);
  return Get_Drive(TDriveId{No}, LLCl);
}

TLowLevelDrive* TDriveList::DriveLetter_To_LLDrive(const std::string& Name) const {
  const std::string want = Lower(Name);
  for (const auto& d : items_)
    if (d && Lower(d->Info_Drive_Letter()) == want) return d.get();
  return nullptr;
}

bool TDriveList::Has_at_least_one_Physical_Drive() const { return Has_Type(Class_Of<TBiosDrive>()); }

bool TDriveList::Has_Type(TLowLevelDriveClass LLCl) const {
  return LLCl && std::any_of(items_.begin(), items_.end(), [&](const auto& d) { return d && LLCl->Is_Instance(*d); });
}

std::string TDriveList::Info_Drives() const {
  std::string s;
  // Example: drives A: and C: give "A:,C:".
  for (const auto& d : items_) s += (s.empty() ? "" : ",") + Info_Drive_Letter(d.get());
  return s;
}

std::string TDriveList::Info_String(const std::string& Name) const {
  std::vector<const TLowLevelDrive*> drives;
  if (!Name.empty()) {
    if (const TLowLevelDrive* d = DriveLetter_To_LLDrive(Name)) drives.push_back(d);
  } else {
    for (const auto& d : items_) drives.push_back(d.get());
  }
  std::string s;
  for (size_t k = 0; k < drives.size(); ++k) {
    const TLowLevelDrive* d = drives[k];
    const auto i = static_cast<int64_t>(k);
    // The index counts the chosen drives, so a lookup by Name always yields
    // DRIVE0=...,C0=...,LBA0=...; two drives give DRIVE0=... followed by ,DRIVE1=....
    s += (k ? "," : "") + Format("DRIVE%d=%s,C%d=%d,H%d=%d,S%d=%d,SECS%d=%d,LBA%d=%d", i, d->Info_Drive_Letter(), i,
                                 d->Geo.C, i, d->Geo.H, i, d->Geo.S, i, d->Geo.Secs, i, d->Total_Sectors());
  }
  return s;
}

void TDriveList::LogIt(const LogMsgProc& MsgProc) const {
  if (!MsgProc) return;
  MsgProc(Ascii_Box("DRIVELIST " + std::to_string(Count()) + " drives", 0, 0));
  for (const auto& d : items_) d->LogIt(MsgProc);
}

void TDriveList::Reset_All_VTrees() {
  for (auto& d : items_) d->Reset_VTree();
}

bool TDriveList::Ask_VTree_Flush(const TVTreeFlusher& Flush) {
  for (auto& d : items_) {
    const size_t n = d->Virtual_Sector_Count();
    if (n == 0) continue;
    const int r = Message_Dlg(Format("Do you want to write %d sectors on %s?", static_cast<int64_t>(n),
                                     d->Info_Drive_Letter()) +
                                  "\rIF YOU ANSWER \"YES\" DATA WILL BE DESTROYED!",
                              mtWarning, Btns(mbYes, mbNo, mbCancel), 0);
    // Yes without a flusher, or with a failing flush, stops at once and leaves later drives
    // unasked. Any answer other than Yes or No also stops.
    if (r == mrYes) {
      if (!Flush || !Flush(*d)) return false;
    } else if (r != mrNo) {
      return false;
    }
  }
  return true;
}

std::vector<std::unique_ptr<TBuf512>> TDriveList::Get_Logical_BootSectors() {
  // Index 0 is never filled, so a volume number indexes its slot directly.
  std::vector<std::unique_ptr<TBuf512>> out(27);
  for (auto& d : items_) {
    // Only drives whose DriveKind is 1 with No from 1 to 26 qualify, and the first such drive for
    // a number keeps its slot.
    if (d->DriveKind() != 1 || d->No < 1 || d->No > 26 || out[static_cast<size_t>(d->No)]) continue;
    auto block = std::make_unique<TBuf512>();
    block->fill(0);
    uint16_t err = 0;
    // The error code is not checked, so the block is kept whatever Read reports. The zero fill
    // covers any bytes Read leaves unwritten.
    d->Read(0, 1, block->data(), err);
    out[static_cast<size_t>(d->No)] = std::move(block);
  }
  return out;
}

// ---- program-wide list ----

namespace {
std::unique_ptr<TDriveList>& Global_Slot() {
  // A function-local static creates the list on first use and lets Free_Global_Drive_List drop it
  // so the next use builds a new one.
  static std::unique_ptr<TDriveList> list;
  return list;
}
}  // namespace

TDriveList& Global_Drive_List() {
  auto& slot = Global_Slot();
  if (!slot) {
    slot = std::make_unique<TDriveList>();
    std::vector<TDriveId> bios{int64_t{0}, int64_t{1}};
    for (int64_t n = 128; n <= 143; ++n) bios.emplace_back(n);
    std::vector<TDriveId> volumes;
    for (int64_t n = 1; n <= 26; ++n) volumes.emplace_back(n);
    // Both sets are registered unloaded. Their drives, 18 BIOS numbers and 26 volumes, are created
    // only when Load_Default runs for that class.
    slot->Add_Default(bios, Class_Of<TBiosDrive>(), false);
    slot->Add_Default(volumes, Class_Of<TLogicalDisk>(), false);
  }
  return *slot;
}

void Free_Global_Drive_List() { Global_Slot().reset(); }

std::vector<TDriveId> Files_To_IDs(const std::string& Mask) {
  std::vector<TDriveId> ids;
  if (Mask.empty()) return ids;
  std::error_code ec;
  // A relative mask is resolved against the current directory. A path that cannot be resolved
  // answers no IDs.
  const auto full = std::filesystem::absolute(Mask, ec);
  if (ec) return ids;
  auto names = List_Files(full.lexically_normal().string());
  std::sort(names.begin(), names.end());
  for (auto& n : names) {
    struct stat st {};
    // Only regular files become IDs; directories and names that stat cannot read are dropped, and
    // the order stays that of the sorted full paths.
    if (::stat(n.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ids.emplace_back(std::move(n));
  }
  return ids;
}

void Add_Drives_By_Mask(const std::string& Mask, TLowLevelDriveClass LLCl, TDriveList* List) {
  (List ? *List : Global_Drive_List()).Update(Files_To_IDs(Mask), LLCl);
}

void Add_Drive_By_Number(int64_t No, TLowLevelDriveClass LLCl, TDriveList* List) {
  (List ? *List : Global_Drive_List()).Update({TDriveId{No}}, LLCl);
}

std::unique_ptr<TDriveList> Disks_Now() {
  std::vector<TDriveId> ids;
  for (int64_t no = 128; no <= 143; ++no) ids.emplace_back(no);
  // The constructor loads all 16 numbers at once. A number yielding no drive, or a drive with No
  // -1, is left out.
  return std::make_unique<TDriveList>(ids, Class_Of<TBiosDrive>());
}

}  // namespace rq
