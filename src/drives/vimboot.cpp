// The master boot record of a "BOOT(keys):" fill source.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "drives/vimfill.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

// The partition table starts here: four 16-byte entries fill bytes 446 to 509, ahead of the 55 AA
// signature at bytes 510 and 511.
constexpr int kTableOffset = 446;

// The value of a text of digits, 0 when it is not one (too long counts as not one).
int64_t Number_Or_0(const std::string& s) {
  int64_t v = 0;
  return Vim_Number(s, v) == TVimNumber::Value ? v : 0;
}

// Little-endian: 0x12345678 is stored as 78 56 34 12.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// p[3] is widened to uint32_t before the 24-bit shift, so a top byte of 0x80 or more does not
// shift into the sign bit of an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Head byte, then the packed sector/cylinder word, of address A.
void Put_CHS(uint8_t* p, uint32_t a) {
  // The geometry is 254 heads of 63 sectors, which is 16002 sectors per cylinder. Addresses from
  // 1024 cylinders (16386048) on keep the saturated 1023/254/63. For example, 16065 gives cylinder
  // 1, head 1 and sector 1.
  uint32_t c = 1023, h = 254, s = 63;
  if (a < 16386048u) {
    c = a / 16002;
    h = (a % 16002) / 63;
    s = a % 63 + 1;
  }
  p[0] = static_cast<uint8_t>(h);
  // Bits 8 and 9 of the cylinder go into bits 6 and 7 of the sector byte, so for cylinder 1023 and
  // sector 63 both bytes become 0xFF.
  p[1] = static_cast<uint8_t>(s | ((c >> 2) & 0xC0));
  p[2] = static_cast<uint8_t>(c & 0xFF);
}

// The start CHS (bytes 1 to 3) comes from the LBA at byte 8. The end CHS (bytes 5 to 7) comes from
// that LBA plus the count at byte 12, minus one.
void Set_CHS(uint8_t* e, bool start) {
  const uint32_t lba = Get32(e + 8), count = Get32(e + 12);
  if (start) Put_CHS(e + 1, lba);
  Put_CHS(e + 5, lba + count - 1);  // wraps modulo 2^32
}

int Type_Of(const std::string& v, const std::string& tag) {
  static const std::map<std::string, int> names = {{"ntfs", 0x07},     {"gpt", 0xEE},      {"fat12", 0x01},
                                                   {"fat16", 0x0E},    {"fat32", 0x0C},    {"extended", 0x0F},
                                                   {"dynamic", 0x42},  {"linux", 0x83}};
  // A value of digits gives the type byte itself, so "131" gives 0x83. The length test runs before
  // std::stoi, so stoi never converts a long run of digits.
  if (!v.empty() && std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); })) {
    if (v.size() > 3 || std::stoi(v) > 255) Raise_Notify("ERROR: invalid filesystem in BOOT(" + tag + ")");
    return std::stoi(v);
  }
  auto it = names.find(v);
  // An unknown name, an empty value included, leaves type 0.
  return it == names.end() ? 0 : it->second;
}

void Apply_Key(const std::string& key, const std::string& value, int& entry, const std::string& tag, uint8_t* Sector) {
  static const char* known[] = {"bootable", "filesystem", "fs", "start", "count", "no", "partno"};
  // Unknown keys are dropped before the entry is checked, so they never raise.
  if (std::find(std::begin(known), std::end(known), key) == std::end(known)) return;
  // Because entry is shared by every item of the tag, the entry chosen here stays for the keys
  // that follow. Clamping to 1000 keeps the cast to int in range. A value that is not a number
  // gives 0, which raises below.
  if (key == "no" || key == "partno") entry = static_cast<int>(std::min<int64_t>(Number_Or_0(value), 1000));
  if (entry < 1 || entry > 4) Raise_Notify("ERROR: invalid partition number in BOOT(" + tag + ")");
  uint8_t* e = Sector + kTableOffset + (entry - 1) * 16;
  if (key == "bootable") {
    e[0] = (value == "1" || value == "yes" || value == "true") ? 0x80 : 0x00;
  } else if (key == "filesystem" || key == "fs") {
    e[4] = static_cast<uint8_t>(Type_Of(value, tag));
    // For gpt the entry becomes protective: it starts at sector 1 and has the largest count.
    if (value == "gpt") {
      Put32(e + 8, 1);
      Put32(e + 12, 0xFFFFFFFFu);
      Set_CHS(e, true);
    }
  } else if (key == "start") {
    Put32(e + 8, static_cast<uint32_t>(Number_Or_0(value)));
    // A start that comes before any count gets count 0xFFFFFFFF until a later count key replaces
    // it. A count key never redraws the start CHS, so both orders of start and count keep the
    // start.
    if (Get32(e + 12) == 0) Put32(e + 12, 0xFFFFFFFFu);
    Set_CHS(e, true);
  } else if (key == "count") {
    Put32(e + 12, static_cast<uint32_t>(Number_Or_0(value)));
    Set_CHS(e, false);
  }
}

}  // namespace

void Build_Boot_Record(const std::string& BootTag, uint8_t* Sector) {
  Sector[510] = 0x55;
  Sector[511] = 0xAA;
  // Keys that come before any "no" key apply to entry 1.
  int entry = 1;
  const int32_t n = Field_Count(BootTag, ",");
  for (int32_t i = 1; i <= n; ++i) {
    const std::string item = Lower(Trim(Nth_Field(i, BootTag, ","), kBlanks));
    const std::string key = Lower(Trim(Nth_Field(1, item, "="), kBlanks));
    const std::string value = Lower(Trim(Nth_Field(2, item, "="), kBlanks));
    // "code" copies the 446 bytes of boot code only when it is the first item; anywhere else it is
    // skipped.
    if (key == "code") {
      if (i == 1) std::memcpy(Sector, Boot_Loader_Code(), kTableOffset);
      continue;
    }
    Apply_Key(key, value, entry, BootTag, Sector);
  }
}

}  // namespace rq
