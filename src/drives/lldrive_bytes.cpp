// Byte access, the sector cursor, the walkers' readers, the boot-sector checksum, and the unit's
// start-up switch.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

// The sector of byte position Index, rounding down also below 0.
int64_t Floor_Sector(int64_t Index) { return Index >= 0 ? Index / 512 : -((-(Index + 1)) / 512) - 1; }

}  // namespace

// ---- byte access ----

uint8_t TLowLevelDrive::GetByte(int64_t Index) {
  // err starts as errOutOfRange so that a negative Index, which never reaches Get_Read_Ptr, is
  // reported with that code. Floor_Sector names the sector, so Index -1 reports sector -1 and not
  // 0.
  uint16_t err = errOutOfRange;
  const int64_t sector = Index / 512;
  const uint8_t* p = Index >= 0 ? Get_Read_Ptr(sector, err) : nullptr;
  if (!p)
    Raise_Notify(Format("Error %d reading sector %d on %s (VQ#2771)", err, Floor_Sector(Index),
                        Info_Drive_Letter_Ex()));
  return p[Index % 512];
}

// A negative Index or an unreadable sector sets b to 0 and answers false.
bool TLowLevelDrive::TryGetByte(int64_t Index, uint8_t& b) {
  uint16_t err = 0;
  const uint8_t* p = Index >= 0 ? Get_Read_Ptr(Index / 512, err) : nullptr;
  b = p ? p[Index % 512] : 0;
  return p != nullptr;
}

// Copies piece by piece, one sector at a time. On the first unreadable sector the rest of Buf is
// zeroed and it answers false; bytes already copied stay.
bool TLowLevelDrive::TryGetBytes(int64_t Index, int64_t NumBytes, void* Buf) {
  auto* dst = static_cast<uint8_t*>(Buf);
  int64_t done = 0;
  while (done < NumBytes) {
    const int64_t pos = Index + done;
    uint16_t err = 0;
    const uint8_t* p = pos >= 0 ? Get_Read_Ptr(pos / 512, err) : nullptr;
    if (!p) {
      std::memset(dst + done, 0, static_cast<size_t>(NumBytes - done));
      return false;
    }
    // The bytes still wanted from this sector. Example: Index 510 and NumBytes 4 take 2 bytes from
    // sector 0, then 2 from sector 1.
    const int64_t n = std::min<int64_t>(512 - pos % 512, NumBytes - done);
    std::memcpy(dst + done, p + pos % 512, static_cast<size_t>(n));
    done += n;
  }
  return true;
}

// The byte is changed in the cached sector buffer, and that sector is then marked sd_WDirty.
void TLowLevelDrive::PutByte(int64_t Index, uint8_t Item) {
  uint16_t err = errOutOfRange;
  const int64_t sector = Index / 512;
  uint8_t* p = Index >= 0 ? Get_Read_Ptr(sector, err) : nullptr;
  if (!p)
    Raise_Notify(Format("Error %d retrieving sector buffer %d on %s (VQ#2789", err,
                        Floor_Sector(Index), Info_Drive_Letter_Ex()));
  p[Index % 512] = Item;
  Set_Cache_Status(sector, sd_WDirty);
}

// ---- cursor and readers ----

uint8_t* TLowLevelDrive::Get_Sector() {
  // Reads the cursor sector fCurrentSector through the cache; the error code is dropped.
  uint16_t err = 0;
  return Get_Read_Ptr(fCurrentSector, err);
}

uint8_t TLowLevelDrive::Byte_At_Current_Sector(int32_t Offset) {
  const uint8_t* p = Get_Sector();
  // An unreadable sector or an offset outside 0..511 answers 0, the same as a zero byte.
  return p && Offset >= 0 && Offset < 512 ? p[Offset] : 0;
}

// Widens the 16-bit error into ErrCode. Any error while the handler's Cancel is set raises the
// silent user cancel.
bool TLowLevelDrive::SectorReader(int64_t Sec, int64_t Cnt, void* Buf, int32_t& ErrCode) {
  uint16_t err = 0;
  const bool ok = Read_Buffered(Sec, static_cast<int32_t>(Cnt), Buf, err);
  ErrCode = err;
  if (err != 0 && IOErrHdl && IOErrHdl->Cancel) Raise_Notify(kUserCancelNoShow);
  return ok;
}

