#include "foundation/stream64.h"

#include <algorithm>
#include <cstring>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/stlz4.h"
#include "platform/clock.h"
#include "platform/winerror.h"

namespace rq {

// ---- TStream64 ----

int64_t TStream64::GetSize64() {
  int64_t keep = Seek64(0, soCurrent);
  int64_t size = Seek64(0, soEnd);
  Seek64(keep, soBeginning);
  return size;
}

std::vector<std::string> TStream64::Segment_Names() {
  std::vector<std::string> names;
  for (int64_t k = 0; k < Segment_Count(); ++k) names.push_back(GetSegmentName(k));
  return names;
}

int64_t TStream64::Seek64(int64_t Offset, int Origin) {
  int64_t base;
  switch (Origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = fPos64; break;
    case soEnd: base = fSize64; break;
    default: return -1;
  }
  int64_t p;
  if (__builtin_add_overflow(base, Offset, &p)) return -1;
  if (p < 0) {
    fPos64 = 0;
    return -1;
  }
  fPos64 = p;
  return p;
}

// ---- TFlushPacer ----

TFlushPacer::TFlushPacer(TStream64& Stream) : stream_(Stream), lastMs_(Monotonic_Ms()) {}

void TFlushPacer::Written(int64_t Bytes) {
  bytes_ += Bytes;
  const int64_t since = Monotonic_Ms() - lastMs_;
  if ((bytes_ < kFlushEveryBytes && since < kFlushEveryMs) || since < 10 * costMs_) return;
  const int64_t start = Monotonic_Ms();
  stream_.Flush();
  lastMs_ = Monotonic_Ms();
  costMs_ = lastMs_ - start;
  bytes_ = 0;
}

// ---- TBigFileStream ----

namespace {

int64_t Raw_Size(int h) {
  int64_t size = Fs().Size(h);
  return size < 0 ? 0 : size;
}

}  // namespace

TBigFileStream::TBigFileStream(const std::string& FileName, uint16_t AMode, int64_t ASegmentSize,
                               int64_t AnExpectedSize)
    : TSegmentedStream64(FileName, AMode, ASegmentSize) {
  if (ASegmentSize <= 0)
    throw EArgumentOutOfRangeException(Format("Invalid segment size %d for %s", ASegmentSize, FileName));
  if (AMode == fmCreate) {
    // An LZ4 image's segment under a follow-on name is no segment of a raw image.
    fChain.Set_Segment_Test([](const std::string& name) { return !Is_LZ4_Image_File(name); });
    fChain.Create_First(ASegmentSize, AnExpectedSize);
    return;
  }
  fReadOnly = Mode_Is_Read_Only(AMode);
  int64_t total = fChain.Probe(0, Raw_Size);
  if (total == ASegmentSize) total += fChain.Discover(ASegmentSize, Raw_Size, true);
  else if (total > ASegmentSize) fSegmentSize = kSingleFileSegmentSize;
  fSize64 = total;
}

// ---- segmented streams ----

std::string TSegmentedStream64::Current_Segment_Name() { return fChain.Name(fPos64 / fSegmentSize); }

int64_t TSegmentedStream64::GetSegmentSize(int64_t Index) {
  return Segment_Bytes(Index, fChain.Count(), fSegmentSize, Size64());
}

std::string TSegmentedStream64::Chain_Info(const char* ClassName) const {
  std::string name = fChain.Name(0);
  return name.empty() ? std::string(ClassName) + " - no name assigned" : name;
}

void TSegmentedStream64::Close_Quietly() noexcept {
  try {
    Close();
  } catch (const Exception& e) {
    LogMessage("Closing " + fChain.Name(0) + ": " + e.Message());
  } catch (const std::exception& e) {
    LogMessage("Closing " + fChain.Name(0) + ": " + e.what());
  }
}

int TSegmentedStream64::Segment_Handle(int64_t i, bool forWriting) {
  if (forWriting) Prepare_Segments(i);
  return fChain.Handle(i);
}

// ---- raw segmented images ----

std::string TBigFileStream::Info() { return Chain_Info("TBigFileStream"); }

void TBigFileStream::Prepare_Segments(int64_t n) {
  if (n < fChain.Count()) return;
  fChain.Append_Up_To(n, fSegmentSize);
  for (int64_t i = 0; i <= n; ++i) {
    int h = fChain.Open_Or_Raise(i);
    if (i == n || Fs().Size(h) >= fSegmentSize) continue;
    const uint8_t zero = 0;
    // One byte at the end gives the file its full size without writing the zeros before it.
    if (File_Seek64(h, fSegmentSize - 1, fsFromBeginning) != fSegmentSize - 1 || Fs().Write(h, &zero, 1) != 1)
      throw EStreamError(Format("Could not enlarge %s", fChain.Name(i)));
  }
}

int64_t TBigFileStream::Read(void* Buffer, int64_t Count) {
  if (!Cache_Flush() || Count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t seg = fPos64 / fSegmentSize, off = fPos64 % fSegmentSize;
    int h = Segment_Handle(seg, false);
    int64_t n = 0;
    if (h != -1) n = std::max<int64_t>(0, Fs().Read_At(h, out + done, std::min(Count - done, fSegmentSize - off), off));
    fPos64 += n;
    done += n;
    if (n == 0) break;
  }
  return done;
}

int64_t TBigFileStream::Write(const void* Buffer, int64_t Count) {
  if (fReadOnly || Count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t seg = fPos64 / fSegmentSize, off = fPos64 % fSegmentSize;
    int h = Segment_Handle(seg, true);
    int64_t piece = std::min(Count - done, fSegmentSize - off);
    int64_t n = 0;
    if (h != -1)
      n = piece >= kWriteCacheSize ? Write_Direct(h, off, in + done, piece) : Cache_Write(h, off, in + done, piece);
    fPos64 += n;
    done += n;
    fSize64 = std::max(fSize64, fPos64);
    if (n == 0) break;
  }
  // A write the file system refused for a reason it gave (a full disk) says so, not merely that
  // the stream came short.
  if (done < Count && !fFlushReason.empty()) throw EStreamError(fFlushReason + " (VQ#600)");
  return done;
}

int64_t TBigFileStream::Cache_Write(int h, int64_t o, const void* Buffer, int64_t NumBytes) {
  NumBytes = std::clamp<int64_t>(NumBytes, 0, kWriteCacheSize);
  if (!WC) WC = std::make_unique<uint8_t[]>(kWriteCacheSize);
  if (h != WC_h || WC_i + NumBytes > kWriteCacheSize || o != WC_o + WC_i) {
    if (!Cache_Flush()) return 0;
    WC_h = h;
    WC_o = o;
    WC_i = 0;
  }
  std::memcpy(WC.get() + WC_i, Buffer, static_cast<size_t>(NumBytes));
  WC_i += NumBytes;
  if (WC_i >= kWriteCacheSize && !Cache_Flush()) return 0;
  return NumBytes;
}

bool TBigFileStream::Cache_Flush() {
  if (!WC || WC_h == -1 || WC_i <= 0) return true;
  struct Emptier {  // the cache is emptied in every case: bytes that failed are dropped
    TBigFileStream& s;
    ~Emptier() {
      s.WC_h = -1;
      s.WC_o = 0;
      s.WC_i = 0;
    }
  } emptier{*this};
  return Write_Out(WC_h, WC_o, WC.get(), WC_i);
}

int64_t TBigFileStream::Write_Direct(int h, int64_t o, const void* Buffer, int64_t NumBytes) {
  return Cache_Flush() && Write_Out(h, o, Buffer, NumBytes) ? NumBytes : 0;
}

bool TBigFileStream::Write_Out(int h, int64_t o, const void* Buffer, int64_t NumBytes) {
  // At the offset: the handle's position is nobody's business, and a seek would cost a call. In
  // pieces: the kernel takes a large buffered write into large page-cache pages, whose allocation
  // stalls where memory is fragmented (1.5 MiB writes measured 2.5 times slower than the same
  // bytes in 256 KiB pieces).
  constexpr int64_t kPiece = int64_t{256} << 10;
  Claim_Ahead(h, o, o + NumBytes);
  int64_t n = 0;  // bytes written; -1 where nothing could be
  int64_t got = 0;
  while (n < NumBytes) {
    const int64_t piece = std::min(kPiece, NumBytes - n);
    got = Fs().Write_At(h, static_cast<const uint8_t*>(Buffer) + n, piece, o + n);
    if (got < 0 && n == 0) n = -1;
    if (got > 0) n += got;
    if (got != piece) break;
  }
  if (n == NumBytes) return true;
  // The file the bytes belong to, which the position may already have left.
  std::string name = fChain.Name(fChain.Index_Of_Handle(h));
  if (n < 0) {
    std::string msg = Format("Could not flush write buffer for '%s'. %s.", name, Fs().Last_Error_Text());
    Message_Dlg(msg + " (VQ#600)", mtError, Btn(mbCancel));
    throw ENotifyException(kUserCancelNoShow);
  }
  // Why: the system's error where a write failed; where one only came short, a full disk when
  // the rest no longer fits (a full disk takes what still fits, then refuses).
  uint32_t code = 29;  // write fault
  std::string reason;
  if (got < 0 && Fs().Last_Error() != 0) {
    code = Fs().Last_Error();
    reason = Fs().Last_Error_Text();
  } else if (const int64_t room = Fs().Free_Space(Path_Folder_Part(name).empty() ? "." : Path_Folder_Part(name));
             room >= 0 && room < NumBytes - n) {
    code = 112;
    reason = Win_Error_Text(112);
  }
  if (!reason.empty() && reason.back() != '.') reason += ".";
  Note_Flush_Failure(Format("Could not flush write buffer for '%s'. Only %d of %d bytes were written.",
                            name, n, NumBytes),
                     code, reason.empty() ? "" : Format("Could not write '%s'. %s", name, reason));
  return false;
}

void TBigFileStream::Claim_Ahead(int h, int64_t o, int64_t End) {
  if (fNoClaims) return;
  const int64_t seg = fChain.Index_Of_Handle(h);
  if (seg != fClaimSeg) {
    Release_Claim();
    fClaimSeg = seg;
    fClaimTo = 0;
  }
  if (End <= fClaimTo) return;
  // Only past the file's end: the room of what lies within it (the holes of a sparse image
  // written into) is left as it is.
  const int64_t size = Fs().Size(h);
  if (size < 0 || End <= size) return;
  if (o > size) {  // a jump past the end would turn the room set aside into zeros within the file
    Release_Claim();
    fClaimSeg = seg;
    fClaimTo = 0;
    return;
  }
  const int64_t from = std::max(fClaimTo, size), to = std::min(std::max(End, from + kClaimAhead), fSegmentSize);
  if (to <= from) return;
  if (!Fs().Claim(h, from, to - from)) {
    fNoClaims = true;  // a full device or a file system without: the writes go on as ever
    Release_Claim();   // what a full device did set aside
    return;
  }
  fClaimTo = to;
}

void TBigFileStream::Release_Claim() {
  const int64_t seg = fClaimSeg;
  fClaimSeg = -1;
  if (!fChain.Is_Open(seg)) return;
  // Cut at its own size: only the room past the end goes.
  const int h = fChain.Handle(seg);
  const int64_t size = Fs().Size(h);
  if (size >= 0) Fs().Truncate(h, size);
}

void TBigFileStream::Note_Flush_Failure(const std::string& text, uint32_t code, const std::string& Reason) {
  if (!fFlushError.empty()) return;  // the first failure is the one to report
  fFlushError = text;
  fFlushErrorCode = code;
  fFlushReason = Reason;
}

void TBigFileStream::Raise_Flush_Failure() {
  std::string text = fFlushError + " (VQ#600)";
  fFlushError.clear();
  fFlushReason.clear();
  throw EInOutError(text, static_cast<int32_t>(fFlushErrorCode));
}

void TBigFileStream::Flush() {
  Cache_Flush();
  if (!fFlushError.empty()) Raise_Flush_Failure();
}

namespace {
// The segments' readers, each segment fSegmentSize bytes but the last.
class TSegmentsReader final : public TPositionalReader {
 public:
  TSegmentsReader(std::vector<std::unique_ptr<TPositionalReader>> Segments, int64_t SegmentSize)
      : segments_(std::move(Segments)), size_(SegmentSize) {}
  bool Read_At(void* buffer, int64_t count, int64_t offset) override {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      if (offset < 0) return false;
      const int64_t seg = offset / size_, off = offset % size_;
      if (seg >= static_cast<int64_t>(segments_.size())) return false;
      const int64_t n = std::min(count, size_ - off);
      if (!segments_[static_cast<size_t>(seg)]->Read_At(out, n, off)) return false;
      out += n;
      offset += n;
      count -= n;
    }
    return true;
  }
  // The pieces that fall into one segment go to its reader in one call; a piece that crosses
  // into the next segment is cut there.
  bool Read_Pieces_At(const TPiece* Pieces, int Count, int64_t offset) override {
    std::vector<TPiece> part;
    int k = 0;
    int64_t used = 0;  // bytes of piece k already read
    for (;;) {
      while (k < Count && Pieces[k].Count == used) {  // empty pieces ask for nothing
        ++k;
        used = 0;
      }
      if (k == Count) return true;
      if (offset < 0) return false;
      const int64_t seg = offset / size_, off = offset % size_;
      if (seg >= static_cast<int64_t>(segments_.size())) return false;
      part.clear();
      int64_t room = size_ - off, bytes = 0;
      while (k < Count && room > 0) {
        const int64_t n = std::min(Pieces[k].Count - used, room);
        part.push_back({static_cast<uint8_t*>(Pieces[k].Buffer) + used, n});
        room -= n;
        bytes += n;
        used += n;
        if (used == Pieces[k].Count) {
          ++k;
          used = 0;
        }
      }
      if (!segments_[static_cast<size_t>(seg)]->Read_Pieces_At(part.data(), static_cast<int>(part.size()), off))
        return false;
      offset += bytes;
    }
  }

