#pragma once
// Fixed-width integer reads from on-disk structures, in either byte order, without alignment
// requirements. The caller has checked that the bytes lie inside its buffer.
#include <cstddef>
#include <cstdint>

namespace rq {

// The unsigned little-endian value of the n (0..8) bytes at p.
inline uint64_t Get_LE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
// The unsigned big-endian value of the n (0..8) bytes at p.
inline uint64_t Get_BE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// A read-only window on a caller's bytes: every field read outside it answers 0, so a
// recogniser can test any field of a short or hostile buffer without reading beyond it.
struct TByteView {
  const uint8_t* p = nullptr;
  size_t len = 0;  // bytes readable at p (0 for no buffer)

  // True when the n bytes at off lie inside the view.
  bool Has(size_t off, size_t n) const { return off <= len && n <= len - off; }
  uint64_t LE(size_t off, int n) const { return Has(off, static_cast<size_t>(n)) ? Get_LE(p + off, n) : 0; }
  uint64_t BE(size_t off, int n) const { return Has(off, static_cast<size_t>(n)) ? Get_BE(p + off, n) : 0; }
  // The byte at off, 0 outside the view.
  uint8_t Byte(size_t off) const { return off < len ? p[off] : 0; }
};

}  // namespace rq
