// The file system's structures on a candidate array, followed through its own pointers.
#include "analysis/fs_placement.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace rq {

namespace {

constexpr int kCopies = 8;      // backup superblocks, allocation groups, table sectors, records
constexpr int kDirs = 32;       // directories followed from the root
constexpr int kEntries = 64;    // directory entries whose inode or allocation is checked
constexpr size_t kDirBlocks = 4;  // blocks of one directory looked at
constexpr int kEnough = 4;      // failures after which the layout is known to contradict itself
constexpr int64_t kMaxDirBlock = 65536;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint64_t Be64(const uint8_t* p) { return static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4); }

using Bytes = std::vector<uint8_t>;

// The reads and the tally of one check.
class Walk {
 public:
  explicit Walk(const TSectorReader& Read) : read_(Read) {}
  bool Sector(int64_t s, uint8_t* Out) const { return s >= 0 && read_(s, Out); }
  // Len bytes from byte Offset of the array into Out; False when any sector of them fails.
  bool Read(int64_t Offset, size_t Len, Bytes& Out) const {
    Out.assign(Len, 0);
    if (Offset < 0) return false;
    std::array<uint8_t, 512> s{};
    for (size_t done = 0; done < Len;) {
      const int64_t at = Offset + static_cast<int64_t>(done);
      if (!Sector(at / 512, s.data())) return false;
      const size_t in = static_cast<size_t>(at % 512), n = std::min(Len - done, 512 - in);
      std::memcpy(&Out[done], &s[in], n);
      done += n;
    }
    return true;
  }
  // Counts one structure the file system names: in place or not.
  void Check(bool InPlace) { ++(InPlace ? r.Found : r.Failed); }
  bool Done() const { return r.Failed >= kEnough; }
  TFsPlacement r;

 private:
  const TSectorReader& read_;
};

bool Is_Dot(const uint8_t* Name, size_t Len) {
  return (Len == 1 && Name[0] == '.') || (Len == 2 && Name[0] == '.' && Name[1] == '.');
}

// ---- ext2/3/4 ---------------------------------------------------------------------------------

struct Ext {
  Walk& w;
  int64_t P = 0;  // byte offset of the file system on the array
  int64_t block = 0, first = 0, inode_size = 0, per_group = 0, desc_size = 32;
  bool filetype = false;

