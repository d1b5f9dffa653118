/*
 * Maps between array and member sectors by building a TRaidGeometry from the calculator's plain
 * parameters and letting it locate or invert the sector. Calc_Geometry is the one gate for the
 * type code on every mapping path. The summary texts are plain arithmetic on the counts passed in.
 */
#include "analysis/u_raidcalc.h"

#include <algorithm>

#include "foundation/format.h"

namespace rq {

namespace {

// The geometry of the calculator's parameters; False for a type it does not know.
bool Calc_Geometry(int32_t RaidType, bool HP, int32_t NoDrives, int32_t BlockSize, int32_t Rotation,
                   TRaidGeometry& g) {
  // Only the type code is checked here; Calc_Params_Valid and Local_To_Global also ask
  // g.Mappable().
  if (RaidType != kCalcRaid0 && RaidType != kCalcRaid5 && RaidType != kCalcRaid6) return false;
  g.Level = RaidType == kCalcRaid5 ? TGeometryLevel::Parity : RaidType == kCalcRaid6 ? TGeometryLevel::DoubleParity
                                                                                 : TGeometryLevel::Stripe;
  g.Members = NoDrives;
  g.BlockSize = BlockSize;
  g.Layout = Parity_Layout_Of_Code(Rotation);
  g.SubBlocks = HP;
  return true;
}

}  // namespace

int32_t Calc_Parity_Count(int32_t RaidType) {
  return RaidType == kCalcRaid5 ? 1 : RaidType == kCalcRaid6 ? 2 : 0;
}

int32_t Calc_Stripes_Per_Cycle(int32_t RaidType, int32_t NoDrives) {
  return RaidType == kCalcRaid0 ? 1 : NoDrives;
}

bool Calc_Params_Valid(int32_t RaidType, bool HP, int32_t NoDrives, int32_t BlockSize) {
  TRaidGeometry g;
  // Rotation is not among the judged parameters, so a fixed code is passed.
  return Calc_Geometry(RaidType, HP, NoDrives, BlockSize, rcBackward, g) && g.Mappable();
}

bool Global_To_Local(int32_t RaidType, bool HP, int32_t NoDrives, int64_t Global, int32_t BlockSize,
                     int32_t Rotation, int32_t& Member, int64_t& Local) {
  TRaidGeometry g;
  TRaidPlace place;
  const bool ok = Calc_Geometry(RaidType, HP, NoDrives, BlockSize, Rotation, g) && g.Locate(Global, place);
  // Member and Local are copied from place even on failure, so then they carry whatever place was
  // left holding.
  Member = place.Member;
  Local = place.MemberSector;
  return ok;
}

bool Local_To_Global(int32_t RaidType, bool HP, int32_t NoDrives, int32_t Member, int64_t Local,
                     int32_t BlockSize, int32_t Rotation, int64_t& Global, std::string& Status) {
  Global = -1;
  // Both outputs are preset, so every refusing return, Beyond and Unmappable included, leaves
  // Global -1 and Status INVALID PARAMETERS.
  Status = kCalcInvalidParams;
  TRaidGeometry g;
  if (!Calc_Geometry(RaidType, HP, NoDrives, BlockSize, Rotation, g) || !g.Mappable() || Local < 0) return false;
  int64_t sector = -1;
  switch (g.Array_Sector_Of(Member, Local, sector)) {
    case TMemberSectorRole::Data: Global = sector; Status = kCalcOk; return true;
    case TMemberSectorRole::NoSuchMember: Status = kCalcInvalidDrive; return false;
    case TMemberSectorRole::Parity: Status = kCalcParityDrive; return false;
    case TMemberSectorRole::Beyond:
    case TMemberSectorRole::Unmappable: return false;
  }
  return false;
}

// With C 3, B 3, D 2, b 128: a stripe of 3 blocks (384 sectors), data in 2 (256), parity in 1
// (128); a cycle of 9 blocks (1152), data in 6 (768), parity in 3 (384).
std::string Stripe_Info(int64_t C, int64_t B, int64_t D, int64_t b) {
  return Format(
      "<b>1 stripe</b> has <b>%d blocks</b> (%d sectors) with <b>data in %d blocks</b> (%d sectors) and "
      "<b>parity in %d blocks</b> (%d sectors)<br><b>1 cycle</b> has <b>%d stripes</b>, <b>%d blocks</b> "
      "(%d sectors) with data in <b>%d blocks</b> (%d sectors) and <b>parity in %d blocks</b> (%d sectors)",
      B, B * b, D, D * b, B - D, (B - D) * b, C, C * B, C * B * b, C * D, C * D * b, C * (B - D),
      C * (B - D) * b);
}

std::string Position_Info(int64_t G, int64_t D, int64_t C, int64_t b) {
  if (D < 1 || C < 1 || b < 1) return {};
  // A cycle holds D*C*b data sectors: with D 2, C 3, b 128 that is 768, and G 1000 gives cycle 1,
  // remainder 232, stripe 0, pos 1, sec 104.
  const int64_t cycle = G / (D * C * b);
  const int64_t r = G % (D * C * b);
  return Format("Cycle %d, stripe %d, pos %d, sec %d", cycle, r / (b * D), (r % (b * D)) / b, (r % (b * D)) % b);
}

}  // namespace rq
