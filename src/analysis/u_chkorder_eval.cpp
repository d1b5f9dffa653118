// The scoring of one candidate layout over the open members, without a window.
#include "analysis/u_chkorder_eval.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>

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

void TOrderEvaluator::Take(const TCandidate& C) {
  Check_Candidate(C.Geometry);
  CurDrives.Arrange(C.Order);
  for (size_t p = 0; p < C.Order.size() && p < kMaxRaidDrives; ++p)
    CurDriveIndex[p + 1] = static_cast<uint8_t>(C.Order[p]);
}

void TOrderEvaluator::Evaluate(const TCandidate& C, int64_t ProbeLimit, TOrderResultItem& Item,
                               TEvalObserver& Observer) {
  Take(C);
  Item.CLevel = Consistency(C.Geometry);
  Item.FsLevel = File_System_Level(C.Geometry, &Item.FsFailed);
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

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Reads array sector s of d into Out; False beyond the array or on a failed read.
bool Array_Sector(TRaidDrive& d, int64_t s, std::array<uint8_t, kRaidSectorSize>& Out) {
  uint16_t err = 0;
  return s >= 0 && s < d.Total_Sectors() && d.Read(s, 1, Out.data(), err);
}

constexpr int kFsChecks = 8;  // structures checked per file system

// Structures a file system names that the checks below did not find where it says: a layout
// that puts some of them in place and not others contradicts itself (the true one puts all).
thread_local int32_t g_failed = 0;
int32_t Missed() { return ++g_failed, 0; }

// Ext's view of one file system: where its blocks, group descriptors and inodes lie.
struct ExtFs {
  TRaidDrive& d;
  int64_t P = 0, block_sectors = 0, first = 0, inode_size = 0, per_group = 0, desc_size = 32;

  // The sector that holds byte Offset of the file system, read into Out.
  bool Byte(int64_t Offset, std::array<uint8_t, kRaidSectorSize>& Out) const {
    return Offset >= 0 && Array_Sector(d, P + Offset / 512, Out);
  }
  // The first data block of inode Ino when it is a directory (extents or direct blocks); 0
  // when it is none or cannot be read.
  int64_t Directory_Block(int64_t Ino) const {
    std::array<uint8_t, kRaidSectorSize> b{};
    if (Ino < 1 || per_group < 1) return 0;
    const int64_t group = (Ino - 1) / per_group, index = (Ino - 1) % per_group;
    const int64_t desc = (first + 1) * block_sectors * 512 + group * desc_size;
    if (!Byte(desc, b)) return 0;
    const int64_t table = Le32(&b[static_cast<size_t>(desc % 512) + 8]);
    const int64_t at = table * block_sectors * 512 + index * inode_size;
    if (table == 0 || at % 512 + 100 > 512 || !Byte(at, b)) return 0;
    const uint8_t* inode = &b[static_cast<size_t>(at % 512)];
    if ((Le16(inode) & 0xF000) != 0x4000) return 0;
    if (!(Le32(inode + 32) & 0x80000)) return Le32(inode + 40);
    // Extents: a header, then entries; an index entry points at the next level's node (a large
    // directory's tree is one or two levels deep), a leaf's first entry is the first extent.
    std::array<uint8_t, 60> node{};
    std::memcpy(node.data(), inode + 40, node.size());
    for (int level = 0; level < 5; ++level) {
      const uint8_t* x = node.data();
      if (Le16(x) != 0xF30A || Le16(x + 2) == 0) return 0;
      if (Le16(x + 6) == 0) return static_cast<int64_t>(Le16(x + 18)) << 32 | Le32(x + 20);
      const int64_t child = static_cast<int64_t>(Le16(x + 20)) << 32 | Le32(x + 16);
      if (child == 0 || !Byte(child * block_sectors * 512, b)) return 0;
      std::memcpy(node.data(), b.data(), node.size());
    }
    return 0;
  }
  // True when block Block opens with the "." entry of Ino and the ".." entry of Parent.
  bool Opens_Directory(int64_t Block, int64_t Ino, int64_t Parent, std::array<uint8_t, kRaidSectorSize>& b) const {
    return Block > 0 && Byte(Block * block_sectors * 512, b) && Le32(&b[0]) == Ino && Le16(&b[4]) == 12 &&
           b[6] == 1 && b[8] == '.' && Le32(&b[12]) == Parent && b[18] == 2 && b[20] == '.' && b[21] == '.';
  }
};

// Ext: the root directory (inode 2), found through the group descriptors and the inode table,
// is a directory whose first block opens with its own "." entry; and so is each of its first
// subdirectories, whose inodes and blocks lie all over the array: only the true layout puts
// them together. 0..2 + kFsChecks.
int32_t Ext_Root_Level(TRaidDrive& d, int64_t P, const std::array<uint8_t, kRaidSectorSize>& sb,
                       int64_t block_sectors) {
  ExtFs fs{d, P, block_sectors, Le32(&sb[20]), Le32(&sb[76]) == 0 ? 128 : Le16(&sb[88]), Le32(&sb[40])};
  if ((Le32(&sb[96]) & 0x80) && Le16(&sb[254]) >= 32 && Le16(&sb[254]) <= 1024) fs.desc_size = Le16(&sb[254]);
  if (fs.inode_size < 128 || fs.inode_size > 1024) return 0;
  const int64_t root = fs.Directory_Block(2);
  if (root == 0) return 0;
  std::array<uint8_t, kRaidSectorSize> b{}, sub{};
  if (!fs.Opens_Directory(root, 2, 2, b)) return Missed() + 1;
  int32_t level = 2;
  // The root's other entries in its first sector: each subdirectory must open with "." and "..".
  int checked = 0;
  for (size_t at = 24; at + 8 <= b.size() && checked < kFsChecks;) {
    const int64_t ino = Le32(&b[at]);
    const size_t len = Le16(&b[at + 4]);
    if (len < 8 || len % 4 != 0) break;
    if (ino != 0 && b[at + 7] == 2) {
      ++checked;
      if (fs.Opens_Directory(fs.Directory_Block(ino), ino, 2, sub))
        ++level;
      else
        Missed();
    }
    at += len;
  }
  return level;
}

// Ext: the backup superblocks carry their group number (sparse groups 1, 3^k, 5^k, 7^k).
int32_t Ext_Level(TRaidDrive& d, int64_t P) {
  std::array<uint8_t, kRaidSectorSize> sb{}, b{};
  if (!Array_Sector(d, P + 2, sb) || Le16(&sb[56]) != 0xEF53 || Le16(&sb[90]) != 0) return 0;
  const uint32_t log = Le32(&sb[24]), per_group = Le32(&sb[32]), first = Le32(&sb[20]), blocks = Le32(&sb[4]);
  if (log > 6 || per_group == 0) return 0;
  const int64_t block_sectors = (int64_t{1024} << log) / 512;
  const bool sparse = (Le32(&sb[100]) & 1) != 0;
  auto is_sparse = [](uint32_t g) {
    for (uint32_t base : {3u, 5u, 7u}) {
      uint64_t x = base;
      while (x < g) x *= base;
      if (x == g) return true;
    }
    return g == 1;
  };
  int32_t level = 1 + Ext_Root_Level(d, P, sb, block_sectors);
  int checks = 0;
  for (uint32_t g = 1; checks < kFsChecks && uint64_t{g} * per_group < blocks; ++g) {
    if (sparse && !is_sparse(g)) continue;
    ++checks;
    const int64_t at = P + (int64_t{first} + int64_t{g} * per_group) * block_sectors;
    if (Array_Sector(d, at, b) && Le16(&b[56]) == 0xEF53 && Le16(&b[90]) == g)
      ++level;
    else if (at < d.Total_Sectors())
      Missed();
  }
  return level;
}

// XFS: every allocation group opens with a superblock.
int32_t Xfs_Level(TRaidDrive& d, int64_t P, const std::array<uint8_t, kRaidSectorSize>& sb) {
  const uint32_t bsize = Be32(&sb[4]), agblocks = Be32(&sb[84]), agcount = Be32(&sb[88]);
  if (bsize < 512 || bsize > 65536 || agblocks == 0) return 0;
  std::array<uint8_t, kRaidSectorSize> b{};
  int32_t level = 1;
  for (uint32_t g = 1; g < agcount && g <= kFsChecks; ++g)
    if (Array_Sector(d, P + int64_t{g} * agblocks * (bsize / 512), b) && std::memcmp(b.data(), "XFSB", 4) == 0)
      ++level;
    else if (P + int64_t{g} * agblocks * (bsize / 512) < d.Total_Sectors())
      Missed();
  return level;
}

// FAT: the second table copies the first; NTFS: the master file table's records say "FILE".
int32_t Fat_Ntfs_Level(TRaidDrive& d, int64_t P, const std::array<uint8_t, kRaidSectorSize>& bs) {
  std::array<uint8_t, kRaidSectorSize> a{}, b{};
  const uint16_t bps = Le16(&bs[11]);
  const uint8_t spc = bs[13];
  if (bps != 512 || spc == 0) return 0;
  int32_t level = 0;
  if (std::memcmp(&bs[3], "NTFS", 4) == 0) {
    int64_t mft = 0;
    std::memcpy(&mft, &bs[48], 8);
    if (mft <= 0 || mft > (int64_t{1} << 40)) return 0;
    for (int r = 0; r < kFsChecks; ++r)
      if (Array_Sector(d, P + mft * spc + 2 * r, a) && std::memcmp(a.data(), "FILE", 4) == 0)
        ++level;
      else
        Missed();
    return level;
  }
  const int64_t fat = Le16(&bs[22]) ? Le16(&bs[22]) : Le32(&bs[36]);
  if (bs[16] < 2 || fat == 0) return 0;
  const int64_t first = P + Le16(&bs[14]);
  for (int k = 0; k < kFsChecks && k < fat; ++k) {
    if (!Array_Sector(d, first + k, a) || !Array_Sector(d, first + fat + k, b)) continue;
    const bool zero = std::all_of(a.begin(), a.end(), [](uint8_t x) { return x == 0; });
    if (!zero && a == b)
      ++level;
    else if (a != b)
      Missed();
  }
  return level;
}

int32_t Level_At(TRaidDrive& d, int64_t P) {
  std::array<uint8_t, kRaidSectorSize> s{};
  if (!Array_Sector(d, P, s)) return 0;
  if (std::memcmp(s.data(), "XFSB", 4) == 0) return Xfs_Level(d, P, s);
  if (s[510] == 0x55 && s[511] == 0xAA) {
    if (const int32_t l = Fat_Ntfs_Level(d, P, s)) return l;
  }
  return Ext_Level(d, P);
}

}  // namespace

int32_t TOrderEvaluator::File_System_Level(const TRaidGeometry& g, int32_t* Failed) {
  g_failed = 0;
  struct Report {
    int32_t* to;
    ~Report() {
      if (to) *to = g_failed;
    }
  } report{Failed};
  try {
    TRaidDrive d(g);
    const TPartList* list = d.Get_Part_List(true, true);
    if (!list || list->Count() == 0) return Level_At(d, 0);
    int32_t level = 0;
    for (int i = 0; i < list->Count(); ++i) level += Level_At(d, list->Get_PartItem(i)->StartSector);
    return level;
  } catch (const std::exception&) {
    return 0;  // a layout whose structures cannot be read shows none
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