  int64_t At(int64_t Block) const { return P + Block * block; }
  // The first 160 bytes of inode Ino, found through its group's descriptor.
  bool Inode(int64_t Ino, Bytes& Out) const {
    if (Ino < 1 || per_group < 1) return false;
    const int64_t group = (Ino - 1) / per_group, index = (Ino - 1) % per_group;
    Bytes d;
    if (!w.Read(At(first + 1) + group * desc_size, 12, d)) return false;
    const int64_t table = Le32(&d[8]);
    return table != 0 && w.Read(At(table) + index * inode_size, 160, Out);
  }
  static int Type(const Bytes& I) { return Le16(I.data()) >> 12; }
  // The blocks holding the first Max logical blocks of inode I, as far as its first extent-tree
  // leaf (or its direct blocks) reaches; empty when its tree cannot be read.
  std::vector<int64_t> Blocks_Of(const Bytes& I, size_t Max) const {
    std::vector<int64_t> out;
    if (!(Le32(&I[32]) & 0x80000)) {
      for (size_t k = 0; k < 12 && out.size() < Max && Le32(&I[40 + 4 * k]) != 0; ++k) out.push_back(Le32(&I[40 + 4 * k]));
      return out;
    }
    Bytes node(I.begin() + 40, I.begin() + 100);
    for (int level = 0; level < 5; ++level) {
      const uint8_t* x = node.data();
      const size_t entries = Le16(x + 2);
      if (Le16(x) != 0xF30A || entries == 0) return out;
      if (Le16(x + 6) == 0) {
        for (size_t e = 0; e < entries && 24 + 12 * e <= node.size(); ++e) {
          const uint8_t* x2 = x + 12 + 12 * e;
          const int64_t logical = Le32(x2), len = Le16(x2 + 4) & 0x7FFF;
          const int64_t start = static_cast<int64_t>(Le16(x2 + 6)) << 32 | Le32(x2 + 8);
          for (int64_t k = 0; k < len && out.size() < Max; ++k)
            if (logical + k == static_cast<int64_t>(out.size())) out.push_back(start + k);
        }
        return out;
      }
      const int64_t child = static_cast<int64_t>(Le16(x + 20)) << 32 | Le32(x + 16);
      if (child == 0 || !w.Read(At(child), 512, node)) return out;
    }
    return out;
  }
  // A regular file's inode: its mode says so and it has a link.
  void Check_File(int64_t Ino) {
    Bytes i;
    w.Check(Inode(Ino, i) && Type(i) == 0x8 && Le16(&i[26]) >= 1);
  }
  // The entries of one directory block tile it exactly, from its first byte to its last.
  bool Tiles(const Bytes& B) const {
    size_t at = 0;
    while (at + 12 <= B.size()) {
      const size_t len = Le16(&B[at + 4]), name = B[at + 6];
      if (len < 12 || len % 4 != 0 || at + len > B.size() || (Le32(&B[at]) != 0 && 8 + name > len)) return false;
      at += len;
    }
    return at == B.size();
  }
  // Checks directory Ino: its inode, its first block opening with "." and ".." of Parent, and
  // its next blocks (a large directory's leaves) holding whole entries. Answers the blocks that
  // are in place, none when the first is not.
  std::vector<Bytes> Check_Directory(int64_t Ino, int64_t Parent) {
    Bytes i;
    std::vector<Bytes> out;
    if (!Inode(Ino, i) || Type(i) != 0x4) return w.Check(false), out;
    if (Le32(&i[32]) & 0x10000000) return out;  // its entries live inside the inode
    const std::vector<int64_t> blocks = Blocks_Of(i, kDirBlocks);
    Bytes b;
    const bool first_in_place = !blocks.empty() && blocks[0] > 0 && w.Read(At(blocks[0]), static_cast<size_t>(block), b) &&
                                Le32(&b[0]) == Ino && Le16(&b[4]) == 12 && b[6] == 1 && b[8] == '.' &&
                                Le32(&b[12]) == Parent && b[18] == 2 && b[20] == '.' && b[21] == '.' && Tiles(b);
    w.Check(first_in_place);
    if (!first_in_place) return out;
    out.push_back(std::move(b));
    for (size_t k = 1; k < blocks.size() && !w.Done(); ++k) {
      const bool in_place = blocks[k] > 0 && w.Read(At(blocks[k]), static_cast<size_t>(block), b) && Tiles(b);
      w.Check(in_place);
      if (in_place) out.push_back(b);
    }
    return out;
  }
  // From the root down: every directory reached and the inodes its blocks name.
  void Walk_Tree() {
    std::deque<std::pair<int64_t, int64_t>> queue = {{2, 2}};
    int dirs = 0, entries = 0;
    while (!queue.empty() && dirs < kDirs && !w.Done()) {
      const auto [ino, parent] = queue.front();
      queue.pop_front();
      ++dirs;
      for (const Bytes& b : Check_Directory(ino, parent)) {
        for (size_t at = 0; at + 8 <= b.size() && !w.Done();) {
          const int64_t child = Le32(&b[at]);
          const size_t len = Le16(&b[at + 4]), name = b[at + 6];
          if (len < 8 || at + len > b.size()) break;
          if (child != 0 && 8 + name <= len && !Is_Dot(&b[at + 8], name)) {
            const int type = filetype ? b[at + 7] : 0;
            Bytes i;
            if (type == 2 || (type == 0 && Inode(child, i) && Type(i) == 0x4)) {
              if (static_cast<int>(queue.size()) + dirs < kDirs) queue.emplace_back(child, ino);
            } else if (type == 1 && entries < kEntries) {
              ++entries;
              Check_File(child);
            }
          }
          at += len;
        }
      }
    }
  }
};