bool TLowLevelDrive::ClusterReader(int64_t Cl, int64_t Cnt, int64_t Cl0, int64_t ClusterSizeInBytes, void* Buf,
                                   int32_t& ErrCode) {
  // Cl0 is the first sector of cluster 0. Example: 4096-byte clusters give 8 sectors each, so Cl
  // 3, Cl0 100 and Cnt 2 read 16 sectors from sector 124.
  const int64_t perCluster = ClusterSizeInBytes / 512;
  return SectorReader(Cl0 + Cl * perCluster, ClusterSizeInBytes * Cnt / 512, Buf, ErrCode);
}

// ---- checksums ----

uint32_t TLowLevelDrive::Get_CRC32_Bootsector() {
  // An empty Md5Hash means sector 0 has not been loaded yet.
  if (Md5Hash.empty()) {
    uint16_t err = 0;
    Get_Read_Ptr(0, err);  // loading the run at sector 0 keeps the boot sector and its digest
  }
  // A missing digest or "ERROR" answers 0xFFFFFFFF instead of a checksum.
  if (Md5Hash.empty() || Md5Hash == "ERROR") return 0xFFFFFFFFu;
  return Crc32_Update(0xFFFFFFFFu, OriginalBootSector.data(), 512);
}

std::string TLowLevelDrive::Get_Signature() {
  return Format("%s:%d:%d", ClassName(), Total_Sectors(), Get_CRC32_Bootsector());
}

// ---- start-up switch ----

namespace {

// The decimal value of s as a 64-bit integer, or nothing.
std::optional<int64_t> Parse_Int64(const std::string& s) {
  // One leading '+' is skipped, since from_chars does not take it. The whole rest must be digits,
  // so "+" and "12k" both answer nothing.
  int64_t v = 0;
  const char* first = s.data();
  if (!s.empty() && s[0] == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || first == s.data() + s.size()) return std::nullopt;
  return v;
}

// Matches '-' or '/' followed by name, case-insensitively; name must be given in lower case. Only
// the prefix is checked, so text may follow.
bool Starts_With_Switch(const std::string& arg, const std::string& name) {
  if (arg.size() < name.size() + 1 || (arg[0] != '-' && arg[0] != '/')) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(arg[i + 1])) != name[i]) return false;
  return true;
}

}  // namespace

// Only the first matching switch counts. Its value follows ':' or '=', or is the next argument if
// empty. A bad value or one below 512 answers 0; other values round down, so 1000 gives 512.
std::optional<int64_t> Parse_MultiImgSize(const std::vector<std::string>& args) {
  static const std::string kName = "multiimgsize";
  for (size_t i = 0; i < args.size(); ++i) {
    if (!Starts_With_Switch(args[i], kName)) continue;
    std::string value = args[i].substr(kName.size() + 1);
    if (!value.empty() && (value[0] == ':' || value[0] == '=')) value.erase(0, 1);
    if (value.empty() && i + 1 < args.size()) value = args[i + 1];
    const std::optional<int64_t> v = Parse_Int64(value);
    if (!v || *v < 512) return int64_t{0};
    return *v / 512 * 512;
  }
  return std::nullopt;
}

void Init_Drive_Unit(const std::vector<std::string>& args) {
  // Device writes are refused before the arguments are looked at, switch or not.
  Set_Drive_Write_Mode(dwm_Refused);
  const std::optional<int64_t> size = Parse_MultiImgSize(args);
  if (!size) return;
  // Segmented images need a positive segment size: an unusable value keeps the one in effect.
  if (*size > 0) Set_Image_Fragment_Size(*size);
  // Shows the size in effect, which after an answer of 0 is the earlier one.
  const int64_t s = Image_Fragment_Size();
  Message_Dlg(Format("Image fragment size set to %.0n sectors (%.0n bytes). (VQ#3105)", s / 512, s), mtInformation,
              Btn(mbOK), 0);
}

}  // namespace rq
