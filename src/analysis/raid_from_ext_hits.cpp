// The solver that derives a RAID layout from ext superblock findings.
#include "analysis/raid_from_ext_hits.h"

#include <algorithm>
#include <functional>
#include <map>
#include <cstdio>
#include <cstdlib>

namespace rq {

std::string Raid_Level_Name(TRaidLevel level) {
  switch (level) {
    case rlRaid5: return "RAID-5";
    case rlRaid6: return "RAID-6";
    default: return "RAID-0";
  }
}

int Raid_Level_Parity(TRaidLevel level) { return level == rlRaid5 ? 1 : level == rlRaid6 ? 2 : 0; }

std::string Raid_Layout_Name(TRaidLayout layout) {
  switch (layout) {
    case plLeftAsymmetric: return "Left-Asym";
    case plRightSymmetric: return "Right-Sym";
    case plRightAsymmetric: return "Right-Asym";
    default: return "Left-Sym";
  }
}

THitArray SuperblocksToHits(const TSuperBlockSparseArray& items) {
  THitArray hits;
  for (const auto& it : items) {
    if (it.GroupNo <= 0 || it.BlocksPerGroup < 0 || it.BlockSize < 0 || it.FirstDataBlock < 0) continue;
    int64_t block = 0, sector = 0;
    if (__builtin_mul_overflow(it.GroupNo, it.BlocksPerGroup, &block) ||
        __builtin_add_overflow(block, it.FirstDataBlock, &block) ||
        __builtin_mul_overflow(block, it.BlockSize, &sector))
      continue;
    if (it.LocalDriveNo < 0 || it.LocalDriveNo > INT32_MAX) continue;
    hits.push_back({static_cast<int32_t>(it.LocalDriveNo), it.LocalSectorNo, sector});
  }
  return hits;
}

namespace {

// The d-th (from 0) of the slots 0..n-1 that are none of the excluded ones.
int32_t Nth_Slot_Except(int32_t n, int64_t d, int32_t ex1, int32_t ex2) {
  for (int32_t s = 0; s < n; ++s) {
    if (s == ex1 || s == ex2) continue;
    if (d-- == 0) return s;
  }
  return -1;
}

}  // namespace

bool MapLogicalSector(TRaidLevel level, TRaidLayout layout, int32_t n, int32_t c, int64_t L, int32_t& slot,
                      int64_t& offset) {
  slot = -1;
  offset = -1;
  int32_t data = n - Raid_Level_Parity(level);
  if (c <= 0 || data <= 0 || L < 0) return false;
  int64_t width = int64_t{c} * data;
  int64_t stripe = L / width, r = L % width;
  offset = r % c + int64_t{c} * stripe;
  int64_t d = r / c;
  int32_t rot = static_cast<int32_t>(stripe % n);
  switch (level) {
    case rlRaid0:
      if (layout == plLeftSymmetric) slot = static_cast<int32_t>(d);
      break;
    case rlRaid5: {
      int32_t parity = layout == plLeftSymmetric || layout == plLeftAsymmetric ? n - 1 - rot : rot;
      if (layout == plLeftSymmetric) slot = static_cast<int32_t>((n + d - rot) % n);
      else if (layout == plRightSymmetric) slot = static_cast<int32_t>((parity + 1 + d) % n);
      else slot = Nth_Slot_Except(n, d, parity, parity);
      break;
    }
    case rlRaid6: {
      // Both parity chunks just before the data: slots m-2 and m-1 (wrapping), data from slot m.
      int32_t m = n - rot;
      if (layout == plLeftSymmetric) slot = static_cast<int32_t>((m + d) % n);
      else if (layout == plLeftAsymmetric) slot = Nth_Slot_Except(n, d, m - 1, (m + n - 2) % n);
      break;
    }
  }
  if (slot < 0) offset = -1;
  return slot >= 0;
}

namespace {

// The work one solve may do, counted in members tried at a slot (by the order walk and its
// matching) and in hits checked. Real findings are solved with a small part of it; findings that
// no order can make consistent would otherwise keep every walk of every layout busy to its end.
constexpr int64_t kSolverWorkBudget = 2000000;

// What is left of the work budget of one solve.
struct TWork {
  int64_t Left = kSolverWorkBudget;
  bool Spent() const { return Left <= 0; }
  void Take(int64_t units) { Left -= units; }
};

// Where a hit may lie under one (level, layout, chunk): its data slot and its stripe's parity slots.
struct THitPlace {
  int32_t Data = -1;
  std::vector<int32_t> Parity;
};

// The slots holding the parity of a stripe whose rotation is rot (none for RAID-0).
std::vector<int32_t> Parity_Slots(TRaidLevel level, TRaidLayout layout, int32_t n, int32_t rot) {
  if (level == rlRaid5) return {layout == plLeftSymmetric || layout == plLeftAsymmetric ? n - 1 - rot : rot};
  if (level == rlRaid6) return {n - rot - 1, (n - rot + n - 2) % n};
  return {};
}

// What one (level, layout, chunk) demands: per member, the set of slots (bit mask) its hits allow
// and its offset. A hit allows the slot holding its sector's data and, when the same copy was
// found on another member too, the stripe's parity slots at the same position: where the other
// data chunks of a stripe are zero, the XOR parity is a second copy of the superblock. With commonStart every member that a hit constrains
// must begin at the same sector. False when no order can explain the hits.
bool Member_Demands(const THitArray& hits, TRaidLevel level, TRaidLayout layout, int32_t n, int32_t c,
                    bool commonStart, std::vector<uint64_t>& allowed, std::vector<int64_t>& offsets,
                    std::vector<THitPlace>& places, TWork& work) {
  work.Take(static_cast<int64_t>(hits.size()));
  const uint64_t all = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  allowed.assign(n, all);
  offsets.assign(n, kUnsetOffset);
  places.clear();
  int64_t common = kUnsetOffset;
  const int32_t width = n - Raid_Level_Parity(level);
  // Only a copy seen on more than one member can be a parity copy.
  std::map<int64_t, int32_t> seen;
  for (const auto& h : hits) ++seen[h.LogicalSector];
  for (const auto& h : hits) {
    int32_t slot = 0;
    int64_t off = 0;
    if (!MapLogicalSector(level, layout, n, c, h.LogicalSector, slot, off) || slot >= n) return false;
    if (h.Drive < 0 || h.Drive >= n) return false;
    // A member cannot begin before its own sector 0. The member sector comes from a probe file:
    // compared first, so that a far negative one never overflows the difference.
    if (h.LocalSector < off) return false;
    const int64_t start = h.LocalSector - off;
    if (offsets[h.Drive] != kUnsetOffset && offsets[h.Drive] != start) return false;
    if (commonStart && common != kUnsetOffset && common != start) return false;
    offsets[h.Drive] = common = start;
    uint64_t mask = uint64_t{1} << slot;
    const int32_t rot = static_cast<int32_t>(h.LogicalSector / (int64_t{c} * width) % n);
    places.push_back({slot, {}});
    if (seen[h.LogicalSector] > 1) places.back().Parity = Parity_Slots(level, layout, n, rot);
    for (int32_t p : places.back().Parity) mask |= uint64_t{1} << p;
    allowed[h.Drive] &= mask;
    if (allowed[h.Drive] == 0) return false;
  }
  return true;
}

// True when slots from..n-1 can each get a different member not yet used, within what each
// member allows (a bipartite matching, Kuhn's augmenting paths). False also once work is spent.
bool Can_Complete(const std::vector<uint64_t>& allowed, const std::vector<bool>& used, int32_t from, TWork& work) {
  const int32_t n = static_cast<int32_t>(allowed.size());
  std::vector<int32_t> slotOf(n, -1);  // per member: its matched slot
  std::function<bool(int32_t, std::vector<bool>&)> augment = [&](int32_t slot, std::vector<bool>& seen) {
    work.Take(n);
    for (int32_t d = 0; d < n; ++d) {
      if (used[d] || seen[d] || !(allowed[d] >> slot & 1)) continue;
      seen[d] = true;
      if (slotOf[d] < 0 || augment(slotOf[d], seen)) {
        slotOf[d] = slot;
        return true;
      }
    }
    return false;
  };
  for (int32_t s = from; s < n && !work.Spent(); ++s) {
    std::vector<bool> seen(n, false);
    if (!augment(s, seen)) return false;
  }
  return !work.Spent();
}

// True when, under order, every copy found on several members is data on exactly one of them
// and parity on the others (each hit's member already lies at one of its slots).
bool Copies_Consistent(const THitArray& hits, const std::vector<THitPlace>& places, const std::vector<int32_t>& order) {
  std::map<int64_t, int32_t> dataHits, count;
  for (size_t i = 0; i < hits.size(); ++i) {
    ++count[hits[i].LogicalSector];
    if (order[places[i].Data] == hits[i].Drive) ++dataHits[hits[i].LogicalSector];
  }
  for (const auto& [L, k] : count)
    if (dataHits[L] != 1) return false;
  return true;
}

// Walks the orders that every member allows in lexicographic order (lowest unused member first
// at each slot, branches that cannot be completed cut off) and stops at the second order whose
// copies are consistent. Found counts those orders (0..2); First holds the first.
struct TOrderWalk {
  const THitArray& Hits;
  const std::vector<THitPlace>& Places;
  const std::vector<uint64_t>& Allowed;
  TWork& Work;
  std::vector<int32_t> Order, First;
  std::vector<bool> Used;
  int Found = 0;
  // Steps the walk may take. One that runs out (or finds the solve's work spent) finds nothing
  // more; when it had found an order, that order is not known to be the only one.
  int64_t Budget = 100000;

