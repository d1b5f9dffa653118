#pragma once
// Whether two files or drives hold the same bytes, told from a bounded sample: the one rule behind
// the refusal of a destination that holds a member's data and the warning about two members that
// are one. Either side may be reached through another path (a second mount, a copy), may lie far
// from its data at most places (a mostly empty member reads zeros almost everywhere) and may fail
// to read a place the other reads. None of that is evidence: only places that hold data on both
// sides are.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rq {

class TLowLevelDrive;

// Reads Count bytes at byte At into Buf; False when they cannot all be read.
using TByteReader = std::function<bool(int64_t At, int64_t Count, uint8_t* Buf)>;

// Bytes a place holds (the last one of a source may be shorter).
inline constexpr int64_t kSamplePlaceBytes = 16 * 1024;
// Places compared at the most: what a comparison reads of one side stays below
// kSampleMaxPlaces x kSamplePlaceBytes (4 MiB), however long the sources are.
inline constexpr int kSampleMaxPlaces = 256;
// Places holding the same data on both sides that make two sources the same.
inline constexpr int kSampleEnoughPlaces = 4;

// The places of a source of Bytes bytes compared, in the order compared, as indexes of
// kSamplePlaceBytes places: the first, the last, those where a member's own label usually sits
// (which tells one member of a set from another), then places spread over the whole length, each
// next one in one of the widest gaps left. At most kSampleMaxPlaces, without repeats; every place
// of a source of kSampleMaxPlaces places or fewer. Empty for Bytes <= 0.
std::vector<int64_t> Sample_Places(int64_t Bytes);

// One side of a comparison: Bytes bytes read through Reader. The places read are kept, so that
// a source compared with many others reads each place once (a place of zeros keeps no bytes).
class TContentSource {
 public:
  TContentSource(int64_t Bytes, TByteReader Reader) : bytes_(Bytes), reader_(std::move(Reader)) {}
  int64_t Bytes() const { return bytes_; }
  // Place k's bytes; nullptr when they cannot be read; empty when they are all zeros.
  const std::vector<uint8_t>* Place(int64_t k);

 private:
  struct TPlace {
    bool Read = false;
    std::vector<uint8_t> Bytes;  // empty: all zeros
  };
  int64_t bytes_;
  TByteReader reader_;
  std::map<int64_t, TPlace> places_;
};

// The sectors of Drive as a reader (byte s x 512 is sector s), without the I/O error question:
// a sector that cannot be had makes the read fail.
TByteReader Drive_Byte_Reader(TLowLevelDrive& Drive);

enum class TSameness { Same, Different, Unknown };

struct TContentVerdict {
  TSameness Answer = TSameness::Unknown;
  // Why, in words that follow a colon: what was compared and what it showed.
  std::string Reason;
  // Places compared that hold the same data on both sides: fewer than kSampleEnoughPlaces where
  // Same comes from a short source compared throughout.
  int Agreeing = 0;
  // Places compared that hold data on one side only (and none the same on both sides).
  int OneSided = 0;
};

// Compares A and B at the places Sample_Places gives, 512 bytes at a time; a 512-byte piece that
// is zeros on either side tells nothing, nor does a place either side cannot read.
//   - Different: the lengths differ, or a piece holding data on both sides differs;
//   - Same: after every sampled place, kSampleEnoughPlaces places hold data on both sides, the
//     same there, none differs, and fewer places hold data on one side only; or every place was
//     read on both sides, at least one piece holding data on both sides agrees, and no piece
//     holds data on one side only (the bytes are equal throughout);
//   - Unknown otherwise (too few places holding data on both sides, after every place compared).
TContentVerdict Compare_Content(TContentSource& A, TContentSource& B);

}  // namespace rq
