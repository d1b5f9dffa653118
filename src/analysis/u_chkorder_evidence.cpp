// What a candidate's file system says about the candidate's layout.
#include "analysis/u_chkorder_evidence.h"

#include <set>
#include <string>

#include "analysis/process.h"

namespace rq {

namespace {

// Where array sector Sector of candidate It lies.
struct TMemberPlace {
  int32_t Position = -1;  // 0-based member position in It's order
  std::string Name;       // the member there ("" for a missing one)
  int64_t Sector = -1;    // the member sector, It's start sector included
  int64_t Row = -1;
};

// False when It's layout cannot place Sector.
bool Member_Place(const TOrderResultItem& It, int64_t Sector, TMemberPlace& Out) {
  const int32_t n = static_cast<int32_t>(It.SL.size());
  int32_t member = 0;
  int64_t sector = 0;
  if (Sector < 0 || It.BlockSize < 1 ||
      !MapRaidAddress(It.RaidType, n, Sector, It.BlockSize, It.ParityRotation, member, sector) || member < 1 ||
      member > n)
    return false;
  Out = {member - 1, It.SL[static_cast<size_t>(member - 1)], sector + It.StartSector, sector / It.BlockSize};
  return true;
}

}  // namespace

TPlacementEvidence Placement_Evidence(const TOrderResultItem& It) {
  TPlacementEvidence e;
  e.Found = It.FsLevel, e.Expected = It.FsExpected, e.Failed = It.FsFailed;
  std::set<int32_t> members;
  std::set<int64_t> rows;
  for (int64_t s : It.FsPlaces) {
    TMemberPlace p;
    if (!Member_Place(It, s, p)) continue;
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

int32_t Read_Elsewhere(const TOrderResultItem& Best, const TOrderResultItem& Rival) {
  int32_t n = 0;
  for (int64_t s : Best.FsPlaces) {
    TMemberPlace a, b;
    if (!Member_Place(Best, s, a)) continue;
    if (!Member_Place(Rival, s, b) || a.Name != b.Name || a.Sector != b.Sector) ++n;
  }
  return n;
}

}  // namespace rq