bool Is_Sparse_Group(uint32_t g) {
  for (uint32_t base : {3u, 5u, 7u}) {
    uint64_t x = base;
    while (x < g) x *= base;
    if (x == g) return true;
  }
  return g == 1;
}

// Ext: the backup superblocks with their group numbers, then the directory tree.
void Check_Ext(Walk& w, int64_t Start, const uint8_t* sb) {
  const uint32_t log = Le32(&sb[24]), per_group = Le32(&sb[32]), first = Le32(&sb[20]), blocks = Le32(&sb[4]);
  if (log > 6 || per_group == 0) return;
  Ext fs{w, Start * 512, int64_t{1024} << log, first, Le32(&sb[76]) == 0 ? 128 : Le16(&sb[88]), Le32(&sb[40])};
  if ((Le32(&sb[96]) & 0x80) && Le16(&sb[254]) >= 32 && Le16(&sb[254]) <= 1024) fs.desc_size = Le16(&sb[254]);
  fs.filetype = (Le32(&sb[96]) & 0x2) != 0;
  if (fs.inode_size < 128 || fs.inode_size > 1024 || fs.per_group < 1) return;
  w.Check(true);  // the primary superblock
  const bool sparse = (Le32(&sb[100]) & 1) != 0;
  int copies = 0;
  std::array<uint8_t, 512> b{};
  for (uint32_t g = 1; copies < kCopies && uint64_t{g} * per_group < blocks; ++g) {
    if (sparse && !Is_Sparse_Group(g)) continue;
    ++copies;
    w.Check(w.Sector(Start + (int64_t{first} + int64_t{g} * per_group) * (fs.block / 512), b.data()) &&
            Le16(&b[56]) == 0xEF53 && Le16(&b[90]) == g);
  }
  fs.Walk_Tree();
}

// ---- XFS --------------------------------------------------------------------------------------

struct Xfs {
  Walk& w;
  int64_t P = 0, bsize = 0, agblocks = 0, inode_size = 0, dir_block = 0;
  int inopblog = 0, agblklog = 0;
  bool v5 = false, ftype = false;

