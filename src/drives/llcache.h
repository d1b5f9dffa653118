#pragma once
// The write-back sector cache every drive reads and writes small pieces through, and the I/O error
// prompt that decides whether a caller gets an unreadable sector's bytes anyway.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rq {

class TLowLevelDrive;

enum TSectorDirty : uint8_t { sd_Ok = 0, sd_WDirty = 1, sd_RDirty = 2 };
enum TCacheError : uint8_t { ce_Ok = 0, ce_ReadError = 1, ce_WriteError = 2 };

struct RSectorStatus {
  TSectorDirty Dirty = sd_RDirty;  // sd_RDirty: the bytes are not loaded and mean nothing
  TCacheError ErrorType = ce_Ok;
  uint16_t ErrorNumber = 0;        // drive error code of the failed load or write-back, else 0
};

// One run of consecutive sectors of a drive.
class TCacheBuffer {
 public:
  TCacheBuffer(int32_t AMaxSize, TLowLevelDrive* ADrive);

  // True when sector l lies in the current run.
  bool Includes(int64_t l) const { return Size > 0 && l >= FirstSector && l - FirstSector < Size; }
  // Sets the status of every sector of the run.
  void Set_Status(TSectorDirty DirtyFlag, TCacheError AnErrorType, uint16_t AnErrorNumber);
  // Copies sector LBA into Buf (512 bytes). Answers False with 0xFF02 (not in the run), 0xFF03
  // (the run could not be loaded) or the sector's error when the drive's handler does not let
  // it pass; an error let pass still leaves its code in ErrCode.
  bool Read(int64_t LBA, uint8_t* Buf, uint16_t& ErrCode);
  // Puts 512 bytes of Buf into the run as changed; LBA must lie in the run (else 0xFF02, False).
  bool Write(int64_t LBA, const uint8_t* Buf, uint16_t& ErrCode);
  // As Read, without copying: a pointer into Data that dies when the buffer is recycled, cleared
  // or freed; nullptr when Read would answer False.
  uint8_t* Get_Read_Ptr(int64_t LBA, uint16_t& ErrCode);
  // Writes back changed sectors, then loads the run. A failed device read is no failure here:
  // the run is read again sector by sector, good sectors are kept and each unreadable one holds
  // zeros and its error. False only when the write-back failed.
  bool Read_Cache();
  // Writes back the changed sectors under the drive's lock. True when nothing was changed or
  // everything reached the device; False when the lock failed (the sectors stay changed) or a
  // write failed, even when the user chose to ignore it.
  bool Flush();
  bool Any_Dirty() const;
  // Status of sector l, which must lie in the run.
  RSectorStatus& Status_Of(int64_t l) { return Status[static_cast<size_t>(l - FirstSector)]; }

  int32_t Size = 0;               // sectors in the run; 0 for a fresh buffer; <= MaxSize
  const int32_t MaxSize;          // capacity in sectors
  std::vector<RSectorStatus> Status;  // MaxSize entries; entry i is sector FirstSector + i
  std::vector<uint8_t> Data;      // MaxSize * 512 bytes
  int64_t FirstSector = 0;        // the run is [FirstSector, FirstSector + Size - 1]
  uint64_t TimeStamp = 0;         // recency tick of the last access; 0 for a fresh buffer
  TLowLevelDrive* const Drive;    // not owned

 private:
  bool Write_Back_Run(bool AllDirty);
  bool Write_Back_One(int64_t i, bool& Failed);
  uint8_t* Sector_Ptr(int64_t l) { return Data.data() + (l - FirstSector) * 512; }
  bool Judge_Read(int64_t LBA, uint16_t& ErrCode);
};

// Fixed buffers, chosen by least recent use; runs never overlap and lie inside the drive.
class TCache {
 public:
  TCache(int ADims, int32_t ASize, TLowLevelDrive* ADrive);
  // Frees the buffers without writing back: a cache outliving its drive's transfers must not
  // call into a half-destroyed drive. Owners flush first (TLowLevelDrive::Close).
  ~TCache() = default;

  // The buffer holding l, or a recycled one placed around l; nullptr when l lies outside the
  // drive or the least recently used buffer could not be written back.
  TCacheBuffer* Get_Cache(int64_t l);
  // Writes Ch back and places a fresh, unloaded run around l. False when either fails.
  bool Recycle(TCacheBuffer& Ch, int64_t l);
  // Places Ch's run: contains l, as long as possible up to MaxSize, inside the drive, not
  // overlapping another run; cut short before the next run, then extended downwards.
  bool Set_Cache_Region(TCacheBuffer& Ch, int64_t l);
  // Sector-by-sector copies through Get_Cache; stop at the first failing sector (0xFF01 when
  // no buffer could be had).
  bool Read(int64_t LBA, int32_t Count, uint8_t* Buf, uint16_t& ErrCode);
  bool Write(int64_t LBA, int32_t Count, const uint8_t* Buf, uint16_t& ErrCode);
  uint8_t* Get_Read_Ptr(int64_t LBA, uint16_t& ErrCode);
  // Flushes the buffers in order, stopping at the first failure. True when all succeeded.
  bool Flush();
  // Drops every run's contents unwritten.
  void Clear();
  bool Any_Dirty() const;
  // Copies freshly written device data into clean cached copies of [LBA, LBA + Count).
  void Refresh(int64_t LBA, int32_t Count, const uint8_t* Buf);

  std::vector<std::unique_ptr<TCacheBuffer>> List;  // fixed after construction
  const int32_t Size;             // capacity of each buffer in sectors
  TLowLevelDrive* const Drive;    // not owned
};

// Reads Count sectors from LBA into Buf with one Read of the drive. When that fails they are read
// again one by one, so that a bad sector costs only itself: each unreadable one becomes 512 zeros
// (never bytes a failed transfer left behind) and Mark(i, code) is called for it, code never 0.
// Answers whether the single read succeeded. Raises only what Read raises.
bool Read_Marking_Bad(TLowLevelDrive& Drive, int64_t LBA, int32_t Count, uint8_t* Buf,
                      const std::function<void(int32_t, uint16_t)>& Mark);

// Judges I/O errors of one drive: asks once per error, remembers "ignore all" per kind of
// operation and error number, and after a Cancel fails every later error without asking.
class TIOErrorHandler {
 public:
  explicit TIOErrorHandler(TLowLevelDrive* ADrive);
  virtual ~TIOErrorHandler() = default;

  // True to go on with the sector's bytes, False to give up. May ask the user.
  virtual bool Check(TCacheError ErrorType, uint16_t ErrorNumber, int64_t Sector);
  bool Is_Ignored(TCacheError ErrorType, uint16_t ErrorNumber) const;
  void Add_Ignored(TCacheError ErrorType, uint16_t ErrorNumber);
  void Clear_Exception_List();

  std::vector<int32_t> IgnoreList;  // sorted keys (ErrorType << 16) | ErrorNumber
  bool Cancel = false;              // set by a Cancel answer until Clear_Exception_List
  TLowLevelDrive* const Drive;      // not owned
  int64_t LastChange;               // monotonic ms of creation or of the last added key
};

}  // namespace rq
