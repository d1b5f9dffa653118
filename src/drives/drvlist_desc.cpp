// Drive descriptors: their grammar, the drive a descriptor names and its sector or byte range.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "drives/biosdrive.h"
#include "drives/drvlist.h"
#include "drives/filedriv.h"
#include "foundation/Subs.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

bool Starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool All_Digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The decimal value of s (an optional sign, then digits); Default for anything else, also for
// a value that does not fit 64 bits.
int64_t Int_Or(const std::string& s, int64_t Default) {
  const bool neg = !s.empty() && (s[0] == '-' || s[0] == '+');
  const std::string digits = neg ? s.substr(1) : s;
  if (!All_Digits(digits) || digits.size() > 18) return Default;
  const int64_t v = std::stoll(digits);
  return s[0] == '-' ? -v : v;
}

// The extension of a path in upper case with its dot (".IMG"), "" without one.
std::string Upper_Ext(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Upper(path.substr(dot));
}

// True when s is Name + "(" ... ")" (any case).
bool Call_Form(const std::string& upper, const std::string& name) {
  return upper.size() >= name.size() + 2 && Starts(upper, (name + "(").c_str()) && upper.back() == ')';
}

std::string Full_Path(const std::string& path) {
  std::error_code ec;
  const auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

}  // namespace

bool Is_Physical_LLDriveDesc(const std::string& Desc) {
  const std::string s = Upper(Trim(Desc, kBlanks));
  if (s.size() < 2 || s.back() != ':') return false;
  const std::string d = s.substr(0, s.size() - 1);
  if (d == "FD0" || d == "FD1") return true;
  if (d.size() != 5 || !Starts(d, "HD") || !All_Digits(d.substr(2)) || (d[2] != '1' && d[2] != '2')) return false;
  const int64_t n = Int_Or(d.substr(2), -1);
  return n >= 128 && n <= 255;
}

int32_t LLDriveDesc_Kind(const std::string& Desc) {
  const std::string s = Upper(Trim(Desc, kBlanks));
  if (s.empty()) return 0;
  if (Starts(s, "HD") || Starts(s, "FD") || Starts(s, "DISK")) return 1;
  if (Starts(s, "REMOTE_")) return 5;
  if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] == ':' && (s.size() == 2 || s[2] != '\\')) return 2;
  return Upper_Ext(Trim_Label(s)) == ".VIM" ? 4 : 3;
}

void Split_Drive_Desc(const std::string& Desc, std::string& Drive, std::string& Rest) {
  const size_t colon = Desc.rfind(':');
  if (colon == std::string::npos || (colon + 1 < Desc.size() && Desc[colon + 1] == '\\')) {
    Drive = Desc;
    Rest.clear();
    return;
  }
  Drive = Desc.substr(0, colon);
  Rest = Trim(Desc.substr(colon + 1), kBlanks);
}

bool Is_Fill_Source_Desc(const std::string& Desc) {
  const std::string u = Upper(Desc);
  return u == "NULL" || Call_Form(u, "NULL") || Call_Form(u, "BYTES") || Call_Form(u, "BOOT");
}

// ---- the drive a descriptor names ----

namespace {

// The kind name of the class a descriptor (without its trailing colon) chooses.
std::string Kind_For_Desc(const std::string& text) {
  const std::string u = Upper(text);
  // A working name ("raid.vim.incomplete") is read as what its content is.
  const std::string ext = Image_Format_Ext(text);
  if (ext == ".IMG" || ext == ".IMC" || ext == ".IMZ") return "TImgFileDrive";
  if (Is_Fill_Source_Desc(text) || ext == ".VIM") return "TScheduledDrive";
  if (Starts(u, "FD") || Starts(u, "HD") || Starts(u, "DISK")) return "TBiosDrive";
  if (u.size() == 1 && u[0] >= 'A' && u[0] <= 'Z') return "TLogicalDisk";
  return "TImgFileDrive";
}

// The BIOS number of "DISKn" (128 + n; 128 when n is no number), else of "HDn"/"FDn" (0 when
// n is no number).
int64_t Bios_Number_Of(const std::string& text) {
  const std::string u = Upper(text);
  if (Starts(u, "DISK")) return 128 + Int_Or(u.substr(4, 2), 0);
  return Int_Or(u.substr(2, 3), 0);
}

}  // namespace

