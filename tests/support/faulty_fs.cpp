/*
 * Wraps the real file system: each call goes to Real_Fs() unless a fault set by the test answers
 * instead through Inject, which records a Windows error number that Last_Error and Last_Error_Text
 * report until Real clears it on the next real call. Disk-changing calls first pass Step, which
 * logs them and throws TKilled at the chosen call; from then on each such call fails with kGone
 * without reaching the disk. Writes are cut by Allowed and charged to the device's room by Took,
 * renames are counted and failed by Rename_Fails, and stat results and handle identities are
 * altered by the mode and inode settings.
 */
#include "support/faulty_fs.h"

#include "platform/renames.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/winerror.h"

namespace rq::test {

FaultyFs::FaultyFs() : previous_(Set_Fs(this)) {}
FaultyFs::~FaultyFs() { Set_Fs(previous_); }

// The -1 is returned as is by the int64 calls, cast by Create, and turned into false by the bool
// calls through "== 0" (or into true by Rename_Fails through "!= 0").
int64_t FaultyFs::Inject(uint32_t code) {
  injected_ = code;
  return -1;
}

int FaultyFs::Open(const std::string& path, uint16_t mode) {
  const int h = Real(Real_Fs().Open(path, mode));
  // Only handles opened after the failure was set, on exactly the same path string, are marked;
  // Close unmarks them.
  if (h >= 0 && failReads_ && path == failReadPath_) failingReads_.insert(h);
  return h;
}

bool FaultyFs::Step(const std::string& what) {
  if (dead_) return true;
  if (!killFrom_.empty() && what == killFrom_) {
    killFrom_.clear();
    // With 4 steps logged and Number 1, killCall_ becomes 5, which is this very call once it is
    // pushed.
    killCall_ = static_cast<int>(steps_.size()) + killFromNumber_;
  }
  steps_.push_back(what);
  if (static_cast<int>(steps_.size()) != killCall_) return false;
  dead_ = true;
  throw TKilled{what};
}

void FaultyFs::Shown(struct stat& st) const {
  // Keeps the file-type bits and swaps only the permissions: a regular file 0100600 shown with
  // 0755 reads 0100755.
  if (showMode_) st.st_mode = (st.st_mode & S_IFMT) | showMode_;
  st.st_ino += inoShift_;
}

bool FaultyFs::Entry_Status(const std::string& path, struct stat& st) {
  if (!Real_Fs().Entry_Status(path, st)) return false;
  Shown(st);
  return true;
}

bool FaultyFs::Handle_Status(int h, struct stat& st) {
  if (!Real_Fs().Handle_Status(h, st)) return false;
  Shown(st);
  return true;
}

bool FaultyFs::Sync_Dir(const std::string& folder) {
  if (Step("fsync " + folder)) return Inject(kGone) == 0;  // false: not made
  return Real_Fs().Sync_Dir(folder);
}

int FaultyFs::Create(const std::string& path) {
  if (Step("create " + path)) return static_cast<int>(Inject(kGone));
  created_.push_back(path);
  if (failCreates_) return static_cast<int>(Inject(failCreates_));
  return Real(Real_Fs().Create(path));
}

bool FaultyFs::Close(int h) {
  failingReads_.erase(h);
  return Real(Real_Fs().Close(h));
}
int64_t FaultyFs::Seek(int h, int64_t d, int o) { return Real(Real_Fs().Seek(h, d, o)); }
int64_t FaultyFs::Read(int h, void* b, int64_t n) {
  // Plain reads fail only in whole-file mode (count -1); Fail_Reads' byte ranges reach Read_At
  // alone.
  if (failingReads_.count(h) && failReadCount_ < 0) return Inject(failReads_);
  return Real(Real_Fs().Read(h, b, n));
}

int64_t FaultyFs::Allowed(int64_t n) const {
  if (writeLimit_ >= 0) n = std::min(n, writeLimit_);
  // Room 100, limit 64, asked 200: allowed 64, room then 36; next allowed 36, room 0; next -1. A
  // zero-byte write still passes a full device.
  if (room_ >= 0) n = room_ == 0 && n > 0 ? -1 : std::min(n, room_);
  return n;
}

int64_t FaultyFs::Took(int64_t moved) {
  // A failed real write (-1) leaves the room untouched.
  if (room_ >= 0 && moved > 0) room_ -= moved;
  return moved;
}

int64_t FaultyFs::Write(int h, const void* b, int64_t n) {
  if (Step("write")) return Inject(kGone);
  ++writes_;
  if (failWrites_) return Inject(failWrites_);
  const int64_t allowed = Allowed(n);
  if (allowed < 0) return Inject(fullCode_);
  return Took(Real(Real_Fs().Write(h, b, allowed)));
}

int64_t FaultyFs::Read_At(int h, void* b, int64_t n, int64_t o) {
  if (Read_Fails(h, o, n)) return Inject(failReads_);
  return Real(Real_Fs().Read_At(h, b, n, o));
}

int64_t FaultyFs::Write_At(int h, const void* b, int64_t n, int64_t o) {
  if (Step("write")) return Inject(kGone);
  ++writes_;
  if (failWrites_) return Inject(failWrites_);
  const int64_t allowed = Allowed(n);
  if (allowed < 0) return Inject(fullCode_);
  return Took(Real(Real_Fs().Write_At(h, b, allowed, o)));
}

int64_t FaultyFs::Size(int h) { return Real(Real_Fs().Size(h)); }
bool FaultyFs::Truncate(int h, int64_t s) {
  if (Step("truncate")) return Inject(kGone) == 0;  // false: not made
  return Real(Real_Fs().Truncate(h, s));
}
bool FaultyFs::Sync(int h) {
  if (Step("fsync")) return Inject(kGone) == 0;  // false: not made
  return Real(Real_Fs().Sync(h));
}
bool FaultyFs::Delete(const std::string& p) {
  if (Step("unlink " + p)) return Inject(kGone) == 0;  // false: not made
  // Deletes are numbered only once Step lets them through.
  if (++deletes_ == killDelete_) throw TKilled{"deleting " + p};
  return Real(Real_Fs().Delete(p));
}
bool FaultyFs::Rename_Fails() {
  // Checked before counting, so the signal comes on entering that rename with renames_ not yet
  // raised.
  if (renames_ + 1 == signalRename_) ::raise(SIGKILL);
  if (++renames_ == killRename_) throw TKilled{"rename " + std::to_string(renames_)};
  // A standing Fail_Renames takes precedence over the numbered failures.
  if (failRenames_) return Inject(failRenames_) != 0;
  if (std::find(failRenamesAt_.begin(), failRenamesAt_.end(), renames_) != failRenamesAt_.end())
    return Inject(failRenamesAtCode_) != 0;
  return false;
}

bool FaultyFs::Rename_No_Replace(const std::string& from, const std::string& to) {
  // A finish's record taking its name is no rename of the finish's files: not counted.
  const bool record = to.ends_with(".finishing");
  if (Step("rename " + from)) return Inject(kGone) == 0;  // false: not made
  // The record's rename still goes through Step, so a call kill can stop it, yet it takes no
  // rename number.
  if (!record && Rename_Fails()) return false;
  if (!lackErrno_) return Real(Real_Fs().Rename_No_Replace(from, to));
  TRenameCalls calls = System_Rename_Calls();
  // Both calls answer lackErrno_, so Rename_Without_Replacing runs as on a file system lacking
  // them; on failure its errno is converted and recorded.
  calls.Rename_No_Replace = calls.Link = [err = lackErrno_](const char*, const char*) {
    errno = err;
    return -1;
  };
  if (Rename_Without_Replacing(calls, from, to)) return Real(true);
  Inject(static_cast<uint32_t>(Win_Error_From_Errno(errno)));
  return false;
}
bool FaultyFs::Handle_Identity(int h, uint64_t& Dev, uint64_t& Ino) {
  const bool ok = Real(Real_Fs().Handle_Identity(h, Dev, Ino));
  // Shifted as Shown shifts st_ino, so handle identities agree with status results.
  Ino += inoShift_;
  return ok;
}
bool FaultyFs::Rename(const std::string& from, const std::string& to) {
  if (Step("rename " + from)) return Inject(kGone) == 0;  // false: not made
  if (Rename_Fails()) return false;
  return Real(Real_Fs().Rename(from, to));
}
bool FaultyFs::File_Exists(const std::string& p) { return Real_Fs().File_Exists(p); }
bool FaultyFs::Dir_Exists(const std::string& p) { return Real_Fs().Dir_Exists(p); }
bool FaultyFs::Force_Directories(const std::string& p) { return Real(Real_Fs().Force_Directories(p)); }

int64_t FaultyFs::Free_Space(const std::string& folder) {
  // A set figure answers without the real call.
  return freeSpace_ ? *freeSpace_ : Real(Real_Fs().Free_Space(folder));
}

uint32_t FaultyFs::Last_Error() const { return injected_ ? injected_ : Real_Fs().Last_Error(); }

std::string FaultyFs::Last_Error_Text() const {
  return injected_ ? "injected failure " + std::to_string(injected_) : Real_Fs().Last_Error_Text();
}

}  // namespace rq::test