  int64_t Fsb(uint64_t B) const {
    return P + (static_cast<int64_t>(B >> agblklog) * agblocks + static_cast<int64_t>(B & ((1ull << agblklog) - 1))) * bsize;
  }
  bool Inode(uint64_t Ino, Bytes& Out) const {
    const int64_t at = Fsb(Ino >> inopblog) + static_cast<int64_t>(Ino & ((1ull << inopblog) - 1)) * inode_size;
    return w.Read(at, static_cast<size_t>(inode_size), Out) && Out[0] == 'I' && Out[1] == 'N';
  }
  static int Type(const Bytes& I) { return Be16(&I[2]) >> 12; }
  size_t Fork(const Bytes& I) const { return I[4] == 3 ? 176 : 100; }
  void Child(uint64_t Ino, int FileType, uint64_t Parent, std::deque<std::pair<uint64_t, uint64_t>>& Queue,
             int Dirs, int& Entries) {
    if (FileType == 2 && static_cast<int>(Queue.size()) + Dirs < kDirs) {
      Queue.emplace_back(Ino, Parent);
    } else if (FileType == 1 && Entries < kEntries) {
      ++Entries;
      Bytes i;
      w.Check(Inode(Ino, i) && Type(i) == 0x8);
    }
  }
  // A directory kept inside its inode: its parent and its entries.
  void Short_Form(const Bytes& I, uint64_t Ino, uint64_t Parent, std::deque<std::pair<uint64_t, uint64_t>>& Queue,
                  int Dirs, int& Entries) {
    size_t at = Fork(I);
    const int count = I[at], wide = I[at + 1] ? 8 : 4;
    const uint64_t parent = wide == 8 ? Be64(&I[at + 2]) : Be32(&I[at + 2]);
    w.Check(parent == Parent);
    if (parent != Parent) return;
    at += 2 + static_cast<size_t>(wide);
    for (int k = 0; k < count && !w.Done(); ++k) {
      const size_t name = I[at], type_at = at + 3 + name, ino_at = type_at + (ftype ? 1 : 0);
      if (ino_at + static_cast<size_t>(wide) > I.size()) return;
      const uint64_t child = wide == 8 ? Be64(&I[ino_at]) : Be32(&I[ino_at]);
      Child(child, ftype ? I[type_at] : 0, Ino, Queue, Dirs, Entries);
      at = ino_at + static_cast<size_t>(wide);
    }
  }
  // A directory in blocks: its first block's header names the directory (v5) and opens with
  // "." and "..", then entries.
  void Blocks_Form(const Bytes& I, uint64_t Ino, uint64_t Parent, std::deque<std::pair<uint64_t, uint64_t>>& Queue,
                   int Dirs, int& Entries) {
    const uint8_t* x = &I[Fork(I)];
    const uint64_t l0 = Be64(x), l1 = Be64(x + 8);
    const uint64_t start = (l0 & 0x1FF) << 43 | l1 >> 21;
    Bytes b;
    const bool read = ((l0 >> 9) & ((1ull << 54) - 1)) == 0 && w.Read(Fsb(start), static_cast<size_t>(dir_block), b);
    const bool block_form = read && (std::memcmp(b.data(), v5 ? "XDB3" : "XD2B", 4) == 0);
    const bool data_form = read && (std::memcmp(b.data(), v5 ? "XDD3" : "XD2D", 4) == 0);
    if (!(block_form || data_form) || (v5 && Be64(&b[40]) != Ino)) return w.Check(false);
    size_t end = b.size();
    if (block_form) end = end - 8 - 8 * static_cast<size_t>(Be32(&b[end - 8]));
    int seen = 0;
    for (size_t at = v5 ? 64 : 16; at + 12 <= end && end <= b.size() && !w.Done();) {
      if (Be16(&b[at]) == 0xFFFF) {
        const size_t len = Be16(&b[at + 2]);
        if (len < 8) break;
        at += len;
        continue;
      }
      const uint64_t child = Be64(&b[at]);
      const size_t name = b[at + 8];
      const int type = ftype && at + 9 + name < b.size() ? b[at + 9 + name] : 0;
      if (seen == 0 || seen == 1) {
        // "." names the directory itself, ".." its parent.
        const bool ok = Is_Dot(&b[at + 9], name) && name == static_cast<size_t>(seen + 1) &&
                        child == (seen == 0 ? Ino : Parent);
        w.Check(ok);
        if (!ok) return;
      } else {
        Child(child, type, Ino, Queue, Dirs, Entries);
      }
      ++seen;
      at += (8 + 1 + name + (ftype ? 1 : 0) + 2 + 7) / 8 * 8;
    }
  }
  void Walk_Tree(uint64_t Root) {
    std::deque<std::pair<uint64_t, uint64_t>> queue = {{Root, Root}};
    int dirs = 0, entries = 0;
    while (!queue.empty() && dirs < kDirs && !w.Done()) {
      const auto [ino, parent] = queue.front();
      queue.pop_front();
      ++dirs;
      Bytes i;
      if (!Inode(ino, i) || Type(i) != 0x4) {
        w.Check(false);
        continue;
      }
      w.Check(true);
      if (i[5] == 1) Short_Form(i, ino, parent, queue, dirs, entries);
      else if (i[5] == 2) Blocks_Form(i, ino, parent, queue, dirs, entries);
    }
  }
};

