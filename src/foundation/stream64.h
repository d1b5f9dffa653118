#pragma once
// 64-bit image streams: the abstract TStream64 that every image container derives from, and
// TBigFileStream, the raw image over a chain of fixed-size segment files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/segchain.h"
#include "platform/filesys.h"

namespace rq {

// The write cache of a raw image stream, in bytes.
inline constexpr int64_t kWriteCacheSize = 32768;

class TStream64 : public TStream {
 public:
  bool ReadOnly() const { return fReadOnly; }
  int64_t Position64() { return Seek64(0, soCurrent); }
  void Set_Position64(int64_t p) { Seek64(p, soBeginning); }
  // The size, told by seeking to the end (the position is kept).
  int64_t GetSize64();
  int64_t Size64() { return GetSize64(); }
  void Set_Size64(int64_t n) { SetSize64(n); }
  std::string Segment_Name(int64_t i) { return GetSegmentName(i); }
  // The names of all segments, the first first.
  std::vector<std::string> Segment_Names();
  int64_t Segment_Size(int64_t i) { return GetSegmentSize(i); }

  virtual void SetSize64(int64_t NewSize) {}
  // Name of segment Index, "" outside the list.
  virtual std::string GetSegmentName(int64_t Index) = 0;
  // Bytes held by segment Index.
  virtual int64_t GetSegmentSize(int64_t Index) = 0;
  virtual std::string Info() { return "Abstract TStream64"; }
  virtual int64_t Segment_Count() { return 1; }
  // Why the image opened is incomplete (its writer did not finish it, or files were cut short);
  // "" when it is complete as far as its format can tell. What it holds can still be read.
  const std::string& Incomplete_Reason() const { return fIncompleteReason; }
  // Tells a writer that stops before the end (a failed or cancelled copy) to leave the image
  // marked unfinished when it is closed, where its format can say so.
  virtual void Mark_Unfinished() {}
  virtual void Update() {}
  // A reader of the stream's bytes (offsets as Seek64's) that one other thread may use while the
  // stream goes on being used here: nullptr unless every byte Read would answer lies as it is
  // in the files (a raw image with no write pending). Valid after the stream closes.
  virtual std::unique_ptr<TPositionalReader> Concurrent_Reader() { return nullptr; }
  void Flush() override {}
  // Origin 0 sets the position, 1 adds to it, 2 adds to the size. Answers the new position; a
  // negative result answers -1 and puts the position at 0; another origin answers -1 and leaves
  // the position alone. Seeking beyond the size is allowed.
  virtual int64_t Seek64(int64_t Offset, int Origin);

  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return Seek64(offset, origin); }
  int64_t Size() override { return Size64(); }
  void SetSize(int64_t newSize) override { SetSize64(newSize); }

 protected:
  int64_t fPos64 = 0;     // current position, never negative
  int64_t fSize64 = 0;    // logical size in bytes
  bool fReadOnly = false;  // writes are refused and nothing is created
  std::string fIncompleteReason;  // see Incomplete_Reason
};

// Flushes an image stream being written now and then, so that a writer that is killed leaves an
// image that opens with what it held at the last flush: once kFlushEveryBytes were written or
// kFlushEveryMs passed since the last flush, but never sooner than ten times what the last flush
// took (an LZ4 image compresses its whole segment so far), so flushing costs at most a tenth of
// the time.
class TFlushPacer {
 public:
  static constexpr int64_t kFlushEveryBytes = int64_t{64} << 20;
  static constexpr int64_t kFlushEveryMs = 10000;
  explicit TFlushPacer(TStream64& Stream);
  // Counts Bytes just written and flushes when it is time. Raises what the stream's Flush raises.
  void Written(int64_t Bytes);

 private:
  TStream64& stream_;
  int64_t bytes_ = 0;   // written since the last flush
  int64_t lastMs_;      // monotonic ms of the last flush (or of the start)
  int64_t costMs_ = 0;  // what the last flush took
};

// A stream over a chain of segment files that each hold fSegmentSize bytes but the last: the
// raw segmented image and the LZ4 image share their naming, sizes and handles through it.
class TSegmentedStream64 : public TStream64 {
 public:
  std::string GetSegmentName(int64_t Index) override { return fChain.Name(Index); }
  // Bytes held by segment Index: earlier segments are full, the last holds the rest.
  int64_t GetSegmentSize(int64_t Index) override;
  int64_t Segment_Count() override { return fChain.Count(); }
  // The name of the segment that holds the current position.
  std::string Current_Segment_Name();
  int64_t Segment_Size_Setting() const { return fSegmentSize; }
  // Grows by writing a zero byte at NewSize - 1 (the kind's Write fills what lies between);
  // shrinks through the kind's Shrink_To. The position ends at NewSize. Raises EStreamError
  // "Cannot change size of read-only stream %s" / "Cannot change size of stream %s to %d" (a
  // negative size), and as Write and Shrink_To.
  void SetSize64(int64_t NewSize) override;

 protected:
  TSegmentedStream64(const std::string& FileName, uint16_t AMode, int64_t ASegmentSize)
      : fChain(FileName, AMode), fSegmentSize(ASegmentSize) {}
  // Segment 0's name, or ClassName + " - no name assigned".
  std::string Chain_Info(const char* ClassName) const;
  // The handle of segment i; for writing, segments up to i are prepared first (raises as
  // Prepare_Segments).
  int Segment_Handle(int64_t i, bool forWriting);
  // Makes sure segments 0..n exist as the kind's format wants them.
  virtual void Prepare_Segments(int64_t n) = 0;
  // Cuts the image to NewSize (below the size): the segment holding the new end is shortened,
  // the segment files behind it are deleted, and the size and position become NewSize.
  virtual void Shrink_To(int64_t NewSize) = 0;
  // Deletes the segment files behind segment n, whether this stream opened them or not: a stale
  // follow-on would be in the way when the image grows again, and a full segment followed by one
  // would bring old bytes back when the image is opened again.
  void Drop_Segments_After(int64_t n);
  // Closes for a kind's destructor (which must call it: Close is the kind's own); what Close
  // raises is logged as "Closing <segment 0>: <message>" and swallowed.
  void Close_Quietly() noexcept;

