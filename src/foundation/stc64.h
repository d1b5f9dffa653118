#pragma once
// The compressed image container ".imc": a random-access read/write image stream whose bytes are
// cut into 32,768-byte chunks, each compressed on its own and appended to a container file (a
// segmented raw stream). A 63-ary tree of 512-byte index sectors maps chunk numbers to where the
// chunk is stored.
//
// Container file (little-endian):
//   root, bytes 0..511: 0x1A "VQS COMPRESSED IMAGE V2.0" 0x1A (V1.0 accepted) | Int64 logical size
//     at 0x1B | Int32 chunk count at 0x23 | dirty byte 0x27 (1 on disk) | engine 0x28 |
//     UInt32 sparse count 0x29 | UInt32 compressed count 0x2D | zeros | writer's state at 0x1E0 |
//     Int64 top index at 0x1F8
//   writer's state (in bytes the format leaves zero): 8 ASCII bytes "RQ-WRITE" from the first
//     change until the writer closes the container, then "RQ-CLOSE" with the Int64 length of the
//     container file at 0x1E8. Zeros there: written by a program that kept no state (complete as
//     far as anyone can tell).
//   index sector, 512 bytes: level, dirty (0 on disk), 6 zero bytes, 63 items of 8 bytes
//   index item: 40-bit address (0 none, 0xFFFFFFFFFF sparse), flags (1 compressed, 2 sparse),
//     UInt16 stored length (512 for items pointing at index sectors)
// Chunk data and index sectors are appended in the order they are first written.
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errdef.h"
#include "foundation/stc64_codec.h"
#include "foundation/stream64.h"

namespace rq {

// Raised for a container that cannot be opened, a damaged chunk or index, and the format's limits.
RQ_DECLARE_EXCEPTION(ESqueezedStreamError, EStreamError);

inline constexpr int64_t kChunkSize = 32768;
inline constexpr int kIndexSlots = 63;
inline constexpr int kMaxIndexLevels = 6;
inline constexpr int kChunkCacheSize = 5;
inline constexpr int64_t kIndexSectorSize = 512;
inline constexpr int64_t kSparseAddress = 0xFFFFFFFFFF;
// Data and index sectors must start below this address: the 40-bit field has no room above it
// (the highest value marks a sparse chunk).
inline constexpr int64_t kAddressLimit = kSparseAddress;
// Chunk numbers stay below this, so that the root's signed 32-bit chunk count can hold n + 1.
inline constexpr int64_t kMaxChunkCount = 0x7FFFFFFF;
// A container whose logical size passes its file's bytes this many times asks before it opens:
// 16 times what a container of sparse chunks only (about 4,000:1 with its index) reaches.
inline constexpr int64_t kImplausibleSizeRatio = 65536;
// Where the writer's state lies in the root, and its two tags.
inline constexpr size_t kWriterStateAt = 0x1E0;
inline constexpr size_t kClosedLengthAt = 0x1E8;
inline constexpr char kWriterBusyTag[] = "RQ-WRITE";
inline constexpr char kWriterClosedTag[] = "RQ-CLOSE";
inline constexpr uint8_t kChunkCompressed = 1;
inline constexpr uint8_t kChunkSparse = 2;

enum TCompressionEngine : uint8_t { ceDeflate = 0, ceRunLength = 1, ceDeflateSparse = 2, ceLZ4 = 3 };
enum class TChunkAccess { Read, Write };

// The 27-byte magics of the root.
extern const std::array<uint8_t, 27> kSqueezedMagicV2;
extern const std::array<uint8_t, 27> kSqueezedMagicV1;
// The raw deflate stream engine 0 stores for an all-zero chunk (46 bytes).
extern const std::array<uint8_t, 46> kZeroChunkDeflate;

struct TIndexItem {
  int64_t Address = 0;  // 0 .. kSparseAddress
  uint8_t Flags = 0;    // kChunkCompressed | kChunkSparse
  uint16_t Length = 0;  // stored bytes
  bool operator==(const TIndexItem&) const = default;
};

// The 8-byte form of an item at p. Encode raises ESqueezedStreamError for an address outside
// 0..kSparseAddress.
TIndexItem Decode_Index_Item(const uint8_t* p);
void Encode_Index_Item(const TIndexItem& item, uint8_t* p);

// One 512-byte index sector, kept in its disk form.
class TIndexSector {
 public:
  explicit TIndexSector(uint8_t level = 0) { Bytes.fill(0); Bytes[0] = level; }
  uint8_t Level() const { return Bytes[0]; }
  bool Dirty() const { return Bytes[1] != 0; }
  void Set_Dirty(bool d) { Bytes[1] = d ? 1 : 0; }
  // Slot i's item; raises ESqueezedStreamError "Invalid index in Get_Item: %d" outside 0..62.
  TIndexItem Get_Item(int i) const;
  // Stores slot i and marks the sector changed; "Invalid index in Set_Item: %d" outside 0..62.
  void Set_Item(int i, const TIndexItem& item);