  bool Cut_Short() const { return Budget <= 0 || Work.Spent(); }

  void Walk(int32_t s) {
    const int32_t n = static_cast<int32_t>(Allowed.size());
    if (--Budget < 0 || Work.Spent()) return;
    if (s == n) {
      Work.Take(static_cast<int64_t>(Hits.size()));
      if (Copies_Consistent(Hits, Places, Order) && Found++ == 0) First = Order;
      return;
    }
    for (int32_t d = 0; d < n && Found < 2 && !Cut_Short(); ++d) {
      if (Used[d] || !(Allowed[d] >> s & 1)) continue;
      Used[d] = true;
      Order[s] = d;
      if (Can_Complete(Allowed, Used, s + 1, Work)) Walk(s + 1);
      Used[d] = false;
    }
  }
};

std::vector<TRaidLayout> Layouts_For(TRaidLevel level) {
  if (level == rlRaid0) return {plLeftSymmetric};
  if (level == rlRaid5) return {plLeftSymmetric, plLeftAsymmetric, plRightSymmetric, plRightAsymmetric};
  return {plLeftSymmetric, plLeftAsymmetric};
}

// One pass of the search (see SolveRaidFromHits); it ends where work is spent.
bool Search(const THitArray& hits, int32_t n, int32_t eLo, int32_t eHi, bool commonStart, TWork& work,
            TRaidSolution& sol) {
  std::vector<uint64_t> allowed;
  std::vector<int64_t> offsets;
  std::vector<THitPlace> places;
  for (TRaidLevel level : {rlRaid0, rlRaid5, rlRaid6}) {
    if (Raid_Level_Parity(level) >= n) continue;
    for (int32_t e = eLo; e <= eHi; ++e) {
      const int32_t c = int32_t{1} << e;
      for (TRaidLayout layout : Layouts_For(level)) {
        if (work.Spent()) return sol.Valid;
        if (!Member_Demands(hits, level, layout, n, c, commonStart, allowed, offsets, places, work)) continue;
        TOrderWalk walk{hits, places, allowed, work, std::vector<int32_t>(n), {}, std::vector<bool>(n, false)};
        walk.Walk(0);
        if (walk.Found == 0) continue;
        const bool otherOrders = walk.Found > 1 || walk.Cut_Short();
        const std::vector<int32_t>& order = walk.First;
        if (sol.Valid) {
          // A second layout of the solution's level explains the hits as well.
          sol.Ambiguous = true;
          return true;
        }
        sol = {true, level, layout, c, order, offsets, otherOrders};
        if (sol.Ambiguous) return true;
      }
    }
    if (sol.Valid) return true;
  }
  return false;
}

}  // namespace

bool SolveRaidFromHits(const THitArray& hits, int32_t n, int32_t eLo, int32_t eHi, TRaidSolution& sol) {
  sol = TRaidSolution{};
  if (n <= 0 || n > 64 || hits.empty()) return false;
  eLo = std::clamp(eLo, 0, 30);
  eHi = std::clamp(eHi, 0, 30);
  // Arrays almost always begin at the same sector on every member: layouts with one common start
  // are preferred, and only when none fits may each member begin elsewhere.
  TWork work;
  bool found = Search(hits, n, eLo, eHi, true, work, sol);
  if (!found) {
    sol = TRaidSolution{};
    found = !work.Spent() && Search(hits, n, eLo, eHi, false, work, sol);
  }
  if (!found) sol = TRaidSolution{};
  sol.WorkLimitReached = work.Spent();
  return found;
}

std::string FormatRaidSolution(const TRaidSolution& sol) {
  auto join = [](const auto& values) {
    std::string s;
    for (size_t i = 0; i < values.size(); ++i) s += (i ? "-" : "") + std::to_string(values[i]);
    return s;
  };
  return std::string(sol.Valid ? "VALID" : "INVALID") + ", " + Raid_Level_Name(sol.Level) + ", " +
         Raid_Layout_Name(sol.Layout) + ", BS=" + std::to_string(sol.ChunkSectors) + ", ORDER=(" +
         join(sol.DriveOrder) + "), OFFSETS=(" + join(sol.Offsets) + ")";
}

}  // namespace rq
