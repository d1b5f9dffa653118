#pragma once
// The file-system seam: plain files opened with the program's mode words, 64-bit positions, and
// the folder and free-space queries the image streams need. Failures answer -1 or false and leave
// a Windows error number (errno mapped to the number of the same meaning) with a readable text in
// Last_Error / Last_Error_Text. Tests install a decorator that injects failures.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

namespace rq {

// Bytes of one open file read at given offsets through a handle of its own, so that other threads
// may read (at once too) while the file's owner goes on using its handle. Closes its handle when
// freed.
class TPositionalReader {
 public:
  virtual ~TPositionalReader() = default;
  // True when all count bytes at offset were read into buffer; False for a failure or the end of
  // the file (the buffer then holds what was read). Touches nothing shared.
  virtual bool Read_At(void* buffer, int64_t count, int64_t offset) = 0;
  // Where the next Count bytes of a scattered read go.
  struct TPiece {
    void* Buffer;
    int64_t Count;
  };
  // As Read_At of the Count pieces' bytes in turn, the first at offset, the next right after
  // it: one transfer where the handle takes it.
  virtual bool Read_Pieces_At(const TPiece* Pieces, int Count, int64_t offset);
};

// A reader over a duplicate of the open descriptor fd (a file or a device node), so that its owner
// may close fd meanwhile; nullptr when it cannot be duplicated. A failed read leaves the
// system's errno.
std::unique_ptr<TPositionalReader> Descriptor_Reader(int fd);

// Mode words of file opens: access in the low two bits, sharing above them (sharing has no
// meaning on Linux and is ignored). fmCreate asks a stream constructor to create the file.
enum : uint16_t {
  fmOpenRead = 0x0000, fmOpenWrite = 0x0001, fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010, fmShareDenyWrite = 0x0020, fmShareDenyRead = 0x0030, fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00
};
// True when the mode word grants no write access.
constexpr bool Mode_Is_Read_Only(uint16_t mode) { return (mode & 3) == fmOpenRead; }

// Origins of Seek, as numbers.
enum : int { fsFromBeginning = 0, fsFromCurrent = 1, fsFromEnd = 2 };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file with the access of mode; answers the handle, or -1.
  virtual int Open(const std::string& path, uint16_t mode) = 0;
  // Creates path as a new file for reading and writing; answers the handle, or -1. Nothing of
  // that name is ever replaced or followed: a file, folder or symbolic link (a dangling one too)
  // in its place fails with EEXIST (Windows error 80).
  virtual int Create(const std::string& path) = 0;
  virtual bool Close(int h) = 0;
  // The device and inode of the file of handle h; false when they cannot be told.
  virtual bool Handle_Identity(int h, uint64_t& Dev, uint64_t& Ino) = 0;
  // Moves the handle's position; answers the new position, or -1.
  virtual int64_t Seek(int h, int64_t distance, int origin) = 0;
  // Move up to count bytes at the handle's position and advance it; answer the count moved
  // (fewer at the end of a file or after a failure part-way), or -1 when nothing could move.
  virtual int64_t Read(int h, void* buffer, int64_t count) = 0;
  virtual int64_t Write(int h, const void* buffer, int64_t count) = 0;
  // The same at a given offset, leaving the handle's position alone.
  virtual int64_t Read_At(int h, void* buffer, int64_t count, int64_t offset) = 0;
  virtual int64_t Write_At(int h, const void* buffer, int64_t count, int64_t offset) = 0;
  // A reader of the file of handle h for another thread; nullptr where the file system has none
  // (a decorator that changes what reads answer must not hand out the real one's).
  virtual std::unique_ptr<TPositionalReader> Positional_Reader(int h) { return nullptr; }
  // Answers the file's size, or -1.
  virtual int64_t Size(int h) = 0;
  // Sets the end of the file at size.
  virtual bool Truncate(int h, int64_t size) = 0;
  // Sets aside the device's room for bytes offset..offset+length-1 of the file, as zeros where it
  // has none yet, leaving its size and its bytes as they are; false where the file system cannot
  // (a full device may have set part of it aside). Room past the end stays set aside until the
  // file is cut at its size.
  virtual bool Claim(int h, int64_t offset, int64_t length) { return false; }
  // Puts the file's data on the device.
  virtual bool Sync(int h) = 0;
  // Puts the folder's entries on the device (Sync_Folder, renames.h).
  virtual bool Sync_Dir(const std::string& folder);
  virtual bool Delete(const std::string& path) = 0;
  // Gives the file from the name to (replacing a file there) in one step.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // The same, but fails with EEXIST (Windows error 80) when anything holds the name to.
  virtual bool Rename_No_Replace(const std::string& from, const std::string& to) = 0;
  // True for an existing file that is not a folder.
  virtual bool File_Exists(const std::string& path) = 0;
  virtual bool Dir_Exists(const std::string& path) = 0;
  // The status of the entry under path itself (a symbolic link not followed); false, errno set,
  // when nothing is there. Tests show a remount through it (another device number).
  virtual bool Entry_Status(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }
  // The status of the file open as the descriptor h (the record of a finish is opened as one).
  // Tests show through it a file system that keeps no Unix owner or modes, or that numbers its
  // files anew at each mount.
  virtual bool Handle_Status(int h, struct stat& st) { return ::fstat(h, &st) == 0; }
  // Creates the folder with every missing parent; true when it exists afterwards.
  virtual bool Force_Directories(const std::string& path) = 0;
  // Answers the bytes free for us in the file system that holds folder, or -1 when unknown.
  virtual int64_t Free_Space(const std::string& folder) = 0;
  // The error of the last failed call: a Windows error number and a readable text.
  virtual uint32_t Last_Error() const = 0;
  virtual std::string Last_Error_Text() const = 0;
};

// The installed file system (the real one unless a test installed another).
FileSystem& Fs();
// The real file system, for decorators.
FileSystem& Real_Fs();
// Installs fs (not owned) and answers the previous one; nullptr restores the real one.
FileSystem* Set_Fs(FileSystem* fs);

// Creates Path as a new file that only its owner may read and write (0600), for outputs that hold
// sectors of someone's disks. A regular file of that name is removed first (a hard link to it
// elsewhere keeps its content); a symbolic link in its place is never followed and fails with
// ELOOP, anything else in its place (or a file that appears meanwhile) with EEXIST. Answers a
// write-only handle, or -1 with errno set.
int Create_Private_File(const std::string& Path);

// While one lives, the files this thread creates through the file system's Create are its
// owner's alone (created with mode 0600, whatever the file-creation mask): for an output that
// holds sectors of someone's disks and is created by code that names no mode of its own (an image
// stream's files). The process's mask is left alone, so other threads, and whatever else this
// thread creates meanwhile (a question's event loop runs inside), keep their modes.
class TPrivateCreationScope {
 public:
  TPrivateCreationScope();
  ~TPrivateCreationScope();
  TPrivateCreationScope(const TPrivateCreationScope&) = delete;
  TPrivateCreationScope& operator=(const TPrivateCreationScope&) = delete;

 private:
  bool previous_;  // the thread's setting to restore
};

// Folder part of a path ("" when it has none) and file-name part, split at the last "/".
std::string Path_Folder_Part(const std::string& path);
std::string Path_Name_Part(const std::string& path);

}  // namespace rq
