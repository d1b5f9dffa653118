#include "drives/raidgeometry.h"

#include <algorithm>
#include <limits>

namespace rq {

namespace {

// Products of a 64-bit sector and two 32-bit sizes fit in 127 bits.
__extension__ typedef __int128 Wide;

constexpr int32_t kMaxMembers = 16;

// a mod n in 0..n-1 also for a negative a (n > 0), so a member index is always a member.
int32_t Member_Mod(int64_t a, int32_t n) {
  const int64_t m = a % n;
  return static_cast<int32_t>(m < 0 ? m + n : m);
}

bool Is_Forward(TParityLayout l) { return l == TParityLayout::Forward || l == TParityLayout::ForwardDynamic; }
bool Is_Dynamic(TParityLayout l) { return l == TParityLayout::BackwardDynamic || l == TParityLayout::ForwardDynamic; }

// The member where the walk over a row's data members begins: member 0, or in a dynamic layout
// the member after the parity member(s).
int32_t First_Data_Member(const TRaidGeometry& g, int32_t P, int32_t Q) {
  if (P < 0 || !Is_Dynamic(g.Layout)) return 0;
  return ((Q >= 0 ? Q : P) + 1) % g.Members;
}

// The number of data members passed walking cyclically from First up to member m.
int32_t Data_Index(int32_t n, int32_t First, int32_t P, int32_t Q, int32_t m) {
  int32_t k = 0;
  for (int32_t j = First, steps = 0; j != m && steps < n; j = (j + 1) % n, ++steps)
    if (j != P && j != Q) ++k;
  return k;
}

// The member that holds data index k of a row. The parity members of a row are adjacent, so a
// dynamic row's data members follow one another from First; otherwise the walk from member 0
// skips the parity members.
int32_t Member_Of_Index(const TRaidGeometry& g, int32_t First, int32_t P, int32_t Q, int64_t k) {
  if (P < 0) return static_cast<int32_t>(k);
  if (Is_Dynamic(g.Layout)) return static_cast<int32_t>((First + k) % g.Members);
  const int64_t lo = Q >= 0 ? std::min(P, Q) : P;
  const int64_t hi = Q >= 0 ? std::max(P, Q) : g.Members;
  if (k >= lo) ++k;
  if (k >= hi) ++k;
  return static_cast<int32_t>(k);
}

}  // namespace

int32_t TRaidGeometry::Parity_Members() const {
  return Level == TGeometryLevel::Parity ? 1 : Level == TGeometryLevel::DoubleParity ? 2 : 0;
}

int32_t TRaidGeometry::Data_Members() const { return Level == TGeometryLevel::Mirror ? 1 : Members - Parity_Members(); }

bool TRaidGeometry::Mappable() const {
  if (BlockSize < 1 || Members < 1 || Data_Members() < 1) return false;
  return !Uses_Sub_Blocks() || BlockSize % 16 == 0;
}

int32_t TRaidGeometry::Min_Members() const { return 2 + Parity_Members(); }

int32_t TRaidGeometry::Required_Members() const {
  if (Level == TGeometryLevel::Mirror) return 1;
  return Members - Parity_Members();
}

bool TRaidGeometry::Readable_With(int32_t Open) const {
  return Members >= Min_Members() && Members <= kMaxMembers && Open >= Required_Members() && Open <= Members;
}

void TRaidGeometry::Row_Parity(int64_t Row, int32_t& P, int32_t& Q) const {
  P = Q = -1;
  const int32_t g = Parity_Members();
  if (g == 0 || Members < 1) return;
  const int32_t m = Member_Mod(Row, Members);
  if (Layout == TParityLayout::ParityFirst)
    P = 0;
  else if (Layout == TParityLayout::ParityLast)
    P = Members - g;
  else
    P = Is_Forward(Layout) ? m : Members - 1 - m;
  if (g == 2) Q = (P + 1) % Members;
}

bool TRaidGeometry::Locate(int64_t ArraySector, TRaidPlace& Place) const {
  Place = {};
  if (!Mappable() || ArraySector < 0) return false;
  const int64_t b = BlockSize;
  const int64_t d = Data_Members();
  const int64_t row = ArraySector / (d * b);  // d * b: at most 16 * 2^31, no overflow
  const int64_t h = ArraySector % (d * b);
  int64_t k = 0;
  if (Uses_Sub_Blocks()) {
    const int64_t u = b / 16;
    k = (h / u) % d;
    Place.MemberSector = b * row + u * (h / (d * u)) + h % u;
  } else {
    k = h / b;
    Place.MemberSector = b * row + h % b;
  }
  Row_Parity(row, Place.Parity, Place.Parity2);
  if (Level == TGeometryLevel::Mirror) {
    Place.Member = 0;
  } else {
    const int32_t first = First_Data_Member(*this, Place.Parity, Place.Parity2);
    Place.Member = Member_Of_Index(*this, first, Place.Parity, Place.Parity2, k);
  }
  return true;
}

TMemberSectorRole TRaidGeometry::Array_Sector_Of(int32_t Member, int64_t MemberSector, int64_t& ArraySector) const {
  ArraySector = -1;
  if (Member < 0 || Member >= Members) return TMemberSectorRole::NoSuchMember;
  if (Level == TGeometryLevel::Mirror) {
    ArraySector = MemberSector;
    return TMemberSectorRole::Data;
  }
  if (BlockSize < 1) return TMemberSectorRole::Unmappable;
  const int64_t row = MemberSector / BlockSize;
  const int64_t offset = MemberSector % BlockSize;
  int32_t P = -1, Q = -1;
  Row_Parity(row, P, Q);
  if (Member == P || Member == Q) return TMemberSectorRole::Parity;
  const int32_t k = Data_Index(Members, First_Data_Member(*this, P, Q), P, Q, Member);
  const Wide d = Data_Members();
  Wide v = 0;
  if (Uses_Sub_Blocks()) {
    const int32_t u = BlockSize / 16;
    v = d * (Wide(BlockSize) * row + Wide(u) * (offset / u)) + Wide(k) * u + offset % u;
  } else {
    v = Wide(row) * d * BlockSize + Wide(k) * BlockSize + offset;
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (v > kMax || v < kMin) {
    ArraySector = v > kMax ? kMax : kMin;
    return TMemberSectorRole::Beyond;
  }
  ArraySector = static_cast<int64_t>(v);
  return TMemberSectorRole::Data;
}

int64_t TRaidGeometry::Array_Sectors(int64_t MemberSpan) const {
  if (MemberSpan <= 0 || !Mappable()) return 0;
  const int64_t d = Data_Members();
  if (MemberSpan > std::numeric_limits<int64_t>::max() / d) return std::numeric_limits<int64_t>::max();
  return MemberSpan * d;
}

TParityLayout Parity_Layout_Of_Code(int32_t Code) {
  switch (Code) {
    case 2: return TParityLayout::BackwardDynamic;
    case 3: return TParityLayout::Forward;
    case 4: return TParityLayout::ForwardDynamic;
    default: return TParityLayout::Backward;
  }
}

int32_t Code_Of_Parity_Layout(TParityLayout Layout) {
  switch (Layout) {
    case TParityLayout::BackwardDynamic: return 2;
    case TParityLayout::Forward: return 3;
    case TParityLayout::ForwardDynamic: return 4;
    case TParityLayout::ParityFirst:
    case TParityLayout::ParityLast: return 0;
    case TParityLayout::Backward: break;
  }
  return 1;
}

}  // namespace rq
