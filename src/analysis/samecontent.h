#pragma once
// Whether two files or drives hold the same bytes, told from a bounded sample: the one rule behind
// the refusal of a destination that holds a member's data, the warning about two members that
// are one, and the doubt of both where the sample cannot tell. Either side may be reached through
// another path (a second mount, a copy), may lie far from its data at most places (a mostly empty
// member reads zeros almost everywhere) and may fail to read a place the other reads. None of
// that is evidence of one content: only places that hold data on both sides are. Data on one side
// only speaks against it (one file read twice reads the same), if less than bytes that differ.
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
// Places spread over a source that are compared, at the most; as many again beside those holding
// the same data on both sides. What a comparison reads of one side stays below
// 2 x kSampleMaxPlaces x kSamplePlaceBytes (8 MiB), however long the sources are.
inline constexpr int kSampleMaxPlaces = 256;
// Places holding the same data on both sides, and none with data on one side only, that make
// two sources the same.
inline constexpr int kSampleEnoughPlaces = 4;
// Places holding the same data on both sides from which two sources may be one, where too few
// to tell (Samples_Cannot_Tell).
inline constexpr int kSampleDoubtPlaces = 2;
// Places holding the same data on both sides needed for each place holding data on one side only
// before two sources may still be one (a copy with zeros where an imager could not read): two
// members of one sparse RAID-5 agree where a row holds one block of data (its parity equals it)
// about as often as one of them holds data where the other holds zeros.
inline constexpr int kSampleAgreeingPerOneSided = 4;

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
// is zeros on either side tells nothing, nor does a place either side cannot read. Where those
// places leave A and B the same or Samples_Cannot_Tell, the places beside each one holding the
// same data on both sides are compared too, nearest first, then at doubling distances (at most
// kSampleMaxPlaces more): data lies in runs (a file system writes its structures together, an
// array deals a run out over its members block by block), and a sparse source may meet data
// only where the two happen to agree.
//   - Different: the lengths differ, or a piece holding data on both sides differs;
//   - Same: after every place compared, kSampleEnoughPlaces places hold the same data on both
//     sides, none differs and none holds data on one side only; or every place was read on both
//     sides, at least one piece holding data on both sides agrees, and no piece holds data on one
//     side only (the bytes are equal throughout);
//   - Unknown otherwise.
TContentVerdict Compare_Content(TContentSource& A, TContentSource& B);

// The rule for a doubt of two members, and of a destination, where V is Unknown: True when the
// places compared cannot tell two sources apart, so that they may be one (a mostly empty member
// reached through a second mount, a copy with zeros where an imager could not read):
// kSampleDoubtPlaces places hold the same data on both sides, and kSampleAgreeingPerOneSided
// times as many as hold data on one side only. False where they tell them apart: data on one
// side only at about as many places as agree (two members of one array), or fewer places alike
// than that.
bool Samples_Cannot_Tell(const TContentVerdict& V);

// The rule for a doubt where V is Unknown and the places compared hold too little data to tell
// anything: True when none holds data on one side only and fewer than kSampleDoubtPlaces hold the
// same data on both sides (none, where both read zeros at every place compared, or cannot read
// them). An empty member reached through a second mount reads so against itself. Only a
// destination is doubted by it: the members of one freshly made array read so against each
// other, and are no more one member for that.
bool Too_Little_Data_To_Tell(const TContentVerdict& V);

}  // namespace rq
