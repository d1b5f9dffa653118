// Whole-range operations of a drive: imaging into an image file, writing an image back, copies
// between drives, filling, comparing, large reads and writing the virtual-write overlay.
//
// Every operation that overwrites a drive first asks the overwrite guard (a drive read as evidence
// is refused), then asks the user with the drive's name and size, brackets its writes with
// Lock/Unlock and logs the number of sectors the device really accepted.
#include <algorithm>
#include <cstring>
#include <memory>

#include "drives/imgreadback.h"
#include "drives/llcache_run.h"
#include "drives/lldrive.h"
#include "drives/ntio.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/stacks.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "foundation/stream64.h"
#include "platform/clock.h"
#include "platform/filesys.h"
#include "platform/storage.h"
#include "platform/termsignal.h"
#include "platform/volinfo.h"

namespace rq {

namespace {

constexpr int32_t kSectorsPerTransfer = 64;
// Sectors CopyToFile reads in one transfer where that answers what reading sector by sector does.
constexpr int32_t kWindowSectors = 2048;
constexpr int64_t kFlushIntervalMs = 2000;
constexpr int64_t kFlushBoundary = 65536;

TOverwriteGuard& Guard() {
  static TOverwriteGuard g;
  return g;
}

bool Is_User_Cancel(const std::exception& e) {
  return dynamic_cast<const EAbort*>(&e) != nullptr || std::string(e.what()) == kUserCancelNoShow;
}

// The termination check of the long loops, once per piece: the program is asked to end (a
// logout, a service stop), and the operation stops as a confirmed stop does, unasked, with the
// silent abort (Report_Written then logs the signal).
void Check_Termination() {
  if (Termination_Signal() != 0) Raise_Notify(kUserCancelNoShow);
}

// The stop check of the long loops: a stop request the user confirms raises the silent abort.
void Check_Stop(bool requested) {
  if (requested && Confirm_Cancel("")) Raise_Notify(kUserCancelNoShow);
}

bool Has_Extension(const std::string& name, const std::string& ext) {
  const std::string e = Path_Name_Part(name);
  if (e.size() < ext.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(e[e.size() - ext.size() + i])) != ext[i]) return false;
  return true;
}

// A refused or declined overwrite answers False after telling the user why.
bool Approve_Overwrite(TLowLevelDrive& d, const std::string& what, int64_t firstSector, int64_t sectors,
                       const std::vector<std::string>& filesRead) {
  const std::string conflict = Overwrite_Conflict(d, filesRead);
  if (!conflict.empty()) {
    LogMessage(what + " refused: " + conflict);
    Message_Dlg(conflict, mtError, Btn(mbOK));
    return false;
  }
  const std::string q =
      Format("%s will overwrite %.0n sector(s) from sector %.0n of\r\n%s (%s).\r\n"
             "Everything stored there will be lost. Do you want to go on?",
             what, double(sectors), double(firstSector), d.Info_Drive_Letter_Ex(),
             Size_Str(double(d.Total_Sectors()) * 512, 5));
  return Message_Dlg(q, mtWarning, Btns(mbYes, mbNo), 0, mbNo) == mrYes;
}

// Takes the device lock of a writing operation; a failure is shown and answers False.
bool Lock_For(TLowLevelDrive& d, const char* tag) {
  if (d.Lock()) return true;
  Message_Dlg(Format("Could not lock %s", d.Info_Drive_Letter_Ex()) + tag, mtError, Btn(mbCancel), 310);
  return false;
}

// Releases the lock; a failure raises the operation's unlock text.
void Unlock_For(TLowLevelDrive& d, const char* text) {
  if (!d.Unlock()) Raise_Notify(Format(text, d.Info_Drive_Letter_Ex()));
}

void Report_Written(TLowLevelDrive& d, const std::string& what, int64_t before, bool ok) {
  const int signal = Termination_Signal();
  const std::string end = ok       ? ""
                          : signal ? " (not completed: the program was terminated by a signal (" + Signal_Name(signal) + "))"
                                   : " (not completed)";
  LogMessage(Format("%s: %.0n sector(s) written to %s%s", what, double(d.Sectors_Written() - before),
                    d.Info_Drive_Letter_Ex(), end));
}

// The image stream CopyToFile creates for the name and choices, under the name's working name.
std::unique_ptr<TStream64> Create_Image(const std::string& name, bool compressed, int64_t segment, int64_t expected,
                                        uint8_t ace) {
  const std::string working = Working_Name(name);
  if (compressed) return std::make_unique<TSqueezedStream>(working, fmCreate, segment, expected, ace);
  if (Has_Extension(name, ".imz"))
    return std::make_unique<TLZ4Stream>(working, fmCreate, kLZ4ImageSegmentSize, expected);
  return std::make_unique<TBigFileStream>(working, fmCreate, segment, expected);
}

// The stream an image is read through: compressed and LZ4 containers are unpacked, anything else
// is raw. Opened read-only: the image is evidence.
std::unique_ptr<TStream64> Open_Image(const std::string& name, int64_t segment) {
  if (Has_Extension(name, ".imc")) return std::make_unique<TSqueezedStream>(name, fmOpenRead, segment, 0, 3);
  if (Has_Extension(name, ".imz")) return std::make_unique<TLZ4Stream>(name, fmOpenRead, kLZ4ImageSegmentSize, 0);
  return std::make_unique<TBigFileStream>(name, fmOpenRead, segment, 0);
}

void Close_Stream_Quietly(TStream64* s) {
  if (!s) return;
  try {
    s->Close();
  } catch (const std::exception& e) {
    LogMessage(std::string("Closing the image: ") + e.what());
  }
}

struct TImagingRun {
  TLowLevelDrive& Drive;
  TStream64& Stream;
  int64_t FromByte, Last;
  TFileCopyProgress* Progress;
  const std::vector<bool>* Restriction;
  TCopyToFileResult& Result;
  int64_t LastFlush = 0;          // monotonic ms of the last periodic flush (or of the start)
  int64_t FlushInterval = kFlushIntervalMs;  // ms from LastFlush before the next one, >= kFlushIntervalMs
  std::vector<uint8_t> Window{};  // kWindowSectors sectors read in one transfer; empty: not used
};

// The source sector of pos, or nullptr; ends is set when the member view has ended.
const uint8_t* Source_Sector(TImagingRun& r, int64_t sec, bool& ends) {
  static const TBuf512 zero{};
  uint16_t err = 0;
  if (r.Restriction) {
    const uint64_t bit = static_cast<uint64_t>(sec / TLowLevelDrive::AuditRaster());
    if (bit >= r.Restriction->size() || !(*r.Restriction)[bit]) return zero.data();
  }
  const uint8_t* p = nullptr;
  if (!r.Drive.RAID_View_On()) {
    p = r.Drive.Get_Read_Ptr(sec, err);
  } else {
    p = r.Drive.Get_Read_Ptr_For_RAID_Member(sec, err);
    if (!p && err == errOutOfRange) {
      LogMessage("\rEnd of drive reached for RAID member sector " + Format("%.0n", double(sec)) + Spaces(40));
      ends = true;
      return nullptr;
    }
  }
  // A sector the error handler let pass holds zeros in the cache and keeps its code. One it gave
  // up on (the user's Cancel, a disk that is gone) ends the run, and is counted all the same:
  // the end status tells of the error that stopped it. Outside the drive, or where the cache
  // could not be loaded, no sector was unreadable.
  if (err != 0 && (p || (err != errOutOfRange && err != errUserBreak))) ++r.Result.UnreadableSectors;
  return p;
}

// The bytes of the sectors after sec, up to want bytes, that Get_Read_Ptr would answer from
// the same cache run, right behind p's sector: loaded, error-free and not restricted. They go to
// the stream in one write with sector sec; leaving them out of Get_Read_Ptr changes nothing in
// the cache (see Peek_Run).
int64_t Ready_Run_Bytes(TImagingRun& r, int64_t sec, const uint8_t* p, int64_t want) {
  TLowLevelDrive& d = r.Drive;
  if (want <= 0 || d.RAID_View_On() || d.Hot_Enabled()) return 0;
  TCachedRun run;
  Remember_Run(d, sec, run);
  if (Peek_Run(d, run, sec) != p) return 0;  // a zero sector of a restriction or a bitmap
  int64_t n = 0;
  for (int64_t s = sec + 1; n < want; ++s) {
    if (r.Restriction) {
      const uint64_t bit = static_cast<uint64_t>(s / TLowLevelDrive::AuditRaster());
      if (bit >= r.Restriction->size() || !(*r.Restriction)[bit]) break;
    }
    const uint8_t* q = Peek_Run(d, run, s);
    if (!q || q - p != (s - sec) * 512) break;
    n += 512;
  }
  return std::min(n, want);
}

// Writes n bytes to the image. The stream is flushed at most every r.FlushInterval ms, and only
// when its size is a multiple of kFlushBoundary: a write that passes such a size is cut there.
void Put_Bytes(TImagingRun& r, const uint8_t* p, int64_t n) {
  const int64_t size = r.Stream.Size64();
  const int64_t cut = (size + n) / kFlushBoundary * kFlushBoundary - size;
  const int64_t first = cut > 0 && cut < n ? cut : n;
  for (int64_t part : {first, n - first}) {
    if (part <= 0) continue;
    r.Stream.WriteBuffer(p, part);
    r.Result.BytesWritten += part;
    p += part;
    if (r.Stream.Size64() % kFlushBoundary == 0 && Monotonic_Ms() - r.LastFlush > r.FlushInterval) {
      const int64_t start = Monotonic_Ms();
      r.Stream.Flush();
      r.LastFlush = Monotonic_Ms();
      // A flush that costs much (an LZ4 image compresses and syncs its whole segment so far)
      // waits ten times what it took: flushing never takes more than a tenth of the time.
      r.FlushInterval = std::max(kFlushIntervalMs, 10 * (r.LastFlush - start));
    }
  }
}

// True when one read of the drive answers the very bytes that Get_Read_Ptr answers sector by
// sector: no member view, hot plan, bitmap or restriction decides about sectors, and the cache
// holds no changed sector that the device does not have yet.
bool Plain_Source(const TImagingRun& r) {
  const TLowLevelDrive& d = r.Drive;
  return !r.Restriction && !d.RAID_View_On() && !d.Hot_Enabled() && !d.Is_Bitmapped() &&
         !(d.Existing_Cache() && d.Existing_Cache()->Any_Dirty());
}

// Copies the whole sectors from pos (sector-aligned) on, up to a window's worth, with reads of
// the drive of kNtMaxSectors each (the largest transfer every drive kind takes) and one write;
// answers the bytes copied. Answers 0 when they have to go sector by sector: the source is not
// plain, or the first read failed. After a failed read the window is given up for the rest of
// the run (the sectors read before it are still written): a drive that failed once is read the
// careful way, each bad sector judged and counted as always. The failed read itself is not
// counted: the sector-wise reads that follow count the failed transfers as they always have, so
// the error figure stays the same.
int64_t Copy_Window(TImagingRun& r, int64_t pos) {
  TLowLevelDrive& d = r.Drive;
  const int64_t sec = pos / 512;
  const int64_t count = std::min({int64_t{kWindowSectors}, (r.Last + 1 - pos) / 512, d.Total_Sectors() - sec});
  if (count <= 0 || !Plain_Source(r)) return 0;
  int64_t done = 0;
  bool failed = false;
  while (done < count && !failed) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kNtMaxSectors, count - done));
    const int64_t bad = d.BadReadWriteAttempts;
    uint16_t err = 0;
    failed = !d.Read(sec + done, n, r.Window.data() + done * 512, err);
    if (failed) d.BadReadWriteAttempts = bad;
    else done += n;
  }
  if (done > 0) Put_Bytes(r, r.Window.data(), done * 512);
  if (failed) r.Window.clear();
  return done * 512;
}

