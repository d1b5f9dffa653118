// The container's fixed records (root, index sectors and items), the index tree and the chunk
// cache.
#include <algorithm>
#include <cstring>

#include "foundation/format.h"
#include "foundation/stc64.h"

namespace rq {

namespace {
// Builds the 27-byte magic as 0x1A, the 25 characters of version, then 0x1A; version must hold 25
// bytes.
std::array<uint8_t, 27> Make_Magic(const char* version) {
  std::array<uint8_t, 27> m{};
  m[0] = 0x1A;
  std::memcpy(m.data() + 1, version, 25);
  m[26] = 0x1A;
  return m;
}

// Answers 63 to the power L; for example, L=2 gives 3,969 addressable chunks.
int64_t Pow63(int L) {
  int64_t p = 1;
  for (int i = 0; i < L; ++i) p *= kIndexSlots;
  return p;
}
}  // namespace

const std::array<uint8_t, 27> kSqueezedMagicV2 = Make_Magic("VQS COMPRESSED IMAGE V2.0");
const std::array<uint8_t, 27> kSqueezedMagicV1 = Make_Magic("VQS COMPRESSED IMAGE V1.0");
const std::array<uint8_t, 46> kZeroChunkDeflate = {0xed, 0xc0, 0x81, 0x00, 0x00, 0x00, 0x00, 0x80, 0xa0, 0xfd,
                                                   0xa9, 0x17, 0xa9, 0,    0,    0,    0,    0,    0,    0,
                                                   0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                   0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                   0,    0,    0,    0,    0x80, 0x06};

// ---- index items and sectors ----

TIndexItem Decode_Index_Item(const uint8_t* p) {
  TIndexItem it;
  // Bytes 0..4 hold the address low byte first; for example, 00 02 00 00 00 decodes to 512.
  for (int i = 4; i >= 0; --i) it.Address = (it.Address << 8) | p[i];
  it.Flags = p[5];
  it.Length = static_cast<uint16_t>(p[6] | (p[7] << 8));
  return it;
}

void Encode_Index_Item(const TIndexItem& item, uint8_t* p) {
  // The check runs before any byte is written, so a bad address leaves the slot as it was.
  if (item.Address < 0 || item.Address > kSparseAddress)
    throw ESqueezedStreamError(Format("Address %d does not fit an index item", item.Address));
  for (int i = 0; i < 5; ++i) p[i] = static_cast<uint8_t>(item.Address >> (8 * i));
  p[5] = item.Flags;
  p[6] = static_cast<uint8_t>(item.Length);
  p[7] = static_cast<uint8_t>(item.Length >> 8);
}

TIndexItem TIndexSector::Get_Item(int i) const {
  if (i < 0 || i >= kIndexSlots) throw ESqueezedStreamError(Format("Invalid index in Get_Item: %d", i));
  // Slots start after the 8-byte header: slot i takes bytes 8+8i..15+8i, so slot 62 ends at byte
  // 511.
  return Decode_Index_Item(Bytes.data() + 8 + 8 * i);
}

void TIndexSector::Set_Item(int i, const TIndexItem& item) {
  if (i < 0 || i >= kIndexSlots) throw ESqueezedStreamError(Format("Invalid index in Set_Item: %d", i));
  Encode_Index_Item(item, Bytes.data() + 8 + 8 * i);
  // The dirty byte lives in Bytes, and Flush_Level checks it.
  Set_Dirty(true);
}

// ---- root ----

TSqueezedRoot::TSqueezedRoot() {
  Bytes.fill(0);
  std::copy(kSqueezedMagicV2.begin(), kSqueezedMagicV2.end(), Bytes.begin());
}

bool TSqueezedRoot::Has_Magic() const {
  return std::equal(kSqueezedMagicV2.begin(), kSqueezedMagicV2.end(), Bytes.begin()) ||
         std::equal(kSqueezedMagicV1.begin(), kSqueezedMagicV1.end(), Bytes.begin());
}

namespace {
bool Tag_Is(const std::array<uint8_t, 512>& b, const char* tag) {
  return std::equal(tag, tag + 8, b.begin() + kWriterStateAt);
}
void Put_Tag(std::array<uint8_t, 512>& b, const char* tag) { std::copy(tag, tag + 8, b.begin() + kWriterStateAt); }
}  // namespace

TSqueezedRoot::TWriterState TSqueezedRoot::Writer_State() const {
  if (Tag_Is(Bytes, kWriterBusyTag)) return TWriterState::Busy;
  if (Tag_Is(Bytes, kWriterClosedTag)) return TWriterState::Closed;
  return TWriterState::Unknown;
}

void TSqueezedRoot::Set_Busy() {
  Put_Tag(Bytes, kWriterBusyTag);
  // Zeroes the recorded length so that a busy root carries no stale close length.
  Set(kClosedLengthAt, 8, 0);
}

void TSqueezedRoot::Set_Closed(int64_t ContainerLength) {
  Put_Tag(Bytes, kWriterClosedTag);
  Set(kClosedLengthAt, 8, ContainerLength);
}

int64_t TSqueezedRoot::Get(size_t at, int n) const {
  uint64_t v = 0;
  // Joins n bytes low byte first into an unsigned value that callers narrow; for example,
  // Chunk_Count takes the low 32 bits as signed.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | Bytes[at + static_cast<size_t>(i)];
  return static_cast<int64_t>(v);
}

void TSqueezedRoot::Set(size_t at, int n, int64_t v) {
  // Stores only the low n bytes of v.
  for (int i = 0; i < n; ++i) Bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  Changed = true;
}

// ---- index tree ----

TIndexTree::TIndexTree(TSqueezedStream& ASqueezedStream) : fOwner(ASqueezedStream) {
  // The root must already hold the top address. Only the top sector is read here, and the lower
  // levels load on demand.
  const int64_t top = fOwner.fRoot.Top_Address();
  TIndexSector s;
  try {
    s = Read_Index(top);
  } catch (const Exception&) {
    throw ESqueezedStreamError("Error creating IndexTree");
  }
  // A level byte of 6 or more would claim more than kMaxIndexLevels levels.
  if (s.Level() >= kMaxIndexLevels) throw ESqueezedStreamError("Error creating IndexTree");
  // The lower levels start at address 0, meaning nothing is cached there; the root occupies 0, so
  // no index sector lies there.
  Levels.resize(s.Level() + 1u);
  Addresses.assign(s.Level() + 1u, 0);
  Levels.back() = s;
  Addresses.back() = top;
}

int64_t TIndexTree::Capacity() const { return Pow63(Level_Count()); }

TIndexSector TIndexTree::Read_Index(int64_t Adr) {
  TIndexSector s;
  TBigFileStream& f = *fOwner.fStream64;
  // A negative address, a failed seek or a short read each raise with the address.
  if (Adr < 0 || f.Seek64(Adr, soBeginning) != Adr || f.Read(s.Bytes.data(), kIndexSectorSize) != kIndexSectorSize)
    throw ESqueezedStreamError(Format("TIndexTree.Read_Index: fail (Address: %d)", Adr));
  // A cached copy starts clean whatever dirty byte the disk holds.
  s.Set_Dirty(false);
  return s;
}

void TIndexTree::Write_Index(int64_t Adr, TIndexSector& IndexSector) {
  if (Adr < 0 || Adr >= kAddressLimit)
    throw ESqueezedStreamError(Format("Index sector address %d lies past the container's 40-bit limit", Adr));
  // The dirty byte is cleared before writing so the disk gets 0. On failure it is restored so the
  // sector is written again later.
  const bool was = IndexSector.Dirty();
  IndexSector.Set_Dirty(false);
  if (!fOwner.Write_At(Adr, IndexSector.Bytes.data(), kIndexSectorSize)) {
    IndexSector.Set_Dirty(was);  // still to be written
    throw ESqueezedStreamError(Format("TIndexTree.Write_Index: fail (Address: %d)", Adr));
  }
}

int64_t TIndexTree::Append_Index(TIndexSector& IndexSector) {
  const int64_t adr = fOwner.fStream64->Size64();
  Write_Index(adr, IndexSector);
  return adr;
}

void TIndexTree::Load_Level(int Lev, int64_t Address) {
  // An address already cached returns at once; otherwise a changed predecessor is written before
  // it is replaced.
  if (Addresses[Lev] == Address) return;
  Flush_Level(Lev);
  Levels[Lev] = Read_Index(Address);
  Addresses[Lev] = Address;
}

void TIndexTree::Flush_Level(int Lev) {
  // Address 0 marks an empty level, and a clean sector needs no write.
  if (Addresses[Lev] != 0 && Levels[Lev].Dirty()) Write_Index(Addresses[Lev], Levels[Lev]);
}

void TIndexTree::FlushAll() {
  for (int L = 0; L < Level_Count(); ++L) Flush_Level(L);
}

TIndexItem TIndexTree::Get_Index_Item(int64_t n) {
  // Chunks beyond the tree were never stored, so they read as empty items.
  if (n < 0 || n >= Capacity()) return {};
  int64_t adr = fOwner.fRoot.Top_Address();
  for (int L = Level_Count() - 1;; --L) {
    Load_Level(L, adr);
    // With two levels and n=200, level 1 uses slot 200/63=3 and keeps 200%63=11; level 0 then uses
    // slot 11.
    const int64_t p = Pow63(L), slot = n / p;
    if (slot >= kIndexSlots)
      throw ESqueezedStreamError(Format("TIndexTree.Get_Index_Item: Requested Item (%d) exceeds tree (%d)", n, p));
    TIndexItem item = Levels[L].Get_Item(static_cast<int>(slot));
    if (L == 0) return item;
    adr = item.Address;
    // A missing child means no chunk under this slot was ever stored.
    if (adr == 0) return {};
    n %= p;
  }
}

void TIndexTree::Set_Index_Item(int64_t n, const TIndexItem& IndexItem) {
  if (n < 0) throw ESqueezedStreamError(Format("TIndexTree.Set_Index_Item: Requested Item (%d) exceeds tree (%d)", n, Capacity()));
  while (n >= Capacity()) Increase_Levels();
  int64_t adr = fOwner.fRoot.Top_Address();
  for (int L = Level_Count() - 1;; --L) {
    Load_Level(L, adr);
    const int64_t p = Pow63(L), slot = n / p;
    if (slot >= kIndexSlots)
      throw ESqueezedStreamError(Format("TIndexTree.Set_Index_Item: Requested Item (%d) exceeds tree (%d)", n, p));
    if (L == 0) {
      Levels[0].Set_Item(static_cast<int>(slot), IndexItem);
      return;
    }
    TIndexItem child = Levels[L].Get_Item(static_cast<int>(slot));
    // A missing child is created empty at the end of the file and linked in. The parent becomes
    // dirty and is written when it is flushed or replaced.
    if (child.Address == 0) {
      TIndexSector fresh(static_cast<uint8_t>(L - 1));
      child = {Append_Index(fresh), 0, static_cast<uint16_t>(kIndexSectorSize)};
      Levels[L].Set_Item(static_cast<int>(slot), child);
    }
    adr = child.Address;
    n %= p;
  }
}

void TIndexTree::Increase_Levels() {
  const int k = Level_Count();
  if (k >= kMaxIndexLevels)
    throw ESqueezedStreamError(Format("TIndexTree.Incrase_Levels: exceeding max. level count (%d)", kMaxIndexLevels));
  TIndexSector top(static_cast<uint8_t>(k));
  // Slot 0 of the new level covers chunks 0..63^k-1, the same chunks the old top addressed.
  top.Set_Item(0, {fOwner.fRoot.Top_Address(), 0, static_cast<uint16_t>(kIndexSectorSize)});
  const int64_t adr = Append_Index(top);
  // Appending cleared the dirty byte of top, so the copy cached here is clean.
  Levels.push_back(top);
  Addresses.push_back(adr);
  // The root changes last, after the new top is on disk.
  fOwner.fRoot.Set_Top_Address(adr);
}

// ---- chunk cache ----

TChunkCache::TChunkCache(int ACacheSize, TSqueezedStream& ASqueezedStream)
    : fCacheSize(std::max(1, ACacheSize)), fSqueezedStream(ASqueezedStream) {}

TChunkCache::Item* TChunkCache::Get(int64_t n) {
  auto it = std::find_if(fItems.begin(), fItems.end(), [n](const Item& i) { return i.ChunkNo == n; });
  if (it == fItems.end()) return nullptr;
  // splice moves the node without copying it, so the returned pointer stays valid until the item
  // is dropped.
  fItems.splice(fItems.begin(), fItems, it);
  return &fItems.front();
}

TChunkCache::Item& TChunkCache::Put(int64_t n, std::vector<uint8_t> Chunk) {
  // The tail is stored before it is dropped. If storing raises, the pop and push are skipped and
  // the cache stays unchanged.
  if (static_cast<int>(fItems.size()) >= fCacheSize) {
    Flush(fItems.back());
    fItems.pop_back();
  }
  fItems.push_front(Item{n, std::move(Chunk), false});
  return fItems.front();
}

void TChunkCache::Flush(Item& I) {
  if (!I.Dirty) return;
  // Dirty is cleared only after Put_Chunk succeeds, so a failed store keeps the item changed.
  fSqueezedStream.Put_Chunk(I.ChunkNo, I.Buffer.data());
  I.Dirty = false;
}

void TChunkCache::FlushAll() {
  // Tail first means the least recently used chunks are stored before newer ones.
  for (auto it = fItems.rbegin(); it != fItems.rend(); ++it) Flush(*it);
}

}  // namespace rq
