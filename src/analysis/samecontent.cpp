#include "analysis/samecontent.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>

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

// The sum of two tallies of distinct places (without a place that differs).
TTally Sum(const TTally& a, const TTally& b) {
  TTally t;
  t.Compared = a.Compared + b.Compared;
  t.Agreeing = a.Agreeing + b.Agreeing;
  t.OneSided = a.OneSided + b.OneSided;
  t.Blank = a.Blank + b.Blank;
  t.Unreadable = a.Unreadable + b.Unreadable;
  t.OneSidedPieces = a.OneSidedPieces + b.OneSidedPieces;
  return t;
}

// True while the places holding the same data on both sides may still make two sources one
// (Samples_Cannot_Tell's proportion), so that looking further can change the answer.
bool Agreeing_Outweigh(const TTally& t) {
  return t.Agreeing > 0 && t.Agreeing >= kSampleAgreeingPerOneSided * t.OneSided;
}

// Compares, into t, the places beside each of Agreeing (places of a source of Bytes bytes that
// hold the same data on both sides): 1 place away on either side, then 2, 4, 8, ..., each round
// over all of them, skipping those in Compared. Stops after kSampleMaxPlaces places or at a
// piece that differs.
void Compare_Beside(TContentSource& A, TContentSource& B, const std::vector<int64_t>& Agreeing,
                    std::set<int64_t>& Compared, int64_t Bytes, TTally& t) {
  const int64_t places = (Bytes - 1) / kSamplePlaceBytes + 1;
  int left = kSampleMaxPlaces;
  for (int64_t d = 1; d < places && left > 0; d *= 2)
    for (int64_t k : Agreeing)
      for (int64_t at : {k - d, k + d}) {
        if (left == 0 || at < 0 || at >= places || !Compared.insert(at).second) continue;
        --left;
        Compare_Place(at, A.Place(at), B.Place(at), Bytes, t);
        if (t.DifferentAt >= 0) return;
      }
}

std::string Tally_Text(const TTally& t) {
  return Format("%d with the same data on both sides, %d with data on one side only, %d with zeros on both, %d "
                "unreadable on one side or both",
                t.Agreeing, t.OneSided, t.Blank, t.Unreadable);
}

// What the places spread over the sources showed, then what those beside the agreeing ones did.
std::string Unknown_Reason(const TTally& Spread, const TTally& Beside) {
  // Said plainly: zeros everywhere are why nothing could be told (no place beside then).
  if (Spread.Compared > 0 && Spread.Blank == Spread.Compared)
    return Format("all %d places compared hold zeros on both sides", Spread.Compared);
  std::string s = Format("%d places compared: ", Spread.Compared) + Tally_Text(Spread);
  if (Beside.Compared > 0)
    s += Format("; %d places beside those with the same data: ", Beside.Compared) + Tally_Text(Beside);
  return s;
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
  TTally spread;
  std::vector<int64_t> agreeing;
  for (int64_t k : places) {
    const int before = spread.Agreeing;
    Compare_Place(k, A.Place(k), B.Place(k), bytes, spread);
    if (spread.DifferentAt >= 0)
      return {TSameness::Different, Format("other bytes at byte %.0n", double(spread.DifferentAt)), spread.Agreeing};
    if (spread.Agreeing > before) agreeing.push_back(k);
  }
  const bool everyPlace = bytes > 0 && static_cast<int64_t>(places.size()) * kSamplePlaceBytes >= bytes;
  // "Same" only after every place compared: two members of one array can agree at a few places
  // (file-system copies of one structure, a row of a RAID-5 holding one block of data and its
  // parity) and differ further on.
  TTally beside;
  if (!everyPlace && !agreeing.empty() && Agreeing_Outweigh(spread)) {
    std::set<int64_t> compared(places.begin(), places.end());
    Compare_Beside(A, B, agreeing, compared, bytes, beside);
    if (beside.DifferentAt >= 0)
      return {TSameness::Different, Format("other bytes at byte %.0n", double(beside.DifferentAt)),
              spread.Agreeing + beside.Agreeing, spread.OneSided + beside.OneSided};
  }
  const TTally t = Sum(spread, beside);
  if (t.Agreeing >= kSampleEnoughPlaces && t.OneSided == 0 && t.OneSidedPieces == 0)
    return {TSameness::Same,
            Format("the same bytes at the %d places holding data on both sides among the %d compared", t.Agreeing,
                   t.Compared),
            t.Agreeing, t.OneSided};
  if (everyPlace && t.Unreadable == 0 && t.Agreeing > 0 && t.OneSidedPieces == 0)
    return {TSameness::Same, Format("the same bytes throughout, data at %d of %d places", t.Agreeing, t.Compared),
            t.Agreeing, t.OneSided};
  return {TSameness::Unknown, Unknown_Reason(spread, beside), t.Agreeing, t.OneSided};
}

bool Samples_Cannot_Tell(const TContentVerdict& V) {
  return V.Answer == TSameness::Unknown && V.Agreeing >= kSampleDoubtPlaces &&
         V.Agreeing >= kSampleAgreeingPerOneSided * V.OneSided;
}

bool Too_Little_Data_To_Tell(const TContentVerdict& V) {
  return V.Answer == TSameness::Unknown && V.OneSided == 0 && V.Agreeing < kSampleDoubtPlaces;
}

}  // namespace rq
