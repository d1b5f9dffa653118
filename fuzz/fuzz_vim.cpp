// Feeds arbitrary text to the virtual-image reader as a description held in memory, opens it and
// reads a few sectors. The drive kinds are the real ones: a description may name the raw image,
// LZ4 image, compressed container and nested virtual image laid out in /tmp/rq-fuzz-vim (the
// seeds in corpus/fuzz_vim name them). Every question is answered with Ignore.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drives/filedriv.h"
#include "drives/vimage.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "quiet_ui.h"

namespace {

const std::filesystem::path kSources = "/tmp/rq-fuzz-vim";

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 512);
  return v;
}

// The source files the seeds name, made once per process.
void Lay_Out_Sources() {
  std::filesystem::create_directories(kSources);
  const std::vector<uint8_t> data = Pattern(64 * 512);
  std::ofstream(kSources / "a.img", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 64 * 512);
  {
    rq::TLZ4Stream s(kSources / "b.imz", rq::fmCreate, 4096, 0);
    s.WriteBuffer(data.data(), 8 * 512);
    s.Close();
  }
  {
    rq::TSqueezedStream s(kSources / "c.imc", rq::fmCreate, rq::kSingleFileSegmentSize, 0, rq::ceLZ4);
    s.Write(data.data(), 16 * 512);
    s.Close();
  }
  std::ofstream(kSources / "n.vim") << "<virtualimage><drive>" << (kSources / "a.img").string()
                                    << ":0-15</drive><drive>NULL(7):0-3</drive></virtualimage>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    rq::fuzz::Install_Quiet_Ui();
    rq::Register_Image_Drive_Kind();
    rq::Register_Scheduled_Drive_Kind();
    Lay_Out_Sources();
    return true;
  }();
  (void)ready;
  try {
    auto d = rq::TScheduledDrive::Create_From_String("fuzz.vim", std::string(reinterpret_cast<const char*>(data), size), nullptr);
    const int64_t n = d->Total_Sectors();
    std::vector<uint8_t> buf(512 * 4);
    uint16_t err;
    for (int64_t s : {int64_t{0}, n / 2, n - 4})
      if (s >= 0 && s < n) d->Read(s, static_cast<int32_t>(std::min<int64_t>(4, n - s)), buf.data(), err);
  } catch (const std::exception&) {
  }
  rq::Reset_Vim_Source_Drives();
  return 0;
}