 private:
  std::vector<std::unique_ptr<TPositionalReader>> segments_;
  const int64_t size_;  // > 0
};
}  // namespace

std::unique_ptr<TPositionalReader> TBigFileStream::Concurrent_Reader() {
  if (WC && WC_i > 0) return nullptr;  // bytes on their way to the file would be missed
  std::vector<std::unique_ptr<TPositionalReader>> segments;
  for (int64_t i = 0; i < Segment_Count(); ++i) {
    const int h = Segment_Handle(i, false);
    std::unique_ptr<TPositionalReader> r = h == -1 ? nullptr : Fs().Positional_Reader(h);
    if (!r) return nullptr;
    segments.push_back(std::move(r));
  }
  return std::make_unique<TSegmentsReader>(std::move(segments), fSegmentSize);
}

void TBigFileStream::Close() {
  try {
    Flush();
  } catch (...) {
    WC.reset();
    Release_Claim();
    fChain.Close_All();
    throw;
  }
  WC.reset();
  Release_Claim();
  fChain.Close_All();
}

void TSegmentedStream64::SetSize64(int64_t NewSize) {
  if (fReadOnly) throw EStreamError(Format("Cannot change size of read-only stream %s", fChain.Name(0)));
  if (NewSize < 0) throw EStreamError(Format("Cannot change size of stream %s to %d", fChain.Name(0), NewSize));
  if (NewSize > fSize64) {
    const uint8_t zero = 0;
    Seek64(NewSize - 1, soBeginning);
    if (Write(&zero, 1) == 1) fSize64 = NewSize;
  } else if (NewSize < fSize64) {
    Shrink_To(NewSize);
  }
}

void TBigFileStream::Shrink_To(int64_t NewSize) {
  // Cached bytes written after the cut would lengthen the file again, or land in a closed handle.
  Flush();
  Seek64(NewSize, soBeginning);
  int64_t seg = fPos64 / fSegmentSize, off = fPos64 % fSegmentSize;
  int h = Segment_Handle(seg, false);
  if (h == -1) return;
  if (File_Seek64(h, off, fsFromBeginning) != off || !Fs().Truncate(h, off))
    throw EOSError(Fs().Last_Error_Text(), static_cast<int32_t>(Fs().Last_Error()));
  if (fClaimSeg >= seg) Release_Claim();  // the cut gave it back, or the segment goes
  Drop_Segments_After(seg);
  fSize64 = NewSize;
}

void TSegmentedStream64::Drop_Segments_After(int64_t n) {
  for (int64_t i = n + 1; i < fChain.Count(); ++i) fChain.Handle(i);
  fChain.Cut_After(n);
}

}  // namespace rq
