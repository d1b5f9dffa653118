#pragma once
// A file system for tests: passes every call to the real one, except the failures a test asks
// for (failed or short writes, failed creates, a chosen amount of free space). Installs itself
// while it lives and records the files it was asked to create.
#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/filesys.h"

namespace rq::test {

// Thrown where a test kills the process: nothing of the program catches it, so whatever the
// program had done stays as it is, and no undo runs (as after kill -9 or a lost power).
struct TKilled {
  std::string At;  // what the process was about to do
};

class FaultyFs : public FileSystem {
 public:
  FaultyFs();
  ~FaultyFs() override;

  // Every later write fails outright with this Windows error number (0 stops the failures).
  void Fail_Writes(uint32_t code) { failWrites_ = code; }
  // Every later write moves at most maxBytes (a short write); a negative value stops it.
  void Limit_Writes(int64_t maxBytes) { writeLimit_ = maxBytes; }
  // A device that fills up: later writes move Bytes in all, then fail outright with this Windows
  // error number (a negative Bytes stops it).
  void Fill_After(int64_t Bytes, uint32_t code) {
    room_ = Bytes;
    fullCode_ = code;
  }
  // Every later create fails with this Windows error number (0 stops the failures).
  void Fail_Creates(uint32_t code) { failCreates_ = code; }
  // Every later read through a handle opened on path (as given) fails outright with this
  // Windows error number: a file on a failing disk.
  void Fail_Reads_Of(const std::string& path, uint32_t code) {
    failReadPath_ = path;
    failReads_ = code;
    failReadFrom_ = 0;
    failReadCount_ = -1;
  }
  // Every later rename fails with this Windows error number (0 stops the failures).
  void Fail_Renames(uint32_t code) { failRenames_ = code; }
  // The renames of these numbers fail with this Windows error number, counted from this call on
  // (1: the next rename); every other rename goes through.
  void Fail_Renames_At(const std::vector<int>& Numbers, uint32_t code) {
    failRenamesAt_.clear();
    for (int n : Numbers) failRenamesAt_.push_back(renames_ + n);
    failRenamesAtCode_ = code;
  }
  // A file system with neither the no-replace rename nor hard links: both answer this errno
  // (0: the real file system's calls again).
  void Lack_Exclusive_Renames(int err) { lackErrno_ = err; }
  // The process dies (TKilled) on entering the rename of this number, counted from this call on
  // (1: the next rename), or the deletion of this number (0: never).
  void Kill_At_Rename(int Number) { killRename_ = Number > 0 ? renames_ + Number : 0; }
  void Kill_At_Delete(int Number) { killDelete_ = Number > 0 ? deletes_ + Number : 0; }
  // The process dies (TKilled) on entering the call of this number that changes the disk (create,
  // write, truncate, fsync of a file or a folder, delete, rename), counted from this call on (1: the
  // next one; 0: never). Every such call is described in Steps ("create <path>", "rename <from>",
  // "write", ...), the one it died on too. What the program still runs as the exception passes
  // (its handlers, destructors) reaches the disk no more: every later such call fails, changing
  // nothing, as none would run after a kill.
  void Kill_At_Call(int Number) { killCall_ = Number > 0 ? static_cast<int>(steps_.size()) + Number : 0; }
  // The same, counted from the first later call described as What (1: that call itself): a cut at
  // a call of one phase (a finish), however many calls came before it.
  void Kill_At_Call_From(const std::string& What, int Number) {
    killFrom_ = What;
    killFromNumber_ = Number;
  }
  const std::vector<std::string>& Steps() const { return steps_; }
  // The process gets a real SIGKILL from itself on entering the rename of this number (counted as
  // Kill_At_Rename counts), as a user's kill -9 ends it there: nothing runs after it.
  void Signal_At_Rename(int Number) { signalRename_ = Number > 0 ? renames_ + Number : 0; }
  // A file system that keeps no Unix owner or modes: every file and folder shows these permission
  // bits (0: the real ones), whatever it was created with.
  void Show_Mode(mode_t Permissions) { showMode_ = Permissions; }
  // A file system that numbers its files anew at each mount: every inode number shows moved by
  // Shift (0: the real ones), as the next run after a remount sees them.
  void Renumber_Inodes(uint64_t Shift) { inoShift_ = Shift; }
  // The renames asked for so far, failed ones too.
  int Renames() const { return renames_; }
  // Positional reads (Read_At) through handles later opened on Path (that very name) that touch
  // bytes [From, From + Count) fail with 1117 (an I/O error): a place unreadable through one
  // path only.
  void Fail_Reads(const std::string& Path, int64_t From, int64_t Count) {
    failReadPath_ = Path;
    failReads_ = 1117;
    failReadFrom_ = From;
    failReadCount_ = Count;
  }
  // Reports this free space for every folder; nothing reports the real figure.
  void Set_Free_Space(std::optional<int64_t> bytes) { freeSpace_ = bytes; }
  const std::vector<std::string>& Created() const { return created_; }
  int Writes() const { return writes_; }

