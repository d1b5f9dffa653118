#include "foundation/stlz4.h"

#include <lz4.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "platform/filesys.h"
#include "platform/sysinfo.h"

namespace rq {

namespace {

const uint8_t kMagic[4] = {'I', 'M', 'Z', ' '};
// Segment 0's magic while a writer has the image open: it becomes kMagic when the writer closes
// the image, so a chain whose writer was stopped or killed is told from a finished one.
const uint8_t kBusyMagic[4] = {'I', 'M', 'Z', '~'};

// One LZ4 sequence costs at least one byte per 255 bytes it produces, so a block of c bytes
// never decompresses to more than 255 x c bytes.
constexpr int64_t kLZ4MaxRatio = 255;

[[noreturn]] void Raise_No_Header(const std::string& name, const std::string& text) {
  throw EFOpenError(Format("'%s' contains no valid header. %s.", name, text));
}

// The Windows error number of a transfer that answered rc: the platform's for an outright
// failure, otherwise fault (a short transfer leaves no platform error).
int32_t Io_Code(int64_t rc, int32_t fault) {
  return rc < 0 ? static_cast<int32_t>(Fs().Last_Error()) : fault;
}

constexpr int32_t kReadFault = 30, kWriteFault = 29;

// The streams that hold a segment buffer, the bytes those hold, and the limit for them.
struct TSegmentMemory {
  std::vector<TLZ4Stream*> Holders;
  int64_t Held = 0;
  int64_t Limit = 0;  // 0: the default
  uint64_t Clock = 0;
};

// The kernel may take the pages back whenever it needs them, and until then they come back
// without a fault: their bytes are then either what they held or zeros. Only advice.
void Lend_Pages(uint8_t* p, size_t bytes) {
#ifdef MADV_FREE
  madvise(p, bytes, MADV_FREE);
#else
  (void)p;
  (void)bytes;
#endif
}

TSegmentMemory& Segment_Memory() {
  static TSegmentMemory m;
  return m;
}

int64_t Default_Memory_Limit() {
  constexpr int64_t kAtLeast = int64_t{1} << 30;
  const uint64_t phys = Memory_Figures().TotalPhys;
  return std::max<int64_t>(kAtLeast, static_cast<int64_t>(std::min<uint64_t>(phys / 4, INT64_MAX)));
}

int64_t Mapped_Bytes(int64_t n) {
  const int64_t page = sysconf(_SC_PAGESIZE);
  return (n + page - 1) / page * page + page;  // with the guard page
}

}  // namespace

int64_t LZ4_Segment_Memory_Limit() {
  const int64_t l = Segment_Memory().Limit;
  return l > 0 ? l : Default_Memory_Limit();
}

void Set_LZ4_Segment_Memory_Limit(int64_t Bytes) { Segment_Memory().Limit = std::max<int64_t>(Bytes, 0); }

int64_t LZ4_Segment_Memory_Held() { return Segment_Memory().Held; }

TLZ4Stream::TLZ4Stream(const std::string& FileName, uint16_t AMode, int64_t ASegmentSize,
                       int64_t AnExpectedSize)
    : TSegmentedStream64(FileName, AMode, ASegmentSize) {
  if (AMode == fmCreate) {
    if (ASegmentSize <= 0 || ASegmentSize > kLZ4MaxSegmentSize)
      throw EArgumentOutOfRangeException(Format("Invalid segment size %d for %s", ASegmentSize, FileName));
    fChain.Set_Segment_Test(Is_LZ4_Image_File);
    fChain.Create_First(ASegmentSize, AnExpectedSize);
    return;
  }
  fReadOnly = Mode_Is_Read_Only(AMode);
  fSegmentSize = fChain.Probe(0, [this](int h, const std::string& name) { return Opened_Length(h, name, true); });
  int64_t total = fSegmentSize;
  // An unfinished image ends where its writer stopped: a missing follow-on is not asked for.
  total += fChain.Discover(
      fSegmentSize, [this](int h, const std::string& name) { return Opened_Length(h, name, false); }, false,
      fIncompleteReason.empty());
  fSize64 = total;
}

int64_t TLZ4Stream::Opened_Length(int h, const std::string& name, bool first) {
  // A stopped writer leaves the segment it had begun as an empty file: its image ends before it.
  if (!first && !fIncompleteReason.empty() && Fs().Size(h) < kLZ4HeaderSize) return 0;
  uint32_t header = 0;
  std::string text;
  // A file without the header under a follow-on name is another kind's (a raw image's "x.001"
  // beside "x.imz"): no segment of this image. One too short for any header is a segment cut off.
  if (!first && Fs().Size(h) >= kLZ4HeaderSize && !Check_LZ4_Header(h, header, text)) return -1;
  bool busy = false;
  int64_t L = GetSize_by_Header(h, name, &busy);
  if (first && busy) fIncompleteReason = "its writer did not finish it";
  if (!first) {
    if (L > fSegmentSize)
      Raise_No_Header(name, Format("IMZ header error: length %d exceeds the segment size %d", L, fSegmentSize));
    return L;
  }
  // The first length becomes the segment size: every position is divided by it and a buffer of
  // that size is allocated, so it has to be one that its own block can hold.
  int64_t block = std::max<int64_t>(0, Fs().Size(h) - kLZ4HeaderSize);
  if (L == 0) Raise_No_Header(name, "IMZ header error: length 0");
  if (L > LZ4_MAX_INPUT_SIZE || L > block * kLZ4MaxRatio)
    Raise_No_Header(name, Format("IMZ header error: length %d does not fit a block of %d bytes", L, block));
  if (L > kLZ4MaxSegmentSize)
    Raise_No_Header(name, Format("IMZ header error: length %d exceeds the largest segment size %d", L,
                                 kLZ4MaxSegmentSize));
  return L;
}

int64_t TLZ4Stream::GetSize_by_Header(int handle, const std::string& name, bool* Busy) {
  if (Fs().Size(handle) < kLZ4HeaderSize) Raise_No_Header(name, "Size is less than " + std::to_string(kLZ4HeaderSize));
  uint32_t L = 0;
  std::string text;
  if (!Check_LZ4_Header(handle, L, text, Busy)) Raise_No_Header(name, text);
  return L;
}

bool TLZ4Stream::Check_LZ4_Header(int handle, uint32_t& L, std::string& text, bool* Busy) {
  if (handle == -1) {
    text = "IMZ header error: invalid handle";
    return false;
  }
  if (File_Seek64(handle, 0, fsFromBeginning) != 0) {
    text = "IMZ header error: FileSeek64 failure";
    return false;
  }
  uint8_t h[kLZ4HeaderSize];
  const bool read = Fs().Read(handle, h, kLZ4HeaderSize) == kLZ4HeaderSize;
  const bool busy = read && std::memcmp(h, kBusyMagic, 4) == 0;
  if (!read || (std::memcmp(h, kMagic, 4) != 0 && !busy)) {
    text = "IMZ header error: FileRead failure";
    return false;
  }
  if (Busy) *Busy = busy;
  L = static_cast<uint32_t>(h[4]) | static_cast<uint32_t>(h[5]) << 8 | static_cast<uint32_t>(h[6]) << 16 |
      static_cast<uint32_t>(h[7]) << 24;
  text = "OK";
  return true;
}

std::string TLZ4Stream::Info() { return Chain_Info("TLZ4Stream"); }

// ---- segment files ----

void TLZ4Stream::Prepare_Segments(int64_t n) {
  if (n >= fChain.Count()) {
    int64_t lastBefore = fChain.Count() - 1;
    fChain.Append_Up_To(n, fSegmentSize);
    // A segment shorter than S in the middle would end the chain when it is opened again.
    for (int64_t i = lastBefore; i < n; ++i) Fill_Segment(i);
  }
  fChain.Open_Or_Raise(n);
}

void TLZ4Stream::Fill_Segment(int64_t i) {
  if (i != UC_i) {
    Flush_UC();
    Uncompress_Segment(i);
  }
  if (UC_maxo >= fSegmentSize) return;
  Clear_Stale(fSegmentSize);
  UC_maxo = UC_used = fSegmentSize;
  UC_dirty = true;
  Flush_UC();
}

void TLZ4Stream::Unmap::operator()(uint8_t* p) const { munmap(p, bytes); }

TLZ4Stream::Zero_Pages TLZ4Stream::Map_Zero_Pages(int64_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t body = (static_cast<size_t>(n) + page - 1) / page * page;
  void* p = mmap(nullptr, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw EOutOfMemory(Format("Out of memory for a segment of %d bytes", n));
  Zero_Pages pages(static_cast<uint8_t*>(p), Unmap{body + page});
  // The guard page turns an overrun into a fault instead of a silent write into other data.
  if (mprotect(pages.get() + body, page, PROT_NONE) != 0)
    throw EOutOfMemory(Format("Out of memory for a segment of %d bytes", n));
#ifdef MADV_HUGEPAGE
  // Fewer, larger page faults while a segment is filled; only advice, so a refusal is harmless.
  constexpr size_t kHuge = size_t{2} << 20;
  if (body >= 4 * kHuge) madvise(pages.get(), body, MADV_HUGEPAGE);
#endif
  return pages;
}

TLZ4Stream::TSpareSegment& TLZ4Stream::Spare_Segment() {
  static TSpareSegment spare;
  return spare;
}

void TLZ4Stream::Allocate_UC() {
  TSegmentMemory& m = Segment_Memory();
  Last_Use = ++m.Clock;
  if (UC) return;
  const int64_t need = Mapped_Bytes(fSegmentSize);
  if (!Make_Room(this, need))
    throw EOutOfMemory(Format("Out of memory for a segment of %d bytes: the segments of the open LZ4 images "
                              "may hold %d bytes, %d are in use",
                              fSegmentSize, LZ4_Segment_Memory_Limit(), m.Held));
  // The buffer the last image gave up, when it is of this size: mapping and first touching a
  // segment's pages anew costs as much as compressing them.
  if (TSpareSegment& spare = Spare_Segment(); spare.Pages && spare.Bytes == need) {
    UC = std::move(spare.Pages);
    UC_maxo = 0;
    UC_used = spare.Used;  // what the pages held before is stale, behind it zeros
    spare = {};
  } else {
    UC = Map_Zero_Pages(fSegmentSize);
    UC_maxo = UC_used = 0;  // a fresh mapping is all zeros
  }
  UC_bytes = need;
  m.Held += need;
  m.Holders.push_back(this);
}

void TLZ4Stream::Release_UC() {
  if (UC) {
    TSegmentMemory& m = Segment_Memory();
    std::erase(m.Holders, this);
    m.Held -= UC_bytes;
    // Kept as the spare unless one is kept already.
    if (TSpareSegment& spare = Spare_Segment(); !spare.Pages) {
      Lend_Pages(UC.get(), static_cast<size_t>(fSegmentSize));
      spare = {std::move(UC), UC_bytes, UC_used};
    }
  }
  UC.reset();
  UC_bytes = 0;
  UC_i = -1;
  UC_maxo = UC_used = 0;
  UC_dirty = false;
}

bool TLZ4Stream::Make_Room(const TLZ4Stream* self, int64_t need) {
  TSegmentMemory& m = Segment_Memory();
  const int64_t limit = LZ4_Segment_Memory_Limit();
  while (m.Held > limit - need) {
    TLZ4Stream* oldest = nullptr;
    for (TLZ4Stream* s : m.Holders)
      if (s != self && !s->UC_dirty && (!oldest || s->Last_Use < oldest->Last_Use)) oldest = s;
    if (!oldest) return false;
    oldest->Release_UC();
  }
  return true;
}

TLZ4Stream::TBlockBuffer& TLZ4Stream::Block_Buffer() {
  static TBlockBuffer block;
  return block;
}

uint8_t* TLZ4Stream::CB_Room(int64_t n) {
  TBlockBuffer& cb = Block_Buffer();
  if (cb.Size < n) {
    cb = {};
    cb.Pages = Map_Zero_Pages(n);  // touched only as used
    cb.Size = n;
  }
  return cb.Pages.get();
}

void TLZ4Stream::Lend_Block_Buffer() {
  TBlockBuffer& cb = Block_Buffer();
  if (cb.Pages) Lend_Pages(cb.Pages.get(), static_cast<size_t>(cb.Size));
}

void TLZ4Stream::Clear_Stale(int64_t end) {
  int64_t to = std::min(end, UC_used);
  if (to > UC_maxo) std::memset(UC.get() + UC_maxo, 0, static_cast<size_t>(to - UC_maxo));
}

void TLZ4Stream::Uncompress_Segment(int64_t n) {
  if (n == UC_i) {
    Last_Use = ++Segment_Memory().Clock;
    return;
  }
  if (auto failed = Failed_Loads.find(n); failed != Failed_Loads.end()) std::rethrow_exception(failed->second);
  Allocate_UC();
  try {
    Uncompress_Into_UC(n);
  } catch (const EOutOfMemory&) {
    throw;  // the machine's state, not the segment's: the next use tries again
  } catch (const Exception&) {
    Failed_Loads[n] = std::current_exception();
    throw;
  }
}

void TLZ4Stream::Uncompress_Into_UC(int64_t n) {
  int h = Segment_Handle(n, true);
  // From here on UC holds no segment until the load has succeeded.
  UC_i = -1;
  UC_maxo = 0;
  UC_dirty = false;
  struct Closer {
    TSegmentChain& chain;
    int64_t n;
    ~Closer() { chain.Close_Segment(n); }
  } closer{fChain, n};
  int64_t size = h == -1 ? -1 : Fs().Size(h);
  int64_t L = 0;
  if (size >= kLZ4HeaderSize) {
    L = GetSize_by_Header(h, fChain.Name(n));
    int64_t c = size - kLZ4HeaderSize;
    if (L > fSegmentSize)
      Raise_No_Header(fChain.Name(n), Format("IMZ header error: length %d exceeds the segment size %d", L, fSegmentSize));
    // A longer block is no block of S bytes; reading it all in would only cost memory.
    if (c > LZ4_compressBound(static_cast<int>(fSegmentSize)))
      throw ENotifyException("IMZ Error: Decompressed size mismatches expected size");
    if (File_Seek64(h, kLZ4HeaderSize, fsFromBeginning) != kLZ4HeaderSize)
      throw EInOutError("IMZ FileRead error", static_cast<int32_t>(Fs().Last_Error()));
    uint8_t* block = CB_Room(c);
    if (Read_All(h, block, c) != c)
      throw ENotifyException("IMZ Error: FileRead failed to read the requested data");
    // With room for exactly L bytes the decoder cannot touch UC behind them, even for a hostile
    // block, so the bytes from UC_used on stay zeros.
    UC_used = std::max(UC_used, L);
    int got = LZ4_decompress_safe(reinterpret_cast<const char*>(block), reinterpret_cast<char*>(UC.get()),
                                  static_cast<int>(c), static_cast<int>(L));
    if (got != L) throw ENotifyException("IMZ Error: Decompressed size mismatches expected size");
  }
  UC_maxo = L;
  UC_i = n;
}

void TLZ4Stream::Load_UC(int64_t n) {
  if (n == UC_i) return;
  Flush_UC();
  Uncompress_Segment(n);
}

void TLZ4Stream::Flush_UC() {
  if (UC_i < 0 || !UC || !UC_dirty || UC_maxo <= 0) return;
  int bound = LZ4_compressBound(static_cast<int>(UC_maxo));
  uint8_t* block = CB_Room(kLZ4HeaderSize + bound);
  std::memcpy(block, UC_i == 0 && fWriting ? kBusyMagic : kMagic, 4);
  for (int b = 0; b < 4; ++b) block[4 + b] = static_cast<uint8_t>(static_cast<uint64_t>(UC_maxo) >> (8 * b));
  int c = LZ4_compress_default(reinterpret_cast<const char*>(UC.get()), reinterpret_cast<char*>(block + 8),
                               static_cast<int>(UC_maxo), bound);
  if (c <= 0) throw EInOutError("IMZ FileWrite error", kWriteFault);
  int h = Segment_Handle(UC_i, true);
  struct Closer {
    TSegmentChain& chain;
    int64_t n;
    ~Closer() { chain.Close_Segment(n); }
  } closer{fChain, UC_i};
  if (File_Seek64(h, 0, fsFromBeginning) != 0)
    throw EInOutError("IMZ FileSeek64 error", static_cast<int32_t>(Fs().Last_Error()));
  int64_t total = kLZ4HeaderSize + c;
  int64_t n = Write_All(h, block, total);
  if (n != total) throw EInOutError("IMZ FileWrite error", Io_Code(n, kWriteFault));
  // A block shorter than the old one leaves the old tail behind, and the block length is the
  // file's length: cut it, and have it on the device before the segment counts as written.
  if (!Fs().Truncate(h, total) || !Fs().Sync(h))
    throw EInOutError("IMZ FileWrite error", static_cast<int32_t>(Fs().Last_Error()));
  UC_dirty = false;
}

int64_t TLZ4Stream::Read_All(int h, uint8_t* buffer, int64_t n) {
  int64_t r = Fs().Read(h, buffer, n);
  if (r >= 0 || n <= 0) return std::max<int64_t>(r, 0);
  int64_t done = 0;
  while (done < n) {
    int64_t piece = Fs().Read(h, buffer + done, std::min(n - done, kLZ4TransferPiece));
    if (piece <= 0) throw EInOutError("IMZ FileRead error", Io_Code(piece, kReadFault));
    done += piece;
  }
  return done;
}

int64_t TLZ4Stream::Write_All(int h, const uint8_t* buffer, int64_t n) {
  // A block of a hundred megabytes written in one call costs the system several times what the
  // same bytes cost in pieces that stay in the processor's cache on their way to the file.
  int64_t done = 0;
  while (done < n) {
    const int64_t want = std::min(n - done, kLZ4WriteOutPiece);
    const int64_t r = Fs().Write(h, buffer + done, want);
    if (r < 0) return done + Write_Pieces(h, buffer + done, n - done);
    done += r;
    if (r < want) break;  // a short write: the caller tells it
  }
  return done;
}

int64_t TLZ4Stream::Write_Pieces(int h, const uint8_t* buffer, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    int64_t piece = Fs().Write(h, buffer + done, std::min(n - done, kLZ4TransferPiece));
    if (piece <= 0) throw EInOutError("IMZ FileWrite error", Io_Code(piece, kWriteFault));
    done += piece;
  }
  return done;
}

// ---- the stream ----

int64_t TLZ4Stream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t seg = fPos64 / fSegmentSize, off = fPos64 % fSegmentSize;
    if (seg != UC_i && Segment_Handle(seg, false) == -1) break;  // behind the last segment
    Load_UC(seg);
    int64_t n = std::min(Count - done, fSegmentSize - off);
    int64_t data = std::clamp<int64_t>(UC_maxo - off, 0, n);  // behind the data: zeros
    std::memcpy(out + done, UC.get() + off, static_cast<size_t>(data));
    std::memset(out + done + data, 0, static_cast<size_t>(n - data));
    fPos64 += n;
    done += n;
  }
  return done;
}

