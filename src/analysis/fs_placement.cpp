// The file system's structures on a candidate array, followed through its own pointers.
#include "analysis/fs_placement.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "drives/ntfs.h"
#include "drives/ondisk.h"

namespace rq {

namespace {

constexpr int kCopies = 8;      // backup superblocks, allocation groups, table sectors, records
constexpr int kGroups = 16;     // ext groups whose descriptors, bitmaps and tables are checked
constexpr int kDirs = 32;       // directories followed from the root
constexpr int kEntries = 64;    // directory entries whose inode or allocation is checked
constexpr size_t kDirBlocks = 4;  // blocks of one directory looked at
constexpr int kEnough = 4;      // failures after which the layout is known to contradict itself
constexpr int64_t kMaxDirBlock = 65536;

using Bytes = std::vector<uint8_t>;

// Bytes read from the array, seen through the bounds-checked view: a field beyond them reads 0.
// The candidate's members are damaged by definition, so every field is read this way.
TByteView View(const Bytes& B) { return {B.data(), B.size()}; }
TByteView View(const std::array<uint8_t, 512>& B) { return {B.data(), B.size()}; }

// The view holds Text at Off.
bool Holds(const TByteView& V, size_t Off, std::string_view Text) {
  return V.Has(Off, Text.size()) && std::memcmp(V.p + Off, Text.data(), Text.size()) == 0;
}

// Base + Count x Unit, the place (byte or sector) of a structure the file system names; -1 when
// any of them is negative or the place lies beyond int64_t. No array holds such a place, so it is
// read as one beyond the array: a failed read, never a wrapped one.
int64_t Place(int64_t Base, int64_t Count, int64_t Unit) {
  int64_t product = 0, sum = 0;
  if (Base < 0 || Count < 0 || Unit < 0 || __builtin_mul_overflow(Count, Unit, &product) ||
      __builtin_add_overflow(Base, product, &sum))
    return -1;
  return sum;
}

// A count from the disk as an int64_t; -1 (no place) when it does not fit.
int64_t Signed(uint64_t V) {
  return V > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? -1 : static_cast<int64_t>(V);
}

// The reads and the tally of one check.
class Walk {
 public:
  explicit Walk(const TArraySectorReader& Read) : read_(Read) {}
  // Array sector s into Out (512 bytes); False beyond the array or on a failed read. It becomes
  // the last place read.
  bool Sector(int64_t s, uint8_t* Out) {
    const bool ok = s >= 0 && read_(s, Out);
    Note(s < 0 ? -1 : s * 512, ok && std::all_of(Out, Out + 512, [](uint8_t b) { return b == 0; }));
    return ok;
  }
  // Len bytes from byte Offset of the array into Out; False when any sector of them fails or
  // Offset is no place (negative). They become the last place read.
  bool Read(int64_t Offset, size_t Len, Bytes& Out) {
    Out.assign(Len, 0);
    Note(Offset, false);
    if (Offset < 0) return false;
    std::array<uint8_t, 512> s{};
    for (size_t done = 0; done < Len;) {
      const int64_t at = Place(Offset, static_cast<int64_t>(done), 1);
      if (at < 0 || !read_(at / 512, s.data())) return false;
      const size_t in = static_cast<size_t>(at % 512), n = std::min(Len - done, 512 - in);
      std::memcpy(&Out[done], &s[in], n);
      done += n;
    }
    Note(Offset, std::all_of(Out.begin(), Out.end(), [](uint8_t b) { return b == 0; }));
    return true;
  }
  // Counts one structure the file system names, judged on the last place read: in place; or,
  // when not, out of place unless that place reads as zeros (nothing written there yet). Such a
  // structure is expected when its file system's headers name it; one that only a directory names
  // (Tree) may be a file caught mid-write, whose inode and blocks are not on the disk yet: it is
  // expected only when it is found or out of place.
  void Check(bool InPlace) {
    if (InPlace) {
      ++r.Found;
      r.Places.push_back(last_ < 0 ? -1 : last_ / 512);
    } else if (!blank_) {
      ++r.Failed;
    }
    if (InPlace || !blank_ || !Tree) ++r.Expected;
    blank_ = false;
  }
  // Counts one structure the file system names whose place holds one not yet written: neither
  // found nor out of place.
  void Unknown() {
    if (!Tree) ++r.Expected;
    blank_ = false;
  }
  bool Done() const { return r.Failed >= kEnough; }
  TFsPlacement r;
  bool Tree = false;  // the structures checked now are named by a directory below the root

 private:
  void Note(int64_t Offset, bool Blank) { last_ = Offset, blank_ = Blank; }
  const TArraySectorReader& read_;
  int64_t last_ = -1;   // byte of the last place read (-1: none, or no place)
  bool blank_ = false;  // the last place read holds only zeros
};

// The CRC-32C (Castagnoli) of Len bytes at p continued from Crc, without the final inversion: the
// form ext4's metadata checksums take.
uint32_t Crc32c(uint32_t Crc, const uint8_t* p, size_t Len) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < Len; ++i) Crc = table[(Crc ^ p[i]) & 0xFF] ^ (Crc >> 8);
  return Crc;
}

// The CRC-32C of the bytes of V from From up to To (clipped to the view) continued from Crc,
// with the Zeroed bytes at Hole (a checksum field inside the range) counted as zeros.
uint32_t Crc32c_Range(uint32_t Crc, const TByteView& V, size_t From, size_t To, size_t Hole = 0, size_t Zeroed = 0) {
  To = std::min(To, V.len);
  for (size_t at = From; at < To;) {
    if (Zeroed > 0 && at == Hole) {
      static constexpr std::array<uint8_t, 4> zeros{};
      const size_t n = std::min({Zeroed, zeros.size(), To - at});
      Crc = Crc32c(Crc, zeros.data(), n);
      at += n;
      continue;
    }
    const size_t end = Zeroed > 0 && at < Hole ? std::min(To, Hole) : To;
    Crc = Crc32c(Crc, V.p + at, end - at);
    at = end;
  }
  return Crc;
}