void Copy_Range(TImagingRun& r) {
  int64_t pos = r.FromByte;
  r.LastFlush = Monotonic_Ms();
  do {
    if (r.Progress && Interval_Elapsed(200)) {
      r.Progress->ChangeProgress(pos - r.FromByte, Percent_Of_Range(r.FromByte, r.Last, pos),
                                 Read_Error_Stat(r.Result.UnreadableSectors, (pos - r.FromByte) / 512));
      Check_Stop(r.Progress->Stop_Requested());
    }
    // The program is asked to end (a logout, a service stop): the run stops as a cancel, unasked.
    r.Result.Signal = Termination_Signal();
    Check_Termination();
    if (!r.Window.empty() && pos % 512 == 0) {
      if (const int64_t n = Copy_Window(r, pos)) {
        pos += n;
        continue;
      }
    }
    const int64_t off = pos % 512;
    int64_t n = std::min<int64_t>(512 - off, r.Last - pos + 1);
    bool ends = false;
    const uint8_t* p = Source_Sector(r, pos / 512, ends);
    if (ends) return;
    if (!p) Raise_Notify("Read failed (VQ#2020)");
    if (off + n == 512) n += Ready_Run_Bytes(r, pos / 512, p, r.Last - pos + 1 - n);
    Put_Bytes(r, p + off, n);
    pos += n;
  } while (pos <= r.Last);
}

