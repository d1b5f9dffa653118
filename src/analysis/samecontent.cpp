#include "analysis/samecontent.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "drives/lldrive.h"
#include "foundation/format.h"

namespace rq {

namespace {

constexpr int64_t kPiece = 512;

__extension__ typedef unsigned __int128 TWide;

// 2^64 divided by the golden ratio. Place k x this / 2^64 of a length, k = 1, 2, ..., falls into
// one of the widest gaps the earlier ones left, so that the places are spread over the whole
// length at every count, and no period of the data (stripes, allocation groups) lines up with
// them as it would with halves, quarters, eighths.
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// True when the n bytes at p are zeros: the first is, and each equals the next (one memcmp, so
// that megabytes of zeros are quick to pass over).
bool All_Zeros(const uint8_t* p, int64_t n) {
  return n <= 0 || (p[0] == 0 && std::memcmp(p, p + 1, static_cast<size_t>(n - 1)) == 0);
}

// What the places compared so far showed, counted by place except OneSidedPieces.
struct TTally {
  int Compared = 0, Agreeing = 0, OneSided = 0, Blank = 0, Unreadable = 0;
  int64_t OneSidedPieces = 0;
  int64_t DifferentAt = -1;  // byte offset of the first piece that differs
};

// Adds place k of A and B to t: piece by piece, a piece of zeros on either side tells nothing.
void Compare_Place(int64_t k, const std::vector<uint8_t>* a, const std::vector<uint8_t>* b, int64_t Bytes,
                   TTally& t) {
  ++t.Compared;
  if (!a || !b) {
    ++t.Unreadable;
    return;
  }
  const int64_t start = k * kSamplePlaceBytes, n = std::min(kSamplePlaceBytes, Bytes - start);
  bool agree = false, oneSided = false;
  for (int64_t at = 0; at < n; at += kPiece) {
    const int64_t len = std::min(kPiece, n - at);
    const bool za = a->empty() || All_Zeros(a->data() + at, len);
    const bool zb = b->empty() || All_Zeros(b->data() + at, len);
    if (za && zb) continue;
    if (za || zb) {
      oneSided = true;
      ++t.OneSidedPieces;
      continue;
    }
    if (!std::equal(a->data() + at, a->data() + at + len, b->data() + at)) {
      t.DifferentAt = start + at;
      return;
    }
    agree = true;
  }
  if (agree)
    ++t.Agreeing;
  else if (oneSided)
    ++t.OneSided;
  else
    ++t.Blank;
}

std::string Unknown_Reason(const TTally& t) {
  return Format("%d places compared: %d with the same data on both sides, %d with data on one side only, %d with "
                "zeros on both, %d unreadable on one side or both",
                t.Compared, t.Agreeing, t.OneSided, t.Blank, t.Unreadable);
}

}  // namespace

std::vector<int64_t> Sample_Places(int64_t Bytes) {
  std::vector<int64_t> order;
  if (Bytes <= 0) return order;
  const int64_t places = (Bytes - 1) / kSamplePlaceBytes + 1, sectors = Bytes / kPiece;
  const auto add = [&](int64_t k) {
    if (static_cast<int64_t>(order.size()) < kSampleMaxPlaces && k >= 0 && k < places &&
        std::find(order.begin(), order.end(), k) == order.end())
      order.push_back(k);
  };
  add(0);
  add(places - 1);
  // Near the end, where labels of member sets sit (read as sectors, like a member does).
  add(std::max<int64_t>(0, (sectors & ~int64_t{127}) - 128) * kPiece / kSamplePlaceBytes);
  add(std::max<int64_t>(0, (sectors - 16) & ~int64_t{7}) * kPiece / kSamplePlaceBytes);
  for (uint64_t k = 1; k <= uint64_t{4 * kSampleMaxPlaces}; ++k)
    add(static_cast<int64_t>(TWide{k * kGolden} * static_cast<uint64_t>(places) >> 64));
  // A short source: every place it has (the golden steps may have met one twice).
  for (int64_t k = 0; k < places && static_cast<int64_t>(order.size()) < kSampleMaxPlaces; ++k) add(k);
  return order;
}

const std::vector<uint8_t>* TContentSource::Place(int64_t k) {
  auto [it, fresh] = places_.try_emplace(k);
  TPlace& p = it->second;
  if (fresh) {
    const int64_t at = k * kSamplePlaceBytes, n = std::min(kSamplePlaceBytes, bytes_ - at);
    p.Bytes.resize(static_cast<size_t>(std::max<int64_t>(0, n)));
    try {
      p.Read = n > 0 && reader_(at, n, p.Bytes.data());
    } catch (const std::exception&) {
      p.Read = false;  // a place that cannot be had tells nothing
    }
    if (!p.Read || All_Zeros(p.Bytes.data(), n)) p.Bytes = {};
  }
  return p.Read ? &p.Bytes : nullptr;
}

TByteReader Drive_Byte_Reader(TLowLevelDrive& Drive) {
  return [&Drive](int64_t At, int64_t Count, uint8_t* Buf) {
    if (At % kPiece != 0 || Count % kPiece != 0 || Count <= 0 || Count / kPiece > INT32_MAX) return false;
    uint16_t err = 0;
    return Drive.Read(At / kPiece, static_cast<int32_t>(Count / kPiece), Buf, err);
  };
}

TContentVerdict Compare_Content(TContentSource& A, TContentSource& B) {
  if (A.Bytes() != B.Bytes())
    return {TSameness::Different, Format("%.0n bytes against %.0n", double(A.Bytes()), double(B.Bytes()))};
  const int64_t bytes = A.Bytes();
  const std::vector<int64_t> places = Sample_Places(bytes);
  TTally t;
  for (int64_t k : places) {
    Compare_Place(k, A.Place(k), B.Place(k), bytes, t);
    if (t.DifferentAt >= 0)
      return {TSameness::Different, Format("other bytes at byte %.0n", double(t.DifferentAt)), t.Agreeing};
  }
  // "Same" only after every sampled place: two members of one array can agree at a few places
  // (file-system copies of one structure, fillers) and differ further on. A place holding data
  // on one side only may be a block an imager could not read, but where such places are as many
  // as the agreeing ones the two are more likely two sources with data in other places: a tie
  // is no answer.
  if (t.Agreeing >= kSampleEnoughPlaces && t.OneSided < t.Agreeing)
    return {TSameness::Same,
            Format("the same bytes at the %d places holding data on both sides among the %d compared", t.Agreeing,
                   t.Compared),
            t.Agreeing, t.OneSided};
  const bool everyPlace = bytes > 0 && static_cast<int64_t>(places.size()) * kSamplePlaceBytes >= bytes;
  if (everyPlace && t.Unreadable == 0 && t.Agreeing > 0 && t.OneSidedPieces == 0)
    return {TSameness::Same, Format("the same bytes throughout, data at %d of %d places", t.Agreeing, t.Compared),
            t.Agreeing, t.OneSided};
  return {TSameness::Unknown, Unknown_Reason(t), t.Agreeing, t.OneSided};
}

}  // namespace rq
