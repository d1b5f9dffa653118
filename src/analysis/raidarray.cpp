#include "analysis/raidarray.h"

#include <algorithm>
#include <cstring>

#include "drives/lldrive.h"

namespace rq {

namespace {
// Member sectors per transfer: 1 MiB, whole rows where a block is smaller.
constexpr int64_t kWindowSectors = 2048;

// Copies the single-sector read of s into Out; answers 1.
int32_t One_Sector(const TRaidGeometry& g, int64_t s, bool Verify, uint8_t* Out, bool* Has) {
  const uint8_t* p = Read_Raid_Sector_Of(g, s, Verify);
  *Has = p != nullptr;
  if (p)
    std::memcpy(Out, p, kRaidSectorSize);
  else
    std::memset(Out, 0, kRaidSectorSize);
  return 1;
}
}  // namespace

TRaidArray::TRaidArray(const TRaidGeometry& Geometry) : geometry_(Geometry) {}

int32_t TRaidArray::Chunk() const {
  const int64_t b = geometry_.BlockSize;
  return static_cast<int32_t>(b <= kWindowSectors ? kWindowSectors / b * b : kWindowSectors);
}

void TRaidArray::Cover(int64_t ms, int64_t Min) {
  if (generation_ != CurDrives.Generation() || short_ != CurShortMembers) {
    generation_ = CurDrives.Generation();
    short_ = CurShortMembers;
    end_ = first_;  // nothing kept
  }
  if (ms >= first_ && ms < end_) return;
  first_ = ms / Chunk() * Chunk();
  end_ = std::min<int64_t>(first_ + Chunk(), Min);
  state_.fill(TSpan::Unloaded);
}

TRaidArray::TSpan TRaidArray::Load(int32_t j) {
  TSpan& st = state_[static_cast<size_t>(j)];
  if (st != TSpan::Unloaded) return st;
  TLowLevelDrive* d = CurDrives[j + 1];
  if (!d) return st = TSpan::Absent;
  // A short member, a drive whose sectors do not all come from its device (the hot plan, a
  // bitmap) and a failed transfer go the single-sector way with all its judgements.
  st = TSpan::Unavailable;
  if ((CurShortMembers >> j & 1u) != 0 || d->Hot_Enabled() || d->Is_Bitmapped()) return st;
  std::vector<uint8_t>& buf = buffers_[static_cast<size_t>(j)];
  buf.resize(static_cast<size_t>(Chunk()) * kRaidSectorSize);
  uint16_t err = 0;
  try {
    if (d->Read(geometry_.Start + first_, static_cast<int32_t>(end_ - first_), buf.data(), err) && err == 0)
      st = TSpan::Loaded;
  } catch (...) {  // the single-sector read meets the same failure and answers for it
  }
  return st;
}

int32_t TRaidArray::Fast_Piece(const TRaidPlace& place, int64_t ms, int32_t n, bool Verify, uint8_t* Out) {
  const int32_t m = place.Member;
  const size_t bytes = static_cast<size_t>(n) * kRaidSectorSize;
  const TSpan own = Load(m);
  if (geometry_.Level != TGeometryLevel::Parity || (own == TSpan::Loaded && !Verify)) {
    if (own != TSpan::Loaded) return 0;
    std::memcpy(Out, Data(m, ms), bytes);
    return n;
  }
  if (own != TSpan::Loaded && own != TSpan::Absent) return 0;
  // Parity stands in for an absent member, or checks a present one: every other member is needed.
  const uint8_t* src[kMaxRaidDrives];
  int count = 0;
  for (int32_t j = 0; j < geometry_.Members; ++j) {
    if (j == m) continue;
    if (Load(j) != TSpan::Loaded) return 0;
    src[count++] = Data(j, ms);
  }
  if (own == TSpan::Absent) {
    Xor_Buffers(Out, src, count, static_cast<size_t>(n));
    return n;
  }
  uint8_t rebuilt[kRaidSectorSize];
  int32_t k = 0;
  for (; k < n; ++k) {
    const size_t at = static_cast<size_t>(k) * kRaidSectorSize;
    const uint8_t* s[kMaxRaidDrives];
    for (int j = 0; j < count; ++j) s[j] = src[j] + at;
    Xor_Buffers(rebuilt, s, count, 1);
    if (std::memcmp(rebuilt, Data(m, ms) + at, kRaidSectorSize) != 0) break;
  }
  std::memcpy(Out, Data(m, ms), static_cast<size_t>(k) * kRaidSectorSize);
  return k;
}

int32_t TRaidArray::Read_Window(int64_t First, int32_t Count, bool Verify, uint8_t* Buf, bool* Has) {
  if (Count <= 0) return 0;
  const TRaidGeometry& g = geometry_;
  if (First < 0 || !g.Mappable() || g.Uses_Sub_Blocks() || g.Members > kMaxRaidDrives)
    return One_Sector(g, First, Verify, Buf, Has);
  const int64_t min = Min_Member_Sectors_Of(g);
  int32_t done = 0;
  while (done < Count) {
    const int64_t s = First + done;
    uint8_t* out = Buf + static_cast<size_t>(done) * kRaidSectorSize;
    TRaidPlace place;
    if (!g.Locate(s, place)) return done + One_Sector(g, s, Verify, out, Has + done);
    const int64_t ms = place.MemberSector;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(Count - done, g.BlockSize - ms % g.BlockSize));
    if (ms >= min) {  // past the smallest member: zeros, as the single-sector read answers
      std::memset(out, 0, static_cast<size_t>(n) * kRaidSectorSize);
    } else {
      Cover(ms, min);
      n = static_cast<int32_t>(std::min<int64_t>(n, end_ - ms));
      const int32_t k = Fast_Piece(place, ms, n, Verify, out);
      std::fill(Has + done, Has + done + k, true);
      done += k;
      if (k < n) return done + One_Sector(g, s + k, Verify, out + static_cast<size_t>(k) * kRaidSectorSize, Has + done);
      continue;
    }
    std::fill(Has + done, Has + done + n, true);
    done += n;
  }
  return done;
}

}  // namespace rq