// Count sectors one by one through the cache (the way a hot plan reads), each unreadable one as
// zeros with Mark(i, code).
void Read_Sectors_Via_Cache(TLowLevelDrive& d, int64_t LBA, int32_t Count, uint8_t* Buf,
                            const std::function<void(int32_t, uint16_t)>& Mark) {
  for (int32_t i = 0; i < Count; ++i) {
    uint16_t err = 0;
    if (!d.Read_Via_Get_Read_Ptr(LBA + i, 1, Buf + int64_t{i} * 512, err)) Mark(i, err != 0 ? err : uint16_t{errOutOfRange});
  }
}

}  // namespace

// ---- the overwrite guard ----

std::string Default_Overwrite_Conflict(const TLowLevelDrive& Target, const std::vector<std::string>& FilesRead) {
  if (FilesRead.empty()) return "";
  std::vector<std::string> paths = Target.Storage_Paths();
  // A drive may also be named by the file it stands for.
  for (const std::string& name : {Target.Info_Drive_Letter_Ex(), Target.Info_Drive_Letter_Without_Colon()})
    if (!name.empty()) paths.push_back(name);
  TStorageMap map;
  const std::vector<TStoragePlace> written = map.Places(paths);
  for (const std::string& f : FilesRead) {
    const std::vector<TStoragePlace> read = map.Places(f);
    if (read.empty() || !Write_Reaches(written, read)) continue;
    const bool same = std::any_of(written.begin(), written.end(), [&](const TStoragePlace& w) { return w.Id == read[0].Id; });
    return Format(same ? "%s is the image being read ('%s') and cannot be overwritten."
                       : "%s holds the image being read ('%s') and cannot be overwritten.",
                  Target.Info_Drive_Letter_Ex(), f);
  }
  return "";
}