// XFS: every allocation group opens with a superblock; then the directory tree from the root.
void Check_Xfs(Walk& w, int64_t Start, const uint8_t* sb) {
  const uint32_t bsize = Be32(&sb[4]), agblocks = Be32(&sb[84]), agcount = Be32(&sb[88]);
  if (bsize < 512 || bsize > 65536 || agblocks == 0 || sb[124] > 31 || sb[123] > 8) return;
  w.Check(true);
  std::array<uint8_t, 512> b{};
  for (uint32_t g = 1; g < agcount && g <= kCopies; ++g)
    w.Check(w.Sector(Start + int64_t{g} * agblocks * (bsize / 512), b.data()) && std::memcmp(b.data(), "XFSB", 4) == 0);
  Xfs fs{w, Start * 512, bsize, agblocks, Be16(&sb[104]), int64_t{bsize} << sb[192], sb[123], sb[124]};
  fs.v5 = (Be16(&sb[100]) & 0xF) == 5;
  fs.ftype = fs.v5 ? (Be32(&sb[216]) & 1) != 0 : (Be32(&sb[200]) & 0x200) != 0;
  if (fs.inode_size < 256 || fs.inode_size > 2048 || fs.dir_block > kMaxDirBlock) return;
  fs.Walk_Tree(Be64(&sb[56]));
}

// ---- FAT and NTFS -----------------------------------------------------------------------------

// FAT: the second table copies the first (sampled across the whole table), and the directory
// tree: each subdirectory opens with "." naming its own cluster and ".." its parent's, and each
// file's first cluster is taken in the table.
void Check_Fat(Walk& w, int64_t Start, const uint8_t* bs) {
  const int64_t spc = bs[13], reserved = Le16(&bs[14]), fats = bs[16], root_entries = Le16(&bs[17]);
  const int64_t fat = Le16(&bs[22]) ? Le16(&bs[22]) : Le32(&bs[36]);
  const int64_t total = Le16(&bs[19]) ? Le16(&bs[19]) : Le32(&bs[32]);
  if (spc == 0 || fats < 2 || fat == 0 || total == 0) return;
  std::array<uint8_t, 512> a{}, b{};
  const int64_t first = Start + reserved;
  for (int k = 0; k < kCopies; ++k) {
    const int64_t s = fat * k / kCopies;
    if (!w.Sector(first + s, a.data()) || !w.Sector(first + fat + s, b.data())) continue;
    const bool zero = std::all_of(a.begin(), a.end(), [](uint8_t x) { return x == 0; });
    if (!zero || a != b) w.Check(a == b);
  }
  const int64_t root_sectors = (root_entries * 32 + 511) / 512;
  const int64_t data = first + fats * fat + root_sectors;
  const int64_t clusters = (total - reserved - fats * fat - root_sectors) / spc;
  const bool fat32 = Le16(&bs[22]) == 0;
  if (!fat32 && clusters >= 65525) return;
  const int bits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
  auto taken = [&](int64_t c) {
    const int64_t byte = bits == 12 ? c * 3 / 2 : c * bits / 8;
    Bytes e;
    if (!w.Read((first * 512) + byte, 4, e)) return false;
    const uint32_t v = bits == 32 ? Le32(e.data()) & 0x0FFFFFFF : bits == 16 ? Le16(e.data())
                                                                              : (c & 1 ? Le16(e.data()) >> 4 : Le16(e.data()) & 0xFFF);
    return v != 0;
  };
  const int64_t root = fat32 ? Le32(&bs[44]) : 0;
  std::deque<std::pair<int64_t, int64_t>> queue = {{root, -1}};
  int dirs = 0, entries = 0;
  while (!queue.empty() && dirs < kDirs && !w.Done()) {
    const auto [c, parent] = queue.front();
    queue.pop_front();
    ++dirs;
    const int64_t at = c == 0 ? first + fats * fat : data + (c - 2) * spc;
    Bytes d;
    if ((c != 0 && (c < 2 || c >= clusters + 2)) || !w.Read(at * 512, 512 * static_cast<size_t>(std::min<int64_t>(spc, 8)), d)) {
      w.Check(false);
      continue;
    }
    if (parent >= 0) {
      auto cluster = [&](size_t e) { return int64_t{Le16(&d[e + 26])} | (fat32 ? int64_t{Le16(&d[e + 20])} << 16 : 0); };
      const bool ok = std::memcmp(&d[0], ".          ", 11) == 0 && (d[11] & 0x10) && cluster(0) == c &&
                      std::memcmp(&d[32], "..         ", 11) == 0 && (d[43] & 0x10) &&
                      (cluster(32) == parent || (cluster(32) == 0 && parent == root));
      w.Check(ok);
      if (!ok) continue;
    }
    for (size_t e = 0; e + 32 <= d.size() && d[e] != 0 && !w.Done(); e += 32) {
      const uint8_t attr = d[e + 11];
      if (d[e] == 0xE5 || d[e] == '.' || attr == 0x0F || (attr & 0x08)) continue;
      const int64_t child = int64_t{Le16(&d[e + 26])} | (fat32 ? int64_t{Le16(&d[e + 20])} << 16 : 0);
      if (attr & 0x10) {
        if (static_cast<int>(queue.size()) + dirs < kDirs) queue.emplace_back(child, c);
      } else if (Le32(&d[e + 28]) > 0 && entries < kEntries) {
        ++entries;
        w.Check(child >= 2 && child < clusters + 2 && taken(child));
      }
    }
  }
}

