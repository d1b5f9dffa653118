// The scoring of one candidate layout over the open members, without a window.
#include "analysis/u_chkorder_eval.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>

#include "analysis/fs_placement.h"
#include "analysis/process_entropy.h"
#include "analysis/u_chkorder.h"
#include "drives/PartType.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/uiservice.h"

namespace rq {

namespace {
constexpr uint32_t kTickMs = 100;

// Refuses a geometry the search does not try: the scoring and the structure checks read any
// mappable geometry, but a candidate outside the wizard's choices would be one nobody asked for.
void Check_Candidate(const TRaidGeometry& g) {
  if (g.Level == TGeometryLevel::Parity && !Rotation_Of(g.Layout))
    throw ERangeError("The array model cannot read this parity layout");
  if (g.Level != TGeometryLevel::Parity && g.Level != TGeometryLevel::Stripe)
    throw ERangeError("The array model reads striped and single-parity arrays only");
}
}  // namespace

TOrderEvaluator::~TOrderEvaluator() {
  CurDrives.Arrange({});
  for (int p = 1; p <= kMaxRaidDrives; ++p) CurDriveIndex[static_cast<size_t>(p)] = static_cast<uint8_t>(p - 1);
}

void TOrderEvaluator::Arrange(const TCandidate& C) {
  CurDrives.Arrange(C.Order);
  for (size_t p = 0; p < C.Order.size() && p < kMaxRaidDrives; ++p)
    CurDriveIndex[p + 1] = static_cast<uint8_t>(C.Order[p]);
}

void TOrderEvaluator::Take(const TCandidate& C) {
  Check_Candidate(C.Geometry);
  Arrange(C);
}

TFsPlacement TOrderEvaluator::Placement(const TCandidate& C) {
  Arrange(C);
  return File_System_Placement(C.Geometry);
}

void TOrderEvaluator::Evaluate(const TCandidate& C, int64_t ProbeLimit, TOrderResultItem& Item,
                               TEvalObserver& Observer) {
  Take(C);
  Item.CLevel = Consistency(C.Geometry);
  TFsPlacement p = File_System_Placement(C.Geometry);
  Item.FsLevel = p.Found;
  Item.FsFailed = p.Failed;
  Item.FsExpected = p.Expected;
  Item.FsPlaces = std::move(p.Places);
  Item.Reset_Entropy();
  Score(C.Geometry, ProbeLimit, Item, Observer);
}

int32_t TOrderEvaluator::Consistency(const TRaidGeometry& g) {
  try {
    TRaidDrive d(g);
    const TPartList* list = d.Get_Part_List(true, true);
    if (!list) return 0;
    int32_t signed_count = 0;
    for (int i = 0; i < list->Count(); ++i) {
      std::array<uint8_t, kRaidSectorSize> s{};
      uint16_t err = 0;
      if (d.Read(list->Get_PartItem(i)->StartSector, 1, s.data(), err) && s[510] == 0x55 && s[511] == 0xAA)
        ++signed_count;
    }
    return 10 * list->Count() + signed_count;
  } catch (const std::exception& e) {
    if (Handle_Error(e, "Error in Tf_chkorder.Check_Consistency (VQ#370)", Btns(mbCancel, mbIgnore)) == mrCancel) throw;
  }
  return 0;
}

namespace {

// Reads array sector s of d into Out; False beyond the array or on a failed read.
bool Array_Sector(TRaidDrive& d, int64_t s, std::array<uint8_t, kRaidSectorSize>& Out) {
  uint16_t err = 0;
  return s >= 0 && s < d.Total_Sectors() && d.Read(s, 1, Out.data(), err);
}

}  // namespace

TFsPlacement TOrderEvaluator::File_System_Placement(const TRaidGeometry& g) {
  TFsPlacement all;
  try {
    TRaidDrive d(g);
    const TArraySectorReader read = [&d](int64_t s, uint8_t* Out) {
      std::array<uint8_t, kRaidSectorSize> b{};
      if (!Array_Sector(d, s, b)) return false;
      std::memcpy(Out, b.data(), b.size());
      return true;
    };
    const TPartList* list = d.Get_Part_List(true, true);
    std::vector<int64_t> starts;
    for (int i = 0; list && i < list->Count(); ++i) starts.push_back(list->Get_PartItem(i)->StartSector);
    if (starts.empty()) starts.push_back(0);
    for (int64_t s : starts) {
      const TFsPlacement p = Fs_Structures_In_Place(read, s);
      all.Found += p.Found;
      all.Failed += p.Failed;
      all.Expected += p.Expected;
      all.Places.insert(all.Places.end(), p.Places.begin(), p.Places.end());
    }
    return all;
  } catch (const std::exception&) {
    return {};  // a layout whose structures cannot be read shows none
  }
}

// One sample per block border below the probe limit: |E(kb) - E(kb - 1)| for k >= 1. A block
// of one sector compares each sector with its predecessor.
void TOrderEvaluator::Score(const TRaidGeometry& g, int64_t ProbeLimit, TOrderResultItem& Item,
                            TEvalObserver& Observer) {
  const int64_t b = Item.BlockSize;
  if (b < 1) return;  // no border to sample: the score stays 1
  double p = 0.0;
  for (int64_t a = b - 1; Observer.Keep_Going() && a < ProbeLimit;) {
    const bool border = a % b == 0 && a > 0;
    const bool tick = Interval_Elapsed(kTickMs);
    if (tick || a % (100 * b) == 0) Observer.Reached(a, tick);
    const double e = Raid_Sector_Entropy_Of(g, a);
    if (border) Item.Add_Entropy(std::fabs(e - p));
    p = e;
    if (tick) Observer.Scored(Item);
    a += border && b > 1 ? b - 1 : 1;
  }
}

}  // namespace rq
