#include "analysis/member_open.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "drives/vimage.h"
#include "foundation/Subs.h"
#include "foundation/format.h"
#include "foundation/strutils.h"
#include "platform/devcatalog.h"
#include "platform/evidence.h"

namespace rq {

std::string Trim_Blanks(const std::string& s) { return Trim(s, kBlanksControls); }

namespace {

bool Is_Digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// An existing file (or device node), never a folder; errors count as missing.
bool File_Exists(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

// A block device node, also through links.
bool Is_Block_Device(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}
}  // namespace

bool Is_Physical_Member_Name(const std::string& Name) {
  const std::string n = Upper(Trim_Blanks(Name));
  if (n.size() < 3 || n.back() != ':') return false;
  const std::string prefix = n.substr(0, 2), num = n.substr(2, n.size() - 3);
  if (prefix == "FD") return num == "0" || num == "1";
  if (prefix != "HD" || num.size() != 3 || !Is_Digits(num) || (num[0] != '1' && num[0] != '2')) return false;
  const int v = std::stoi(num);
  return v >= 128 && v <= 255;
}

TMemberDesc Classify_Member_Name(const std::string& Name) {
  TMemberDesc d;
  if (Is_Physical_Member_Name(Name)) {
    const std::string n = Trim_Blanks(Name);
    d.Kind = TMemberKind::Physical;
    d.BiosNo = std::stoi(n.substr(2, n.size() - 3));
    return d;
  }
  std::string path = Trim_Blanks(Name);
  if (!path.empty() && path.back() == ':') path = Trim_Blanks(path.substr(0, path.size() - 1));
  if (path.empty() || !File_Exists(path)) return d;
  d.Path = path;
  if (Is_Block_Device(path)) {
    d.BiosNo = Bios_Number_Of_Path(path);
    d.Kind = d.BiosNo >= 0 ? TMemberKind::Physical : TMemberKind::OtherDevice;
    return d;
  }
  d.Kind = File_Drive_Kind(path) == "TScheduledDrive" ? TMemberKind::VirtualImage : TMemberKind::ImageFile;
  return d;
}

bool Same_Member(const std::string& A, const std::string& B) {
  const TMemberDesc a = Classify_Member_Name(A), b = Classify_Member_Name(B);
  if (a.Kind == TMemberKind::Physical || b.Kind == TMemberKind::Physical)
    return a.Kind == b.Kind && a.BiosNo == b.BiosNo;
  if (!a.Path.empty() && !b.Path.empty()) return Same_File(a.Path, b.Path);
  if (!a.Path.empty() || !b.Path.empty()) return false;
  return Upper(Trim_Blanks(A)) == Upper(Trim_Blanks(B));
}

}  // namespace rq

namespace rq {

namespace {
// The registered kind for a member kind (registered by the units of those drives).
const char* Kind_Name(TMemberKind k) {
  switch (k) {
    case TMemberKind::Physical: return "TBiosDrive";
    case TMemberKind::VirtualImage: return "TScheduledDrive";
    case TMemberKind::ImageFile: return "TImgFileDrive";
    case TMemberKind::Missing:
    case TMemberKind::OtherDevice: break;
  }
  return nullptr;
}

// True when the drive reads the device at Path: a disk given by its path is found by its place in
// the list of disks, which a loop device attached or detached meanwhile shifts.
bool Reads_Device(const TLowLevelDrive& d, const std::string& Path) {
  const std::vector<std::string> paths = d.Storage_Paths();
  return !paths.empty() && Same_File(paths.front(), Path);
}

constexpr const char* kMemberDisksKey = "Software\\Velmora Software\\Raid\\Member disks";

std::string Desc_Of(int32_t BiosNo) { return "HD" + std::to_string(BiosNo) + ":"; }

// The form of the rows' records, stored beside them once each row's record is kept under the
// row's own name. Records without it were written when a row's record stayed in the row its disk
// was picked in while the wizard's Finish moved the names, and a name was looked for in every row.
constexpr const char* kRecordsForm = "Form";
constexpr const char* kRecordsByName = "by name";

// The row's record: the descriptor and the identity of the disk it stood for.
std::pair<std::string, std::string> Member_Record(int Row) {
  const std::string v = Reg_Read_Str(HKEY_LOCAL_MACHINE, kMemberDisksKey, "Drive" + std::to_string(Row));
  const size_t bar = v.find('|');
  if (bar == std::string::npos) return {};
  return {v.substr(0, bar), v.substr(bar + 1)};
}

}  // namespace

void Remember_Member_Disk(int Row, const std::string& Desc, const std::string& Identity) {
  if (Row >= 1 && Row <= 16)
    Reg_Write_Str(HKEY_LOCAL_MACHINE, kMemberDisksKey, "Drive" + std::to_string(Row),
                  Upper(Trim_Blanks(Desc)) + "|" + (Desc.empty() ? "" : Identity));
}

void Convert_Member_Disk_Records(const std::vector<std::string>& Names) {
  if (Reg_Read_Str(HKEY_LOCAL_MACHINE, kMemberDisksKey, kRecordsForm) == kRecordsByName) return;
  std::vector<std::pair<std::string, std::string>> records;
  for (int r = 1; r <= 16; ++r) records.push_back(Member_Record(r));
  // Every record is read before any is written: a row's name may be in another row's record.
  std::vector<std::pair<std::string, std::string>> now(16);
  for (size_t r = 0; r < 16 && r < Names.size(); ++r) {
    const std::string desc = Upper(Trim_Blanks(Names[r]));
    if (desc.empty()) continue;
    auto at = records[r].first == desc ? records.begin() + static_cast<std::ptrdiff_t>(r)
                                       : std::find_if(records.begin(), records.end(),
                                                      [&](const auto& rec) { return rec.first == desc; });
    if (at != records.end() && !at->second.empty()) now[r] = {desc, at->second};
  }
  for (int r = 1; r <= 16; ++r) Remember_Member_Disk(r, now[size_t(r - 1)].first, now[size_t(r - 1)].second);
  Reg_Write_Str(HKEY_LOCAL_MACHINE, kMemberDisksKey, kRecordsForm, kRecordsByName);
}

std::string Member_Disk_Identity(int Row, const std::string& Name) {
  const std::string desc = Upper(Trim_Blanks(Name));
  if (Row < 1 || Row > 16 || desc.empty()) return "";
  const auto own = Member_Record(Row);
  return own.first == desc ? own.second : "";
}

std::unique_ptr<TLowLevelDrive> Open_Member_Drive(const std::string& Name) { return Open_Member_Drive({Name, ""}, 0); }

std::unique_ptr<TLowLevelDrive> Open_Member_Drive(const TMemberRow& Row, int No, TMemberRow* Opened, std::string* Why) {
  if (Why) Why->clear();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const TMemberDesc m = Classify_Member_Name(Row.Name);
    const char* kind = Kind_Name(m.Kind);
    const TDriveKind* k = kind ? Find_Drive_Kind(kind) : nullptr;
    if (!k) return nullptr;
    // A row naming a disk by its number names the disk it stands for.
    const bool byDesc = m.Kind == TMemberKind::Physical && m.Path.empty() && m.BiosNo >= 128;
    const std::string chosen = byDesc ? Row.Disk : "";
    bool declined = false;
    const int32_t bios = byDesc ? Disk_To_Read(m.BiosNo, chosen, Format("Member %d", No), &declined) : m.BiosNo;
    if (bios < 0) {
      if (Why && declined)
        *Why = Format("you chose not to read '%s' when asked which disk it is: nothing is read for it.",
                      Trim_Blanks(Row.Name));
      return nullptr;
    }
    const TDriveId id = m.Kind == TMemberKind::Physical ? TDriveId{int64_t{bios}} : TDriveId{m.Path};
    std::unique_ptr<TLowLevelDrive> d = k->Create(id, nullptr);
    if (const auto* vim = dynamic_cast<const TScheduledDrive*>(d.get()); vim && Why && !vim->NotOpened.empty())
      *Why = Format("the virtual image '%s' is not opened: %s.", m.Path, vim->NotOpened);
    if (d && !d->Is_Open()) d.reset();
    if (const auto* disk = dynamic_cast<const TBiosDrive*>(d.get()); disk && byDesc) {
      if (!chosen.empty() && !Identity_Matches(chosen, disk->Identity)) return nullptr;  // the number changed hands
      // The row takes the disk's identity of now: one remembered by its size alone becomes one
      // that tells this disk from others of that size.
      if (Opened) *Opened = {bios != m.BiosNo ? Desc_Of(bios) : Row.Name, disk->Identity};
    }
    if (!d || m.Kind != TMemberKind::Physical || m.Path.empty() || Reads_Device(*d, m.Path)) return d;
  }
  return nullptr;
}

}  // namespace rq
