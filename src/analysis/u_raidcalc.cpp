#include "analysis/u_raidcalc.h"

#include <algorithm>

#include "foundation/format.h"

namespace rq {

namespace {

bool Is_Forward(int32_t rot) { return rot == rcForward || rot == rcForDyn; }
bool Is_Dynamic(int32_t rot) { return rot == rcBackDyn || rot == rcForDyn; }

// True when the HP sub-block interleave applies (the block splits into 16 sub-blocks).
bool Uses_Sub_Blocks(bool hp, int32_t b) { return hp && b > 15; }

// The parity members of stripe g (from 0); Count 0, 1 or 2. For RAID-6 the second member is
// always the one after the first (cyclically).
struct TParity {
  int32_t Count = 0;
  int64_t P = -1, Q = -1;
  bool Holds(int64_t c) const { return (Count > 0 && c == P) || (Count > 1 && c == Q); }
};

TParity Stripe_Parity(int32_t type, int32_t n, int64_t g, int32_t rot) {
  TParity r;
  r.Count = Calc_Parity_Count(type);
  if (r.Count == 0) return r;
  const bool fwd = Is_Forward(rot);
  r.P = fwd ? g % n : n - (g % n) - 1;
  if (r.Count == 2) r.Q = fwd ? (g + 1) % n : n - ((n + g - 1) % n) - 1;
  return r;
}

// The first data member of a dynamic stripe: the member after the run of parity members that
// begins at the lowest parity member.
int64_t First_Dynamic_Data_Member(const TParity& par, int32_t n) {
  int64_t pos = par.Count == 2 ? std::min(par.P, par.Q) : par.P;
  while (par.Holds(pos)) pos = (pos + 1) % n;
  return pos;
}

// The member (from 0) that holds data index idx of a stripe with parity par.
int64_t Member_Of_Index(int32_t type, int32_t n, const TParity& par, int64_t idx, int32_t rot) {
  if (type == kCalcRaid0) return idx;
  if (Is_Dynamic(rot)) return (First_Dynamic_Data_Member(par, n) + idx) % n;
  const int64_t lo = par.Count == 2 ? std::min(par.P, par.Q) : par.P;
  const int64_t hi = par.Count == 2 ? std::max(par.P, par.Q) : n;
  if (idx >= lo) ++idx;
  if (idx >= hi) ++idx;
  return idx;
}

// The data index of data member c (not a parity member) of a stripe with parity par.
int64_t Index_Of_Member(int32_t type, int32_t n, const TParity& par, int64_t c, int32_t rot) {
  if (type == kCalcRaid0) return c;
  if (Is_Dynamic(rot)) return (c - First_Dynamic_Data_Member(par, n) + n) % n;
  const int64_t lo = par.Count == 2 ? std::min(par.P, par.Q) : par.P;
  const int64_t hi = par.Count == 2 ? std::max(par.P, par.Q) : n;
  return c - (c > lo ? 1 : 0) - (c > hi ? 1 : 0);
}

// The global sector of data index k, stripe g, offset r in the block; False on 64-bit overflow.
bool Compose_Global(bool hp, int64_t d, int64_t b, int64_t g, int64_t k, int64_t r, int64_t& G) {
  int64_t t = 0;
  if (!hp) {
    return !__builtin_mul_overflow(g, d * b, &t) && !__builtin_add_overflow(t, b * k + r, &G);
  }
  const int64_t s = b / 16;
  return !__builtin_mul_overflow(b, g, &t) && !__builtin_add_overflow(t, s * (r / s), &t) &&
         !__builtin_mul_overflow(t, d, &t) && !__builtin_add_overflow(t, k * s + r % s, &G);
}

}  // namespace

int32_t Calc_Parity_Count(int32_t RaidType) {
  return RaidType == kCalcRaid5 ? 1 : RaidType == kCalcRaid6 ? 2 : 0;
}

int32_t Calc_Stripes_Per_Cycle(int32_t RaidType, int32_t NoDrives) {
  return RaidType == kCalcRaid0 ? 1 : NoDrives;
}

bool Calc_Params_Valid(int32_t RaidType, bool HP, int32_t NoDrives, int32_t BlockSize) {
  if (RaidType != kCalcRaid0 && RaidType != kCalcRaid5 && RaidType != kCalcRaid6) return false;
  if (BlockSize < 1 || NoDrives - Calc_Parity_Count(RaidType) < 1) return false;
  return !Uses_Sub_Blocks(HP, BlockSize) || BlockSize % 16 == 0;
}

bool Global_To_Local(int32_t RaidType, bool HP, int32_t NoDrives, int64_t Global, int32_t BlockSize,
                     int32_t Rotation, int32_t& Member, int64_t& Local) {
  Member = -1;
  Local = -1;
  if (!Calc_Params_Valid(RaidType, HP, NoDrives, BlockSize) || Global < 0) return false;
  const int64_t b = BlockSize;
  const int64_t d = NoDrives - Calc_Parity_Count(RaidType);
  const int64_t g = Global / (b * d);
  const int64_t h = Global % (b * d);
  const bool hp = Uses_Sub_Blocks(HP, BlockSize);
  const int64_t s = b / 16;
  const int64_t idx = hp ? (h / s) % d : h / b;
  const TParity par = Stripe_Parity(RaidType, NoDrives, g, Rotation);
  Member = static_cast<int32_t>(Member_Of_Index(RaidType, NoDrives, par, idx, Rotation));
  Local = hp ? b * g + s * (h / (d * s)) + h % s : b * g + h % b;
  return true;
}

bool Local_To_Global(int32_t RaidType, bool HP, int32_t NoDrives, int32_t Member, int64_t Local,
                     int32_t BlockSize, int32_t Rotation, int64_t& Global, std::string& Status) {
  Global = -1;
  Status = kCalcInvalidParams;
  if (!Calc_Params_Valid(RaidType, HP, NoDrives, BlockSize) || Local < 0) return false;
  if (Member < 0 || Member >= NoDrives) {
    Status = kCalcInvalidDrive;
    return false;
  }
  const int64_t b = BlockSize;
  const int64_t g = Local / b;
  const TParity par = Stripe_Parity(RaidType, NoDrives, g, Rotation);
  if (par.Holds(Member)) {
    Status = kCalcParityDrive;
    return false;
  }
  const int64_t d = NoDrives - Calc_Parity_Count(RaidType);
  const int64_t k = Index_Of_Member(RaidType, NoDrives, par, Member, Rotation);
  int64_t G = 0;
  if (!Compose_Global(Uses_Sub_Blocks(HP, BlockSize), d, b, g, k, Local % b, G)) return false;
  Global = G;
  Status = kCalcOk;
  return true;
}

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
  const int64_t cycle = G / (D * C * b);
  const int64_t r = G % (D * C * b);
  return Format("Cycle %d, stripe %d, pos %d, sec %d", cycle, r / (b * D), (r % (b * D)) / b, (r % (b * D)) % b);
}

}  // namespace rq
