// What a candidate's file system says about the candidate's layout.
#include "analysis/u_chkorder_evidence.h"

#include <algorithm>
#include <set>
#include <string>

#include "analysis/process.h"

namespace rq {

namespace {

// Where array sector Sector of a laid-out array lies.
struct TMemberPlace {
  // The 0-based index into the laid-out array's Order, so Name is always Order[Position].
  int32_t Position = -1;  // 0-based member position in the order
  std::string Name;       // the member there ("" for a missing one)
  int64_t Sector = -1;    // the member sector, the start sector included
  // The block row on the member, counted without the start sector: member sector 300 with block
  // size 128 is row 2.
  int64_t Row = -1;
};

// False when the layout cannot place Sector.
bool Member_Place(const TLaidOutArray& A, int64_t Sector, TMemberPlace& Out) {
  TRaidPlace p;
  // A sector the geometry cannot locate, or one mapped to a position the order does not have, is
  // unplaceable.
  if (!A.Geometry.Locate(Sector, p) || p.Member < 0 || p.Member >= static_cast<int32_t>(A.Order.size())) return false;
  int64_t at = 0;
  // Adding the start sector could overflow int64_t; such a sector counts as unplaceable instead of
  // wrapping.
  if (__builtin_add_overflow(p.MemberSector, A.Geometry.Start, &at)) return false;
  Out = {p.Member, A.Order[static_cast<size_t>(p.Member)], at, p.MemberSector / A.Geometry.BlockSize};
  return true;
}

// The values of B that also occur in A, as a set, so repeated sectors count once.
std::set<int64_t> Common(const std::vector<int64_t>& A, const std::vector<int64_t>& B) {
  const std::set<int64_t> a(A.begin(), A.end());
  std::set<int64_t> out;
  for (int64_t s : B)
    if (a.count(s)) out.insert(s);
  return out;
}

std::vector<int64_t> Without(const std::vector<int64_t>& Places, const std::set<int64_t>& Drop) {
  std::vector<int64_t> out;
  for (int64_t s : Places)
    if (!Drop.count(s)) out.push_back(s);
  return out;
}

}  // namespace

// The member count comes from the candidate's name list, so the layout always has one position per
// name.
TLaidOutArray Laid_Out(const TOrderResultItem& It) {
  return {Raid_Geometry(It.RaidType, static_cast<int32_t>(It.SL.size()), It.BlockSize, It.ParityRotation,
                        It.StartSector),
          It.SL};
}

// Counts the distinct member positions and block rows that hold the structures found; sectors the
// layout cannot place are left out of both counts.
TPlacementEvidence Placement_Evidence(const TOrderResultItem& It) {
  TPlacementEvidence e;
  e.Found = It.FsLevel, e.Expected = It.FsExpected, e.Failed = It.FsFailed;
  const TLaidOutArray a = Laid_Out(It);
  std::set<int32_t> members;
  std::set<int64_t> rows;
  for (int64_t s : It.FsPlaces) {
    TMemberPlace p;
    if (!Member_Place(a, s, p)) continue;
    members.insert(p.Position);
    rows.insert(p.Row);
  }
  e.Members = static_cast<int32_t>(members.size());
  e.Rows = static_cast<int32_t>(rows.size());
  // "Most" means Found/Expected is at least kMostNum/kMostDen, cross-multiplied in 64 bits so that
  // no division is needed.
  const bool most = int64_t{e.Found} * kMostDen >= int64_t{e.Expected} * kMostNum;
  e.Consistent = e.Failed == 0 && e.Found >= kHeldMinimum && most;
  // Holding also needs the structures spread over at least two rows and over every member position
  // of a non-empty order.
  e.Holds = e.Consistent && e.Rows >= 2 && !It.SL.empty() && e.Members == static_cast<int32_t>(It.SL.size());
  return e;
}

// Counts the places A can put that B puts on another member name or another member sector; places
// A cannot put are not counted.
int32_t Read_Elsewhere(const std::vector<int64_t>& Places, const TLaidOutArray& A, const TLaidOutArray& B) {
  int32_t n = 0;
  for (int64_t s : Places) {
    TMemberPlace a, b;
    if (!Member_Place(A, s, a)) continue;
    if (!Member_Place(B, s, b) || a.Name != b.Name || a.Sector != b.Sector) ++n;
  }
  return n;
}

int32_t Read_Elsewhere(const TOrderResultItem& Best, const TOrderResultItem& Rival) {
  return Read_Elsewhere(Best.FsPlaces, Laid_Out(Best), Laid_Out(Rival));
}

const std::vector<TParityLayout>& Unbuilt_Layouts() {
  static const std::vector<TParityLayout> layouts = {TParityLayout::ForwardDynamic, TParityLayout::ParityFirst,
                                                     TParityLayout::ParityLast};
  return layouts;
}

std::string Layout_Name(TParityLayout Layout) {
  switch (Layout) {
    case TParityLayout::Backward: return "left-asymmetric";
    case TParityLayout::BackwardDynamic: return "left-symmetric";
    case TParityLayout::Forward: return "right-asymmetric";
    case TParityLayout::ForwardDynamic: return "right-symmetric";
    case TParityLayout::ParityFirst: return "parity-first";
    case TParityLayout::ParityLast: return "parity-last";
  }
  return "unknown";
}

std::vector<std::string> Order_Reading_Alike(const TOrderResultItem& Best, const TRaidGeometry& G) {
  const int32_t n = static_cast<int32_t>(Best.SL.size());
  // Outside 1..16 members, or when G has another member count, the order stays as it is; 16 keeps
  // the mask table at 2^16 entries and each member index within int8_t.
  if (n < 1 || n > 16 || G.Members != n) return Best.SL;
  // Votes[p][j]: structures G reads from position p at the member sector where Best reads them
  // from its member j.
  std::vector<std::vector<int32_t>> votes(static_cast<size_t>(n), std::vector<int32_t>(static_cast<size_t>(n), 0));
  const TLaidOutArray best = Laid_Out(Best);
  TLaidOutArray g{G, Best.SL};
  for (int64_t s : Best.FsPlaces) {
    TMemberPlace a, b;
    // A vote needs both layouts to read the structure at the same member sector; only the position
    // differs.
    if (Member_Place(best, s, a) && Member_Place(g, s, b) && a.Sector == b.Sector)
      ++votes[static_cast<size_t>(b.Position)][static_cast<size_t>(a.Position)];
  }
  // The assignment of members to positions with the most votes: Most[mask] is the best sum over
  // positions 0..popcount(mask)-1 filled with the members in mask (at most 2^16 states).
  const size_t states = size_t{1} << n;
  // -1 marks a mask no assignment has reached yet.
  std::vector<int32_t> most(states, -1);
  std::vector<int8_t> last(states, -1);
  most[0] = 0;
  // Each step adds a bit, so every mask is reached only from smaller ones and is final when the
  // loop gets to it; a tie keeps the member tried first, so with no votes the order stays Best.SL.
  for (size_t mask = 0; mask < states; ++mask) {
    if (most[mask] < 0) continue;
    // The number of members placed so far is the position to fill next.
    const int32_t p = __builtin_popcountll(mask);
    if (p >= n) continue;
    for (int32_t j = 0; j < n; ++j) {
      if (mask >> j & 1) continue;
      const size_t next = mask | size_t{1} << j;
      const int32_t v = most[mask] + votes[static_cast<size_t>(p)][static_cast<size_t>(j)];
      if (v > most[next]) most[next] = v, last[next] = static_cast<int8_t>(j);
    }
  }
  std::vector<std::string> order(static_cast<size_t>(n));
  // Walks back from the full mask. For two members with votes[0][1] = votes[1][0] = 3, mask 3 is
  // best reached from mask 2 by member 0 (sum 6), so the answer is SL[1], SL[0].
  for (size_t mask = states - 1, p = static_cast<size_t>(n); p-- > 0;) {
    const int32_t j = last[mask];
    order[p] = Best.SL[static_cast<size_t>(j)];
    mask &= ~(size_t{1} << j);
  }
  return order;
}

bool Parity_Kept_On_One(TParityLayout L) {
  return L == TParityLayout::ParityFirst || L == TParityLayout::ParityLast;
}

std::vector<std::vector<std::string>> Rival_Orders(const TOrderResultItem& Best, const TRaidGeometry& G) {
  std::vector<std::string> alike = Order_Reading_Alike(Best, G);
  const int32_t n = static_cast<int32_t>(Best.SL.size());
  // With rotating parity and the same block size, the voted order alone is tried. Otherwise, for
  // 2..kEveryOrderUpTo members, every order is also tried; sorting first lets next_permutation
  // visit each order once.
  const bool votes_fix_it = !Parity_Kept_On_One(G.Layout) && G.BlockSize == Best.BlockSize;
  if (votes_fix_it || n < 2 || n > kEveryOrderUpTo) return {alike};
  std::vector<std::vector<std::string>> orders = {alike};
  std::vector<std::string> perm = Best.SL;
  std::sort(perm.begin(), perm.end());
  do {
    if (perm != alike) orders.push_back(perm);
  } while (std::next_permutation(perm.begin(), perm.end()));
  return orders;
}

std::optional<TUnbuiltRival> Unbuilt_Rival(const TOrderResultItem& Best, const std::vector<int32_t>& PlanSizes,
                                           const TPlacementOf& Placement, const std::vector<int32_t>& OtherSizes) {
  const TLaidOutArray best = Laid_Out(Best);
  // Only parity candidates get a rival, and only when a placement function is given.
  if (best.Geometry.Level != TGeometryLevel::Parity || !Placement) return std::nullopt;
  std::optional<TUnbuiltRival> worst;
  auto explains_better = [](const TUnbuiltRival& A, const TUnbuiltRival& B) {
    if (A.Placement.Found != B.Placement.Found) return A.Placement.Found > B.Placement.Found;
    // A rival that finds more structures explains better; on a tie, the one that Best out-reads by
    // less.
    return A.BestOnly - A.RivalOnly < B.BestOnly - B.RivalOnly;
  };
  for (TParityLayout layout : Unbuilt_Layouts()) {
    std::vector<int32_t> sizes = PlanSizes;
    // Layouts that keep parity on one member also try the other block sizes not already in the
    // plan.
    if (Parity_Kept_On_One(layout))
      for (int32_t b : OtherSizes)
        if (std::find(sizes.begin(), sizes.end(), b) == sizes.end()) sizes.push_back(b);
    for (int32_t b : sizes) {
      TRaidGeometry g = best.Geometry;
      g.Layout = layout;
      g.BlockSize = b;
      if (!g.Mappable()) continue;
      for (std::vector<std::string>& order : Rival_Orders(Best, g)) {
        TUnbuiltRival r;
        r.Array = {g, std::move(order)};
        r.Placement = Placement(r.Array);
        // A rival with any structure out of place, or none found, cannot rival the candidate.
        if (r.Placement.Failed > 0 || r.Placement.Found == 0) continue;
        // A structure both find, each in its own place (one of them a parity copy of it where the
        // rest of its row is zeros), tells neither from the other.
        const std::set<int64_t> both = Common(Best.FsPlaces, r.Placement.Places);
        // The structures only Best finds that the rival would read from another member or sector,
        // and the reverse count on the next line.
        r.BestOnly = Read_Elsewhere(Without(Best.FsPlaces, both), best, r.Array);
        r.RivalOnly = Read_Elsewhere(Without(r.Placement.Places, both), r.Array, best);
        // Rivals that Best out-reads by kTellApart or more are told apart and dropped.
        if (r.BestOnly - r.RivalOnly >= kTellApart) continue;
        if (!worst || explains_better(r, *worst)) worst = std::move(r);
      }
    }
  }
  return worst;
}

}  // namespace rq
