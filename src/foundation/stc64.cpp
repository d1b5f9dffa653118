#include "foundation/stc64.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/MyDialogs.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/segfinish.h"

namespace rq {

namespace {
constexpr int32_t kLengthHelpCtx = 143;
constexpr int64_t kZeroPiece = 1048576;
constexpr const char* kChunkInfo = "Stc64:1069 (VQ#1069)";
constexpr const char* kLookupInfo = "Error reading compressed stream (VQ#1082)";

void Check_Engine(unsigned e) {
  if (e > ceLZ4) throw ESqueezedStreamError(Format("Invalid compression engine: %d", e));
}

// Warns when the size in the root is implausible for a container of fileBytes: even a chunk
// stored as sparse costs an index item (8 bytes for 32,768), so no container written in full
// comes near this ratio. Images written with gaps are real, so the user may go on; Cancel
// raises the silent cancel.
void Check_Plausible_Size(const std::string& name, int64_t size, int64_t fileBytes) {
  if (size <= 0 || size / kImplausibleSizeRatio <= fileBytes) return;
  const int r = Message_Dlg(Format("The compressed image '%s' claims %.0n bytes, but its file holds only %.0n "
                                   "bytes. The size is implausible for the file: it may be damaged or forged. "
                                   "Open it anyway?",
                                   name, double(size), double(fileBytes)),
                            mtWarning, Btns(mbOK, mbCancel));
  if (r != mrOk) throw ENotifyException(kUserCancelNoShow);
}
}  // namespace

TSqueezedStream::TSqueezedStream(const std::string& AFileName, uint16_t AMode, int64_t ASegmentSize,
                                 int64_t AnExpectedSize, uint8_t ACE)
    : fFileName(AFileName), fReadBuffer(65536) {
  if (AMode == fmCreate) Check_Engine(ACE);
  fStream64 = std::make_unique<TBigFileStream>(AFileName, AMode, ASegmentSize, AnExpectedSize / 2);
  fReadOnly = fStream64->ReadOnly();
  // Only a creation makes a new container: opening never writes, so an empty or short file is
  // refused like any other file that holds no container.
  try {
    if (AMode == fmCreate) {
      Check_Engine(ACE);
      Create_New(ACE);
    } else {
      Open_Existing();
    }
    fSize64 = std::max<int64_t>(0, fRoot.Size());
    fChunkCache = std::make_unique<TChunkCache>(kChunkCacheSize, *this);
    fIndexTree = std::make_unique<TIndexTree>(*this);
  } catch (...) {
    if (AMode == fmCreate) {
      // A container that could not even be begun holds nothing of the image: the file made for it
      // goes, so that no file stands that no one accounts for.
      fIndexTree.reset();
      fChunkCache.reset();
      fStream64.reset();
      Delete_Working_File(AFileName);
    }
    throw;
  }
}

TSqueezedStream::~TSqueezedStream() {
  try {
    Close();
  } catch (const std::exception& e) {
    LogMessage("Closing " + fFileName + ": " + e.what());
  }
}

void TSqueezedStream::Create_New(uint8_t ACE) {
  fRoot = TSqueezedRoot();
  fRoot.Set_Top_Address(kIndexSectorSize);
  fRoot.Set_Engine(ACE);
  fRoot.Set_Busy();  // until Close: a container cut off before it reads as incomplete
  fWriting = true;
  Write_Root();
  TIndexSector level0(0);
  if (!Write_At(kIndexSectorSize, level0.Bytes.data(), kIndexSectorSize))
    throw ESqueezedStreamError(Format("TIndexTree.Write_Index: fail (Address: %d)", kIndexSectorSize));
}

void TSqueezedStream::Open_Existing() {
  const int64_t n = fStream64->Seek64(0, soBeginning) == 0 ? fStream64->Read(fRoot.Bytes.data(), 512) : 0;
  if (n != 512)
    throw ESqueezedStreamError(Format("Not a compressed image: %s holds %d bytes, too few for a container",
                                      fStream64->Info(), std::max<int64_t>(0, n)));
  if (!fRoot.Has_Magic())
    throw ESqueezedStreamError(Format("Not a compressed stream: %s", fStream64->Info()));
  fRoot.Changed = false;
  Check_Engine(fRoot.Engine());
  Check_Plausible_Size(fFileName, fRoot.Size(), fStream64->Size64());
  Check_Complete();
}

void TSqueezedStream::Check_Complete() {
  const int64_t length = fStream64->Size64();
  if (fRoot.Writer_State() == TSqueezedRoot::TWriterState::Busy)
    fIncompleteReason = "its writer did not finish it";
  else if (fRoot.Writer_State() == TSqueezedRoot::TWriterState::Closed && length < fRoot.Closed_Length())
    fIncompleteReason = Format("its file holds %.0n of the %.0n bytes it was written with", double(length),
                               double(fRoot.Closed_Length()));
  // Without its top index sector nothing of the image can be found.
  const int64_t top = fRoot.Top_Address();
  if (top < 0 || top > length - kIndexSectorSize)
    throw ESqueezedStreamError(Format("The compressed image %s is incomplete: %s", fStream64->Info(),
                                      fIncompleteReason.empty() ? "its index lies past the end of its file"
                                                                : fIncompleteReason));
}

void TSqueezedStream::Begin_Writing() {
  fWriting = true;
  if (fRoot.Writer_State() == TSqueezedRoot::TWriterState::Busy) return;
  fRoot.Set_Busy();
  Write_Root();
  fStream64->Flush();  // on disk before any chunk or index sector changes
}

void TSqueezedStream::Stamp_Closed() {
  if (!fWriting) return;
  // Writing into an incomplete container does not make it whole, nor does a writer that stopped.
  if (fIncompleteReason.empty() && !fUnfinished) {
    fRoot.Set_Closed(fStream64->Size64());
    Write_Root();
    fStream64->Flush();
  }
  fWriting = false;
}

void TSqueezedStream::Write_Root() {
  std::array<uint8_t, 512> bytes = fRoot.Bytes;
  bytes[0x27] = 1;  // stored while marked changed
  if (!Write_At(0, bytes.data(), 512))
    throw ESqueezedStreamError(Format("Error writing to compressed stream \r'%s'\r, address=%d, length=%d",
                                      fStream64->Info(), 0, 512));
  fRoot.Changed = false;
}

bool TSqueezedStream::Write_At(int64_t Address, const uint8_t* Data, int64_t Length) {
  if (!fWriting) Begin_Writing();  // the container is marked busy before any byte of it changes
  return fStream64->Seek64(Address, soBeginning) == Address && fStream64->Write(Data, Length) == Length;
}

// ---- reading chunks ----

uint8_t* TSqueezedStream::Get_Chunk(int64_t n, TChunkAccess Access) {
  TChunkCache::Item* item = fChunkCache->Get(n);
  if (!item) {
    std::vector<uint8_t> buf(kChunkSize, 0);
    if (n < Get_Chunk_Count()) Load_Chunk(n, buf.data(), Access);
    item = &fChunkCache->Put(n, std::move(buf));
  }
  if (Access == TChunkAccess::Write) item->Dirty = true;
  return item->Buffer.data();
}

void TSqueezedStream::Load_Chunk(int64_t n, uint8_t* Buffer, TChunkAccess Access) {
  // A chunk about to be changed is never replaced by zeros: the zeros would be stored over its
  // old data. Its errors go to the writer unasked.
  if (Access == TChunkAccess::Write) {
    TIndexItem item = fIndexTree->Get_Index_Item(n);
    if (!(item.Flags & kChunkSparse) && item.Address != 0) Read_Stored(item, Buffer, Access);
    return;
  }
  try {
    TIndexItem item = fIndexTree->Get_Index_Item(n);
    if ((item.Flags & kChunkSparse) || item.Address == 0) return;
    try {
      Read_Stored(item, Buffer, Access);
    } catch (const std::exception& e) {
      if (Handle_Error(e, kChunkInfo, Btns(mbIgnore, mbAll)) == mrCancel) throw ENotifyException(kUserCancelNoShow);
      std::memset(Buffer, 0, kChunkSize);
    }
  } catch (const std::exception& e) {
    if (Handle_Error(e, kLookupInfo, Btns(mbCancel, mbIgnore, mbAll)) == mrCancel) throw;
    std::memset(Buffer, 0, kChunkSize);
  }
}

void TSqueezedStream::Read_Stored(const TIndexItem& item, uint8_t* Buffer, TChunkAccess Access) {
  const int64_t len = item.Length;  // at most 65,535: fReadBuffer holds it
  if (fStream64->Seek64(item.Address, soBeginning) != item.Address || fStream64->Read(fReadBuffer.data(), len) != len)
    throw ESqueezedStreamError(Format("Error reading from compressed stream \r'%s'\r, address=%d, length=%d",
                                      fStream64->Info(), item.Address, len));
  if (item.Flags & kChunkCompressed) {
    size_t got = fCodec.Unpack(fRoot.Engine(), fReadBuffer.data(), static_cast<size_t>(len), Buffer);
    if (static_cast<int64_t>(got) != kChunkSize)
      Length_Box(Format("Decompressed buffer length must be %d: %d (VQ#319)", kChunkSize, got), Access);
    return;
  }
  std::memcpy(Buffer, fReadBuffer.data(), static_cast<size_t>(std::min(len, kChunkSize)));
  if (len != kChunkSize) Length_Box(Format("Uncompressed length must be %d (VQ#1061)", kChunkSize), Access);
}

void TSqueezedStream::Length_Box(const std::string& Text, TChunkAccess Access) {
  // A chunk about to be changed is not patched up: the writer is told.
  if (Access == TChunkAccess::Write) throw ESqueezedStreamError(Text);
  // Cancel stops; Ignore takes what was read, the rest of the chunk zero.
  if (Message_Dlg(Text, mtError, Btns(mbCancel, mbIgnore), kLengthHelpCtx) != mrIgnore)
    throw ENotifyException(kUserCancelNoShow);
}

// ---- storing chunks ----

void TSqueezedStream::Put_Chunk(int64_t n, const uint8_t* ChunkBuffer) {
  if (n < 0 || n >= kMaxChunkCount)
    throw ESqueezedStreamError(Format("Chunk %d lies past the container's limit of %d chunks", n, kMaxChunkCount));
  const uint8_t engine = fRoot.Engine();
  TIndexItem item{kSparseAddress, kChunkSparse, 0};
  const uint8_t* data = ChunkBuffer;
  if (engine == ceDeflate || !Chunk_Is_Zero(ChunkBuffer)) {
    size_t len = fCodec.Pack(engine, ChunkBuffer, fPackBuffer);
    if (static_cast<int64_t>(len) < kChunkSize) {
      item = {0, kChunkCompressed, static_cast<uint16_t>(len)};
      data = fPackBuffer.data();
    } else {
      item = {0, 0, static_cast<uint16_t>(kChunkSize)};
    }
  }
  const TIndexItem old = fIndexTree->Get_Index_Item(n);
  if (!(item.Flags & kChunkSparse)) {
    const bool reuse = old.Address != 0 && old.Address != kSparseAddress && old.Length >= item.Length;
    item.Address = reuse ? old.Address : fStream64->Size64();
    if (item.Address >= kAddressLimit)
      throw ESqueezedStreamError(Format("Compressed stream '%s' exceeds its 40-bit address range (address=%d)",
                                        fStream64->Info(), item.Address));
    if (!Write_At(item.Address, data, item.Length))
      throw ESqueezedStreamError(Format("Error writing to compressed stream \r'%s'\r, address=%d, length=%d",
                                        fStream64->Info(), item.Address, item.Length));
  }
  fRoot.Set_Chunk_Count(std::max(fRoot.Chunk_Count(), n + 1));
  ChangeStat(old.Flags, -1);
  ChangeStat(item.Flags, +1);
  fIndexTree->Set_Index_Item(n, item);
}

void TSqueezedStream::ChangeStat(uint8_t Flags, int64_t Amount) {
  if (fRoot.Engine() == ceDeflate) return;
  if (Flags & kChunkCompressed) fRoot.Add_Compressed(Amount);
  if (Flags & kChunkSparse) fRoot.Add_Sparse(Amount);
}

// ---- stream ----

int64_t TSqueezedStream::Read(void* Buffer, int64_t Count) {
  int64_t end;
  if (__builtin_add_overflow(fPos64, Count, &end)) Count = INT64_MAX - fPos64;  // the position cannot pass it
  if (Count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const int64_t off = fPos64 % kChunkSize, piece = std::min(Count - done, kChunkSize - off);
    const uint8_t* chunk = Get_Chunk(fPos64 / kChunkSize, TChunkAccess::Read);
    std::memcpy(out + done, chunk + off, static_cast<size_t>(piece));
    fPos64 += piece;
    done += piece;
  }
  return done;
}

int64_t TSqueezedStream::Write(const void* Buffer, int64_t Count) {
  if (fReadOnly || Count <= 0) return 0;
  int64_t end;
  if (__builtin_add_overflow(fPos64, Count, &end) || (end - 1) / kChunkSize >= kMaxChunkCount)
    throw ESqueezedStreamError(Format("Writing %d bytes at %d exceeds the compressed stream's limit of %d chunks",
                                      Count, fPos64, kMaxChunkCount));
  const auto* in = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const int64_t off = fPos64 % kChunkSize, piece = std::min(Count - done, kChunkSize - off);
    uint8_t* chunk = Get_Chunk(fPos64 / kChunkSize, TChunkAccess::Write);
    std::memcpy(chunk + off, in + done, static_cast<size_t>(piece));
    fPos64 += piece;
    done += piece;
    fSize64 = std::max(fSize64, fPos64);
    if (fSize64 != fRoot.Size()) fRoot.Set_Size(fSize64);
  }
  return done;
}