uint32_t Crc32c_Le32(uint32_t Crc, uint64_t V) {
  const std::array<uint8_t, 4> b{static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V >> 16),
                                 static_cast<uint8_t>(V >> 24)};
  return Crc32c(Crc, b.data(), b.size());
}

// The Len name bytes at At are "." or "..".
bool Is_Dot(const TByteView& V, size_t At, size_t Len) {
  return (Len == 1 || Len == 2) && V.Has(At, Len) && V.Byte(At) == '.' && (Len == 1 || V.Byte(At + 1) == '.');
}

// ---- ext2/3/4 ---------------------------------------------------------------------------------

struct Ext {
  Walk& w;
  int64_t P = 0;  // byte offset of the file system on the array (-1: no place)
  int64_t block = 0, first = 0, inode_size = 0, per_group = 0, desc_size = 32;
  bool filetype = false;
  // With metadata checksums every superblock, group descriptor, inode and directory block carries
  // a checksum over its own number (group, inode) and bytes: a structure of the right kind read
  // from another place of the volume (another inode of the table, a descriptor or superblock read
  // where parity stands) is then told from the one the file system names.
  bool csum = false;
  uint32_t seed = 0;  // the checksum seed: from the volume's UUID, or stored in the superblock

  int64_t At(int64_t Block) const { return Place(P, Block, block); }
  // Group Group's descriptor D carries its checksum (always, without metadata checksums).
  bool Descriptor_Sound(const Bytes& D, int64_t Group) const {
    if (!csum) return true;
    const TByteView v = View(D);
    const uint32_t c = Crc32c_Range(Crc32c_Le32(seed, static_cast<uint64_t>(Group)), v, 0, D.size(), 0x1E, 2);
    return (c & 0xFFFF) == v.LE(0x1E, 2);
  }
  // The checksum seed of inode Ino whose bytes are I: the volume's seed, its number, its generation.
  uint32_t Inode_Seed(const Bytes& I, int64_t Ino) const {
    return Crc32c_Le32(Crc32c_Le32(seed, static_cast<uint64_t>(Ino)), View(I).LE(0x64, 4));
  }
  // Inode Ino's bytes I carry its checksum (always, without metadata checksums): the low half at
  // 0x7C, the high half at 0x82 when the inode's extra space reaches it.
  bool Inode_Sound(const Bytes& I, int64_t Ino) const {
    if (!csum) return true;
    const TByteView v = View(I);
    const bool high = I.size() > 128 && v.LE(0x80, 2) >= 4;
    uint32_t c = Crc32c_Range(Inode_Seed(I, Ino), v, 0, 128, 0x7C, 2);
    if (I.size() > 128) c = Crc32c_Range(c, v, 128, I.size(), 0x82, high ? 2 : 0);
    return high ? c == (v.LE(0x7C, 2) | v.LE(0x82, 2) << 16) : (c & 0xFFFF) == v.LE(0x7C, 2);
  }
  // Directory block B of the directory whose inode (number Ino) is I: when its entries end in the
  // checksum tail of a leaf block (an entry of its own, the last 12 bytes), the tail holds that
  // directory's checksum of the block. An index block's one entry spans the block: no tail.
  bool Directory_Block_Sound(const Bytes& B, const Bytes& I, int64_t Ino) const {
    const TByteView v = View(B);
    if (!csum || B.size() < 12) return true;
    const size_t tail = B.size() - 12;
    size_t at = 0;
    while (at < tail && v.LE(at + 4, 2) >= 12) at += v.LE(at + 4, 2);
    if (at != tail || v.LE(tail, 4) != 0 || v.LE(tail + 4, 2) != 12 || v.Byte(tail + 6) != 0 || v.Byte(tail + 7) != 0xDE)
      return true;
    return Crc32c_Range(Inode_Seed(I, Ino), v, 0, tail) == v.LE(tail + 8, 4);
  }
  // Inode Ino (its whole record), found through its group's descriptor; False when either is not
  // readable or, with metadata checksums, does not carry its own checksum.
  bool Inode(int64_t Ino, Bytes& Out) const {
    if (Ino < 1 || per_group < 1) return false;
    const int64_t group = (Ino - 1) / per_group, index = (Ino - 1) % per_group;
    Bytes d;
    if (!w.Read(Place(At(first + 1), group, desc_size), static_cast<size_t>(desc_size), d) || !Descriptor_Sound(d, group))
      return false;
    const int64_t table = static_cast<int64_t>(View(d).LE(8, 4));
    return table != 0 && w.Read(Place(At(table), index, inode_size), static_cast<size_t>(inode_size), Out) &&
           Inode_Sound(Out, Ino);
  }
  static int Type(const Bytes& I) { return static_cast<int>(View(I).LE(0, 2) >> 12); }
  // The blocks holding the first Max logical blocks of inode I, as far as its first extent-tree
  // leaf (or its direct blocks) reaches; empty when its tree cannot be read.
  std::vector<int64_t> Blocks_Of(const Bytes& I, size_t Max) const {
    const TByteView in = View(I);
    std::vector<int64_t> out;
    if (!(in.LE(32, 4) & 0x80000)) {
      for (size_t k = 0; k < 12 && out.size() < Max && in.LE(40 + 4 * k, 4) != 0; ++k)
        out.push_back(static_cast<int64_t>(in.LE(40 + 4 * k, 4)));
      return out;
    }
    if (!in.Has(40, 60)) return out;
    Bytes node(I.begin() + 40, I.begin() + 100);
    for (int level = 0; level < 5; ++level) {
      const TByteView x = View(node);
      const size_t entries = x.LE(2, 2);
      if (x.LE(0, 2) != 0xF30A || entries == 0) return out;
      if (x.LE(6, 2) == 0) {
        for (size_t e = 0; e < entries && 24 + 12 * e <= node.size(); ++e) {
          const size_t at = 12 + 12 * e;
          const int64_t logical = static_cast<int64_t>(x.LE(at, 4)), len = static_cast<int64_t>(x.LE(at + 4, 2) & 0x7FFF);
          const int64_t start = static_cast<int64_t>(x.LE(at + 6, 2) << 32 | x.LE(at + 8, 4));
          for (int64_t k = 0; k < len && out.size() < Max; ++k)
            if (logical + k == static_cast<int64_t>(out.size())) out.push_back(start + k);
        }
        return out;
      }
      const int64_t child = static_cast<int64_t>(x.LE(20, 2) << 32 | x.LE(16, 4));
      if (child == 0 || !w.Read(At(child), 512, node)) return out;
    }
    return out;
  }
  // A regular file's inode: its mode says so and it has a link.
  void Check_File(int64_t Ino) {
    Bytes i;
    w.Check(Inode(Ino, i) && Type(i) == 0x8 && View(i).LE(26, 2) >= 1);
  }
  // The entries of one directory block tile it exactly, from its first byte to its last.
  static bool Tiles(const Bytes& B) {
    const TByteView v = View(B);
    size_t at = 0;
    while (at + 12 <= B.size()) {
      const size_t len = v.LE(at + 4, 2), name = v.Byte(at + 6);
      if (len < 12 || len % 4 != 0 || at + len > B.size() || (v.LE(at, 4) != 0 && 8 + name > len)) return false;
      at += len;
    }
    return at == B.size();
  }
  // Block B opens with "." naming Ino and ".." naming Parent.
  static bool Opens_With_Dots(const Bytes& B, int64_t Ino, int64_t Parent) {
    const TByteView v = View(B);
    return static_cast<int64_t>(v.LE(0, 4)) == Ino && v.LE(4, 2) == 12 && v.Byte(6) == 1 && v.Byte(8) == '.' &&
           static_cast<int64_t>(v.LE(12, 4)) == Parent && v.Byte(18) == 2 && v.Byte(20) == '.' && v.Byte(21) == '.';
  }
  // Checks directory Ino: its inode, its first block opening with "." and ".." of Parent, and
  // its next blocks (a large directory's leaves) holding whole entries. Answers the blocks that
  // are in place, none when the first is not.
  std::vector<Bytes> Check_Directory(int64_t Ino, int64_t Parent) {
    Bytes i;
    std::vector<Bytes> out;
    if (!Inode(Ino, i) || Type(i) != 0x4) return w.Check(false), out;
    if (View(i).LE(32, 4) & 0x10000000) return out;  // its entries live inside the inode
    const std::vector<int64_t> blocks = Blocks_Of(i, kDirBlocks);
    Bytes b;
    const bool first_in_place = !blocks.empty() && blocks[0] > 0 && w.Read(At(blocks[0]), static_cast<size_t>(block), b) &&
                                Opens_With_Dots(b, Ino, Parent) && Tiles(b) && Directory_Block_Sound(b, i, Ino);
    w.Check(first_in_place);
    if (!first_in_place) return out;
    out.push_back(std::move(b));
    for (size_t k = 1; k < blocks.size() && !w.Done(); ++k) {
      const bool in_place =
          blocks[k] > 0 && w.Read(At(blocks[k]), static_cast<size_t>(block), b) && Tiles(b) && Directory_Block_Sound(b, i, Ino);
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
      const std::vector<Bytes> blocks = Check_Directory(ino, parent);
      w.Tree = true;  // the root is named by the superblock; what its blocks name, by a directory
      for (const Bytes& b : blocks) {
        const TByteView v = View(b);
        for (size_t at = 0; at + 8 <= b.size() && !w.Done();) {
          const int64_t child = static_cast<int64_t>(v.LE(at, 4));
          const size_t len = v.LE(at + 4, 2), name = v.Byte(at + 6);
          if (len < 8 || at + len > b.size()) break;
          if (child != 0 && 8 + name <= len && !Is_Dot(v, at + 8, name)) {
            const int type = filetype ? v.Byte(at + 7) : 0;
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
    w.Tree = false;
  }
  // Group Group's descriptor, bitmaps and the start of its inode table, where the descriptor puts
  // them. With metadata checksums the descriptor carries the checksum of each bitmap: a bitmap
  // that matches it is in place; one that does not may be another place's bytes, or the bitmap
  // written back at another moment than its descriptor (a file system caught mid-write), so it
  // is not found, but not out of place either. The table's first inode carries its own checksum.
  // What the descriptor says was never initialised is not looked at.
  void Check_Group(int64_t Group, int64_t Blocks_Per_Group) {
    Bytes d, b;
    const bool read = w.Read(Place(At(first + 1), Group, desc_size), static_cast<size_t>(desc_size), d);
    const bool sound = read && Descriptor_Sound(d, Group);
    w.Check(sound);
    if (!sound) return;
    const TByteView v = View(d);
    const bool wide = desc_size >= 64;
    const uint64_t flags = v.LE(0x12, 2);
    struct Map {
      uint64_t uninit;
      size_t lo, hi, csum_lo, csum_hi;
      int64_t bits;
    } maps[] = {{0x2, 0x00, 0x20, 0x18, 0x38, Blocks_Per_Group}, {0x1, 0x04, 0x24, 0x1A, 0x3A, per_group}};
    for (const Map& m : maps) {
      if ((flags & m.uninit) || w.Done()) continue;
      const int64_t at = static_cast<int64_t>(v.LE(m.lo, 4) | (wide ? v.LE(m.hi, 4) << 32 : 0));
      const size_t bytes = static_cast<size_t>(std::min<int64_t>(m.bits / 8, block));
      const uint64_t want = v.LE(m.csum_lo, 2) | (wide ? v.LE(m.csum_hi, 2) << 16 : 0);
      const bool read = at > 0 && w.Read(At(at), bytes, b);
      const uint32_t got = read ? Crc32c(seed, b.data(), b.size()) : 0;
      if (read && (wide ? got : got & 0xFFFF) != want)
        w.Unknown();
      else
        w.Check(read);
    }
    const bool used = !(flags & 0x1) && static_cast<int64_t>(v.LE(0x1C, 2) | (wide ? v.LE(0x32, 2) << 16 : 0)) < per_group;
    Bytes i;
    if (used && !w.Done()) w.Check(Inode(Group * per_group + 1, i));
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

// A superblock's 1024 bytes S carry its checksum (always, without metadata checksums).
bool Ext_Superblock_Sound(const Bytes& S, bool Csum) {
  return !Csum || Crc32c_Range(~0u, View(S), 0, 0x3FC) == View(S).LE(0x3FC, 4);
}

// Ext: the primary superblock (its checksum), the backup superblocks with their group numbers,
// then the directory tree.
void Check_Ext(Walk& w, int64_t Start) {
  Bytes full;
  if (!w.Read(Place(Place(0, Start, 512), 2, 512), 1024, full)) return;
  const TByteView sb = View(full);
  const uint32_t log = static_cast<uint32_t>(sb.LE(24, 4)), per_group = static_cast<uint32_t>(sb.LE(32, 4));
  const uint32_t first = static_cast<uint32_t>(sb.LE(20, 4)), blocks = static_cast<uint32_t>(sb.LE(4, 4));
  if (log > 6 || per_group == 0) return;
  const int64_t inode_size = sb.LE(76, 4) == 0 ? 128 : static_cast<int64_t>(sb.LE(88, 2));
  Ext fs{w, Place(0, Start, 512), int64_t{1024} << log, first, inode_size, static_cast<int64_t>(sb.LE(40, 4))};
  const uint64_t desc_size = sb.LE(254, 2);
  if ((sb.LE(96, 4) & 0x80) && desc_size >= 32 && desc_size <= 1024) fs.desc_size = static_cast<int64_t>(desc_size);
  fs.filetype = (sb.LE(96, 4) & 0x2) != 0;
  if (fs.inode_size < 128 || fs.inode_size > 1024 || fs.per_group < 1) return;
  // Metadata checksums (CRC-32C): seeded from the UUID, or by the seed the superblock keeps.
  fs.csum = (sb.LE(100, 4) & 0x400) != 0 && sb.Byte(0x175) == 1;
  fs.seed = (sb.LE(96, 4) & 0x2000) ? static_cast<uint32_t>(sb.LE(0x270, 4)) : Crc32c_Range(~0u, sb, 0x68, 0x78);
  w.Check(Ext_Superblock_Sound(full, fs.csum));  // the primary superblock
  const bool sparse = (sb.LE(100, 4) & 1) != 0;
  int copies = 0;
  Bytes b;
  for (uint32_t g = 1; copies < kCopies && uint64_t{g} * per_group < blocks; ++g) {
    if (sparse && !Is_Sparse_Group(g)) continue;
    ++copies;
    const int64_t at = Place(Start, int64_t{first} + int64_t{g} * per_group, fs.block / 512);
    w.Check(w.Read(Place(0, at, 512), 1024, b) && View(b).LE(56, 2) == 0xEF53 && View(b).LE(90, 2) == g &&
            Ext_Superblock_Sound(b, fs.csum));
  }
  // Groups spread over the whole volume, with metadata checksums: each one's descriptor, bitmaps and
  // inode table.
  const int64_t groups = blocks > first ? (int64_t{blocks} - first + per_group - 1) / per_group : 0;
  for (int k = 0; fs.csum && k < kGroups && k < groups && !w.Done(); ++k)
    fs.Check_Group(groups <= kGroups ? k : groups * k / kGroups, per_group);
  fs.Walk_Tree();
}

// ---- XFS --------------------------------------------------------------------------------------

struct Xfs {
  Walk& w;
  int64_t P = 0, bsize = 0, agblocks = 0, inode_size = 0, dir_block = 0;  // P -1: no place
  int inopblog = 0, agblklog = 0;
  bool v5 = false, ftype = false;
  int64_t sectsize = 512;

  // The byte of file-system block B: its allocation group's start plus its block in the group.
  int64_t Fsb(uint64_t B) const {
    const int64_t in_group = static_cast<int64_t>(B & ((1ull << agblklog) - 1));
    return Place(P, Place(in_group, Signed(B >> agblklog), agblocks), bsize);
  }
  // Block Block of allocation group Group.
  int64_t Agb(uint32_t Group, uint32_t Block) const { return Place(P, Place(Block, Group, agblocks), bsize); }
  // Inode Ino. A version 3 inode carries its own number: another inode of the table, read from
  // a displaced place, is not the one the file system names.
  bool Inode(uint64_t Ino, Bytes& Out) const {
    const int64_t at = Place(Fsb(Ino >> inopblog), static_cast<int64_t>(Ino & ((1ull << inopblog) - 1)), inode_size);
    if (!w.Read(at, static_cast<size_t>(inode_size), Out)) return false;
    const TByteView v = View(Out);
    return v.Byte(0) == 'I' && v.Byte(1) == 'N' && (v.Byte(4) < 3 || v.BE(152, 8) == Ino);
  }
  // A short-form btree block of Group at byte At with magic Magic (v5: also its own sector
  // number and its group as owner); its bytes go to Out.
  bool Btree_Block(int64_t At, uint32_t Group, std::string_view Magic, Bytes& Out) const {
    if (!w.Read(At, static_cast<size_t>(bsize), Out) || !Holds(View(Out), 0, Magic)) return false;
    return !v5 || (Signed(View(Out).BE(16, 8)) == (At - P) / 512 && View(Out).BE(48, 4) == Group);
  }
  // Group Group's inode chunks, wherever the group's inode btree puts them: a file system told
  // the array's stripe puts every group's headers and first chunk at a stripe's start, and its
  // later chunks in the stripe's other blocks, so these tell layouts apart that agree at the
  // starts alone. The first allocated inode of chunks spread over the btree's first leaves must
  // be in place.
  void Check_Inode_Chunks(uint32_t Group) {
    constexpr int kLeaves = 4, kChunks = 16;
    Bytes agi, b;
    const bool agi_ok = w.Read(Place(Agb(Group, 0), 2, sectsize), 512, agi) && Holds(View(agi), 0, "XAGI") &&
                        View(agi).BE(8, 4) == Group;
    w.Check(agi_ok);
    if (!agi_ok) return;
    const std::string_view magic = v5 ? "IAB3" : "IABT";
    const size_t header = v5 ? 56 : 16;
    uint32_t block = static_cast<uint32_t>(View(agi).BE(20, 4));
    for (uint64_t level = View(agi).BE(24, 4); level > 1; --level) {
      const bool ok = Btree_Block(Agb(Group, block), Group, magic, b) && View(b).BE(4, 2) == level - 1;
      w.Check(ok);
      if (!ok) return;
      block = static_cast<uint32_t>(View(b).BE(header + (static_cast<size_t>(bsize) - header) / 8 * 4, 4));
    }
    std::vector<std::array<uint64_t, 3>> chunks;  // each record's first inode, free mask and holes
    for (int leaf = 0; leaf < kLeaves && block != 0xFFFFFFFFu && !w.Done(); ++leaf) {
      const bool ok = Btree_Block(Agb(Group, block), Group, magic, b) && View(b).BE(4, 2) == 0;
      w.Check(ok);
      if (!ok) return;
      const TByteView v = View(b);
      for (size_t r = 0, n = v.BE(6, 2); r < n && v.Has(header + 16 * r, 16); ++r) {
        const size_t at = header + 16 * r;
        chunks.push_back({v.BE(at, 4), v.BE(at + 8, 8), v.BE(at + 4, 2)});  // a full record's holes read 0
      }
      block = static_cast<uint32_t>(v.BE(12, 4));
    }
    if (chunks.empty()) return;
    const size_t step = std::max<size_t>(1, chunks.size() / kChunks);
    for (size_t k = 0; k < chunks.size() && !w.Done(); k += step) {
      const auto [start, free, holes] = chunks[k];
      for (uint64_t i = 0; i < 64; ++i) {
        if ((free >> i & 1) || (holes >> (i / 4) & 1)) continue;
        const uint64_t ino = (uint64_t{Group} << (agblklog + inopblog)) | (start + i);
        Bytes in;
        Check_Inode(ino, 0, in);
        break;
      }
    }
  }
  static int Type(const Bytes& I) { return static_cast<int>(View(I).BE(2, 2) >> 12); }
  static size_t Fork(const Bytes& I) { return View(I).Byte(4) == 3 ? 176 : 100; }
  // Checks inode Ino, named as one of type Want (0: any allocated inode). An inode record of
  // mode 0 there is allocated on the disk but not yet written back (its file was caught
  // mid-write): in place when it carries its own number (version 3), else unknown, never out of
  // place. Answers True when the inode stands there with the type named; its bytes go to Out.
  bool Check_Inode(uint64_t Ino, int Want, Bytes& Out) {
    const bool here = Inode(Ino, Out);
    const uint64_t mode = View(Out).BE(2, 2);
    if (here && mode == 0) {
      if (View(Out).Byte(4) >= 3) w.Check(true);
      else w.Unknown();
      return false;
    }
    const bool typed = here && (Want == 0 || Type(Out) == Want);
    w.Check(typed);
    return typed;
  }
  void Child(uint64_t Ino, int FileType, uint64_t Parent, std::deque<std::pair<uint64_t, uint64_t>>& Queue,
             int Dirs, int& Entries) {
    if (FileType == 2 && static_cast<int>(Queue.size()) + Dirs < kDirs) {
      Queue.emplace_back(Ino, Parent);
    } else if (FileType == 1 && Entries < kEntries) {
      ++Entries;
      Bytes i;
      Check_Inode(Ino, 0x8, i);
    }
  }
  // A directory kept inside its inode: its parent and its entries, as far as the inode holds them.
  void Short_Form(const Bytes& I, uint64_t Ino, uint64_t Parent, std::deque<std::pair<uint64_t, uint64_t>>& Queue,
                  int Dirs, int& Entries) {
    const TByteView v = View(I);
    size_t at = Fork(I);
    const int count = v.Byte(at);
    const size_t wide = v.Byte(at + 1) ? 8 : 4;
    const uint64_t parent = v.BE(at + 2, static_cast<int>(wide));
    w.Check(parent == Parent);
    if (parent != Parent) return;
    at += 2 + wide;
    for (int k = 0; k < count && !w.Done(); ++k) {
      // An entry that would begin at the inode's end reads a name length of 0, and so ends beyond it.
      const size_t name = v.Byte(at), type_at = at + 3 + name, ino_at = type_at + (ftype ? 1 : 0);
      if (!v.Has(ino_at, wide)) return;
      Child(v.BE(ino_at, static_cast<int>(wide)), ftype ? v.Byte(type_at) : 0, Ino, Queue, Dirs, Entries);
      at = ino_at + wide;
    }
  }
  // A directory in blocks: its first block's header names the directory (v5) and opens with
  // "." and "..", then entries.
  void Blocks_Form(const Bytes& I, uint64_t Ino, uint64_t Parent, std::deque<std::pair<uint64_t, uint64_t>>& Queue,
                   int Dirs, int& Entries) {
    const TByteView in = View(I);
    const uint64_t l0 = in.BE(Fork(I), 8), l1 = in.BE(Fork(I) + 8, 8);
    const uint64_t start = (l0 & 0x1FF) << 43 | l1 >> 21;
    Bytes b;
    const bool read = ((l0 >> 9) & ((1ull << 54) - 1)) == 0 && w.Read(Fsb(start), static_cast<size_t>(dir_block), b);
    const TByteView v = View(b);
    const bool block_form = read && Holds(v, 0, v5 ? "XDB3" : "XD2B");
    const bool data_form = read && Holds(v, 0, v5 ? "XDD3" : "XD2D");
    if (!(block_form || data_form) || (v5 && v.BE(40, 8) != Ino)) return w.Check(false);
    size_t end = b.size();
    if (block_form) {
      // The block's tail (the leaf count and its entries) ends it; the entries stop where it begins.
      const uint64_t tail = 8 + 8 * v.BE(b.size() - 8, 4);
      end = tail <= b.size() ? b.size() - tail : 0;
    }
    int seen = 0;
    for (size_t at = v5 ? 64 : 16; at + 12 <= end && !w.Done();) {
      if (v.BE(at, 2) == 0xFFFF) {
        const size_t len = v.BE(at + 2, 2);
        if (len < 8) break;
        at += len;
        continue;
      }
      const uint64_t child = v.BE(at, 8);
      const size_t name = v.Byte(at + 8);
      const int type = ftype ? v.Byte(at + 9 + name) : 0;
      if (seen == 0 || seen == 1) {
        // "." names the directory itself, ".." its parent.
        const bool ok = Is_Dot(v, at + 9, name) && name == static_cast<size_t>(seen + 1) &&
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
  // The internal log. Each record's header carries its own place in the log (its LSN's block, in
  // 512-byte units) and the file system's identifier; a data sector of a record opens with the
  // cycle number instead. So a header of this file system read anywhere in the log is in place
  // exactly when its number is where it was read, and one with another number is out of place.
  // mkfs fills the log's first part with headers, and a file system caught mid-write leaves its
  // last records there: evidence spread over the members where little else reached the disk. The
  // log is read from its start along the records' own lengths, then every kLogStride sectors
  // while it is written; a place holding anything but a header of this file system tells nothing.
  void Check_Log(const TByteView& Sb) {
    constexpr int kLogChain = 256, kLogProbes = 256, kLogBlank = 8;
    constexpr int64_t kLogStride = 64;
    const uint64_t start = Sb.BE(48, 8);
    const int64_t base = start == 0 ? -1 : Fsb(start);  // 0: the log lies on another device
    const int64_t sectors = Place(0, static_cast<int64_t>(Sb.BE(96, 4)), bsize / 512);
    if (base < 0 || base % 512 != 0 || sectors <= 0) return;
    std::array<uint8_t, 512> b{};
    // The header at log block Block: 1 in place, -1 out of place, 0 none there (zeros in Blank).
    auto header = [&](int64_t Block, bool* Blank = nullptr) {
      const bool read = w.Sector(Place(base / 512, Block, 1), b.data());
      if (Blank) *Blank = read && std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
      const TByteView v = View(b);
      const uint64_t version = v.BE(8, 4);
      if (!read || v.BE(0, 4) != 0xFEEDBABEu || (version != 1 && version != 2) || v.BE(16, 4) != v.BE(4, 4) ||
          (version == 2 && !(v.Has(304, 16) && Sb.Has(32, 16) && std::memcmp(v.p + 304, Sb.p + 32, 16) == 0)))
        return 0;
      return v.BE(20, 4) == static_cast<uint64_t>(Block) ? 1 : -1;
    };
    int64_t at = 0;
    for (int k = 0; k < kLogChain && at < sectors && !w.Done(); ++k) {
      const int h = header(at);
      if (h != 0) w.Check(h > 0);
      const TByteView v = View(b);
      // A version 2 header of a large record spans one sector per 32 KiB of it.
      const int64_t header_sectors = v.BE(8, 4) == 2 ? std::max<int64_t>(1, (Signed(v.BE(320, 4)) + 32767) / 32768) : 1;
      const int64_t len = static_cast<int64_t>(v.BE(12, 4));
      if (h <= 0 || len > (int64_t{1} << 24)) {
        at += h != 0;  // the probes below begin past a header already counted
        break;
      }
      at += header_sectors + (len + 511) / 512;
    }
    at = (at + kLogStride - 1) / kLogStride * kLogStride;
    for (int k = 0, blank = 0; k < kLogProbes && at < sectors && blank < kLogBlank && !w.Done(); ++k, at += kLogStride) {
      bool zeros = false;
      if (const int h = header(at, &zeros); h != 0) w.Check(h > 0);
      blank = zeros ? blank + 1 : 0;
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
      if (!Check_Inode(ino, 0x4, i)) continue;
      w.Tree = true;  // the root is named by the superblock; what its blocks name, by a directory
      const uint8_t format = View(i).Byte(5);
      if (format == 1) Short_Form(i, ino, parent, queue, dirs, entries);
      else if (format == 2) Blocks_Form(i, ino, parent, queue, dirs, entries);
    }
    w.Tree = false;
  }
};

// XFS: every allocation group opens with a superblock; then the directory tree from the root,
// each group's inode chunks and the log's record headers. A superblock whose sizes are not those of any XFS (the magic read
// through parity, the rest mixed with another block) is no file system: nothing is expected of it.
void Check_Xfs(Walk& w, int64_t Start, const TByteView& sb) {
  const uint32_t bsize = static_cast<uint32_t>(sb.BE(4, 4)), agblocks = static_cast<uint32_t>(sb.BE(84, 4));
  const uint32_t agcount = static_cast<uint32_t>(sb.BE(88, 4));
  if (bsize < 512 || bsize > 65536 || agblocks == 0 || sb.Byte(124) > 31 || sb.Byte(123) > 8) return;
  // Directory blocks past kMaxDirBlock bytes are not followed; a log above 16 is past it for any
  // block size (and may be past a shift's width).
  const int dir_log = sb.Byte(192);
  const int64_t dir_block = dir_log <= 16 ? int64_t{bsize} << dir_log : kMaxDirBlock + 1;
  Xfs fs{w, Place(0, Start, 512), bsize, agblocks, static_cast<int64_t>(sb.BE(104, 2)), dir_block, sb.Byte(123), sb.Byte(124)};
  fs.v5 = (sb.BE(100, 2) & 0xF) == 5;
  fs.ftype = fs.v5 ? (sb.BE(216, 4) & 1) != 0 : (sb.BE(200, 4) & 0x200) != 0;
  fs.sectsize = static_cast<int64_t>(sb.BE(102, 2));
  if (fs.inode_size < 256 || fs.inode_size > 2048 || fs.dir_block > kMaxDirBlock || fs.sectsize < 512 || fs.sectsize > bsize)
    return;
  w.Check(true);
  std::array<uint8_t, 512> b{};
  // Each group's superblock copies the primary's block size and group size.
  for (uint32_t g = 1; g < agcount && g <= kCopies; ++g)
    w.Check(w.Sector(Place(Start, int64_t{g} * agblocks, bsize / 512), b.data()) && Holds(View(b), 0, "XFSB") &&
            View(b).BE(4, 4) == bsize && View(b).BE(84, 4) == agblocks);
  fs.Walk_Tree(sb.BE(56, 8));
  for (uint32_t g = 0; g < agcount && g <= kCopies && !w.Done(); ++g) fs.Check_Inode_Chunks(g);
  if (!w.Done()) fs.Check_Log(sb);
}

// ---- FAT and NTFS -----------------------------------------------------------------------------

// FAT: the second table copies the first (sampled across the whole table), and the directory
// tree: each subdirectory opens with "." naming its own cluster and ".." its parent's, and each
// file's first cluster is taken in the table. Its clusters and sectors come from fields of at most
// 32 bits: no sum or product here leaves int64_t.
void Check_Fat(Walk& w, int64_t Start, const TByteView& bs) {
  const int64_t spc = bs.Byte(13), reserved = static_cast<int64_t>(bs.LE(14, 2)), fats = bs.Byte(16);
  const int64_t root_entries = static_cast<int64_t>(bs.LE(17, 2));
  const bool fat32 = bs.LE(22, 2) == 0;
  const int64_t fat = static_cast<int64_t>(fat32 ? bs.LE(36, 4) : bs.LE(22, 2));
  const int64_t total = static_cast<int64_t>(bs.LE(19, 2) ? bs.LE(19, 2) : bs.LE(32, 4));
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
  if (!fat32 && clusters >= 65525) return;
  const int bits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
  auto taken = [&](int64_t c) {
    const int64_t byte = bits == 12 ? c * 3 / 2 : c * bits / 8;
    Bytes e;
    if (!w.Read((first * 512) + byte, 4, e)) return false;
    const TByteView v = View(e);
    const uint64_t v16 = v.LE(0, 2);
    const uint64_t entry = bits == 32 ? v.LE(0, 4) & 0x0FFFFFFF : bits == 16 ? v16 : (c & 1 ? v16 >> 4 : v16 & 0xFFF);
    return entry != 0;
  };
  const int64_t root = fat32 ? static_cast<int64_t>(bs.LE(44, 4)) : 0;
  std::deque<std::pair<int64_t, int64_t>> queue = {{root, -1}};
  w.Tree = true;  // the files and folders the root names, and theirs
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
    const TByteView v = View(d);
    auto cluster = [&](size_t e) {
      return static_cast<int64_t>(v.LE(e + 26, 2) | (fat32 ? v.LE(e + 20, 2) << 16 : 0));
    };
    if (parent >= 0) {
      const bool ok = Holds(v, 0, ".          ") && (v.Byte(11) & 0x10) && cluster(0) == c &&
                      Holds(v, 32, "..         ") && (v.Byte(43) & 0x10) &&
                      (cluster(32) == parent || (cluster(32) == 0 && parent == root));
      w.Check(ok);
      if (!ok) continue;
    }
    for (size_t e = 0; e + 32 <= d.size() && v.Byte(e) != 0 && !w.Done(); e += 32) {
      const uint8_t attr = v.Byte(e + 11);
      if (v.Byte(e) == 0xE5 || v.Byte(e) == '.' || attr == 0x0F || (attr & 0x08)) continue;
      const int64_t child = cluster(e);
      if (attr & 0x10) {
        if (static_cast<int>(queue.size()) + dirs < kDirs) queue.emplace_back(child, c);
      } else if (v.LE(e + 28, 4) > 0 && entries < kEntries) {
        ++entries;
        w.Check(child >= 2 && child < clusters + 2 && taken(child));
      }
    }
  }
  w.Tree = false;
}

// Record Number's header X (its first 64 bytes) where the file system puts that record: in place
// when it opens with "FILE" and carries that number (a header without one passes on "FILE").
bool Ntfs_Record_In_Place(const Bytes& X, int64_t Number) {
  const TByteView x = View(X);
  return Holds(x, 0, "FILE") && (x.LE(4, 2) < 0x30 || static_cast<int64_t>(x.LE(44, 4)) == Number);
}

// Records spread over the whole master file table, where $MFT's own data runs (in record 0, at
// Record0) put them: each must carry its own number. The first records of the table lie within
// one stripe block of any size the search tries; records further on fall into other blocks, which
// only the array's own block size and order put where the runs say. A record read as all zeros,
// or one that carries no number (0, as the formatter leaves the reserved records 16 to 23),
// counts neither way: a table may hold records never written.
void Check_Ntfs_Spread(Walk& w, int64_t Start, int64_t Spc, int64_t Record, int64_t Record0) {
  constexpr int kSpread = 16;
  Bytes r0;
  if (!w.Read(Record0, static_cast<size_t>(Record), r0)) return;
  TMftRecord rec(r0.data(), r0.size());
  if (!rec.Is_Valid(false)) return;
  try {
    rec.Apply_Fixups();
    const std::optional<TMftAttribute> data = rec.Find_Data_Attribute();
    if (!data || data->Is_Resident()) return;
    const int64_t cluster = Spc * 512;
    const int64_t initialized = Signed(View(r0).LE(static_cast<size_t>(data->Offset()) + 56, 8));
    const int64_t records = initialized < 0 ? 0 : initialized / Record;
    if (records <= kCopies + kSpread) return;
    // An odd step: successive samples fall at every offset within a stripe block in turn.
    const int64_t step = ((records - kCopies) / kSpread) | 1;
    for (int j = 0; j < kSpread && !w.Done(); ++j) {
      const int64_t r = kCopies + j * step;
      if (r >= records) break;
      const int64_t byte = r * Record, lcn = data->VCN_To_LCN(byte / cluster);
      Bytes x;
      if (lcn < 0) continue;  // a hole or runs beyond the attribute: nothing named there
      const bool read = w.Read(Place(Place(0, Place(Start, lcn, Spc), 512), byte % cluster, 1), 64, x);
      if (read && std::all_of(x.begin(), x.end(), [](uint8_t b) { return b == 0; })) continue;
      if (read && Holds(View(x), 0, "FILE") && View(x).LE(4, 2) >= 0x30 && View(x).LE(44, 4) == 0) continue;
      w.Check(read && Ntfs_Record_In_Place(x, r));
    }
  } catch (...) {
    // A run list or fixup array that contradicts itself names nothing more.
  }
}

// NTFS: the master file table's records open with "FILE" and carry their own number, the mirror
// repeats the first of them elsewhere on the volume, and records across the whole table sit where
// the table's own runs put them.
void Check_Ntfs(Walk& w, int64_t Start, const TByteView& bs) {
  const int64_t spc = bs.Byte(13);
  const int64_t mft = static_cast<int64_t>(bs.LE(48, 8)), mirror = static_cast<int64_t>(bs.LE(56, 8));
  const int8_t per = static_cast<int8_t>(bs.Byte(64));
  const int64_t record = per > 0 ? per * spc * 512 : per < 0 && per > -31 ? int64_t{1} << -per : 0;
  if (mft <= 0 || mft > (int64_t{1} << 40) || record < 512 || record > 65536) return;
  auto at = [&](int64_t Cluster, int r) { return Place(Place(0, Place(Start, Cluster, spc), 512), r, record); };
  auto check = [&](int64_t Cluster, int r) {
    Bytes x;
    w.Check(Cluster > 0 && Cluster < (int64_t{1} << 40) && w.Read(at(Cluster, r), 64, x) && Ntfs_Record_In_Place(x, r));
  };
  for (int r = 0; r < kCopies && !w.Done(); ++r) check(mft, r);
  for (int r = 0; r < 4 && !w.Done(); ++r) check(mirror, r);
  if (!w.Done() && record <= 4096) Check_Ntfs_Spread(w, Start, spc, record, at(mft, 0));
}

}  // namespace

TFsPlacement Fs_Structures_In_Place(const TArraySectorReader& Read, int64_t Start) {
  Walk w(Read);
  std::array<uint8_t, 512> s{}, sb{};
  if (!w.Sector(Start, s.data())) return w.r;
  const TByteView v = View(s);
  if (Holds(v, 0, "XFSB")) {
    Check_Xfs(w, Start, v);
  } else if (v.Byte(510) == 0x55 && v.Byte(511) == 0xAA && v.LE(11, 2) == 512 && v.Byte(13) != 0 &&
             (Holds(v, 3, "NTFS") || v.Byte(16) >= 2)) {
    if (Holds(v, 3, "NTFS"))
      Check_Ntfs(w, Start, v);
    else
      Check_Fat(w, Start, v);
  }
  if (w.r.Expected == 0 && w.Sector(Start + 2, sb.data()) && View(sb).LE(56, 2) == 0xEF53 &&
      View(sb).LE(90, 2) == 0)
    Check_Ext(w, Start);
  return w.r;
}

}  // namespace rq
