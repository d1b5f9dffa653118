/*
 * This file makes the bytes of synthetic sources. Digit texts are read through Vim_Number, and a
 * process-wide linear congruential generator is drawn through Random_Below. BYTES tags are decoded
 * into bytes that the caller keeps and passes to Fill_Bytes on each read. Fill_Null picks a byte
 * fill, random bytes or per-sector patterns from Write_Test_Pattern. The seed is shared by every
 * caller in the process, so random and pattern bytes depend on the order of reads since the last
 * reset.
 */
#include "drives/vimfill.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/helpers.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

// An empty text is not digits.
bool All_Digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The value of a text of digits only; -1 when it is not one or does not fit 64 bits.
int64_t Digits_Value(const std::string& s) {
  int64_t v = -1;
  return Vim_Number(s, v) == TVimNumber::Value ? v : -1;
}

// The largest byte of a RANDOM tag's draws: 255 without a number, 0 for a text that is not one,
// else the number clamped to 0..255 (a number too long for 64 bits counts as 255).
int64_t Random_Max(const std::string& rest) {
  if (rest.empty()) return 255;
  if (!All_Digits(rest)) return 0;
  const int64_t v = Digits_Value(rest);
  // A negative value here means too many digits for 64 bits, which counts as 255.
  return v < 0 ? 255 : std::min<int64_t>(v, 255);
}

bool Is_Hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

TVimNumber Vim_Number(const std::string& Text, int64_t& V) {
  if (!All_Digits(Text)) return TVimNumber::None;
  // Digits only, so the platform conversion reads them as decimal; it fails only past int64_t.
  return Try_Str_To_Int64(Text, V) ? TVimNumber::Value : TVimNumber::TooLarge;
}

uint32_t& Rand_Seed() {
  // The seed starts at 0 in each process, and callers reset it by assigning through the returned
  // reference.
  static uint32_t seed = 0;
  return seed;
}

uint32_t Random_Below(uint32_t n) {
  // From seed 0, two draws below 256 give 0 (seed 1) and then 8 (seed 134775814).
  Rand_Seed() = Rand_Seed() * 134775813u + 1u;
  return static_cast<uint32_t>((static_cast<uint64_t>(Rand_Seed()) * n) >> 32);
}

namespace {
// Only Decode_Bytes_Tag increments this counter.
int64_t gBytesTagDecodes = 0;
}  // namespace

int64_t Bytes_Tag_Decodes() { return gBytesTagDecodes; }

std::vector<uint8_t> Decode_Bytes_Tag(const std::string& Tag) {
  ++gBytesTagDecodes;
  std::vector<uint8_t> out;
  // The reservation is only a hint: "1 2 3" gives three bytes from five characters.
  out.reserve(Tag.size() / 2);
  std::string pending;
  for (size_t i = 0; i < Tag.size(); ++i) {
    const char c = Upper_Char(Tag[i]);
    if (Is_Hex(c)) pending += c;
    // A pending digit is flushed at the end of the tag, when a second digit joins it, or when a
    // non-hex character follows.
    const bool flush = i + 1 == Tag.size() || pending.size() == 2 || !Is_Hex(c);
    if (flush && !pending.empty()) {
      out.push_back(static_cast<uint8_t>(Hex_To_Int(pending)));
      pending.clear();
    }
  }
  return out;
}

// This decodes the tag anew, so each call also counts in Bytes_Tag_Decodes.
int64_t Bytes_Tag_Sectors(const std::string& Tag) { return Bytes_Sectors(Decode_Bytes_Tag(Tag)); }

// For example, 513 bytes give 2 sectors.
int64_t Bytes_Sectors(const std::vector<uint8_t>& Bytes) { return (static_cast<int64_t>(Bytes.size()) + 511) / 512; }