int64_t TSqueezedStream::WriteZero(int64_t Count) {
  if (Count <= 0) return 0;
  const std::vector<uint8_t> zeros(static_cast<size_t>(std::min(Count, kZeroPiece)), 0);
  int64_t done = 0;
  while (done < Count) {
    const int64_t piece = std::min<int64_t>(Count - done, static_cast<int64_t>(zeros.size()));
    const int64_t n = Write(zeros.data(), piece);
    done += n;
    if (n < piece) break;
  }
  return done;
}

void TSqueezedStream::Flush() {
  if (fClosed) return;
  fChunkCache->FlushAll();
  fIndexTree->FlushAll();
  if (fRoot.Changed) Write_Root();
  fStream64->Flush();  // data are on disk only once the container file's own cache is out
}

void Squeezed_Detail_Rows(TStream64& Stream, std::vector<std::string>& A) {
  auto* s = dynamic_cast<TSqueezedStream*>(&Stream);
  if (!s) return;
  A.insert(A.end(), {"Compression engine:", std::to_string(s->Get_CompressionEngine())});
  if (s->Get_CompressionEngine() != ceDeflate)
    A.insert(A.end(), {"Compression details:", Format("%d chunks, %d sparse, %d compressed", s->Root().Chunk_Count(),
                                                      s->Get_SparseChunks(), s->Get_CompressedChunks())});
}

void TSqueezedStream::Close() {
  if (fClosed) return;
  try {
    Flush();
    Stamp_Closed();
  } catch (...) {
    fClosed = true;
    try {
      fStream64->Close();
    } catch (...) {
    }
    throw;
  }
  fClosed = true;
  fStream64->Close();
}

}  // namespace rq
