/*
 * Provides display names for parity rotations and RAID types, an enumerator of member orders in
 * lexicographic sequence, and the list that keeps candidate order results. Candidates enter
 * through AddSpecial, which limits how many candidates without file-system evidence each start
 * sector keeps, using their mean entropy (lower is better). Is_Significant then sorts the list and
 * marks the clear winner of each start sector. Indices returned by AddSpecial are no longer valid
 * once Is_Significant has sorted the list.
 */
#include "analysis/chksub.h"

#include "analysis/u_chkorder_evidence.h"

#include <algorithm>
#include <numeric>

#include "foundation/errdef.h"
#include "foundation/format.h"

namespace rq {

std::string Rotation_Name(uint8_t Rotation) {
  switch (Rotation) {
    case 0: return "Forward";
    case 1: return "Backward";
    case 2: return "Backward (dyn. disk)";
    default: return "Unknown";
  }
}

std::string Raid_Type_Name(uint8_t RaidType) {
  switch (RaidType) {
    case 0: return "RAID-5";
    case 1: return "RAID-0";
    default: return "Unknown";
  }
}

// ---- TPermutations ----------------------------------------------------------------------------

TPermutations::TPermutations(int32_t n) : NumElems(std::max(n, 0)), Elements(static_cast<size_t>(NumElems)) { First(); }

// Starts at the identity order 0..n-1, the lexicographically smallest, so that repeated Next calls
// walk all n! orders.
void TPermutations::First() {
  std::iota(Elements.begin(), Elements.end(), 0);
  _EOP = false;
}

void TPermutations::Next() {
  if (_EOP) return;
  // Works on a copy because next_permutation, when it returns false, has already wrapped to the
  // smallest order; this way the last order stays in Elements while _EOP is set.
  std::vector<int32_t> next = Elements;
  if (std::next_permutation(next.begin(), next.end()))
    Elements = std::move(next);
  else
    _EOP = true;
}

void TPermutations::Flip() {
  // Gives the descending order, e.g. 2 1 0 for three members; since that is the last order, a
  // following Next only sets _EOP.
  First();
  std::reverse(Elements.begin(), Elements.end());
}

int32_t TPermutations::Get_Elem(int32_t i) const {
  if (i < 0 || i >= NumElems) throw ERangeError(Format("Permutation element %d out of range", i));
  return Elements[static_cast<size_t>(i)];
}

std::string TPermutations::Cur_Info() const {
  std::string s;
  // Each element is followed by a blank, so three members in identity order yield "0 1 2 ".
  for (int32_t e : Elements) s += std::to_string(e) + " ";
  return s;
}

// ---- TResultItem ------------------------------------------------------------------------------

std::string TResultItem::Info_BlockSize() const { return Format("%d sectors (%d KB)", BlockSize, BlockSize / 2); }

std::string TResultItem::Info_StartSector() const { return "Start sector " + std::to_string(StartSector); }

std::string TResultItem::Info_Rotation() const {
  switch (static_cast<uint8_t>(ParityRotation)) {
    case 0: return "Forward (1-2-3)";
    case 1: return "Backward (3-2-1)";
    case 2: return "Backward (dyn. disk)";
    default: return "(out of range)";
  }
}

void TResultItem::Add_Entropy(double Value) {
  ++EntropySamples;
  EntropySum += Value;
}

void TResultItem::Reset_Entropy() {
  EntropySamples = 0;
  EntropySum = 0;
}

// A candidate without samples scores 1.0; throughout the list, lower scores count as better.
double TResultItem::Get_Entropy() const { return EntropySamples == 0 ? 1.0 : EntropySum / EntropySamples; }

const std::string& TOrderResultItem::Get_String(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= SL.size()) throw ERangeError(Format("Member name %d out of range", i));
  return SL[static_cast<size_t>(i)];
}

// ---- TOrderResultList -------------------------------------------------------------------------

TOrderResultItem* TOrderResultList::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return items_[static_cast<size_t>(Index)].get();
}

void TOrderResultList::PutItem(int Index, std::unique_ptr<TOrderResultItem> Item) {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  items_[static_cast<size_t>(Index)] = std::move(Item);
}

bool TOrderResultList::Holds_File_System(const TOrderResultItem& Item) {
  // Compares FsLevel/FsExpected with kMostNum/kMostDen by cross-multiplying in 64 bits, which
  // avoids division by a zero FsExpected and avoids overflow.
  return Item.FsFailed == 0 && Item.FsLevel >= kHeldStructures &&
         int64_t{Item.FsLevel} * kMostDen >= int64_t{Item.FsExpected} * kMostNum;
}

int TOrderResultList::AddSpecial(std::unique_ptr<TOrderResultItem> Item) {
  if (!Item) return -1;
  // The entropy score is indirect evidence; structures in place are direct: a candidate whose
  // array holds its file system is kept whatever it scores, beside the ten best scores.
  if (Holds_File_System(*Item)) {
    items_.push_back(std::move(Item));
    return Count() - 1;
  }
  // worst ends as the highest-scoring candidate of the same start sector that holds no file
  // system, the one the new candidate may displace.
  int same = 0, worst = -1;
  double worst_score = 0.0;
  for (int i = 0; i < Count(); ++i) {
    const TOrderResultItem& it = *items_[static_cast<size_t>(i)];
    if (it.StartSector != Item->StartSector || Holds_File_System(it)) continue;
    ++same;
    if (it.Get_Entropy() > worst_score) {
      worst_score = it.Get_Entropy();
      worst = i;
    }
  }
  if (same < kKeptPerStart) {
    items_.push_back(std::move(Item));
    return Count() - 1;
  }
  // A full start sector takes the new candidate only when it scores strictly better than the
  // worst; on a tie the old one stays.
  if (worst >= 0 && worst_score > Item->Get_Entropy()) {
    items_[static_cast<size_t>(worst)] = std::move(Item);
    return worst;
  }
  return -1;  // Item frees the candidate
}

bool TOrderResultList::Is_Significant(int& Index) {
  Index = -1;
  // The stable sort keeps insertion order among equal scores; afterwards each start sector's
  // lowest score leads its group.
  std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
    if (a->StartSector != b->StartSector) return a->StartSector < b->StartSector;
    return a->Get_Entropy() < b->Get_Entropy();
  });
  bool any = false;
  for (int i = 0; i < Count(); ++i) {
    TOrderResultItem& head = *items_[static_cast<size_t>(i)];
    if (i > 0 && items_[static_cast<size_t>(i - 1)]->StartSector == head.StartSector) continue;
    const bool alone = i == Count() - 1 || items_[static_cast<size_t>(i + 1)]->StartSector != head.StartSector;
    // The leader wins only by a clear margin: against a runner-up of 0.7 it needs less than 0.56,
    // so 0.5 wins and 0.6 does not. Index ends at the last selected leader.
    if (!alone && !(head.Get_Entropy() < 0.8 * items_[static_cast<size_t>(i + 1)]->Get_Entropy())) continue;
    head.Selected = true;
    head.Rank = 1;
    Index = i;
    any = true;
  }
  return any;
}

}  // namespace rq
