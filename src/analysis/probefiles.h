#pragma once
// The files of a RAID probe and their conversions: the stored bit set of ".fst" and ".tcl" files
// (one codec for writing and reading), ".mft" sector samples into a sparse compressed image, bit
// sets into text lists, and the members' checksum list.
//
// Probe files come from outside: every count and size read from them is checked against the
// file's length before anything is allocated, and a damaged file raises EReadError.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "foundation/errdef.h"

namespace rq {

RQ_DECLARE_EXCEPTION(EReadError, EStreamError);

class TLowLevelDrive;

// A set of bits 0..Size()-1, stored least significant bit first.
class TStBits {
 public:
  explicit TStBits(int64_t size = 0) : size_(size), bytes_(static_cast<size_t>((size + 7) / 8), 0) {}
  int64_t Size() const { return size_; }
  void Set(int64_t i) { bytes_[size_t(i / 8)] |= uint8_t(1u << (i % 8)); }
  bool Get(int64_t i) const { return (bytes_[size_t(i / 8)] >> (i % 8) & 1) != 0; }
  int64_t Count() const;
  // Sets every bit that is set in other (bits beyond this set's size are ignored).
  void Or(const TStBits& other) {
    for (size_t b = 0; b < bytes_.size() && b < other.bytes_.size(); ++b) bytes_[b] |= other.bytes_[b];
    if (size_ % 8) bytes_.back() &= uint8_t((1u << (size_ % 8)) - 1);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  friend TStBits Read_StBits(std::istream& in, int64_t available);
  int64_t size_;
  std::vector<uint8_t> bytes_;  // (size + 7) / 8 bytes; bits from size on are zero
};

// Largest highest-bit number the stored form can hold (a signed 32-bit integer).
inline constexpr int64_t kMaxStBitsHigh = INT32_MAX;

// The stored form: 06 07 "TStBits", the highest bit number M = Size()-1 and the count of set
// bits, each as 02+int8, 03+int16 or 04+int32 (the smallest that holds it), then (M+8) div 8
// bytes. Raises ERangeError for an empty set or one beyond kMaxStBitsHigh + 1 bits.
std::string Encode_StBits(const TStBits& bits);
// Reads one stored bit set from in, of which at most available bytes belong to it. Raises
// EReadError for a wrong head, an integer type other than 2, 3, 4, a highest bit number below 0,
// a set-bit count that does not match the bits, or fewer bytes than the bits need.
TStBits Read_StBits(std::istream& in, int64_t available);

// Writes the index of every set bit of the stored bit set in the file src, ascending, one decimal
// number per line (CR LF), into dst. src is read and checked whole first: when it cannot be
// (EFOpenError for a missing file or a folder, EReadError "The file is empty" or a damaged bit
// set) nothing is created and an older dst stays as it was. The list is written under dst's
// working name, private to the user, and replaces dst only when complete. Raises EFCreateError
// when the output cannot be made, EInOutError when the text cannot be written (nothing is left
// behind then) or renamed (Give_Final_Names: its message says what stands under which name). Answers the number of lines written; 0 when no bit is set, and
// then nothing is created and an older dst stays as it was. stop, when given, is asked after
// each piece of the list written (with the bytes written so far and src's length); True ends
// the run: the list so far is closed and kept under the working name, an older dst stays as it
// was, and the answer is -1.
using TConvertStop = std::function<bool(int64_t done, int64_t total)>;
int64_t Bits_File_To_Text(const std::string& src, const std::string& dst, const TConvertStop& stop = {});

// The largest image a probe's samples honestly span: a probe reads at most 2,147,467,263 sectors
// of a member unless a range asks for more. A larger one (up to 2 TiB for sector 2^32 - 1)
// costs about 1 byte of index per 4 KiB and is asked about first.
inline constexpr int64_t kPlausibleMftImageBytes = int64_t{2147467263} * 512;

// TConvertStop for Mft_To_Imc: asked between records with the bytes read so far and the file's
// length; True stops.

// The sector samples of the ".mft" file src (records of a 32-bit little-endian sector number,
// read unsigned, and 512 bytes) as a new sparse compressed image dst (LZ4, one file): each record
// at sector x 512, gaps written as zeros (stored sparse); a record below the current end (out of
// order or repeated) is skipped. A record that would take the image beyond
// kPlausibleMftImageBytes asks first (once per file). The image is written under dst's working
// name (Working_Name), private to the user, and takes dst only once it holds every whole record;
// a file without one whole record makes no image (nothing is created). Answers False when
// stop asked to end, also inside a long gap, or the user declined the size (the image then holds
// the records so far, marked unfinished and closed under the working name; an older dst stands).
// After the last whole record, a tail shorter than a record raises EReadError "Incomplete record
// at the end of <src> (<n> bytes)"; the image dst then holds every whole record. Raises
// EFOpenError before anything is created when src cannot be opened or is a folder; raises as the
// container, its streams and the working name's creation and renaming, EStreamError "IMC write
// error", and EReadError "Read error in <src>" for a record that cannot be read, after removing
// the working file that failure cut short; a failed rename of the whole image raises as
// Give_Final_Names, whose message says what stands under which name.
// records, when given, receives the number of records written into the image; 0 after a raise
// that removed it, so a positive count after a raise is the count dst holds.
bool Mft_To_Imc(const std::string& src, const std::string& dst, const TConvertStop& stop,
                int64_t* records = nullptr);
// The sector a ".mft" record names: its first four bytes, little-endian, unsigned.
int64_t Mft_Record_Sector(const uint8_t* rec);

// "desc [XXXXXXXX]": the CRC-32 register (from 0xFFFFFFFF, no final inversion) over the readable
// member sectors 0..5000, in upper-case hex padded with blanks to 8. When sectors of that range
// inside the member could not be read, ", n unreadable sectors skipped" follows, so two members
// never look equal only because nothing could be read of either.
std::string Member_Checksum_Line(TLowLevelDrive& d, const std::string& desc);

}  // namespace rq