int64_t TLZ4Stream::Write(const void* Buffer, int64_t Count) {
  if (fReadOnly || Count <= 0) return 0;
  if (!fWriting) Begin_Writing();
  const auto* in = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t seg = fPos64 / fSegmentSize, off = fPos64 % fSegmentSize;
    int64_t piece = std::min({Count - done, fSegmentSize - off, kLZ4WritePiece});
    int64_t n = Write_to_Segment(in + done, seg, off, piece);
    fPos64 += n;
    done += n;
    fSize64 = std::max(fSize64, fPos64);
    if (n == 0) break;
  }
  return done;
}

int64_t TLZ4Stream::Write_to_Segment(const uint8_t* Buffer, int64_t n, int64_t offset, int64_t Count) {
  Load_UC(n);
  int64_t k = std::clamp<int64_t>(std::min(Count, fSegmentSize - offset), 0, fSegmentSize);
  Clear_Stale(offset);  // a gap skipped inside the segment becomes data
  std::memcpy(UC.get() + offset, Buffer, static_cast<size_t>(k));
  UC_dirty = true;
  UC_maxo = std::max(UC_maxo, offset + k);
  UC_used = std::max(UC_used, UC_maxo);
  return k;
}

void TLZ4Stream::Begin_Writing() {
  fWriting = true;
  Put_First_Magic(kBusyMagic);
}