TOverwriteGuard Set_Overwrite_Guard(TOverwriteGuard G) {
  TOverwriteGuard previous = std::move(Guard());
  Guard() = std::move(G);
  return previous;
}

std::string Overwrite_Conflict(const TLowLevelDrive& Target, const std::vector<std::string>& FilesRead) {
  return Guard() ? Guard()(Target, FilesRead) : Default_Overwrite_Conflict(Target, FilesRead);
}

// ---- imaging ----

bool TLowLevelDrive::CopyToFile(const std::string& FileName, bool MultiFile, bool Compressed, int64_t FromByte,
                                int64_t Cnt, TFileCopyProgress* Progress, const std::vector<bool>* Restriction,
                                uint8_t ACE, const std::string&, TCopyToFileResult* Result) {
  TCopyToFileResult local;
  TCopyToFileResult& res = Result ? *Result : local;
  res = TCopyToFileResult{};
  if (!MultiFile && Is_Fat_Folder(Path_Folder_Part(FileName))) {
    const int a = Message_Dlg(
        "The destination drive cannot handle files larger than 4 GB.\rDo you want to split the file?", mtWarning,
        Btns(mbYes, mbNo, mbCancel), 115);
    if (a != mrYes && a != mrNo) return false;  // Cancel: nothing is created
    MultiFile = a == mrYes;
  }
  const int64_t segment = MultiFile ? Image_Fragment_Size() : kSingleFileSegmentSize;
  std::unique_ptr<TStream64> stream;
  std::string name = FileName;
  try {
    if (FromByte < 0 || Cnt < 0 || FromByte > INT64_MAX - Cnt)
      Raise_Notify(Format("Invalid range: %d bytes from byte %d (VQ#2020)", Cnt, FromByte));
    // Written under its working name, and given its final name only once complete and closed.
    stream = Create_Image(FileName, Compressed, segment, Cnt, ACE);
    TImagingRun run{*this, *stream, FromByte, FromByte + Cnt - 1, Progress, Restriction, res};
    run.Window.resize(size_t{kWindowSectors} * 512);
    Copy_Range(run);
    if (auto* big = dynamic_cast<TBigFileStream*>(stream.get())) name = big->Current_Segment_Name();
    const int64_t bytes = stream->Size64();
    // Named only once closed: Close still writes, and may begin a segment file.
    stream->Close();
    res.Files = stream->Segment_Names();
    stream.reset();
    Give_Final_Names(res.Files);
    for (std::string& f : res.Files) f = Final_Name(f);
    Check_Image_Reads_Back(res.Files.front(), bytes);
    return true;
  } catch (const std::exception& e) {
    // The image stays a closed, consistent (short) file under its working name, marked unfinished
    // where its kind can be.
    if (stream) stream->Mark_Unfinished();
    Close_Stream_Quietly(stream.get());
    if (stream) res.Files = stream->Segment_Names();
    res.Cancelled = Is_User_Cancel(e);
    Handle_Error(e, "File '" + name + "' (VQ#2055)", Btn(mbCancel));
    return false;
  }
}

std::string Read_Error_Stat(int64_t BadSectors, int64_t SectorsRead) {
  std::string s = "Read errors: " + std::to_string(BadSectors);
  if (BadSectors > 0 && SectorsRead > 0)
    s += Format(" (%f%% of read data is bad)", double(BadSectors) * 100.0 / double(SectorsRead));
  return s;
}

// ---- writing an image onto the drive ----

