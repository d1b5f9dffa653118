#pragma once
// The synthetic sectors a virtual image can place: a byte value, pseudo-random bytes, numbered
// test patterns ("NULL(tag):"), a list of given bytes ("BYTES(hex):") and a master boot record
// built from a few keys ("BOOT(keys):").
#include <cstdint>
#include <string>
#include <vector>

namespace rq {

// How a text of a virtual image reads as a number: every number of the format is decimal digits
// only (no sign, no blanks, no other base).
enum class TVimNumber { None, Value, TooLarge };
// The number of Text: Value with the number in V; None for any other text (an empty one too);
// TooLarge for digits beyond int64_t (V untouched), which no sector, count or member can be.
TVimNumber Vim_Number(const std::string& Text, int64_t& V);

// The process-wide pseudo-random generator: seed := seed x 134,775,813 + 1 (mod 2^32) per draw.
uint32_t& Rand_Seed();
// One draw below n: (seed x n) div 2^32 after advancing the seed; 0 for n = 0.
uint32_t Random_Below(uint32_t n);

// The bytes of a BYTES tag: hexadecimal digits in pairs; any other character ends a pending
// single digit ("12 3 456" gives 12 03 45 06, "ABC" gives AB 0C). Letters count in either case.
// A tag is decoded once, when its item is built: a large tag decoded per read would cost its
// whole length for every sector.
std::vector<uint8_t> Decode_Bytes_Tag(const std::string& Tag);
// How many times Decode_Bytes_Tag has run in this process (for tests of the above).
int64_t Bytes_Tag_Decodes();
// The number of 512-byte sectors the bytes of Tag fill, rounded up (0 for none).
int64_t Bytes_Tag_Sectors(const std::string& Tag);
// The number of 512-byte sectors Bytes fill, rounded up (0 for none).
int64_t Bytes_Sectors(const std::vector<uint8_t>& Bytes);
// Copies the decoded bytes from SourceSector x 512 on into Buf (Count sectors, already zero).
void Fill_Bytes(const std::vector<uint8_t>& Bytes, int64_t SourceSector, int32_t Count, uint8_t* Buf);

// Writes the master boot record of BootTag into the 512 bytes of Sector (which the caller has
// zeroed). Raises ENotifyException "ERROR: invalid partition number in BOOT(<tag>)" for an entry
// outside 1..4 and "ERROR: invalid filesystem in BOOT(<tag>)" for a type number above 255.
void Build_Boot_Record(const std::string& BootTag, uint8_t* Sector);
// The 446 bytes of boot code the key "code" places at the start of the record.
const uint8_t* Boot_Loader_Code();

// Writes the test pattern of Pattern for virtual sector N into the 512 bytes of Sector.
void Write_Test_Pattern(uint8_t* Sector, const std::string& Pattern, int64_t N);

// Fills Count sectors (already zero) of a NULL source whose first sector is virtual sector
// FirstSector: a byte value, random bytes, or test patterns. A "RANDSEED" tag resets the seed
// and becomes "RANDOM" (Tag changes); a test pattern ending in digits resets the seed once per
// item (SeedSet).
void Fill_Null(std::string& Tag, bool& SeedSet, int64_t FirstSector, int32_t Count, uint8_t* Buf);

}  // namespace rq