  std::array<uint8_t, kIndexSectorSize> Bytes;  // the disk form; Bytes[1] is the dirty flag
};

// The root sector with typed access to its fields; unknown bytes are kept as read.
class TSqueezedRoot {
 public:
  TSqueezedRoot();  // zeros with the V2.0 magic, clean
  bool Has_Magic() const;
  int64_t Size() const { return Get(0x1B, 8); }
  void Set_Size(int64_t v) { Set(0x1B, 8, v); }
  int64_t Chunk_Count() const { return static_cast<int32_t>(Get(0x23, 4)); }
  void Set_Chunk_Count(int64_t v) { Set(0x23, 4, v); }
  uint8_t Engine() const { return Bytes[0x28]; }
  void Set_Engine(uint8_t e) { Bytes[0x28] = e; Changed = true; }
  uint32_t Sparse_Chunks() const { return static_cast<uint32_t>(Get(0x29, 4)); }
  uint32_t Compressed_Chunks() const { return static_cast<uint32_t>(Get(0x2D, 4)); }
  void Add_Sparse(int64_t amount) { Set(0x29, 4, Sparse_Chunks() + amount); }
  void Add_Compressed(int64_t amount) { Set(0x2D, 4, Compressed_Chunks() + amount); }
  int64_t Top_Address() const { return Get(0x1F8, 8); }
  void Set_Top_Address(int64_t v) { Set(0x1F8, 8, v); }
  // The writer's state: Busy from the first change until a clean close, Closed after it (with
  // the container file's length then), Unknown for a root that holds no state of ours.
  enum class TWriterState { Unknown, Busy, Closed };
  TWriterState Writer_State() const;
  void Set_Busy();
  void Set_Closed(int64_t ContainerLength);
  int64_t Closed_Length() const { return Get(kClosedLengthAt, 8); }

  std::array<uint8_t, 512> Bytes;  // the disk form
  bool Changed = false;            // differs from the root on disk

 private:
  int64_t Get(size_t at, int n) const;
  void Set(size_t at, int n, int64_t v);  // little-endian, low n bytes; marks the root changed
};

class TSqueezedStream;

// The index tree: one cached index sector per level, level 0 first.
class TIndexTree {
 public:
  // Reads the top sector named by the root. Raises ESqueezedStreamError "Error creating
  // IndexTree" when it cannot be read or claims more than kMaxIndexLevels levels.
  explicit TIndexTree(TSqueezedStream& ASqueezedStream);