bool TLowLevelDrive::PasteFromFile(const std::string& FileName, bool MultiFile, int64_t TargetByte, int64_t MaxCnt,
                                   TFileCopyProgress* Progress) {
  const int64_t segment = MultiFile ? Image_Fragment_Size() : kSingleFileSegmentSize;
  const std::string conflict = Overwrite_Conflict(*this, {FileName});
  if (!conflict.empty()) {
    Message_Dlg(conflict, mtError, Btn(mbOK));
    return false;
  }
  std::unique_ptr<TStream64> stream;
  int64_t size = 0;
  try {
    if (TargetByte < 0) Raise_Notify(Format("Invalid target byte %d (VQ#2231)", TargetByte));
    stream = Open_Image(FileName, segment);
    size = stream->Size64();
  } catch (const std::exception& e) {
    Close_Stream_Quietly(stream.get());
    Handle_Error(e, "File '" + FileName + "' (VQ#2231)", Btn(mbCancel));
    return false;
  }
  if (MaxCnt < size) {
    size = std::max<int64_t>(MaxCnt, 0);
    if (Message_Dlg(Format("Number of bytes to copy exceeds target maximum.\r\nSetting last source byte to be copied to %d!",
                           size),
                    mtWarning, Btns(mbOK, mbCancel)) != mrOk) {
      Close_Stream_Quietly(stream.get());
      return false;
    }
  }
  if (!Approve_Overwrite(*this, "Writing the image '" + FileName + "'", TargetByte / 512, Ceil_Div(TargetByte % 512 + size, 512),
                         {FileName}) ||
      !Lock_For(*this, " (VQ#2239)")) {
    Close_Stream_Quietly(stream.get());
    return false;
  }
  const int64_t before = SectorsWritten;
  bool ok = false;
  try {
    if (Progress)
      Progress->Setup(Info_Drive_Letter_Ex(), FileName, Format("%d:%d", TargetByte / 512, TargetByte % 512), size, true);
    const int64_t end = TargetByte + size;
    TBuf512 buf{};
    for (int64_t pos = TargetByte; pos < end;) {
      Check_Termination();
      if (Progress && Interval_Elapsed(100)) {
        Progress->ChangeProgress(pos - TargetByte, Percent_Of_Range(TargetByte, end, pos), "");
        Check_Stop(Progress->Stop_Requested());
      }
      const int64_t n = std::min<int64_t>(512 - pos % 512, end - pos);
      stream->ReadBuffer(buf.data(), n);  // a short read is an error, never a silent end
      if (n == 512) {
        uint16_t err = 0;
        if (!Write_Buffered(pos / 512, 1, buf.data(), err)) Raise_Notify(Format("Write failed, error %d (VQ#2216)", err));
      } else {
        for (int64_t i = 0; i < n; ++i) PutByte(pos + i, buf[static_cast<size_t>(i)]);
      }
      pos += n;
    }
    stream->Close();
    stream.reset();
    if (Progress) Progress->Remove();
    if (!Flush()) Raise_Notify("Flush failed (VQ#2225)");
    ok = true;
  } catch (const std::exception& e) {
    Close_Stream_Quietly(stream.get());
    if (Progress) Progress->Remove();
    Clear_Cache();  // what was not written yet is dropped
    Handle_Error(e, "File '" + FileName + "' (VQ#2231)", Btn(mbCancel));
  }
  Report_Written(*this, "PasteFromFile", before, ok);
  Unlock_For(*this, "PasteFromFile: %s UNLOCK failed (VQ#2236)");
  return ok;
}

// ---- copies between drives ----

