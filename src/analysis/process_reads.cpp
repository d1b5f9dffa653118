// The member drives of the model and the array read with its XOR rebuild.
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "analysis/process.h"
#include "analysis/read_memos.h"
#include "analysis/recovery.h"
#include "drives/llcache.h"
#include "drives/llcache_run.h"
#include "drives/lldrive.h"
#include "foundation/errdef.h"
#include "foundation/format.h"

namespace rq {

TMemberDrives::TMemberDrives() = default;
TMemberDrives::~TMemberDrives() {
  try {
    Clear();
  } catch (...) {  // destructors only swallow; CloseRaidMembers reports such errors
  }
}

std::array<int8_t, kMaxRaidDrives> TMemberDrives::Slot_Order() {
  std::array<int8_t, kMaxRaidDrives> a{};
  for (int i = 0; i < kMaxRaidDrives; ++i) a[static_cast<size_t>(i)] = static_cast<int8_t>(i);
  return a;
}

TLowLevelDrive* TMemberDrives::operator[](int i) const {
  if (i < 1 || i > kMaxRaidDrives) return nullptr;
  const int8_t slot = order_[static_cast<size_t>(i - 1)];
  return slot >= 0 ? slots_[static_cast<size_t>(slot)].get() : nullptr;
}

void TMemberDrives::Arrange(const std::vector<int32_t>& Order) {
  ++generation_;
  order_ = Slot_Order();
  for (size_t p = 0; p < Order.size() && p < order_.size(); ++p)
    order_[p] = Order[p] >= 0 && Order[p] < kMaxRaidDrives ? static_cast<int8_t>(Order[p]) : int8_t{-1};
}

void TMemberDrives::Set(int i, std::unique_ptr<TLowLevelDrive> d) {
  if (i < 1 || i > kMaxRaidDrives) throw ERangeError(Format("Member %d out of range", i));
  ++generation_;
  order_ = Slot_Order();
  std::unique_ptr<TLowLevelDrive> old = std::move(slots_[i - 1]);
  slots_[i - 1] = std::move(d);
  old.reset();
}

void TMemberDrives::Clear() {
  ++generation_;
  order_ = Slot_Order();
  std::exception_ptr first;
  for (auto& slot : slots_) {
    std::unique_ptr<TLowLevelDrive> d = std::move(slot);
    try {
      d.reset();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

namespace {

// The read path's memory lives in the recovery state, so that Reset_Recovery forgets it.
TRaidReadTally& Tally = Recovery_State.Tally;
using BadRun = TBadRun;
std::array<BadRun, kMaxRaidDrives + 1>& Bad_Runs = Recovery_State.BadRuns;

void Log_Bad_Run(int32_t Member, BadRun& r) {
  if (r.First < 0) return;
  const TLowLevelDrive* d = CurDrives[Member];
  const std::string name = d ? d->Info_Drive_Letter() : "n/a";
  if (r.First == r.Last)
    Log_Limited(Format("  Member %d (%s): sector %d unreadable", Member, name, r.First));
  else
    Log_Limited(Format("  Member %d (%s): sectors %d to %d unreadable", Member, name, r.First, r.Last));
  r = {};
}

// Remembers that absolute sector l of member m could not be read.
void Note_Unreadable(int32_t m, const TLowLevelDrive& d, int64_t l) {
  BadRun& r = Bad_Runs[static_cast<size_t>(m)];
  if (r.First >= 0 && (l < r.First || l > r.Last + 1)) Log_Bad_Run(m, r);
  if (r.First < 0) r.First = l;
  r.Last = std::max(r.Last, l);
  if (const TIOErrorHandler* h = const_cast<TLowLevelDrive&>(d).Get_IoErrorHandler(); h && h->Cancel)
    Tally.Cancelled = true;
}

// Counts array sector s as unrecoverable, merging it into the last range when it follows it.
void Note_Unrecoverable(int64_t s) {
  ++Tally.Unrecoverable;
  std::vector<TRaidSectorRange>& v = Tally.Ranges;
  if (!v.empty() && v.back().First + v.back().Count == s) {
    ++v.back().Count;
    return;
  }
  if (v.size() < kMaxTallyRanges) v.push_back({s, 1});
}

// True when member m is known to hold no sector at absolute sector l: past the end of a member
// that the user chose to treat as missing there.
bool Known_Missing_At(int32_t m, const TLowLevelDrive& d, int64_t l) {
  return (CurShortMembers >> (m - 1) & 1u) != 0 && l >= d.Total_Sectors();
}

// The single place that fetches member data: a pointer into the member drive's own sector
// cache, so it stays valid while other members are read (a verify compares one member's sector
// with the XOR of the others), or nullptr when the sector cannot be had. A sector that carried a
// read error counts as unreadable even when the member's I/O error question was answered
// Ignore: its bytes are not the member's data, and parity may still rebuild them.
const uint8_t* Fetch_Member_Sector(int32_t m, TLowLevelDrive& d, int64_t Sector) {
  if (Known_Missing_At(m, d, Sector)) return nullptr;
  uint16_t err = 0;
  const uint8_t* p = d.Get_Read_Ptr(Sector, err);
  if (p && err == 0) return p;
  Note_Unreadable(m, d, Sector);
  return nullptr;
}

// Min_Member_Sectors is asked on every array read; its value depends only on the member set and
// the geometry, so it is kept until one of them changes.
using MinCache = TMinMemo;
MinCache& Min_Cache = Recovery_State.ReadMemos.Min;

}  // namespace

namespace {
// Asks every present member afresh and keeps the answer in Min_Cache.
[[gnu::noinline]] int64_t Compute_Min_Member_Sectors(const TRaidGeometry& g) {
  int64_t min = std::numeric_limits<int64_t>::max();
  for (int m = 1; m <= g.Members && m <= kMaxRaidDrives; ++m)
    if (const TLowLevelDrive* d = CurDrives[m]; d && (CurShortMembers >> (m - 1) & 1u) == 0)
      min = std::min(min, d->Total_Sectors() - g.Start);
  Min_Cache = {true, CurDrives.Generation(), g, CurShortMembers, min};
  return min;
}
}  // namespace

int64_t Min_Member_Sectors_Of(const TRaidGeometry& g) {
  const MinCache& c = Min_Cache;
  if (c.Valid && c.Generation == CurDrives.Generation() && c.Geometry == g && c.Short == CurShortMembers)
    return c.Value;
  return Compute_Min_Member_Sectors(g);
}

int64_t Min_Member_Sectors() { return Min_Member_Sectors_Of(Current_Geometry()); }

int64_t Raid_Data_Sectors() { return Raid_Data_Sectors_Of(Current_Geometry()); }

int64_t Raid_Data_Sectors_Of(const TRaidGeometry& g) {
  if (CurOpenCount == 0 || !g.Mappable()) return 0;
  return g.Array_Sectors(Min_Member_Sectors_Of(g));  // 0 when the start lies at or beyond a member's end
}

namespace {
const uint8_t* Member_Sector_At(int64_t Start, int32_t Member, int64_t MemberSector) {
  TLowLevelDrive* d = CurDrives[Member];
  if (!d) return nullptr;
  return Fetch_Member_Sector(Member, *d, Start + MemberSector);
}
}  // namespace

const uint8_t* ReadMemberSector(int32_t Member, int64_t MemberSector) {
  return Member_Sector_At(CurRaidStart, Member, MemberSector);
}

const uint8_t* Read_Member_Sector_Of(const TRaidGeometry& g, int32_t Member, int64_t MemberSector) {
  return Member_Sector_At(g.Start, Member, MemberSector);
}

namespace {
uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Dst := A xor B (B may be null for A alone), a word at a time.
void Xor_Pair(uint8_t* Dst, const uint8_t* A, const uint8_t* B) {
  if (!B) {
    for (int i = 0; i < kRaidSectorSize; i += 8) Store64(Dst + i, Load64(A + i));
    return;
  }
  for (int i = 0; i < kRaidSectorSize; i += 8) Store64(Dst + i, Load64(A + i) ^ Load64(B + i));
}

// Dst ^= A xor B (B may be null).
void Xor_Pair_Into(uint8_t* Dst, const uint8_t* A, const uint8_t* B) {
  if (!B) {
    for (int i = 0; i < kRaidSectorSize; i += 8) Store64(Dst + i, Load64(Dst + i) ^ Load64(A + i));
    return;
  }
  for (int i = 0; i < kRaidSectorSize; i += 8) Store64(Dst + i, Load64(Dst + i) ^ Load64(A + i) ^ Load64(B + i));
}

// Dst := the XOR of Count member sectors (zeros for none), two sources per pass.
void Xor_Sectors(uint8_t* Dst, const uint8_t* const* Src, int Count) {
  if (Count == 0) {
    std::memset(Dst, 0, kRaidSectorSize);
    return;
  }
  Xor_Pair(Dst, Src[0], Count > 1 ? Src[1] : nullptr);
  for (int j = 2; j < Count; j += 2) Xor_Pair_Into(Dst, Src[j], j + 1 < Count ? Src[j + 1] : nullptr);
}

// XorOtherMembers over members 1..Members with their data from member sector Start on.
bool Xor_Others(int64_t Start, int32_t Members, uint8_t* Dst, int32_t Excluded, int64_t MemberSector) {
  // Each pointer lies in another member's cache, so all stay valid while the rest are read. At
  // most 16 succeed: a member past the sixteen slots answers no data.
  const uint8_t* src[kMaxRaidDrives];
  int count = 0;
  for (int32_t m = 1; m <= Members; ++m) {
    if (m == Excluded) continue;
    const uint8_t* p = Member_Sector_At(Start, m, MemberSector);
    if (!p) {
      Xor_Sectors(Dst, src, count);  // the partial XOR of the members read so far
      return false;
    }
    src[count++] = p;
  }
  Xor_Sectors(Dst, src, count);
  return true;
}
}  // namespace

void Xor_Buffers(uint8_t* Dst, const uint8_t* const* Src, int Count, size_t Sectors) {
  for (size_t k = 0; k < Sectors; ++k) {
    const uint8_t* src[kMaxRaidDrives];
    for (int j = 0; j < Count && j < kMaxRaidDrives; ++j) src[j] = Src[j] + k * kRaidSectorSize;
    Xor_Sectors(Dst + k * kRaidSectorSize, src, std::min(Count, kMaxRaidDrives));
  }
}

bool XorOtherMembers(uint8_t* Dst, int32_t Excluded, int64_t MemberSector) {
  return Xor_Others(CurRaidStart, CurNoDrives, Dst, Excluded, MemberSector);
}

bool Xor_Other_Members_Of(const TRaidGeometry& g, uint8_t* Dst, int32_t Excluded, int64_t MemberSector) {
  return Xor_Others(g.Start, g.Members, Dst, Excluded, MemberSector);
}

namespace {
using MemberRun = TMemberRun;
std::array<MemberRun, kMaxRaidDrives + 1>& Member_Runs = Recovery_State.ReadMemos.Runs;

// As ReadMemberSector, but a sector that follows in the run of the member's cache that answered
// last comes by pointer arithmetic, with the very bytes and cache state Get_Read_Ptr would give.
const uint8_t* Read_Member_In_Run(int64_t Start, int32_t Member, int64_t MemberSector) {
  TLowLevelDrive* d = CurDrives[Member];
  if (!d) return nullptr;
  const int64_t l = Start + MemberSector;
  MemberRun& r = Member_Runs[static_cast<size_t>(Member)];  // 1..16: the slot holds a drive
  if (r.Drive == d)
    if (const uint8_t* p = Peek_Run(*d, r.Run, l)) return p;
  const uint8_t* p = Fetch_Member_Sector(Member, *d, l);
  r.Drive = d;
  if (p)
    Remember_Run(*d, l, r.Run);
  else
    r.Run = {};
  return p;
}

const uint8_t* Zero_Sector() {
  RaidSectorBuffer.fill(0);
  return RaidSectorBuffer.data();
}

const uint8_t* Read_Raid5_Sector(const TRaidGeometry& g, int64_t Sector, int32_t m, int64_t ms, bool Verify) {
  const uint8_t* p = Read_Member_In_Run(g.Start, m, ms);
  if (!p) {
    const TLowLevelDrive* d = CurDrives[m];
    const bool expected = !d || Known_Missing_At(m, *d, g.Start + ms);
    if (!Xor_Others(g.Start, g.Members, RaidSectorBuffer.data(), m, ms)) {
      Log_Limited(Format("  Recovery mode FAILED for global sector %d...", Sector));
      RaidSectorBuffer.fill(0);
      Note_Unrecoverable(Sector);
    } else if (!expected) {
      ++Tally.Rebuilt;
    }
    return RaidSectorBuffer.data();
  }
  if (Verify && (!Xor_Others(g.Start, g.Members, RaidSectorBuffer.data(), m, ms) ||
                 std::memcmp(RaidSectorBuffer.data(), p, kRaidSectorSize) != 0))
    Log_Limited(Format("Could not verify global sector %d...", Sector));
  return p;
}
}  // namespace

namespace {
using BlockMemo = TBlockMemo;
BlockMemo& Block_Memo = Recovery_State.ReadMemos.Block;

// Maps Sector with geometry g like MapRaidAddress (1-based member), from the memo when Sector
// lies in the block mapped last. Answers False when g cannot be mapped.
bool Map_Current(const TRaidGeometry& g, int64_t Sector, int32_t& m, int64_t& ms) {
  BlockMemo& b = Block_Memo;
  if (g.Uses_Sub_Blocks()) {  // a sub-block row is not contiguous within a block: no memo
    TRaidPlace place;
    if (!g.Locate(Sector, place)) return false;
    m = place.Member + 1;
    ms = place.MemberSector;
    return true;
  }
  if (b.Valid && Sector >= b.First && Sector - b.First < g.BlockSize && b.Geometry == g) {
    m = b.Member;
    ms = b.MemberFirst + (Sector - b.First);
    return true;
  }
  TRaidPlace place;
  if (!g.Locate(Sector, place)) return false;
  m = place.Member + 1;
  ms = place.MemberSector;
  const int64_t within = ms % g.BlockSize;  // equals the offset of Sector in its block
  b = {true, g, Sector - within, m, ms - within};
  return true;
}
}  // namespace

const uint8_t* ReadRaidSector(int64_t Sector, bool Verify) {
  return Read_Raid_Sector_Of(Current_Geometry(), Sector, Verify);
}

const uint8_t* Read_Raid_Sector_Of(const TRaidGeometry& g, int64_t Sector, bool Verify) {
  int32_t m = 0;
  int64_t ms = 0;
  if (!Map_Current(g, Sector, m, ms)) return Zero_Sector();
  if (ms >= Min_Member_Sectors_Of(g)) return Zero_Sector();
  if (g.Level == TGeometryLevel::Parity) return Read_Raid5_Sector(g, Sector, m, ms, Verify);
  const uint8_t* p = Read_Member_In_Run(g.Start, m, ms);
  if (!p) {
    Log_Limited(Format("  Could not read global sector %d", Sector));
    Note_Unrecoverable(Sector);
  }
  return p;
}

const TRaidReadTally& Raid_Read_Tally() { return Tally; }

void Reset_Raid_Read_Tally() {
  Tally = {};
  Bad_Runs = {};
  for (int m = 1; m <= kMaxRaidDrives; ++m)
    if (TLowLevelDrive* d = CurDrives[m])
      if (TIOErrorHandler* h = d->Get_IoErrorHandler()) h->Cancel = false;
}

void Close_Raid_Read_Tally() {
  for (int m = 1; m <= kMaxRaidDrives; ++m) Log_Bad_Run(m, Bad_Runs[static_cast<size_t>(m)]);
}

}  // namespace rq
