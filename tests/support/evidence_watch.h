#pragma once
// Watches files read as evidence through an operation: their bytes, size and modification time
// must stay as they were, no descriptor of this process may hold one of them open for writing
// (the open flags come from /proc/self/fdinfo), and no open through the file-system seam may ask
// for write access to one, create or delete one (the seam is watched while the watch lives).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/evidence.h"
#include "support/faulty_fs.h"

namespace rq::test {

// The descriptors of this process open on the file at Path (same device and inode) whose open
// flags grant write access, as "fd N flags 0NNN" texts.
inline std::vector<std::string> Write_Descriptors_On(const std::string& Path) {
  std::vector<std::string> found;
  struct stat want;
  if (::stat(Path.c_str(), &want) != 0) return found;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == ::dirfd(d)) continue;
    struct stat st;
    if (::fstat(static_cast<int>(fd), &st) != 0 || st.st_dev != want.st_dev || st.st_ino != want.st_ino) continue;
    std::ifstream info("/proc/self/fdinfo/" + std::string(e->d_name));
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("flags:", 0) != 0) continue;
      const long flags = std::strtol(line.c_str() + 6, nullptr, 8);
      if ((flags & O_ACCMODE) != O_RDONLY) found.push_back("fd " + std::string(e->d_name) + " " + line);
    }
  }
  ::closedir(d);
  return found;
}

struct FileState {
  std::string Path;
  std::vector<char> Bytes;
  int64_t Size = -1;
  int64_t MtimeNs = -1;
};

inline FileState State_Of(const std::string& Path) {
  FileState s;
  s.Path = Path;
  struct stat st;
  if (::stat(Path.c_str(), &st) != 0) return s;
  s.Size = st.st_size;
  s.MtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // In one read: members of megabytes are watched too.
  s.Bytes.resize(static_cast<size_t>(st.st_size));
  std::ifstream in(Path, std::ios::binary);
  in.read(s.Bytes.data(), static_cast<std::streamsize>(s.Bytes.size()));
  s.Bytes.resize(static_cast<size_t>(in.gcount()));
  return s;
}

// A seam that records every request for write access to a watched file.
class EvidenceFs : public FaultyFs {
 public:
  explicit EvidenceFs(std::vector<std::string> watched) : watched_(std::move(watched)) {}
  int Open(const std::string& path, uint16_t mode) override {
    if (!Mode_Is_Read_Only(mode)) Note("opened for writing", path);
    return FaultyFs::Open(path, mode);
  }
  int Create(const std::string& path) override {
    Note("created", path);
    return FaultyFs::Create(path);
  }
  bool Delete(const std::string& path) override {
    Note("deleted", path);
    return FaultyFs::Delete(path);
  }
  const std::vector<std::string>& Violations() const { return violations_; }

 private:
  void Note(const char* what, const std::string& path) {
    for (const std::string& w : watched_)
      if (Same_File(w, path)) violations_.push_back(std::string(what) + ": " + path);
  }
  std::vector<std::string> watched_;
  std::vector<std::string> violations_;
};

class EvidenceWatch {
 public:
  explicit EvidenceWatch(const std::vector<std::string>& Files) : fs_(Files) {
    for (const std::string& f : Files) before_.push_back(State_Of(f));
  }
  // Fails the running test for every change and every write handle seen so far.
  void Check(const std::string& Operation) const {
    SCOPED_TRACE(Operation);
    for (const FileState& b : before_) {
      const FileState now = State_Of(b.Path);
      EXPECT_EQ(now.Size, b.Size) << b.Path;
      EXPECT_EQ(now.MtimeNs, b.MtimeNs) << b.Path;
      EXPECT_TRUE(now.Bytes == b.Bytes) << b.Path << ": bytes changed";
      for (const std::string& fd : Write_Descriptors_On(b.Path)) ADD_FAILURE() << b.Path << " held writable: " << fd;
    }
    for (const std::string& v : fs_.Violations()) ADD_FAILURE() << v;
  }

 private:
  EvidenceFs fs_;
  std::vector<FileState> before_;
};

}  // namespace rq::test
