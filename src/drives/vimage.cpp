// The virtual-image drive: opening the description and serving reads from its schedule.
#include "drives/vimage.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/drvlist.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/strutils.h"
#include "platform/devcatalog.h"
#include "platform/evidence.h"

namespace rq {

namespace {

// The files whose open is under way: a virtual image that names itself, directly or through
// others, would otherwise open itself without end.
std::set<std::string>& Opening() {
  // A name is inserted by Load before parsing and erased when Load leaves.
  static std::set<std::string> s;
  return s;
}

// The kind and identity of a drive part, or false when it names no drive we can make.
bool Source_Kind(const std::string& part, std::string& kind, TDriveId& id) {
  const std::string u = Upper(part);
  // A drive part always ends in ':', e.g. "HD128:" or "/a.img:".
  if (u.size() < 2 || u.back() != ':') return false;
  if (u.rfind("HD", 0) == 0 || u.rfind("FD", 0) == 0) {
    // The text between the two-letter prefix and the colon, e.g. "128" for "HD128:".
    const std::string digits = u.substr(2, u.size() - 3);
    // At most three digits, so std::stoi below cannot overflow.
    if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    kind = "TBiosDrive";
    id = static_cast<int64_t>(std::stoi(digits));
    return true;
  }
  const std::string path = part.substr(0, part.size() - 1);
  // A path that Bios_Number_Of_Path maps to a disk number is read as that disk, not as a file.
  if (const int32_t disk = Bios_Number_Of_Path(path); disk >= 0) {  // a disk's block device is that disk
    kind = "TBiosDrive";
    id = int64_t{disk};
    return true;
  }
  std::error_code ec;
  // Anything that is not an existing regular file names no drive.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  kind = File_Drive_Kind(path);
  id = path;
  return true;
}

// Warns about a virtual image larger than any disk or array it could describe (a fill source
// may claim any number of sectors); the user may go on, Cancel raises the silent abort.
void Check_Plausible_Size(const std::string& name, int64_t sectors) {
  // The limit is 2^41 sectors; anything at or below it opens without asking.
  if (sectors <= TScheduledDrive::kImplausibleSectors) return;
  const int r = Message_Dlg(Format("The virtual image '%s' claims %.0n sectors (%s). The size is implausible for "
                                   "the file: it may be damaged or forged. Open it anyway?",
                                   name, double(sectors), Size_Str(double(sectors) * 512, 4)),
                            mtWarning, Btns(mbOK, mbCancel));
  // Any answer other than OK raises the silent abort, which fails the open.
  if (r != mrOk) Raise_Abort();
}

}  // namespace

namespace {

// The file drives that open virtual images read (weakly: each image holds its own), so that two
// images naming one file read one drive, and the file closes with the last of them.
std::vector<std::weak_ptr<TLowLevelDrive>>& Shared_Sources() {
  static std::vector<std::weak_ptr<TLowLevelDrive>> sources;
  return sources;
}

// The sources of images opened without an owner, kept to the end of the program.
std::vector<std::shared_ptr<TLowLevelDrive>>& Ownerless_Sources() {
  static std::vector<std::shared_ptr<TLowLevelDrive>> sources;
  return sources;
}

// An open virtual image's source drive of that identity, or nothing.
std::shared_ptr<TLowLevelDrive> Shared_Source(const TDriveId& id, TLowLevelDriveClass cls) {
  auto& sources = Shared_Sources();
  // Expired entries are pruned on each lookup, so the list holds only sources still held by some
  // image.
  std::erase_if(sources, [](const std::weak_ptr<TLowLevelDrive>& w) { return w.expired(); });
  for (const auto& w : sources) {
    std::shared_ptr<TLowLevelDrive> d = w.lock();
    // Both class and identity must match, so one path read as two kinds of drive stays two drives.
    if (d && cls->Is_Instance(*d) && d->IsEqualTo(id, cls)) return d;
  }
  return nullptr;
}

}  // namespace

TLowLevelDrive* Vim_Source_Drive(const std::string& DrivePart, TScheduledDrive* Owner,
                                 const std::string& DiskIdentity) {
  std::string kind;
  TDriveId id;
  if (!Source_Kind(DrivePart, kind, id)) return nullptr;
  const TLowLevelDriveClass cls = Drive_Class_Named(kind);
  if (!cls) return nullptr;
  // Only a disk named with a recorded identity is checked; Disk_To_Read may choose another disk
  // number or none.
  if (kind == "TBiosDrive" && !DiskIdentity.empty()) {
    const auto named = static_cast<int32_t>(std::get<int64_t>(id));
    bool declined = false;
    const int32_t no = Disk_To_Read(named, DiskIdentity,
                                    Format("The virtual image '%s'", Owner ? Owner->FileName : std::string()), &declined);
    // A negative number means nothing is read: NotOpened is set so that Open logs the reason
    // instead of showing the error handler.
    if (no < 0) {
      const std::string disk = Trim(DrivePart, kBlanks);
      if (Owner)
        Owner->NotOpened = declined ? Format("you chose not to read its disk %s", disk)
                                    : Format("its disk %s, the %s, was not found for certain, and nothing is read "
                                             "in its place",
                                             disk, Identity_Words(DiskIdentity));
      Raise_Abort();
    }
    // From here on the disk Disk_To_Read chose is read, not the one the part named.
    id = int64_t{no};
  }
  TDriveList& list = Global_Drive_List();
  // A drive already in the program-wide list of this class and identity is returned without taking
  // ownership.
  if (TLowLevelDrive* known = list.Get_Drive(id, cls)) return known;
  if (kind == "TBiosDrive") {  // a disk is the program's drive, read by one object
    std::unique_ptr<TLowLevelDrive> d = Create_Drive(kind, id, nullptr);
    // The list takes ownership of the new disk drive and returns the pointer it keeps.
    return d ? list.Add(std::move(d)) : nullptr;
  }
  std::shared_ptr<TLowLevelDrive> d = Shared_Source(id, cls);
  if (!d) {
    d = Create_Drive(kind, id, nullptr);
    if (!d) return nullptr;
    // Only a weak reference is registered, so the pool never keeps a file open by itself.
    Shared_Sources().push_back(d);
  }
  (Owner ? Owner->Sources : Ownerless_Sources()).push_back(d);
  return d.get();
}

void Reset_Vim_Source_Drives() {
  // Ownerless sources are released before the drive list is freed.
  Ownerless_Sources().clear();
  Free_Global_Drive_List();
}

void Register_Scheduled_Drive_Kind() { Register_Drive_Class<TScheduledDrive>("TScheduledDrive"); }

TScheduledDrive::TScheduledDrive(const std::string& Name, LogMsgProc ALogProc, bool)
    : TCustomImageDrive(Name, std::move(ALogProc)) {
  // Built from text: no file is checked, and 257 is the same value Load sets when it reads a
  // document.
  No = 257;
}

TScheduledDrive::TScheduledDrive(const TDriveId& ID, LogMsgProc ALogProc) : TCustomImageDrive(ID, std::move(ALogProc)) {
  std::error_code ec;
  // No becomes 257 only for an existing file; otherwise it stays as TCustomImageDrive left it
  // until Load sets it.
  if (std::filesystem::exists(FileName, ec)) No = 257;
  Register_Evidence(static_cast<const TLowLevelDrive*>(this), FileName, "a virtual image being read");
  if (No == 257 && Is_Working_Name(FileName)) Tell_Image_Incomplete(FileName, kUnfinishedWriter);
  // Open handles its own errors and rethrows only on Cancel or on an abort it does not log, which
  // then leaves the constructor.
  Open();
}

std::unique_ptr<TScheduledDrive> TScheduledDrive::Create_From_String(const std::string& FileName,
                                                                     const std::string& Text, LogMsgProc ALogProc) {
  std::unique_ptr<TScheduledDrive> d(new TScheduledDrive(Trim_Label(FileName), std::move(ALogProc), true));
  // The text is parsed in place of a file; the name is not canonicalised, so the self-naming guard
  // is not used.
  d->Open(&Text);
  return d;
}

TScheduledDrive::~TScheduledDrive() { Close_Quietly(); }

std::unique_ptr<TLowLevelDrive> TScheduledDrive::Duplicate_Instance() const {
  return std::make_unique<TScheduledDrive>(FileName, LogProc);
}

void TScheduledDrive::Load(const std::string* Text) {
  std::error_code ec;
  // Only a file image gets a canonical name; two spellings of one path then meet in Opening().
  const std::string canon = Text ? std::string() : std::filesystem::weakly_canonical(FileName, ec).string();
  // A failed insert means this file is already being opened further up the call stack.
  if (!Text && !Opening().insert(canon).second)
    Raise_Notify("Virtual image '" + FileName + "' names itself");
  // The guard erases the name on every way out, including a raise, so a failed open does not block
  // a later one.
  struct Leave {
    std::string c;
    ~Leave() { if (!c.empty()) Opening().erase(c); }
  } leave{Text ? std::string() : canon};
  pugi::xml_document doc;
  const pugi::xml_parse_result r = Text ? doc.load_buffer(Text->data(), Text->size()) : doc.load_file(FileName.c_str());
  // A missing or unreadable file becomes EInOutError code 2, which Open reports in its error box.
  if (r.status == pugi::status_file_not_found || r.status == pugi::status_io_error) Raise_IO_Error(2);
  if (!r) Raise_Notify("Virtual image '" + FileName + "' is not readable XML: " + r.description());
  No = 257;
  // Building the schedule may raise; Loaded then stays false and the next Open tries again.
  Schedule = Read_Virtual_Image(doc, this);
  // The size is checked before the search ranges and Geo.Secs are taken from the document.
  Check_Plausible_Size(FileName, Schedule->Total_Sectors());
  // The first "searchbootranges" element anywhere below the root names the boot search ranges.
  if (const pugi::xml_node root = doc.document_element()) {
    const pugi::xml_node ranges =
        root.find_node([](const pugi::xml_node& n) { return std::string_view(n.name()) == "searchbootranges"; });
    if (ranges) Sector_Search().Set_BootSearchRanges(ranges.child_value());
  }
  Geo.Secs = Schedule->Total_Sectors();
  // Set last, so only a fully built schedule counts as loaded.
  Loaded = true;
}

bool TScheduledDrive::Open(const std::string* Text) {
  if (Loaded) return true;
  try {
    Load(Text);
    return true;
  } catch (const EInOutError& e) {
    // The schedule is dropped on each failure path, so a partial one is never read.
    Schedule.reset();
    Message_Dlg(Format("File I/O error '%s' in %s", Info_Error_Code(static_cast<uint16_t>(e.ErrorCode())), FileName) +
                    " (VQ#1199)",
                mtError, Btn(mbOK), 320);
    return false;
  } catch (const std::exception& e) {
    Schedule.reset();
    // Only an abort that comes with a NotOpened reason is logged quietly; other aborts go to the
    // error handler.
    if (!NotOpened.empty() && dynamic_cast<const EAbort*>(&e)) {
      LogMessage(Format("The virtual image '%s' is not opened: %s.", FileName, NotOpened));
      No = -1;  // not open: no member of no sectors
      return false;
    }
    // On Cancel the exception continues to the caller; Ignore returns false.
    if (Handle_Error(e, "Virtual image error: " + FileName + " (VQ#1204)", Btns(mbIgnore, mbCancel)) == mrCancel) throw;
    return false;
  }
}

int64_t TScheduledDrive::Total_Sectors() const {
  return Geo.Secs;
}

TIOErrorHandler* TScheduledDrive::Get_IoErrorHandler() {
  // Errors are interpreted by the source drive that served the first sector of the latest read.
  if (Schedule && Schedule->LastLLDrive) return Schedule->LastLLDrive->Get_IoErrorHandler();
  return TLowLevelDrive::Get_IoErrorHandler();
}

bool TScheduledDrive::_Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) {
  // 0xFFFF stays the code when the open fails or the handler answers Ignore.
  ErrCode = 0xFFFF;
  if (!Loaded && !Open()) return false;
  // Only the first sector is checked here; the schedule handles the rest of Count.
  if (LBA < 0 || LBA >= Geo.Secs)
    Raise_Notify_Fmt("Trying to read non existing sector %d on virtual image '%s' (VQ#1250)", LBA, FileName);
  try {
    return Schedule->_Read(LBA, Count, static_cast<uint8_t*>(Buf), ErrCode);
  } catch (const EInOutError& e) {
    // An I/O error becomes the returned code without asking the user.
    ErrCode = static_cast<uint16_t>(e.ErrorCode());
  } catch (const std::exception& e) {
    const std::string info = "Virtual image read error: " + Format("Drv=%s, LBA=%d, Count=%d", FileName, LBA, Count) + " (VQ#1244)";
    if (Handle_Error(e, info, Btns(mbIgnore, mbCancel)) == mrCancel) throw;
    ErrCode = 0xFFFF;
  }
  return false;
}