void TLZ4Stream::Finish_Writing() {
  if (!fWriting) return;
  fWriting = false;
  // Writing into an incomplete image does not make it whole.
  if (fIncompleteReason.empty() && !fUnfinished) Put_First_Magic(kMagic);
}

void TLZ4Stream::Put_First_Magic(const uint8_t* magic) {
  const bool wasOpen = fChain.Is_Open(0);
  const int h = fChain.Open_Or_Raise(0);
  struct Closer {
    TSegmentChain& chain;
    bool keep;
    ~Closer() {
      if (!keep) chain.Close_Segment(0);
    }
  } closer{fChain, wasOpen};
  uint8_t now[4];
  // A segment without a header yet gets its magic when it is first written.
  if (Fs().Size(h) < kLZ4HeaderSize || File_Seek64(h, 0, fsFromBeginning) != 0 || Fs().Read(h, now, 4) != 4 ||
      std::memcmp(now, magic, 4) == 0)
    return;
  if (File_Seek64(h, 0, fsFromBeginning) != 0 || Fs().Write(h, magic, 4) != 4 || !Fs().Sync(h))
    throw EInOutError("IMZ FileWrite error", Io_Code(-1, kWriteFault));
}

void TLZ4Stream::Close() {
  try {
    Flush_UC();
    Finish_Writing();
  } catch (...) {
    Release_UC();
    fChain.Close_All();
    throw;
  }
  Release_UC();
  Lend_Block_Buffer();
  fChain.Close_All();
}