  // The sector at Adr, clean. Raises "TIndexTree.Read_Index: fail (Address: %d)".
  TIndexSector Read_Index(int64_t Adr);
  // Clears the sector's dirty byte and writes it at Adr. Raises "TIndexTree.Write_Index: fail
  // (Address: %d)" and, for an address at or past the 40-bit limit, ESqueezedStreamError.
  void Write_Index(int64_t Adr, TIndexSector& IndexSector);
  // Writes the sector at the end of the container file; answers its address.
  int64_t Append_Index(TIndexSector& IndexSector);
  // Makes the sector at Address level Lev's cached one, writing a changed predecessor back.
  void Load_Level(int Lev, int64_t Address);
  void Flush_Level(int Lev);
  void FlushAll();
  // Chunk n's item, all zero when nothing is stored for it. Raises as Read_Index.
  TIndexItem Get_Index_Item(int64_t n);
  // Stores chunk n's item, adding levels and index sectors as needed. Raises as Write_Index and
  // Increase_Levels.
  void Set_Index_Item(int64_t n, const TIndexItem& IndexItem);
  // Appends a new top whose slot 0 names the old top. Raises "TIndexTree.Incrase_Levels:
  // exceeding max. level count (6)".
  void Increase_Levels();
  int Level_Count() const { return static_cast<int>(Levels.size()); }
  // 63^levels: the chunks the tree can address.
  int64_t Capacity() const;

 private:
  TSqueezedStream& fOwner;
  std::vector<TIndexSector> Levels;  // Levels[L] is the cached sector of level L; size 1..6
  std::vector<int64_t> Addresses;    // file address of each cached sector; same size as Levels
};

// The most recently used chunks, head first, at most fCacheSize of them.
class TChunkCache {
 public:
  struct Item {
    int64_t ChunkNo;                 // >= 0, unique in the cache
    std::vector<uint8_t> Buffer;     // kChunkSize bytes
    bool Dirty = false;              // changed since it was read or stored
  };
  TChunkCache(int ACacheSize, TSqueezedStream& ASqueezedStream);
  // Chunk n's buffer moved to the head, nullptr when it is not cached.
  Item* Get(int64_t n);
  // Puts the chunk at the head, first storing and dropping the tail when the cache is full.
  // Raises as TSqueezedStream::Put_Chunk; the cache is then unchanged.
  Item& Put(int64_t n, std::vector<uint8_t> Chunk);
  // Stores a changed item; it is clean afterwards.
  void Flush(Item& I);
  // Flushes every item, tail first.
  void FlushAll();

 private:
  int fCacheSize;
  TSqueezedStream& fSqueezedStream;
  std::list<Item> fItems;  // most recently used first
};

class TSqueezedStream : public TStream64 {
 public:
  // Opens the container AFileName (AMode and ASegmentSize as for TBigFileStream), or creates a
  // new one of engine ACE when AMode is fmCreate; opening never writes. ACE is ignored for an
  // existing container. AnExpectedSize is the image's expected size (the free-space question
  // assumes 2:1). Raises as TBigFileStream, and ESqueezedStreamError "Not a compressed image: ..."
  // (a file shorter than a root sector, an empty one too), "Not a compressed stream: %s", "Invalid
  // compression engine: %d" (ACE or the root's), "The compressed image %s is incomplete: ..." (its
  // top index sector lies past the end of the file) or "Error creating IndexTree". A container
  // whose writer never closed it, or whose file is shorter than when it was closed, opens with
  // Incomplete_Reason set.
  TSqueezedStream(const std::string& AFileName, uint16_t AMode, int64_t ASegmentSize, int64_t AnExpectedSize,
                  uint8_t ACE);
  // Closes; what Close would raise is logged and swallowed.
  ~TSqueezedStream() override;
  TSqueezedStream(const TSqueezedStream&) = delete;
  TSqueezedStream& operator=(const TSqueezedStream&) = delete;

  // Reads Count bytes at the position (zeros past the stored data and past Size64: never short).
  // A damaged chunk asks the error handler; Cancel raises, Ignore reads it as zeros.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Answers Count (0 when read-only). Raises ESqueezedStreamError when the end lies past the last
  // chunk number the root can count, and as Get_Chunk (a damaged chunk raises here, unasked).
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Writes Count zero bytes in pieces of at most 1 MiB; answers the number written.
  int64_t WriteZero(int64_t Count);
  void SetSize64(int64_t) override {}  // the size only grows by writing
  std::string GetSegmentName(int64_t Index) override { return fStream64->GetSegmentName(Index); }
  int64_t GetSegmentSize(int64_t Index) override { return fStream64->GetSegmentSize(Index); }
  int64_t Segment_Count() override { return fStream64->Segment_Count(); }
  std::string Info() override { return "Squeezed file " + fFileName; }
  // Stores changed chunks, index sectors and the root, then the container file's own cache.
  // Raises what storing raises.
  void Flush() override;
  void Mark_Unfinished() override { fUnfinished = true; }
  // Flushes, stamps a container this stream changed as closed, and closes the container file.
  // Raises as Flush; a second call does nothing.
  void Close() override;