bool TLowLevelDrive::CopyFrom_Sectors(TLowLevelDrive& FromDrive, int64_t SourceFromSec, int64_t DestFromSec,
                                      int64_t Cnt, const TChangeProgressEvent& ChangeProgress,
                                      const TCheckStopEvent& Stop_Requested) {
  if (!Approve_Overwrite(*this, "Copying sectors of " + FromDrive.Info_Drive_Letter_Ex(), DestFromSec, Cnt, {}) ||
      !Lock_For(*this, " (VQ#871)"))
    return false;
  const int64_t before = SectorsWritten;
  // Within one drive an overlapping range is copied from its end when the destination lies above.
  const bool backward = &FromDrive == this && DestFromSec > SourceFromSec && DestFromSec < SourceFromSec + Cnt;
  std::vector<uint8_t> buf(size_t{kSectorsPerTransfer} * 512);
  bool ignoreAllRead = false, ignoreAllWrite = false, ok = true;
  try {
    for (int64_t done = 0; ok && done < Cnt;) {
      Check_Termination();
      if (Interval_Elapsed(100)) {
        if (ChangeProgress) ChangeProgress(done * 512, Percent_Of_Range(0, Cnt, done));
        Check_Stop(Stop_Requested && Stop_Requested());
      }
      const auto n = static_cast<int32_t>(std::min<int64_t>(Cnt - done, kSectorsPerTransfer));
      const int64_t off = backward ? Cnt - done - n : done;
      uint16_t badCode = 0;
      const auto mark = [&](int32_t, uint16_t code) {
        if (!badCode) badCode = code;
      };
      if (FromDrive.Hot_Enabled())
        Read_Sectors_Via_Cache(FromDrive, SourceFromSec + off, n, buf.data(), mark);
      else
        Read_Marking_Bad(FromDrive, SourceFromSec + off, n, buf.data(), mark);
      if (badCode && !ignoreAllRead) {
        const int a = Message_Dlg(Format("Read error %d while reading sectors %.0n-%.0n from '%s'", badCode,
                                         double(SourceFromSec + off), double(SourceFromSec + off + n - 1),
                                         FromDrive.Info_Drive_Letter_Ex()) +
                                      " (VQ#1767)",
                                  mtError, Btns(mbCancel, mbIgnore, mbAll), 159, mbIgnore, "Ignore &All");
        if (a == mrAll) ignoreAllRead = true;
        if (a != mrIgnore && a != mrAll) ok = false;
      }
      for (bool again = ok; again;) {
        again = false;
        uint16_t err = 0;
        if (Write(DestFromSec + off, n, buf.data(), err) || ignoreAllWrite) break;
        uint16_t scsiErr = 0;
        if (Is_Scsi_Writable() && Scsi_Write(DestFromSec + off, n, buf.data(), scsiErr)) break;
        const int a = Message_Dlg(Format("Write error %d while writing sectors %.0n-%.0n to '%s'", err,
                                         double(DestFromSec + off), double(DestFromSec + off + n - 1),
                                         Info_Drive_Letter_Ex()) +
                                      " (VQ#1783)",
                                  mtError, Btns(mbCancel, mbRetry, mbIgnore, mbAll), 159, mbIgnore, "Ignore &All");
        if (a == mrRetry) again = true;
        else if (a == mrAll) ignoreAllWrite = true;
        else if (a != mrIgnore) ok = false;
      }
      done += n;
    }
  } catch (...) {
    Report_Written(*this, "CopyFrom_Sectors", before, false);
    Unlock_For(*this, "Flush %s UNLOCK failed (VQ#868)");
    throw;
  }
  Report_Written(*this, "CopyFrom_Sectors", before, ok);
  Unlock_For(*this, "Flush %s UNLOCK failed (VQ#868)");
  return ok;
}

bool TLowLevelDrive::CopyFrom(TLowLevelDrive& Drive, int64_t FromByte, int64_t ToByte, int64_t Cnt,
                              const TChangeProgressEvent& ChangeProgress, const TCheckStopEvent& Stop_Requested) {
  if (FromByte < 0 || ToByte < 0) return false;
  const int64_t count = std::max<int64_t>(Cnt, 0);
  const int64_t firstSec = ToByte / 512, secs = count ? (ToByte + count - 1) / 512 - firstSec + 1 : 0;
  if (!Approve_Overwrite(*this, "Copying bytes of " + Drive.Info_Drive_Letter_Ex(), firstSec, secs, {}) ||
      !Lock_For(*this, " (VQ#1934)"))
    return false;
  const int64_t before = SectorsWritten;
  // memmove's rule: within one drive, a destination above an overlapping source goes from the end.
  const bool backward = &Drive == this && ToByte > FromByte && ToByte < FromByte + count;
  constexpr int64_t kPiece = int64_t{kSectorsPerTransfer} * 512;
  std::vector<uint8_t> src((kSectorsPerTransfer + 1) * 512), dst((kSectorsPerTransfer + 1) * 512);
  bool ok = false;
  try {
    for (int64_t done = 0; done < count;) {
      Check_Termination();
      if (Interval_Elapsed(100)) {
        if (ChangeProgress) ChangeProgress(done, Percent_Of_Range(FromByte, FromByte + count, FromByte + done));
        Check_Stop(Stop_Requested && Stop_Requested());
      }
      const int64_t n = std::min(kPiece, count - done);
      const int64_t off = backward ? count - done - n : done;
      // Every source byte of the piece is read before any destination sector is written.
      const int64_t s0 = (FromByte + off) / 512, sN = (FromByte + off + n - 1) / 512 - s0 + 1;
      uint16_t err = 0;
      if (!Drive.Read_Buffered(s0, static_cast<int32_t>(sN), src.data(), err))
        Raise_Notify(Format("Read error %d (VQ#1909)", err));
      const int64_t d0 = (ToByte + off) / 512, dN = (ToByte + off + n - 1) / 512 - d0 + 1;
      if (!Read_Buffered(d0, static_cast<int32_t>(dN), dst.data(), err))
        Raise_Notify(Format("Read error %d (VQ#1883)", err));
      std::memcpy(dst.data() + (ToByte + off) % 512, src.data() + (FromByte + off) % 512, static_cast<size_t>(n));
      if (!Write_Buffered(d0, static_cast<int32_t>(dN), dst.data(), err))
        Raise_Notify(Format("Write error %d (VQ#1900)", err));
      done += n;
    }
    if (!Flush()) Raise_Notify("Flush failed (VQ#1924)");
    ok = true;
  } catch (const std::exception& e) {
    Clear_Cache();
    LogMessage(std::string("CopyFrom: ") + e.what());
  }
  Report_Written(*this, "CopyFrom", before, ok);
  Unlock_For(*this, "COPYFROM %s UNLOCK failed (VQ#1931)");
  return ok;
}