void TLZ4Stream::Shrink_To(int64_t NewSize) {
  if (!fWriting) Begin_Writing();
  // The segment that keeps the last byte; for an empty image segment 0, left as an empty file.
  int64_t seg = NewSize == 0 ? 0 : (NewSize - 1) / fSegmentSize;
  int64_t keep = NewSize - seg * fSegmentSize;
  if (UC_i > seg) {  // changes behind the new end are dropped, not written
    UC_i = -1;
    UC_dirty = false;
  }
  if (keep > 0) {
    Load_UC(seg);
    if (UC_maxo > keep) {
      UC_maxo = keep;  // the bytes behind it become stale, cleared if they are ever reused
      UC_dirty = true;
    }
    Flush_UC();
  } else {
    UC_i = -1;
    UC_dirty = false;
    int h = fChain.Open_Or_Raise(0);
    bool cut = Fs().Truncate(h, 0);
    fChain.Close_Segment(0);
    if (!cut) throw EOSError(Fs().Last_Error_Text(), static_cast<int32_t>(Fs().Last_Error()));
  }
  Drop_Segments_After(seg);
  Failed_Loads.erase(Failed_Loads.upper_bound(seg), Failed_Loads.end());
  fSize64 = NewSize;
  fPos64 = NewSize;
}

bool Is_LZ4_Image_Start(const uint8_t* Head, int64_t Count) {
  return Count >= kLZ4HeaderSize && (std::memcmp(Head, kMagic, 4) == 0 || std::memcmp(Head, kBusyMagic, 4) == 0);
}

bool Is_LZ4_Image_File(const std::string& name) {
  const int h = Fs().Open(name, fmOpenRead);
  if (h < 0) return false;
  uint8_t head[kLZ4HeaderSize];
  const int64_t n = Fs().Read_At(h, head, kLZ4HeaderSize, 0);
  Fs().Close(h);
  return Is_LZ4_Image_Start(head, n);
}

}  // namespace rq
