#pragma once
// Files read as evidence (member images and their segments, virtual images and the images they
// name) and the identity that tells whether a path is one of them. A file is the same file
// whatever path reaches it ("./", "..", a symbolic link, a hard link): identities compare the
// device and inode, and for a device node the device it stands for. Writers ask here before
// they create, truncate or delete anything.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rq {

struct TFileIdentity {
  uint64_t Dev = 0;     // st_dev of a file; st_rdev of a device node
  uint64_t Ino = 0;     // st_ino of a file; 0 for a device node
  bool Device = false;  // a block or character device node
  bool operator==(const TFileIdentity&) const = default;
};

// The identity of the file at Path, symbolic links followed; nothing when it does not exist or
// cannot be examined.
std::optional<TFileIdentity> File_Identity(const std::string& Path);
// True when both paths exist and are the same file.
bool Same_File(const std::string& A, const std::string& B);
// True when Path exists and is a block or character device node.
bool Is_Device_Node(const std::string& Path);

// One file being read as evidence.
struct TEvidenceFile {
  const void* Owner = nullptr;  // the reader that registered it (a drive)
  std::string Path;             // the path it was opened by
  std::string What;             // what it is, for messages: "an image file being read"
  TFileIdentity Identity;
};

// Records Path as evidence read by Owner until Owner unregisters; a path that does not exist
// is not recorded (nothing can be written over a file that is not there).
void Register_Evidence(const void* Owner, const std::string& Path, const std::string& What);
// Forgets everything Owner registered.
void Unregister_Evidence(const void* Owner);
// The evidence file that Path is (same device and inode), or nothing.
std::optional<TEvidenceFile> Find_Evidence(const std::string& Path);
// Every registered evidence file, in registration order.
std::vector<TEvidenceFile> Evidence_Files();

}  // namespace rq