// ---- clearing and filling ----

bool TLowLevelDrive::Zap0(uint16_t& ErrCode) {
  ErrCode = 0;
  if (!Approve_Overwrite(*this, "Zeroing sector 0", 0, 1, {}) || !Lock_For(*this, " (VQ#871)")) return false;
  const int64_t before = SectorsWritten;
  static const TBuf512 zero{};
  bool ok = false;
  for (;;) {
    if (Write(0, 1, zero.data(), ErrCode)) {
      ok = true;
      break;
    }
    uint16_t scsiErr = 0;
    if (Is_Scsi_Writable() && Scsi_Write(0, 1, zero.data(), scsiErr)) {
      ok = true;
      break;
    }
    const int a = Message_Dlg(Format("Write error %d (WinApi) and %d (SCSI write-through) while zapping sector 0 on '%s'",
                                     ErrCode, scsiErr, Info_Drive_Letter_Ex()) +
                                  " (VQ#2512)",
                              mtError, Btns(mbCancel, mbRetry, mbIgnore, mbAll), 159, mbIgnore, "Ignore &All");
    if (a != mrRetry) break;  // Ignore or Cancel: sector 0 was not zeroed, and that is the answer
  }
  Report_Written(*this, "Zap0", before, ok);
  Unlock_For(*this, "Flush %s UNLOCK failed (VQ#868)");
  return ok;
}

bool TLowLevelDrive::Fill(int64_t di, int64_t Cnt, uint8_t fb, const TChangeProgressEvent& ChangeProgress,
                          const TCheckStopEvent& Stop_Requested) {
  if (di < 0) return false;
  const int64_t count = std::max<int64_t>(Cnt, 0);
  const int64_t secs = count ? (di + count - 1) / 512 - di / 512 + 1 : 0;
  if (!Approve_Overwrite(*this, "Filling", di / 512, secs, {}) || !Lock_For(*this, " (VQ#1725)")) return false;
  const int64_t before = SectorsWritten;
  TBuf512 sector;
  sector.fill(fb);
  bool ok = false;
  try {
    const int64_t last = di + count - 1;
    for (int64_t pos = di; pos <= last;) {
      Check_Termination();
      if (Interval_Elapsed(100)) {
        if (ChangeProgress) ChangeProgress(pos - di, Percent_Of_Range(di, last, pos));
        Check_Stop(Stop_Requested && Stop_Requested());
      }
      if (pos % 512 == 0 && last - pos >= 511) {
        uint16_t err = 0;
        if (!Write_Buffered(pos / 512, 1, sector.data(), err)) Raise_Notify(Format("Write error %d", err));
        pos += 512;
      } else {
        PutByte(pos++, fb);
      }
    }
    if (!Flush()) Raise_Notify("Flush failed (VQ#1715)");
    ok = true;
  } catch (const std::exception& e) {
    Clear_Cache();
    LogMessage(std::string("Fill: ") + e.what());
  }
  Report_Written(*this, "Fill", before, ok);
  Unlock_For(*this, "FILL %s UNLOCK failed (VQ#1722)");
  return ok;
}

bool TLowLevelDrive::_Fill(int64_t Sec, int64_t Cnt, int32_t BufSize, uint8_t Filler, uint16_t& ErrCode) {
  ErrCode = 0;
  if (Cnt <= 0) return true;
  const int32_t per = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(Cnt, BufSize), 1, 65536));
  std::vector<uint8_t> buf(static_cast<size_t>(per) * 512, Filler);
  for (int64_t done = 0; done < Cnt;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(per, Cnt - done));
    if (!Write(Sec + done, n, buf.data(), ErrCode)) break;
    done += n;
  }
  return ErrCode == 0;
}

// ---- comparing and reading ----

