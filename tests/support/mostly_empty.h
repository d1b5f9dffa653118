#pragma once
// A member of a mostly empty array: data in one 4 KiB block of every 64 KiB, at a place between
// 16 KiB and 44 KiB into it that changes from block to block, and in its first sector where it
// has a boot sector. Every other place the sampled comparisons used to look at (the last sector,
// sectors spread at halves, quarters, ... of the length, the label sectors near the end) holds
// zeros in it, as they do in a member of a freshly made file system.
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/samecontent.h"

namespace rq::test {

inline constexpr int64_t kMostlyEmptyPeriod = 64 * 1024;

// The byte at offset At of a mostly empty member made with Seed, where it holds data (never 0).
inline uint8_t Mostly_Empty_Byte(int64_t At, int Seed) {
  return static_cast<uint8_t>(((At * 131 + Seed * 71 + At / 512 * 3) ^ (At >> 9)) | 1);
}

// The [offset, offset + length) pieces holding data in a member of Bytes bytes.
inline std::vector<std::pair<int64_t, int64_t>> Mostly_Empty_Extents(int64_t Bytes, bool BootSector = true) {
  std::vector<std::pair<int64_t, int64_t>> e;
  if (BootSector) e.emplace_back(0, 512);
  for (int64_t i = 0; (i + 1) * kMostlyEmptyPeriod <= Bytes; ++i) {
    const int64_t step = static_cast<int64_t>((static_cast<uint64_t>(i) * 2654435761u >> 13) % 7);
    e.emplace_back(i * kMostlyEmptyPeriod + 16 * 1024 + step * 4096, 4096);
  }
  return e;
}

// Its bytes, made with Seed.
inline std::vector<uint8_t> Mostly_Empty_Member(int64_t Bytes, int Seed, bool BootSector = true) {
  std::vector<uint8_t> v(static_cast<size_t>(Bytes));
  for (const auto& [at, n] : Mostly_Empty_Extents(Bytes, BootSector))
    for (int64_t k = at; k < at + n; ++k) v[static_cast<size_t>(k)] = Mostly_Empty_Byte(k, Seed);
  return v;
}

// A member of Bytes bytes that holds data (made with Seed) only in the first sector of the places
// a comparison samples first (Sample_Places) with the indexes Places: data at too few places to
// tell it from its copy, and none at most of those another member has data at.
inline std::vector<uint8_t> Sparse_Member(int64_t Bytes, const std::vector<size_t>& Places, int Seed) {
  std::vector<uint8_t> v(static_cast<size_t>(Bytes));
  const std::vector<int64_t> order = Sample_Places(Bytes);
  for (size_t i : Places)
    for (int64_t k = order.at(i) * kSamplePlaceBytes, end = k + 512; k < end; ++k)
      v[static_cast<size_t>(k)] = Mostly_Empty_Byte(k, Seed);
  return v;
}

}  // namespace rq::test