  TSegmentChain fChain;   // segment names and handles (FHandle, fFileNames, Mode)
  int64_t fSegmentSize;   // S > 0: the size of every segment but the last
};

class TBigFileStream : public TSegmentedStream64 {
 public:
  // AMode = fmCreate creates a new image (replacing segment 0's file) after the folder and
  // free-space questions for min(ASegmentSize, AnExpectedSize) bytes; any other mode opens an
  // existing one, discovering its follow-on segments. ASegmentSize is the size of every segment
  // but the last (kSingleFileSegmentSize for one file). Raises EArgumentOutOfRangeException for
  // ASegmentSize <= 0, ENotifyException(kUserCancelNoShow) on a Cancel, EFCreateError,
  // EFOpenError.
  TBigFileStream(const std::string& FileName, uint16_t AMode, int64_t ASegmentSize, int64_t AnExpectedSize);
  // Closes; what Close would raise is logged and swallowed.
  ~TBigFileStream() override { Close_Quietly(); }

  // Answer the bytes moved; reads stop at the end of the last file, writes of a read-only
  // stream move nothing. Raise as Segment_Handle for writing.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  std::string Info() override;
  // Writes the cache out. Raises EInOutError when cached bytes could not be written, now or in
  // an earlier flush that nobody was told of, and ENotifyException(kUserCancelNoShow) after the
  // write-error box.
  void Flush() override;
  // Flushes and closes every segment handle (they reopen on later use). Raises as Flush; the
  // handles are closed in every case.
  void Close() override;
  // Over every segment's file; nullptr while the write cache holds bytes or a segment cannot be
  // opened or read from another thread.
  std::unique_ptr<TPositionalReader> Concurrent_Reader() override;

  // Answers the bytes accepted (at most kWriteCacheSize) into the cache for handle h at offset
  // o, 0 when the cache could not be written out first.
  int64_t Cache_Write(int h, int64_t o, const void* Buffer, int64_t NumBytes);
  // Writes the cached bytes out and empties the cache; true when it was empty or written whole.
  // A failed write shows the "(VQ#600)" box and raises ENotifyException(kUserCancelNoShow).
  bool Cache_Flush();

 private:
  // Creates the missing segments up to n, opens 0 to n and brings 0 to n-1 to full size.
  // Raises EFCreateError, EFOpenError "Cannot open file %s", EStreamError "Could not enlarge %s".
  void Prepare_Segments(int64_t n) override;
  // Flushes the cache and cuts the file at the new end. Raises EOSError when it cannot be cut.
  void Shrink_To(int64_t NewSize) override;
  // Writes the cache out, then NumBytes (a cache's worth or more) straight to handle h at offset
  // o: a large write gains nothing from a copy into the cache. Answers NumBytes, or 0 when a
  // write failed (told as Cache_Flush tells it).
  int64_t Write_Direct(int h, int64_t o, const void* Buffer, int64_t NumBytes);
  // Writes NumBytes at offset o of handle h. Answers true when all were written; a short write
  // is remembered for the next Flush and answers false. Shows the "(VQ#600)" box
  // and raises ENotifyException(kUserCancelNoShow) when the write fails outright.
  bool Write_Out(int h, int64_t o, const void* Buffer, int64_t NumBytes);
  // Sets room aside in the segment file of handle h ahead of a write of offsets o..End-1 there
  // that lengthens the file from its end on: writes into room set aside skip the file system's
  // reservation block by block (measured 15 % faster). From the file's end on, kClaimAhead bytes
  // at least, within the segment. Gives back what was set aside and left unused when the writes
  // move to another segment file or jump past the end.
  void Claim_Ahead(int h, int64_t o, int64_t End);
  // Gives back the room set aside past the end of the segment file last claimed in.
  void Release_Claim();
  // Remembers a flush failure the caller has not been told of.
  // Reason: the failure in the system's words, for the write that meets it ("" when unknown).
  void Note_Flush_Failure(const std::string& text, uint32_t code, const std::string& Reason = "");
  [[noreturn]] void Raise_Flush_Failure();

  std::unique_ptr<uint8_t[]> WC;   // the write cache, kWriteCacheSize bytes, made on first use
  int WC_h = -1;                   // handle the cached bytes belong to; -1 when the cache is empty
  int64_t WC_o = 0;                // offset in that file of the first cached byte
  int64_t WC_i = 0;                // number of cached bytes, 0..kWriteCacheSize
  static constexpr int64_t kClaimAhead = int64_t{64} << 20;
  int64_t fClaimSeg = -1;          // the segment with room set aside ahead of the writes; -1 none
  int64_t fClaimTo = 0;            // its room set aside up to this offset
  bool fNoClaims = false;          // the file system sets no room aside
  std::string fFlushError;         // a dropped flush not yet reported; "" when none
  uint32_t fFlushErrorCode = 0;    // its Windows error number
  std::string fFlushReason;        // its sentence in the system's words (a full disk); "" when unknown
};

}  // namespace rq