TLowLevelDrive* TDriveList::Get_Drive_By_Desc(const std::string& Desc) {
  std::string text = Desc;
  if (!text.empty() && text.back() == ':') text.pop_back();
  if (text.empty()) return nullptr;
  const std::string kind = Kind_For_Desc(text);
  const TLowLevelDriveClass cls = Drive_Class_Named(kind);
  if (!cls) return nullptr;  // a kind this program has not registered
  Load_Default(cls);
  if (kind == "TBiosDrive") {
    // A drive kept for the number reads another disk once the number names another: the disk
    // named now gets a drive of its own.
    const int64_t no = Bios_Number_Of(text);
    TLowLevelDrive* d = Get_Drive(no, cls);
    return d || no < 128 ? d : Add_BiosDrive(no);
  }
  // A disk's block device given by its path is that disk (no file: Files_To_IDs takes none).
  if (const int32_t disk = Bios_Number_Of_Path(text); disk >= 0) {
    TLowLevelDrive* d = Get_Drive(disk, Class_Of<TBiosDrive>());
    return d ? d : Add_BiosDrive(disk);
  }
  if (kind == "TLogicalDisk") return Get_Drive(int64_t{std::toupper(static_cast<unsigned char>(text[0])) - 'A' + 1}, cls);
  Update(Files_To_IDs(text), cls);
  return Get_Drive(TDriveId{text}, cls);
}

bool TDriveList::LLDriveDesc_To_SecParams(const std::string& Desc, TLowLevelDrive*& Drv, int64_t& First,
                                          int64_t& Last) {
  std::string drive, rest;
  Split_Drive_Desc(Desc, drive, rest);
  drive = Trim_Label(drive);
  if (!Is_Fill_Source_Desc(drive)) {
    const int32_t kind = LLDriveDesc_Kind(drive + ":");
    if (kind == 3 || kind == 4) drive = Full_Path(drive);
  }
  Drv = Get_Drive_By_Desc(drive);
  First = 0;
  Last = -1;
  if (!Drv) return false;
  Last = Drv->Total_Sectors() - 1;
  const size_t dash = rest.find('-');
  if (dash != std::string::npos) {
    const std::string a = Trim(rest.substr(0, dash), kBlanks), b = Trim(rest.substr(dash + 1), kBlanks);
    if (!a.empty()) First = Int_Or(a, 0);
    if (!b.empty()) Last = Int_Or(b, 0);
  }
  return true;
}

bool TDriveList::LLDriveDesc_To_Params(const std::string& Desc, TLowLevelDrive*& Drv, int64_t& First,
                                       int64_t& Last) const {
  std::string drive, rest;
  const int32_t kind = LLDriveDesc_Kind(Desc);
  if (kind == 3 || kind == 4) {
    const size_t colon = Desc.rfind(':');
    drive = colon == std::string::npos ? Desc : Desc.substr(0, colon + 1);
    rest = colon == std::string::npos ? "" : Desc.substr(colon + 1);
  } else {
    drive = Nth_Field(1, Desc, ":") + ":";
    rest = Nth_Field(2, Desc, ":");
  }
  Drv = DriveLetter_To_LLDrive(drive);
  First = 0;
  Last = -1;
  if (!Drv) return false;
  const int64_t secs = std::max<int64_t>(Drv->Total_Sectors(), 0);
  const int64_t limit = (secs > INT64_MAX / 512 ? INT64_MAX / 512 : secs) * 512 - 1;
  if (rest.empty()) {
    Last = limit;
    return true;
  }
  First = std::max<int64_t>(Int_Or(Trim(Nth_Field(1, rest, "-"), kBlanks), 0), 0);
  Last = std::min(Int_Or(Trim(Nth_Field(2, rest, "-"), kBlanks), 0), limit);
  return true;
}

bool TDriveList::Add_LLDrive_By_Desc(const std::string& Desc) {
  TLowLevelDrive* d = nullptr;
  int64_t first = 0, last = -1;
  return LLDriveDesc_To_SecParams(Desc, d, first, last);
}

}  // namespace rq
