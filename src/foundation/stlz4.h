#pragma once
// The ".imz" image: a chain of segment files, each an 8-byte header ("IMZ " and the
// little-endian 32-bit length L of its data) followed by one LZ4 block (block format, no frame)
// that fills the rest of the file and decompresses to exactly L bytes. Segment k holds the image
// bytes k x S .. k x S + L - 1; every segment but the last has L = S, and an opened image takes S
// from its first segment. One segment at a time lives uncompressed in memory; it is compressed
// back into its file when another segment is needed, on Flush and on Close.
// While a writer has changed the image and not yet closed it, segment 0 starts with "IMZ~"
// instead of "IMZ ": a chain whose writer was stopped or killed opens as incomplete (a follow-on
// segment it had only begun, an empty file, then ends the chain), one that was closed opens as
// before. Chains written without this mark read as complete.
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/segchain.h"
#include "foundation/stream64.h"

namespace rq {

// The segment size of images written by the copy functions.
inline constexpr int64_t kLZ4ImageSegmentSize = 268435456;
// The largest piece one Write hands to a segment.
inline constexpr int64_t kLZ4WritePiece = 32768;
// Read_All and Write_All fall back to pieces of this size when one transfer fails.
inline constexpr int64_t kLZ4TransferPiece = 65536;
// The largest piece of a block Write_All hands to the file system in one call.
inline constexpr int64_t kLZ4WriteOutPiece = int64_t{1} << 20;
// The bytes of a segment file's header.
inline constexpr int64_t kLZ4HeaderSize = 8;
// The largest segment size an image is created with or opened at: the size the copy functions
// write. A header that claims more is refused, since the whole segment is held in memory.
inline constexpr int64_t kLZ4MaxSegmentSize = kLZ4ImageSegmentSize;

// The segment buffers of every open LZ4 image together stay within a limit: before a stream
// allocates its buffer, the unchanged buffers of the streams used longest ago are released
// (they load again on their next use). The default limit is a quarter of the physical memory,
// at least 1 GiB. A buffer that does not fit even then raises EOutOfMemory.
int64_t LZ4_Segment_Memory_Limit();
// Sets the limit in bytes; 0 or less restores the default.
void Set_LZ4_Segment_Memory_Limit(int64_t Bytes);
// The bytes the segment buffers of all open LZ4 images hold now.
int64_t LZ4_Segment_Memory_Held();
// True when the Count bytes at Head begin a segment file of an LZ4 image (its header, finished
// or still being written).
bool Is_LZ4_Image_Start(const uint8_t* Head, int64_t Count);
// True when the file name begins as a segment file of an LZ4 image (Is_LZ4_Image_Start).
bool Is_LZ4_Image_File(const std::string& name);

class TLZ4Stream : public TSegmentedStream64 {
 public:
  // AMode = fmCreate creates a new image (segment 0 created empty, after the folder and
  // free-space questions for min(ASegmentSize, AnExpectedSize) bytes) whose segments hold
  // ASegmentSize bytes; any other mode opens an existing image, whose segment size is the length
  // in its first header (a missing .001 ends it silently, a later missing segment is asked for
  // only where a later segment of the set stands beside it, else it ends the image,
  // a segment whose length differs from the first is the last one; an unfinished image, see
  // above, ends silently at a missing or empty follow-on and opens with Incomplete_Reason set).
  // Raises EArgumentOutOfRangeException for a segment size outside 1..LZ4's input limit,
  // ENotifyException(kUserCancelNoShow) on a Cancel, EFCreateError, EFOpenError (also
  // "'%s' contains no valid header. %s." for a header that is missing, damaged or impossible).
  TLZ4Stream(const std::string& FileName, uint16_t AMode, int64_t ASegmentSize, int64_t AnExpectedSize);
  // Closes; what Close would raise is logged and swallowed.
  ~TLZ4Stream() override { Close_Quietly(); }

