// What a candidate's file system says about the candidate's layout.
#include "analysis/u_chkorder_evidence.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "analysis/process.h"

namespace rq {

namespace {

// Where array sector Sector of a laid-out array lies.
struct TMemberPlace {
  int32_t Position = -1;  // 0-based member position in the order
  std::string Name;       // the member there ("" for a missing one)
  int64_t Sector = -1;    // the member sector, the start sector included
  int64_t Row = -1;
};

// False when the layout cannot place Sector.
bool Member_Place(const TLaidOutArray& A, int64_t Sector, TMemberPlace& Out) {
  TRaidPlace p;
  if (!A.Geometry.Locate(Sector, p) || p.Member < 0 || p.Member >= static_cast<int32_t>(A.Order.size())) return false;
  int64_t at = 0;
  if (__builtin_add_overflow(p.MemberSector, A.Geometry.Start, &at)) return false;
  Out = {p.Member, A.Order[static_cast<size_t>(p.Member)], at, p.MemberSector / A.Geometry.BlockSize};
  return true;
}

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

// Rival A explains Best's evidence better than rival B: Best is less ahead of it, or as far ahead
// and it finds more of its file system's structures in place (the layout that reads the array
// beyond the places where every layout agrees finds the structures there too).
bool Reads_Better(const TUnbuiltRival& A, const TUnbuiltRival& B) {
  const int32_t a = A.BestOnly - A.RivalOnly, b = B.BestOnly - B.RivalOnly;
  if (a != b) return a < b;
  return A.Placement.Found > B.Placement.Found;
}

}  // namespace

TLaidOutArray Laid_Out(const TOrderResultItem& It) {
  return {Raid_Geometry(It.RaidType, static_cast<int32_t>(It.SL.size()), It.BlockSize, It.ParityRotation,
                        It.StartSector),
          It.SL};
}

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
  const bool most = int64_t{e.Found} * kMostDen >= int64_t{e.Expected} * kMostNum;
  e.Consistent = e.Failed == 0 && e.Found >= kHeldMinimum && most;
  e.Holds = e.Consistent && e.Rows >= 2 && !It.SL.empty() && e.Members == static_cast<int32_t>(It.SL.size());
  return e;
}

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

std::vector<std::vector<std::string>> Orders_Reading_Alike(const TOrderResultItem& Best, const TRaidGeometry& G) {
  const int32_t n = static_cast<int32_t>(Best.SL.size());
  if (n < 1 || n > 16 || G.Members != n) return {Best.SL};
  // Votes[p][j]: structures G reads from position p at the member sector where Best reads them
  // from its member j.
  std::vector<std::vector<int32_t>> votes(static_cast<size_t>(n), std::vector<int32_t>(static_cast<size_t>(n), 0));
  const TLaidOutArray best = Laid_Out(Best);
  TLaidOutArray g{G, Best.SL};
  for (int64_t s : Best.FsPlaces) {
    TMemberPlace a, b;
    if (Member_Place(best, s, a) && Member_Place(g, s, b) && a.Sector == b.Sector)
      ++votes[static_cast<size_t>(b.Position)][static_cast<size_t>(a.Position)];
  }
  // A structure Best reads from a parity block that copies it (the rest of its row zeros) votes
  // for the parity member at a data position: with few members every order is read, the ones
  // with the most votes first.
  if (n <= kEveryOrderUpTo) {
    std::vector<int32_t> perm(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) perm[static_cast<size_t>(j)] = j;
    std::vector<std::pair<int32_t, std::vector<std::string>>> all;
    do {
      int32_t v = 0;
      std::vector<std::string> order;
      for (int32_t p = 0; p < n; ++p) {
        v += votes[static_cast<size_t>(p)][static_cast<size_t>(perm[static_cast<size_t>(p)])];
        order.push_back(Best.SL[static_cast<size_t>(perm[static_cast<size_t>(p)])]);
      }
      all.emplace_back(v, std::move(order));
    } while (std::next_permutation(perm.begin(), perm.end()));
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::vector<std::string>> orders;
    for (auto& [v, order] : all) orders.push_back(std::move(order));
    return orders;
  }
  // Most[mask]: the most votes of positions 0..popcount(mask)-1 filled with the members in mask (at
  // most 2^16 states); then the assignments reaching the most of the whole, walked from the last
  // position back through the states that lead to it, the first kAlikeOrders met.
  const size_t states = size_t{1} << n;
  std::vector<int32_t> most(states, -1);
  most[0] = 0;
  for (size_t mask = 0; mask < states; ++mask) {
    if (most[mask] < 0) continue;
    const int32_t p = __builtin_popcountll(mask);
    if (p >= n) continue;
    for (int32_t j = 0; j < n; ++j) {
      if (mask >> j & 1) continue;
      const size_t next = mask | size_t{1} << j;
      most[next] = std::max(most[next], most[mask] + votes[static_cast<size_t>(p)][static_cast<size_t>(j)]);
    }
  }
  std::vector<std::vector<std::string>> orders;
  std::vector<std::string> order(static_cast<size_t>(n));
  // Fills positions p-1 down to 0 from the members in Mask, whose best sum is Most[Mask].
  const std::function<void(size_t, int32_t)> fill = [&](size_t mask, int32_t p) {
    if (p == 0) {
      orders.push_back(order);
      return;
    }
    for (int32_t j = 0; j < n && static_cast<int32_t>(orders.size()) < kAlikeOrders; ++j) {
      const size_t prev = mask & ~(size_t{1} << j);
      if (!(mask >> j & 1) || most[prev] < 0 ||
          most[prev] + votes[static_cast<size_t>(p - 1)][static_cast<size_t>(j)] != most[mask])
        continue;
      order[static_cast<size_t>(p - 1)] = Best.SL[static_cast<size_t>(j)];
      fill(prev, p - 1);
    }
  };
  fill(states - 1, n);
  return orders;
}

std::optional<TUnbuiltRival> Unbuilt_Rival(const TOrderResultItem& Best, const std::vector<int32_t>& BlockSizes,
                                           const TPlacementOf& Placement) {
  const TLaidOutArray best = Laid_Out(Best);
  if (best.Geometry.Level != TGeometryLevel::Parity || !Placement) return std::nullopt;
  std::optional<TUnbuiltRival> worst;
  for (TParityLayout layout : Unbuilt_Layouts())
    for (int32_t b : BlockSizes) {
      TRaidGeometry g = best.Geometry;
      g.Layout = layout;
      g.BlockSize = b;
      if (!g.Mappable()) continue;
      for (std::vector<std::string>& order : Orders_Reading_Alike(Best, g)) {
        TUnbuiltRival r;
        r.Array = {g, std::move(order)};
        r.Placement = Placement(r.Array);
        if (r.Placement.Failed > 0 || r.Placement.Found == 0) continue;
        // A structure both find, each in its own place (one of them a parity copy of it where the
        // rest of its row is zeros), tells neither from the other.
        const std::set<int64_t> both = Common(Best.FsPlaces, r.Placement.Places);
        r.BestOnly = Read_Elsewhere(Without(Best.FsPlaces, both), best, r.Array);
        r.RivalOnly = Read_Elsewhere(Without(r.Placement.Places, both), r.Array, best);
        const int32_t ahead = r.BestOnly - r.RivalOnly;
        if (ahead >= kTellApart) continue;
        if (!worst || Reads_Better(r, *worst)) worst = std::move(r);
      }
    }
  return worst;
}

}  // namespace rq