  // Chunk n's cached buffer (kChunkSize bytes), loaded when needed; Write access marks it changed.
  uint8_t* Get_Chunk(int64_t n, TChunkAccess Access);
  // Compresses and stores one chunk. Raises ESqueezedStreamError for n past the root's count or
  // an address past 40 bits, "Error writing to compressed stream ..." when the bytes don't go.
  void Put_Chunk(int64_t n, const uint8_t* ChunkBuffer);
  int64_t Get_Chunk_Count() const { return fIndexTree->Capacity(); }
  // Adds Amount to the counts named by Flags (engines 1 to 3 only).
  void ChangeStat(uint8_t Flags, int64_t Amount);
  uint8_t Get_CompressionEngine() const { return fRoot.Engine(); }
  uint32_t Get_SparseChunks() const { return fRoot.Sparse_Chunks(); }
  uint32_t Get_CompressedChunks() const { return fRoot.Compressed_Chunks(); }

  TSqueezedRoot& Root() { return fRoot; }
  TBigFileStream& Stream64() { return *fStream64; }
  TIndexTree& Index_Tree() { return *fIndexTree; }
  const std::string& FileName() const { return fFileName; }

 private:
  void Create_New(uint8_t ACE);
  void Open_Existing();
  // Sets Incomplete_Reason when the root says the writer never closed the container or the
  // container file is shorter than at its close or than its top index needs.
  void Check_Complete();
  // Marks the root busy on disk before the first change reaches the container file.
  void Begin_Writing();
  // After a clean flush of a container this stream changed: stamps the root closed with the
  // container file's length. A container that was incomplete when opened stays marked busy.
  void Stamp_Closed();
  void Write_Root();
  // Fills Buffer with chunk n's stored data (zeros when nothing is stored); raises as the
  // error handler decides, or unasked for write access.
  void Load_Chunk(int64_t n, uint8_t* Buffer, TChunkAccess Access);
  // Reads and unpacks a stored chunk. Raises for a read or unpack failure; a length other than a
  // chunk's asks the user (Cancel raises the silent cancel) or, for write access, raises.
  void Read_Stored(const TIndexItem& item, uint8_t* Buffer, TChunkAccess Access);
  // Shows a length-mismatch box; its Cancel raises the silent cancel.
  void Length_Box(const std::string& Text, TChunkAccess Access);
  // True when Length bytes went to the container file at Address.
  bool Write_At(int64_t Address, const uint8_t* Data, int64_t Length);

  friend class TIndexTree;
  std::string fFileName;
  std::unique_ptr<TBigFileStream> fStream64;  // the container file; null only after a failed open
  TSqueezedRoot fRoot;
  std::unique_ptr<TIndexTree> fIndexTree;     // made after the root is valid
  std::unique_ptr<TChunkCache> fChunkCache;
  TChunkCodec fCodec;
  std::vector<uint8_t> fPackBuffer;           // scratch for Put_Chunk
  std::vector<uint8_t> fReadBuffer;           // scratch for Load_Chunk, 65,536 bytes
  bool fClosed = false;
  bool fWriting = false;                      // the root on disk says busy because of this stream
  bool fUnfinished = false;                   // its writer stopped early: Close leaves it busy
};

// Appends the image drive's detail rows of a compressed container: "Compression engine:" and,
// for engines 1 to 3, "Compression details:" ("N chunks, S sparse, C compressed"). Adds nothing
// for another kind of stream.
void Squeezed_Detail_Rows(TStream64& Stream, std::vector<std::string>& A);

}  // namespace rq