bool TScheduledDrive::_Write(int64_t, int32_t, const void*, uint16_t& ErrCode) {
  // Clearing the latest source makes Info_Error_Code explain code 19 with this drive's own text.
  if (Schedule) Schedule->LastLLDrive = nullptr;
  ErrCode = 19;
  return false;
}

std::string TScheduledDrive::Info_Error_Code(uint16_t ErrCode) const {
  if (Schedule && Schedule->LastLLDrive) return Schedule->LastLLDrive->Info_Error_Code(ErrCode);
  // Dos_Error_Text is tried first; an empty answer falls back to the base class.
  const std::string t = Dos_Error_Text(ErrCode);
  return t.empty() ? TLowLevelDrive::Info_Error_Code(ErrCode) : t;
}

void TScheduledDrive::Info_Details_SalvoraX_Table(std::vector<std::string>& A) {
  TLowLevelDrive::Info_Details_SalvoraX_Table(A);
  const size_t n = Schedule ? Schedule->Count() : 0;
  // A working file name adds an "Incomplete:" row before the item list.
  if (Is_Working_Name(FileName)) A.insert(A.end(), {"Incomplete:", kUnfinishedWriter});
  A.push_back("VIM:");
  A.push_back(std::to_string(n) + " items");
  for (size_t k = 0; k < n; ++k) {
    // The first item opens a tab block and the last closes it, so the items are laid out as one
    // table.
    A.push_back(std::string(k == 0 ? "<tab>" : "") + "Item " + std::to_string(k) + ":");
    A.push_back(Schedule->GetSchedule(k)->Info() + (k + 1 == n ? "</tab>" : ""));
  }
}