  // Answers the bytes copied. Reads are not clipped at the size: they end only behind the last
  // segment, and bytes of a segment never written read as zeros. Raises as Load_UC.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Answers the bytes taken (0 for a read-only stream). Raises as Load_UC and Prepare_Segments.
  int64_t Write(const void* Buffer, int64_t Count) override;
  std::string Info() override;
  // Compresses the segment in memory into its file when it holds changes. Raises as Flush_UC.
  void Flush() override { Flush_UC(); }
  void Mark_Unfinished() override { fUnfinished = true; }
  // Flushes, then frees the segment buffer and closes every handle, in every case.
  // Raises as Flush_UC; calling it twice is harmless.
  void Close() override;

  // Answers the length in the header of the segment file open as handle (named name).
  // Raises EFOpenError "'%s' contains no valid header. %s." for a file under 8 bytes
  // ("Size is less than 8") or a header Check_LZ4_Header refuses.
  static int64_t GetSize_by_Header(int handle, const std::string& name, bool* Busy = nullptr);
  // Reads the header at the start of the file: true, L and "OK", or false and the error text
  // ("IMZ header error: invalid handle" / "...: FileSeek64 failure" / "...: FileRead failure").
  // Busy, when given, tells whether the header carries the mark of an unfinished writer.
  static bool Check_LZ4_Header(int handle, uint32_t& L, std::string& text, bool* Busy = nullptr);

  // Makes segment n the one in memory, writing the changed one back first.
  // Raises as Flush_UC and Uncompress_Segment.
  void Load_UC(int64_t n);
  // Compresses the changed segment in memory into its file (header and block; the file is cut
  // behind the block, synced and closed). Nothing when there are no changes.
  // Raises EInOutError "IMZ FileSeek64 error" / "IMZ FileWrite error", and as Prepare_Segments.
  void Flush_UC();

 private:
  // Fills UC with segment n (no data for a missing, empty or too short file; everything behind
  // its length reads as zeros). Unsaved changes in UC are dropped: use Load_UC.
  // Raises ENotifyException "IMZ Error: FileRead failed to read the requested data" / "IMZ Error:
  // Decompressed size mismatches expected size", EFOpenError for a damaged header, EInOutError
  // "IMZ FileRead error".
  void Uncompress_Segment(int64_t n);
  // Answers the bytes of Count copied into segment n at offset. Raises as Load_UC.
  int64_t Write_to_Segment(const uint8_t* Buffer, int64_t n, int64_t offset, int64_t Count);
  // Creates the missing segment files up to n and brings every segment before n to its full
  // length (zeros where nothing was written), so the chain reopens with every byte; opens n.
  // Raises EFCreateError, EFOpenError "Cannot open file %s", and as Flush_UC.
  void Prepare_Segments(int64_t n) override;
  // Rewrites segment i with length S when it is shorter.
  void Fill_Segment(int64_t i);
  // Rewrites the segment that holds the new end with its shorter length (an empty image keeps
  // segment 0 as an empty file) and deletes the segment files behind it.
  void Shrink_To(int64_t NewSize) override;
  // Answer the bytes moved; one transfer, or pieces of kLZ4TransferPiece after it failed.
  // Raise EInOutError "IMZ FileRead error" / "IMZ FileWrite error" when a piece moves nothing.
  static int64_t Read_All(int h, uint8_t* buffer, int64_t n);
  // Writes in pieces of kLZ4WriteOutPiece; a short piece ends it (answering the bytes moved), a
  // failed one hands the rest to Write_Pieces.
  static int64_t Write_All(int h, const uint8_t* buffer, int64_t n);
  static int64_t Write_Pieces(int h, const uint8_t* buffer, int64_t n);
  // Answers the length of segment file h (named name) found at opening; raises EFOpenError when
  // it cannot belong to a chain of segment size S (first: when it cannot be a segment size).
  // A busy first segment makes the image incomplete; in an incomplete image a follow-on file
  // under 8 bytes holds nothing and ends the chain.
  int64_t Opened_Length(int h, const std::string& name, bool first);
  // Marks segment 0 busy before the first change reaches a file.
  void Begin_Writing();
  // After a clean flush: gives segment 0 its finished magic again, unless the image was
  // incomplete when opened. Raises EInOutError "IMZ FileWrite error".
  void Finish_Writing();
  // Puts magic in front of segment 0 when it has a header with another one.
  void Put_First_Magic(const uint8_t* magic);
  // Makes UC (S bytes, zeros) when there is none, within the limit of all streams' buffers.
  // Raises EOutOfMemory.
  void Allocate_UC();
  // Frees UC (unsaved changes must have been written); the segment loads again when used.
  void Release_UC();
  // Frees the unchanged buffers of other streams, longest unused first, until need more bytes
  // fit the limit; false when they cannot be made to fit.
  static bool Make_Room(const TLZ4Stream* self, int64_t need);
  // The bytes of fully loaded segment n, or raises what its failed load raised.
  void Uncompress_Into_UC(int64_t n);
  // Zeros the stale bytes of UC from UC_maxo up to end (no further than UC_used).
  void Clear_Stale(int64_t end);