int32_t TLowLevelDrive::CompareToDrive(TLowLevelDrive* RefDrive, int64_t Sec, int64_t RefSec, int64_t Cnt) {
  if (!RefDrive) return 2;
  if (RefSec < 0 || RefSec >= RefDrive->Total_Sectors()) return 3;
  if (Sec < 0 || Sec >= Total_Sectors()) return -3;
  TBuf512 mine;
  for (int64_t i = 0; i < Cnt; ++i) {
    uint16_t err = 0;
    const uint8_t* a = Get_Read_Ptr(Sec + i, err);
    if (!a) return -4;
    std::memcpy(mine.data(), a, 512);  // the next read may recycle the buffer a points into
    const uint8_t* b = RefDrive->Get_Read_Ptr(RefSec + i, err);
    if (!b) return 4;
    const int c = std::memcmp(mine.data(), b, 512);
    if (c != 0) return c > 0 ? 1 : -1;
  }
  return 0;
}

int64_t TLowLevelDrive::Read_Large(int64_t LBAStart, int64_t Count, void* Buf, uint16_t& ErrCode, int64_t& ReadErrors,
                                   bool& IgnoreReadErrors) {
  ErrCode = 0;
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(Buf);
  for (int64_t pos = LBAStart; pos < LBAStart + Count && pos < Total_Sectors();) {
    const auto n = static_cast<int32_t>(std::min({int64_t{kSectorsPerTransfer}, Total_Sectors() - pos, LBAStart + Count - pos}));
    uint8_t* dst = out + (pos - LBAStart) * 512;
    if (!Read(pos, n, dst, ErrCode)) {
      if (!IgnoreReadErrors) {
        const int a = Message_Dlg(Format("Error %d in Read_Large() of '%s' for sector %d (%d)", ErrCode,
                                         Info_Drive_Letter_Ex_Shortened(), pos, n),
                                  mtError, Btns(mbCancel, mbRetry, mbIgnore, mbAll), 330, mbIgnore, "Ignore &All");
        if (a == mrRetry) continue;
        if (a == mrAll) IgnoreReadErrors = true;
        else if (a != mrIgnore) break;
      }
      // Skipped: the readable sectors of the chunk keep their bytes, the unreadable ones are zeros.
      Read_Marking_Bad(*this, pos, n, dst, [&](int32_t, uint16_t) { ++ReadErrors; });
    }
    done += n;
    pos += n;
  }
  return done;
}

// ---- the virtual-write overlay ----

bool TLowLevelDrive::Flush_VTree(const TChangeStringProgressEvent& ChangeProgress, const TCheckStopEvent& Stop_Requested) {
  if (VTree.Count() == 0) {
    Reset_VTree();
    return true;
  }
  // In any other mode each write would land in the overlay again and be dropped with it.
  if (Get_Drive_Write_Mode() != dwm_Direct) {
    Message_Dlg(Format("The changed sectors of %s can only be written while device writes are switched on; "
                       "nothing was written.",
                       Info_Drive_Letter_Ex()),
                mtError, Btn(mbOK));
    return false;
  }
  const std::vector<int64_t> sectors = [this] {
    std::vector<int64_t> v;
    for (const auto& [sec, data] : VTree.Nodes()) v.push_back(sec);
    return v;
  }();
  if (!Approve_Overwrite(*this, "Writing the changed sectors", sectors.front(), int64_t(sectors.size()), {}) ||
      !Lock_For(*this, " (VQ#1648)"))
    return false;  // nothing was tried: the overlay is kept
  const int64_t before = SectorsWritten;
  bool ok = true;
  Push_Cursor();
  Ui().Set_Cursor(TCursor::crHourGlass);
  try {
    if (ChangeProgress) ChangeProgress(Format("Writing %s", Info_Drive_Letter_Ex()), 0);
    for (size_t i = 0; i < sectors.size(); ++i) {
      Check_Termination();
      if (Interval_Elapsed(100)) {
        if (ChangeProgress)
          ChangeProgress(Format("Sector %d", sectors[i]), Percent_Of_Range(0, int64_t(sectors.size()), int64_t(i)));
        Check_Stop(Stop_Requested && Stop_Requested());
      }
      const TBuf512 data = *VTree.Find_Sector(sectors[i]);
      uint16_t err = 0;
      if (Write(sectors[i], 1, data.data(), err)) continue;
      ok = false;  // an ignored failure still leaves the sector unwritten
      TIOErrorHandler* h = Get_IoErrorHandler();
      if (!h || !h->Check(ce_WriteError, err, sectors[i])) break;
    }
  } catch (const std::exception& e) {
    ok = false;
    LogMessage(std::string("Flush_VTree: ") + e.what());
  }
  Pop_Cursor();
  Report_Written(*this, "Flush_VTree", before, ok);
  Reset_VTree();
  Unlock_For(*this, "Write V/M %s UNLOCK failed (VQ#1644)");
  return ok;
}

}  // namespace rq
