// Feeds arbitrary bytes to the reader of probe entropy files (".ent": one byte per member sector):
// the file is laid out as member 0's probe file and sectors chosen by the input are looked up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "analysis/process_entropy.h"
#include "quiet_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = (rq::fuzz::Scratch_Folder("fuzz-ent") / "m.ent").string();
  int64_t sectors[2] = {0, 0};
  const size_t head = size < sizeof(sectors) ? size : sizeof(sectors);
  std::memcpy(sectors, data, head);
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + head), static_cast<std::streamsize>(size - head));
  rq::TEnts ents;
  ents.push_back(std::make_unique<std::ifstream>(file, std::ios::binary));
  uint8_t b = 0;
  for (int64_t s : {sectors[0], sectors[1], int64_t{0}, static_cast<int64_t>(size - head) - 1}) {
    rq::Ent_Byte_At(ents, 0, s, b);
    rq::Ent_Byte_At(ents, 1, s, b);
    double e = 0;
    rq::Drive_Sector_Entropy(ents, 0, s, e, false);
  }
  rq::Free_Entropy_Files(ents);
  return 0;
}