  // Unmaps a buffer of Map_Zero_Pages.
  struct Unmap {
    size_t bytes;  // the length of the whole mapping
    void operator()(uint8_t* p) const;
  };
  using Zero_Pages = std::unique_ptr<uint8_t[], Unmap>;
  // Answers n zero bytes of fresh anonymous memory: the kernel supplies zero pages as they are
  // first touched, so nothing is cleared up front, and a large buffer may use huge pages. An
  // inaccessible page follows the buffer. Raises EOutOfMemory.
  static Zero_Pages Map_Zero_Pages(int64_t n);
  // Answers the block buffer with room for n bytes; its content is lost when it grows. Raises
  // EOutOfMemory.
  static uint8_t* CB_Room(int64_t n);
  // Lets the kernel take the block buffer's pages back while no image needs them.
  static void Lend_Block_Buffer();

  // One block buffer for every stream: a block is only ever in it while one segment is loaded
  // or written back, on the one thread that uses the streams. It grows to the largest block
  // met and is kept, so no load or write-back maps and faults in fresh pages.
  struct TBlockBuffer {
    Zero_Pages Pages{nullptr, Unmap{0}};
    int64_t Size = 0;  // bytes usable at Pages
  };
  static TBlockBuffer& Block_Buffer();
  // The segment buffer a stream gave up last (one at most, lent to the kernel meanwhile), for
  // the next stream of the same segment size; not counted in the shared limit, which counts
  // what open images hold. Used bytes from its start are stale, the rest zeros.
  struct TSpareSegment {
    Zero_Pages Pages{nullptr, Unmap{0}};
    int64_t Bytes = 0;  // mapped bytes, as UC_bytes
    int64_t Used = 0;
  };
  static TSpareSegment& Spare_Segment();

  Zero_Pages UC;                     // S bytes: segment UC_i up to UC_maxo; made on first use
  int64_t UC_maxo = 0;               // the data length of segment UC_i, 0..S
  // UC_maxo..UC_used: bytes left by an earlier segment or a failed load, cleared before they
  // become data; UC_used..S: zeros. UC_maxo <= UC_used <= S. Bytes behind UC_maxo read as zeros.
  int64_t UC_used = 0;
  int64_t UC_i = -1;                 // the segment in UC; -1 for none
  bool UC_dirty = false;             // UC holds changes not yet in segment UC_i's file
  int64_t UC_bytes = 0;              // the bytes UC maps (counted in the shared limit); 0 without UC
  uint64_t Last_Use = 0;             // when UC was last used, in the shared order of uses
  // Segments whose load failed, with what the failure raised: a damaged segment is not read and
  // decompressed again for every sector asked of it.
  std::map<int64_t, std::exception_ptr> Failed_Loads;
  bool fWriting = false;             // segment 0 is marked busy because of this stream
  bool fUnfinished = false;          // its writer stopped early: Close leaves segment 0 busy
};

}  // namespace rq