void Fill_Bytes(const std::vector<uint8_t>& bytes, int64_t SourceSector, int32_t Count, uint8_t* Buf) {
  // A range may name sectors far past the bytes: only one within them has a byte offset.
  if (SourceSector < 0 || Count <= 0 || SourceSector >= Bytes_Sectors(bytes)) return;
  const int64_t from = SourceSector * 512;
  // The last decoded sector may be partial: with 700 bytes, sector 1 copies 188 bytes and the rest
  // of Buf stays zero.
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(bytes.size()) - from, int64_t{Count} * 512);
  std::memcpy(Buf, bytes.data() + from, static_cast<size_t>(n));
}

void Write_Test_Pattern(uint8_t* Sector, const std::string& Pattern, int64_t N) {
  // Trailing digits are split off as k. "TEST5" writes the text "TEST" and fills bytes 64 to 511
  // with random values from 0 to 5. A pattern of digits only keeps them all as text, with k = 0.
  size_t cut = Pattern.size();
  while (cut > 0 && std::isdigit(static_cast<unsigned char>(Pattern[cut - 1]))) --cut;
  std::string text = Pattern;
  int64_t k = 0;
  if (cut > 0 && cut < Pattern.size()) {
    text = Pattern.substr(0, cut);
    // Digits too long for 64 bits give -1, which is clamped to 0, so there is no random fill.
    k = std::max<int64_t>(0, Digits_Value(Pattern.substr(cut)));
  }
  // The layout is N little-endian in bytes 0 to 7, the text from byte 8, N as 16 hex digits at
  // byte 32, and decimal N right-aligned to end at byte 63. The later writes overwrite any text
  // past byte 31.
  for (int i = 0; i < 8; ++i) Sector[i] = static_cast<uint8_t>(static_cast<uint64_t>(N) >> (8 * i));
  std::memcpy(Sector + 8, text.data(), std::min<size_t>(text.size(), 504));
  const std::string hex = Int64_To_Hex(N, 16);
  std::memcpy(Sector + 32, hex.data(), std::min<size_t>(hex.size(), 16));
  const std::string dec = std::to_string(N);
  std::memcpy(Sector + 64 - dec.size(), dec.data(), dec.size());
  if (k > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(k + 1, 0xFFFFFFFF));
    for (int i = 64; i < 512; ++i) Sector[i] = static_cast<uint8_t>(Random_Below(n));
  }
}

void Fill_Null(std::string& Tag, bool& SeedSet, int64_t FirstSector, int32_t Count, uint8_t* Buf) {
  if (Tag.empty() || Count <= 0) return;
  const size_t bytes = static_cast<size_t>(Count) * 512;
  const int64_t value = Digits_Value(Tag);
  // A tag of digits from 0 to 255 fills every byte with that value. Larger numbers fall through to
  // a test pattern.
  if (value >= 0 && value <= 255) {
    std::memset(Buf, static_cast<int>(value), bytes);
    return;
  }
  if (Tag.rfind("RANDSEED", 0) == 0) {
    Rand_Seed() = 0;
    // Because Tag is rewritten, the seed reset happens only on the item's first read.
    Tag = "RANDOM" + Tag.substr(8);
  }
  if (Tag.rfind("RANDOM", 0) == 0) {
    const std::string rest = Tag.substr(6);
    const int64_t max = Random_Max(rest);
    for (size_t i = 0; i < bytes; ++i) Buf[i] = static_cast<uint8_t>(Random_Below(static_cast<uint32_t>(max + 1)));
    return;
  }
  // Patterns that end in digits draw random bytes, so the seed is reset once per item, on its
  // first read.
  if (std::isdigit(static_cast<unsigned char>(Tag.back())) && !SeedSet) {
    SeedSet = true;
    Rand_Seed() = 0;
  }
  // Each sector carries its own virtual number, FirstSector plus i.
  for (int32_t i = 0; i < Count; ++i) Write_Test_Pattern(Buf + static_cast<size_t>(i) * 512, Tag, FirstSector + i);
}

}  // namespace rq
