#pragma once
// The files of an output's finish as tests make and look at them: an older image under "o.img"
// and a new one written under its working names, of full segments whose every byte says which
// image ('O' older, 'N' new) and which segment it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/MyDialogs.h"
#include "foundation/segchain.h"
#include "foundation/stream64.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq::test {

// The length of one segment of the images these tests write.
inline constexpr int64_t kSeg = 4096;

// Segment k of image 'O' (older) or 'N' (new).
inline std::vector<uint8_t> Segment_Bytes_Of(char image, size_t k) {
  return std::vector<uint8_t>(kSeg, static_cast<uint8_t>((image == 'O' ? 0x40 : 0x80) + k));
}

// The bytes of image's segments 0 to count - 1, one after the other.
inline std::vector<uint8_t> Image_Of(char image, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < count; ++k) {
    const std::vector<uint8_t> segment = Segment_Bytes_Of(image, k);
    bytes.insert(bytes.end(), segment.begin(), segment.end());
  }
  return bytes;
}

// The segment names of the set whose first segment is first, up to count: "o.img", "o.001", ...
inline std::vector<std::string> Set_Names(size_t count, const std::string& first = "o.img") {
  std::vector<std::string> names = {first};
  while (names.size() < count) names.push_back(Segment_File_Name(names.back(), static_cast<int64_t>(names.size())));
  return names;
}

// An older image of olderCount full segments under "o.img", and a new one of newCount full
// segments written under its working names (the user agreeing to replace the older one). Answers
// the new image's working names.
inline std::vector<std::string> Older_And_New(const ScratchDir& dir, size_t olderCount, size_t newCount) {
  const std::vector<std::string> older = Set_Names(olderCount);
  for (size_t k = 0; k < olderCount; ++k) dir.Put(older[k], Segment_Bytes_Of('O', k));
  ScriptedUi ui;
  if (olderCount > 1) ui.Answer(mrYes);
  TBigFileStream s(Working_Name(dir / "o.img"), fmCreate, kSeg, static_cast<int64_t>(newCount) * kSeg);
  for (size_t k = 0; k < newCount; ++k) s.WriteBuffer(Segment_Bytes_Of('N', k).data(), kSeg);
  s.Close();
  std::vector<std::string> names;
  for (int64_t k = 0; k < s.Segment_Count(); ++k) names.push_back(s.Segment_Name(k));
  return names;
}

// The bytes of the file at path, as ScratchDir::Get reads them (through a link; empty where
// nothing can be read), without a stream's buffer: the crash tests read many.
inline std::vector<uint8_t> Bytes_At(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (ssize_t n; got < bytes.size() && (n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got))) > 0;)
      got += static_cast<size_t>(n);
    bytes.resize(got);
  }
  ::close(fd);
  return bytes;
}

// Every name in the folder with the inode and bytes it holds.
using TSnapshot = std::map<std::string, std::pair<ino_t, std::vector<uint8_t>>>;
inline TSnapshot Snapshot(const ScratchDir& dir) {
  TSnapshot s;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    s[e.path().filename().string()] = {st.st_ino, Bytes_At(e.path().string())};
  }
  return s;
}

}  // namespace rq::test