// NTFS: the master file table's records open with "FILE" and carry their own number, and the
// mirror repeats the first of them elsewhere on the volume.
void Check_Ntfs(Walk& w, int64_t Start, const uint8_t* bs) {
  const int64_t spc = bs[13];
  const int64_t mft = static_cast<int64_t>(Le64(&bs[48])), mirror = static_cast<int64_t>(Le64(&bs[56]));
  const int8_t per = static_cast<int8_t>(bs[64]);
  const int64_t record = per > 0 ? per * spc * 512 : per < 0 && per > -31 ? int64_t{1} << -per : 0;
  if (mft <= 0 || mft > (int64_t{1} << 40) || record < 512 || record > 65536) return;
  auto check = [&](int64_t Cluster, int r) {
    Bytes x;
    const bool ok = Cluster > 0 && Cluster < (int64_t{1} << 40) &&
                    w.Read((Start + Cluster * spc) * 512 + r * record, 64, x) && std::memcmp(x.data(), "FILE", 4) == 0 &&
                    (Le16(&x[4]) < 0x30 || Le32(&x[44]) == static_cast<uint32_t>(r));
    w.Check(ok);
  };
  for (int r = 0; r < kCopies && !w.Done(); ++r) check(mft, r);
  for (int r = 0; r < 4 && !w.Done(); ++r) check(mirror, r);
}

}  // namespace

TFsPlacement Fs_Structures_In_Place(const TSectorReader& Read, int64_t Start) {
  Walk w(Read);
  std::array<uint8_t, 512> s{}, sb{};
  if (!w.Sector(Start, s.data())) return w.r;
  if (std::memcmp(s.data(), "XFSB", 4) == 0) {
    Check_Xfs(w, Start, s.data());
  } else if (s[510] == 0x55 && s[511] == 0xAA && Le16(&s[11]) == 512 && s[13] != 0 &&
             (std::memcmp(&s[3], "NTFS", 4) == 0 || s[16] >= 2)) {
    if (std::memcmp(&s[3], "NTFS", 4) == 0)
      Check_Ntfs(w, Start, s.data());
    else
      Check_Fat(w, Start, s.data());
  }
  if (w.r.Found == 0 && w.r.Failed == 0 && w.Sector(Start + 2, sb.data()) && Le16(&sb[56]) == 0xEF53 &&
      Le16(&sb[90]) == 0)
    Check_Ext(w, Start, sb.data());
  return w.r;
}

}  // namespace rq
