#pragma once
// Files and devices read as evidence (member images and their segments, virtual images and the
// images they name, the drive an image is being made of) and the test that tells whether writing
// a path would change one of them. A file is the same file whatever path reaches it ("./", "..",
// a symbolic link, a hard link): identities compare the device and inode, and for a device node
// the device it stands for; a device also reaches what it lies on or what lies on it (see
// storage.h). Writers ask here before they create, truncate or delete anything.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage.h"

namespace rq {

// True when both paths exist and are the same file.
bool Same_File(const std::string& A, const std::string& B);
// True when Path exists and is a block or character device node.
bool Is_Device_Node(const std::string& Path);

// One file or device being read as evidence.
struct TEvidenceFile {
  const void* Owner = nullptr;  // the reader that registered it (a drive, a job)
  std::string Path;             // the path it was opened by
  std::string What;             // what it is, for messages: "an image file being read"
  TFileIdentity Identity;       // Storage_Identity(Path)
};

// Records Path as evidence read by Owner until Owner unregisters; a path that Storage_Identity
// does not know is not recorded (nothing can be written over a file that is not there).
void Register_Evidence(const void* Owner, const std::string& Path, const std::string& What);
// Forgets everything Owner registered.
void Unregister_Evidence(const void* Owner);
// The first evidence file whose data writing Path would change (Write_Reaches), or nothing: the
// same file by any path, a loop device over the file Path, the file behind a loop device Path...
std::optional<TEvidenceFile> Find_Evidence(const std::string& Path);
// The same for a write through the places Written (of a disk, say), worked out through Map;
// what Except registered does not count.
std::optional<TEvidenceFile> Find_Evidence(const std::vector<TStoragePlace>& Written, TStorageMap& Map,
                                           const void* Except = nullptr);
// Every registered evidence file, in registration order.
std::vector<TEvidenceFile> Evidence_Files();

// Registers paths as evidence (owned by the scope) while it lives: what a job reads beyond the
// drives that register themselves, such as the drive an image is being made of.
class TEvidenceScope {
 public:
  TEvidenceScope(const std::vector<std::string>& Paths, const std::string& What) {
    for (const std::string& p : Paths) Register_Evidence(this, p, What);
  }
  ~TEvidenceScope() { Unregister_Evidence(this); }
  TEvidenceScope(const TEvidenceScope&) = delete;
  TEvidenceScope& operator=(const TEvidenceScope&) = delete;
};

}  // namespace rq
