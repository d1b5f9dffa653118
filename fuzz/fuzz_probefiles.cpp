// Feeds arbitrary bytes as a stored bit set (".fst"/".tcl") and as ".mft" sector numbers, and as
// superblock findings to the layout solver: each must answer or raise its own error without
// reading beyond the input, allocating what the input merely claims, or overflowing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "analysis/probefiles.h"
#include "analysis/raid_from_ext_hits.h"

namespace {

int64_t Take(const uint8_t*& p, size_t& left) {
  int64_t v = 0;
  const size_t n = left < 8 ? left : 8;
  std::memcpy(&v, p, n);
  p += n;
  left -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    rq::TStBits bits = rq::Read_StBits(in, static_cast<int64_t>(size));
    if (bits.Size() <= 1 << 20) rq::Encode_StBits(bits);
  } catch (const rq::EReadError&) {
  }
  if (size >= 4) rq::Mft_Record_Sector(data);

  // Findings of nine 64-bit fields each, then the member count and chunk exponents.
  const uint8_t* p = data;
  size_t left = size;
  const int32_t n = static_cast<int32_t>(Take(p, left) & 15) + 1;
  rq::TSuperBlockSparseArray items;
  while (left >= 72 && items.size() < 64) {
    rq::TSuperblockSparseItem it;
    it.TotalSectors = Take(p, left);
    it.BlockSize = Take(p, left);
    it.BlockCount = Take(p, left);
    it.GroupCount = Take(p, left);
    it.BlocksPerGroup = Take(p, left);
    it.LocalDriveNo = Take(p, left) & 31;
    it.LocalSectorNo = Take(p, left);
    it.GroupNo = Take(p, left);
    it.FirstDataBlock = Take(p, left) & 7;
    items.push_back(it);
  }
  rq::TRaidSolution sol;
  rq::SolveRaidFromHits(rq::SuperblocksToHits(items), n, 0, 12, sol);
  rq::FormatRaidSolution(sol);
  return 0;
}
