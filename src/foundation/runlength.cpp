/*
 * Packs byte buffers into the run-length format the header describes and unpacks them again.
 * RunLengthPack cuts the input into blocks of at most kRunLengthBlockMax bytes and writes each
 * block's coded length P before it. RunLengthPackBlock picks the marker form when some byte value
 * is absent from the block, and the table form otherwise. On the unpack side, each block's first
 * word chooses the decoder, and every step checks the input left and the output room before
 * touching memory, raising ERunLengthError through Damaged.
 */
#include "foundation/runlength.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace rq {
namespace {

// The longest run a block can hold is the block itself, so counts fit 16 bits.
static_assert(kRunLengthBlockMax - 1 <= 0xFFFF);
// At most one table entry per 5 input bytes.
constexpr size_t kMaxTableRuns = kRunLengthBlockMax / 5 + 1;

// Little-endian 16-bit store; Get16 reads it back in the same order.
void Put16(uint8_t* p, size_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

size_t Get16(const uint8_t* p) { return static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8; }

[[noreturn]] void Damaged(const std::string& what) { throw ERunLengthError("Damaged packed data: " + what); }

// Answers the length of the run of equal bytes at s[p] (at least 1, never past n).
size_t RunAt(const uint8_t* s, size_t p, size_t n) {
  size_t q = p + 1;
  while (q < n && s[q] == s[p]) ++q;
  return q - p;
}

// Writes the count field of a run of L bytes at d; answers its size (1 or 3 bytes).
size_t PutCount(uint8_t* d, size_t L) {
  // Counts are stored as L - 1: in one byte up to L = 256, otherwise as 0 then 16 bits, so L = 300
  // gives 0, 0x2B, 0x01. Coded runs are at least 4 long, so the one-byte value is never 0, and a 0
  // always means the wide form to the reader.
  if (L - 1 <= 255) {
    d[0] = static_cast<uint8_t>(L - 1);
    return 1;
  }
  d[0] = 0;
  Put16(d + 1, L - 1);
  return 3;
}

// Answers the lowest byte value absent from s[0..n), or 256 when all occur.
size_t LowestAbsent(const uint8_t* s, size_t n) {
  // Example: a block holding only the values 0, 1 and 3 answers 2.
  bool seen[256] = {};
  for (size_t i = 0; i < n; ++i) seen[s[i]] = true;
  size_t m = 0;
  while (m < 256 && seen[m]) ++m;
  return m;
}

// The marker never occurs in s, so every marker byte in the output starts a run token. A run of 4
// becomes 3 bytes, so the block never exceeds its 2-byte header plus n.
size_t PackMarkerForm(const uint8_t* s, uint8_t* d, size_t n, size_t marker) {
  Put16(d, marker);
  size_t o = 2;
  for (size_t p = 0; p < n;) {
    size_t L = RunAt(s, p, n);
    if (L >= 4) {
      d[o++] = static_cast<uint8_t>(marker);
      d[o++] = s[p];
      o += PutCount(d + o, L);
    } else {
      std::memcpy(d + o, s + p, L);
      o += L;
    }
    p += L;
  }
  return o;
}

// Without a free marker, a run is written as its byte plus a count, and a table entry points at
// that count. Only runs of 5 or more are coded: each saves at least 3 bytes, which pays for its
// 2-byte entry.
size_t PackTableForm(const uint8_t* s, uint8_t* d, size_t n) {
  uint16_t runs[kMaxTableRuns];
  size_t nruns = 0;
  size_t o = 2;
  for (size_t p = 0; p < n;) {
    size_t L = RunAt(s, p, n);
    if (L >= 5) {
      d[o++] = s[p];
      runs[nruns++] = static_cast<uint16_t>(o);
      o += PutCount(d + o, L);
    } else {
      std::memcpy(d + o, s + p, L);
      o += L;
    }
    p += L;
  }
  // H marks the end of the data. All 256 values occur, so the data holds at least 256 bytes and H
  // is at least 258, above any marker; this is how RunLengthUnpackBlock tells the two forms apart.
  Put16(d, o);
  // Entries are written in reverse, so the reader, walking down from P, meets the first run first.
  for (size_t r = nruns; r-- > 0; o += 2) Put16(d + o, runs[r]);
  return o;
}

// Checks that count more output bytes fit; raises otherwise.
void NeedOut(size_t o, size_t count, size_t capacity) {
  // Written as a subtraction so it cannot overflow; callers keep o <= capacity.
  if (count > capacity - o) Damaged("output exceeds " + std::to_string(capacity) + " bytes");
}

// Reads a count field at b[i] (inside b[0..end)); answers the run length and moves i behind it.
size_t ReadCount(const uint8_t* b, size_t& i, size_t end) {
  if (i >= end) Damaged("run count outside its block");
  size_t c = b[i++];
  if (c == 0) {
    if (end - i < 2) Damaged("run count outside its block");
    c = Get16(b + i);
    i += 2;
  }
  return c + 1;
}

// memchr finds the next marker; every byte before it is a literal.
size_t UnpackMarkerForm(const uint8_t* b, uint8_t* out, size_t P, size_t capacity) {
  const uint8_t marker = static_cast<uint8_t>(Get16(b));
  size_t i = 2, o = 0;
  while (i < P) {
    const void* m = std::memchr(b + i, marker, P - i);
    size_t lit = m ? static_cast<size_t>(static_cast<const uint8_t*>(m) - (b + i)) : P - i;
    NeedOut(o, lit, capacity);
    if (lit) std::memcpy(out + o, b + i, lit);
    o += lit;
    i += lit;
    if (i == P) break;
    // A token needs the marker, its value and at least one count byte.
    if (P - i < 3) Damaged("run token outside its block");
    uint8_t value = b[i + 1];
    i += 2;
    size_t L = ReadCount(b, i, P);
    NeedOut(o, L, capacity);
    std::memset(out + o, value, L);
    o += L;
  }
  return o;
}

size_t UnpackTableForm(const uint8_t* b, uint8_t* out, size_t P, size_t capacity) {
  const size_t H = Get16(b);
  if (H > P || (P - H) % 2 != 0) Damaged("run table outside its block");
  size_t i = 2, o = 0;
  for (size_t t = P; t > H;) {
    t -= 2;
    size_t e = Get16(b + t);
    // The run's byte sits at e - 1, so e must lie past the read position i; this keeps runs in
    // ascending order and the literal length below from going negative.
    if (e < i + 1 || e >= H) Damaged("run table entry " + std::to_string(e) + " out of order or range");
    size_t lit = e - 1 - i;
    NeedOut(o, lit, capacity);
    if (lit) std::memcpy(out + o, b + i, lit);
    o += lit;
    uint8_t value = b[e - 1];
    i = e;
    size_t L = ReadCount(b, i, H);
    NeedOut(o, L, capacity);
    std::memset(out + o, value, L);
    o += L;
  }
  // The bytes between the last run and H are literals.
  NeedOut(o, H - i, capacity);
  if (H > i) std::memcpy(out + o, b + i, H - i);
  return o + (H - i);
}

}  // namespace

// For n = 65533 this gives 4 + 65533 + 4 = 65541; for n = 0 it gives 4, the header alone.
size_t RunLengthPackBound(size_t n) {
  return 4 + n + 4 * ((n + kRunLengthBlockMax - 1) / kRunLengthBlockMax);
}

size_t RunLengthPackBlock(const void* source, void* destination, size_t n, size_t capacity) {
  if (n < 1 || n > kRunLengthBlockMax || capacity < n + 2)
    throw EArgumentOutOfRangeException("RunLengthPackBlock: block of " + std::to_string(n) +
                                       " bytes does not fit " + std::to_string(capacity) + " bytes");
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  size_t marker = LowestAbsent(s, n);
  return marker <= 255 ? PackMarkerForm(s, d, n, marker) : PackTableForm(s, d, n);
}

size_t RunLengthPack(const void* source, void* destination, size_t n, size_t capacity) {
  if (n > UINT32_MAX || capacity < RunLengthPackBound(n))
    throw EArgumentOutOfRangeException("RunLengthPack: " + std::to_string(n) + " bytes need " +
                                       std::to_string(RunLengthPackBound(n)) + " bytes of output space");
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(n >> (8 * k));
  size_t o = 4;
  for (size_t p = 0; p < n;) {
    size_t len = std::min(n - p, kRunLengthBlockMax);
    // Two bytes are held back for this block's P, which is written once coding gives the block's
    // length. The bound leaves each block len + 4 bytes, so the capacity passed here is at least
    // len + 2.
    size_t P = RunLengthPackBlock(s + p, d + o + 2, len, capacity - o - 2);
    Put16(d + o, P);
    o += P + 2;
    p += len;
  }
  return o;
}

uint32_t RunLengthUnpackedSize(const void* packed, size_t length) {
  if (length < 4) Damaged("header shorter than 4 bytes");
  const auto* p = static_cast<const uint8_t*>(packed);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

size_t RunLengthUnpackBlock(const void* block, void* destination, size_t P, size_t capacity) {
  if (P < 2) Damaged("block shorter than its first word");
  const auto* b = static_cast<const uint8_t*>(block);
  auto* out = static_cast<uint8_t*>(destination);
  // A marker is at most 255, while a table-form H is at least 258.
  return Get16(b) <= 255 ? UnpackMarkerForm(b, out, P, capacity) : UnpackTableForm(b, out, P, capacity);
}

size_t RunLengthUnpack(const void* blocks, void* destination, size_t length, size_t capacity) {
  const auto* in = static_cast<const uint8_t*>(blocks);
  auto* out = static_cast<uint8_t*>(destination);
  size_t i = 0, o = 0;
  while (i < length) {
    if (length - i < 2) Damaged("truncated block length");
    size_t P = Get16(in + i);
    i += 2;
    // Each block must end inside the input; the capacity passed on shrinks by the output already
    // written.
    if (P > length - i) Damaged("block of " + std::to_string(P) + " bytes past the end");
    o += RunLengthUnpackBlock(in + i, out + o, P, capacity - o);
    i += P;
  }
  return o;
}

}  // namespace rq
