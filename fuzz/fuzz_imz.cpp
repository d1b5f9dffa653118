// Feeds arbitrary bytes to the ".imz" reader as one or two segment files, reads the image
// through, and sometimes writes into it, so that hostile headers and blocks meet every load path.
//
// Input: byte 0 holds flags (bit 0: two segment files, bit 1: open for writing and write, bit 2:
// each file starts with the magic "IMZ ", bit 3: and continues with the length and a sound LZ4
// block of its bytes, the length's low byte xor byte 1, bit 4: the first file's magic is the
// unfinished writer's "IMZ~"); byte 1 places the split between the two files; bytes 2.. are the
// files' contents.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errdef.h"
#include "foundation/stlz4.h"
#include "platform/filesys.h"
#include "platform/uiservice.h"
#include "quiet_ui.h"

#include <lz4.h>

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    rq::fuzz::Install_Quiet_Ui(rq::mrCancel);
    // Memory-backed when possible: every segment written back is synced.
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string tmpl = std::string(base) + "/fuzz-imz-XXXXXX";
      if (!::mkdtemp(tmpl.data())) continue;
      static std::string made = tmpl;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
      });
      return tmpl;
    }
    std::abort();
  }();
  return folder;
}

// The file's bytes under the flags of byte 0 (see the top of this file).
std::vector<uint8_t> Shape(const uint8_t* data, size_t n, uint8_t flags, uint8_t twist) {
  std::vector<uint8_t> out;
  if (flags & 4) out = {'I', 'M', 'Z', ' '};
  if (!(flags & 8) || !(flags & 4)) {
    out.insert(out.end(), data, data + n);
    return out;
  }
  uint32_t L = static_cast<uint32_t>(n) ^ twist;
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(L >> (8 * b)));
  std::vector<char> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))) + 1);
  int c = LZ4_compress_default(reinterpret_cast<const char*>(data), block.data(), static_cast<int>(n),
                               static_cast<int>(block.size()));
  out.insert(out.end(), block.begin(), block.begin() + std::max(c, 0));
  return out;
}

void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Exercise(const std::string& name, bool write, uint8_t where) {
  rq::TLZ4Stream s(name, write ? rq::fmOpenReadWrite : rq::fmOpenRead, rq::kLZ4ImageSegmentSize, 0);
  const int64_t size = s.Size64();
  std::vector<uint8_t> buf(65536);
  for (int64_t at = 0; at < size && at < (8 << 20); at += static_cast<int64_t>(buf.size())) {
    s.Seek64(at, rq::soBeginning);
    if (s.Read(buf.data(), static_cast<int64_t>(buf.size())) <= 0) break;
  }
  if (write) {
    const int64_t S = s.Segment_Size_Setting();
    s.Seek64((size + S) * where / 255, rq::soBeginning);  // inside the image or up to a segment beyond
    s.Write(buf.data(), 16);
    s.SetSize64(s.Size64() / 2);
  }
  s.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string first = Folder() + "/f.imz", second = Folder() + "/f.001";
  const bool twoFiles = data[0] & 1, write = data[0] & 2;
  const size_t body = size - 2;
  const size_t split = twoFiles ? body * data[1] / 255 : body;
  const uint8_t twist = twoFiles ? 0 : data[1];
  std::vector<uint8_t> head = Shape(data + 2, split, data[0], twist);
  if ((data[0] & 0x14) == 0x14) head[3] = '~';
  Put(first, head);
  if (twoFiles) Put(second, Shape(data + 2 + split, body - split, data[0], twist));
  else std::remove(second.c_str());
  try {
    Exercise(first, write, data[1]);
  } catch (const rq::Exception&) {
    // Refusing a damaged image is the expected outcome; only a crash or an overrun is a finding.
  }
  for (const char* ext : {".002", ".003"}) std::remove((Folder() + "/f" + ext).c_str());
  return 0;
}
