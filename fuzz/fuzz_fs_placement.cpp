// Hands the fuzz bytes to the file-system placement check as a sparse array: the first 4 bytes
// give the array's size in sectors (little-endian), then each record of 4 + 512 bytes gives a
// sector number and that sector's bytes (a short record at the end is left out). A sector of the
// array that no record gives reads as zeros; one past the array's size fails. Seeds are real
// file systems in this form (fuzz_fs_placement.seeds). Whatever their fields name, the check must
// read no byte outside a buffer, overflow no arithmetic, and answer counts of zero or more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "analysis/fs_placement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecord = 4 + 512;
  if (size < 4) return 0;
  auto le32 = [](const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; };
  const int64_t sectors = le32(data);
  // Each sector an exact-size copy, so that the sanitizer sees any read past its 512 bytes.
  std::unordered_map<uint32_t, std::vector<uint8_t>> given;
  for (size_t at = 4; at + kRecord <= size; at += kRecord) given[le32(data + at)].assign(data + at + 4, data + at + kRecord);
  const rq::TFsPlacement p = rq::Fs_Structures_In_Place(
      [&](int64_t s, uint8_t* Out) {
        if (s < 0 || s >= sectors) return false;
        const auto it = given.find(static_cast<uint32_t>(s));
        if (it == given.end())
          std::memset(Out, 0, 512);
        else
          std::memcpy(Out, it->second.data(), 512);
        return true;
      },
      0);
  if (p.Found < 0 || p.Failed < 0 || p.Expected < p.Found + p.Failed || p.Places.size() != static_cast<size_t>(p.Found))
    std::abort();
  return 0;
}