  int Open(const std::string& path, uint16_t mode) override;
  int Create(const std::string& path) override;
  bool Close(int h) override;
  bool Handle_Identity(int h, uint64_t& Dev, uint64_t& Ino) override;
  int64_t Seek(int h, int64_t distance, int origin) override;
  int64_t Read(int h, void* buffer, int64_t count) override;
  int64_t Write(int h, const void* buffer, int64_t count) override;
  int64_t Read_At(int h, void* buffer, int64_t count, int64_t offset) override;
  int64_t Write_At(int h, const void* buffer, int64_t count, int64_t offset) override;
  // The real reader, but none for a handle whose reads fail here.
  std::unique_ptr<TPositionalReader> Positional_Reader(int h) override {
    return failingReads_.count(h) && failReadCount_ < 0 ? nullptr : Real_Fs().Positional_Reader(h);
  }
  int64_t Size(int h) override;
  bool Truncate(int h, int64_t size) override;
  bool Claim(int h, int64_t offset, int64_t length) override { return Real_Fs().Claim(h, offset, length); }
  bool Sync(int h) override;
  bool Sync_Dir(const std::string& folder) override;
  bool Entry_Status(const std::string& path, struct stat& st) override;
  bool Handle_Status(int h, struct stat& st) override;
  bool Delete(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Rename_No_Replace(const std::string& from, const std::string& to) override;
  bool File_Exists(const std::string& path) override;
  bool Dir_Exists(const std::string& path) override;
  bool Force_Directories(const std::string& path) override;
  int64_t Free_Space(const std::string& folder) override;
  uint32_t Last_Error() const override;
  std::string Last_Error_Text() const override;

 private:
  // Records an injected failure and answers -1.
  int64_t Inject(uint32_t code);
  // Forgets an injected failure before a call goes to the real file system.
  template <typename T>
  T Real(T result) {
    injected_ = 0;
    return result;
  }

  // Counts a rename; true when it is to fail (the failure recorded).
  bool Rename_Fails();
  // Counts a call that changes the disk, described as what; dies on entering the one to kill at.
  // True once it died there: the call is not made.
  bool Step(const std::string& what);
  static constexpr uint32_t kGone = 21;  // "the device is not ready": the process is gone
  bool dead_ = false;
  // st as this file system shows it (Show_Mode, Renumber_Inodes).
  void Shown(struct stat& st) const;

  std::vector<std::string> steps_;
  int killCall_ = 0, signalRename_ = 0;
  std::string killFrom_;  // Kill_At_Call_From's call, until it comes
  int killFromNumber_ = 0;
  mode_t showMode_ = 0;
  uint64_t inoShift_ = 0;

  FileSystem* previous_;
  std::vector<int> failRenamesAt_;  // the numbers of the renames to fail
  uint32_t failRenamesAtCode_ = 0;
  int renames_ = 0, deletes_ = 0;
  int killRename_ = 0, killDelete_ = 0;
  int lackErrno_ = 0;  // the rename and deletion to die at; 0: none
  uint32_t failWrites_ = 0, failCreates_ = 0, failRenames_ = 0;
  int64_t writeLimit_ = -1;
  int64_t room_ = -1;  // bytes the filling device still takes; -1: no limit
  uint32_t fullCode_ = 0;
  // n cut to the write limit and the device's room; -1 once the device is full.
  int64_t Allowed(int64_t n) const;
  // Counts bytes moved against the device's room; answers moved.
  int64_t Took(int64_t moved);
  // Reads through handles opened on failReadPath_ (in failingReads_) that touch
  // [failReadFrom_, failReadFrom_ + failReadCount_) fail with failReads_; a count of -1: the whole
  // file, and such a handle has no positional reader of its own either.
  std::string failReadPath_;
  uint32_t failReads_ = 0;
  int64_t failReadFrom_ = 0, failReadCount_ = -1;
  std::set<int> failingReads_;
  // True when a read of n bytes at o through h is one to fail.
  bool Read_Fails(int h, int64_t o, int64_t n) const {
    return failingReads_.count(h) &&
           (failReadCount_ < 0 || (o < failReadFrom_ + failReadCount_ && failReadFrom_ < o + n));
  }
  std::optional<int64_t> freeSpace_;
  std::vector<std::string> created_;
  int writes_ = 0;
  uint32_t injected_ = 0;  // error number of the last injected failure; 0 after a real call
};

}  // namespace rq::test