std::string TScheduleItemDrive::Info() const {
  std::string src;
  // The source shown is the first of drive, BOOT, BYTES, else NULL, e.g. "(NULL(255):0-9)".
  if (LLDrive) src = LLDrive->Info_Drive_Letter();
  else if (!BootTag.empty()) src = "BOOT(" + BootTag + "):";
  else if (!BytesTag.empty()) src = "BYTES(" + BytesTag + "):";
  else src = "NULL" + (NullTag.empty() ? std::string() : "(" + NullTag + ")") + ":";
  return "(" + src + std::to_string(DriveFromSec) + "-" + std::to_string(DriveToSec) + ")";
}

std::string TScheduleLoop::Info() const {
  // Shows the repeat count and block size, then each member and each stripe line in parentheses.
  std::string s = "(" + std::to_string(LoopRepeat) + "," + std::to_string(BlockSize);
  for (const auto& d : Drives) s += "," + d.Info();
  for (const auto& l : Stripes) s += ",(" + l + ")";
  return s + ")";
}

std::string TScheduleItem::Info() const {
  const std::string src = LLDrive ? LLDrive->Info_Drive_Letter() : SchLoop ? "LOOP" + SchLoop->Info() : "NULL:";
  // The sector count is inclusive, e.g. 0-99 shows 100 sectors.
  return Format("%.0n-%.0n read from %s%.0n-%.0n (%.0n sectors)", double(FromSec), double(ToSec), src,
                double(DriveFromSec), double(DriveToSec), double(ToSec - FromSec + 1));
}

}  // namespace rq
