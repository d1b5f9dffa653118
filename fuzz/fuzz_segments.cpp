// Feeds arbitrary bytes to segmented-image naming and discovery: the input gives a file name, a
// segment size and the lengths of a few segment files, which are laid out and opened as a raw
// segmented image (follow-on names derived as the reader derives them), then read through.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/segchain.h"
#include "foundation/stream64.h"
#include "quiet_ui.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path dir = rq::fuzz::Scratch_Folder("fuzz-segments");
  static const bool ready = [] {
    rq::fuzz::Install_Quiet_Ui(rq::mrCancel);
    return true;
  }();
  (void)ready;
  if (size < 4) return 0;
  // name up to the first zero byte (no folders), then the segment size and file lengths.
  const uint8_t* end = std::find(data, data + size, uint8_t{0});
  std::string name(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
  std::replace(name.begin(), name.end(), '/', '_');
  if (name.empty() || name == "." || name == ".." || name.size() > 200) return 0;
  std::vector<uint8_t> rest(end == data + size ? end : end + 1, data + size);
  rest.resize(std::max<size_t>(rest.size(), 2), 0);
  const int64_t segment = 1 + rest[0] * 16 + rest[1] % 16;
  for (int64_t k : {int64_t{1}, int64_t{999}, int64_t{1000}, int64_t{rest[0]} * 977})
    rq::Segment_File_Name(name, k);
  rq::Segment_Filter(name);
  rq::Self_Follow_On(name, 1 + rest[0]);
  rq::fuzz::Clear_Folder(dir);
  std::string file = (dir / name).string();
  for (size_t i = 2; i < rest.size() && i < 8; ++i) {
    const int64_t len = rest[i] == 0xFF ? segment : rest[i] * 16;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(static_cast<size_t>(len), 'x');
    file = rq::Segment_File_Name(file, static_cast<int64_t>(i - 1));
  }
  try {
    rq::TBigFileStream s((dir / name).string(), rq::fmOpenRead, segment, 0);
    std::vector<uint8_t> buf(4096);
    s.Seek64(0, rq::soBeginning);
    while (s.Read(buf.data(), static_cast<int64_t>(buf.size())) > 0) {
    }
    for (int64_t i = 0; i < s.Segment_Count(); ++i) s.GetSegmentSize(i);
  } catch (const std::exception&) {
  }
  return 0;
}
