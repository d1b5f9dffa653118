// Array and memory routines of the toolbox.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/Subs.h"
#include "foundation/format.h"

namespace rq {
namespace {

template <typename T, typename Better>
int32_t Arg_Best(const std::vector<T>& arr, Better better) {
  // Scans once and moves best only when better(arr[i], arr[best]) holds, so ties keep the earliest
  // index; an empty array answers -1.
  if (arr.empty()) return -1;
  size_t best = 0;
  for (size_t i = 1; i < arr.size(); ++i)
    if (better(arr[i], arr[best])) best = i;
  return static_cast<int32_t>(best);
}

}  // namespace

std::string Int_Array_To_Str(const DynIntArray& arr, const std::string& encoding, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < arr.size(); ++i) {
    if (i) out += sep;
    // Any encoding other than "HEX" gives decimal text.
    out += encoding == "HEX" ? Format("%x", arr[i]) : std::to_string(arr[i]);
  }
  return out;
}

std::string Double_Array_To_Str(const DynDoubleArray& arr, bool withIndex, const std::string& fmt,
                                const std::string& sep) {
  std::string out;
  // fmt goes between "%" and "f", so ".2" gives "%.2f"; withIndex puts "i:" before each value.
  const std::string fixedFmt = "%" + fmt + "f";
  for (size_t i = 0; i < arr.size(); ++i) {
    if (i) out += sep;
    if (withIndex) out += std::to_string(i) + ":";
    out += Format(fixedFmt, arr[i]);
  }
  return out;
}

int32_t Int_Array_Arg_Max(const DynIntArray& arr) { return Arg_Best(arr, [](int32_t a, int32_t b) { return a > b; }); }
int32_t Double_Array_Arg_Max(const DynDoubleArray& arr) {
  return Arg_Best(arr, [](double a, double b) { return a > b; });
}
int32_t Double_Array_Arg_Min(const DynDoubleArray& arr) {
  return Arg_Best(arr, [](double a, double b) { return a < b; });
}
int32_t Int_Array_Count(const DynIntArray& arr, int32_t v) {
  return static_cast<int32_t>(std::count(arr.begin(), arr.end(), v));
}

int32_t Compare_Memory(const void* p1, const void* p2, size_t n) {
  // With n = 0 the pointers are not read, and the result is only ever -1, 0 or 1.
  if (n == 0) return 0;
  int c = std::memcmp(p1, p2, n);  // byte-wise unsigned: the first differing byte decides
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// 0 means the bytes are equal, as in Compare_Memory.
int32_t Same_Memory(const void* p1, const void* p2, size_t n) { return Compare_Memory(p1, p2, n); }

int64_t Find_Bytes(const DynByteArray& pattern, const DynByteArray& buffer, int64_t start) {
  return Find_Bytes_In(pattern.data(), static_cast<int64_t>(pattern.size()), buffer.data(),
                       static_cast<int64_t>(buffer.size()), start);
}

int64_t Find_Bytes_In(const uint8_t* pattern, int64_t patternLen, const uint8_t* buffer, int64_t bufferLen,
                      int64_t start) {
  if (!pattern || !buffer || patternLen <= 0 || bufferLen <= 0) return -1;
  // A negative start counts as 0. Past bufferLen - patternLen no match fits: with 10 bytes and a
  // 3-byte pattern, start 8 answers -1. Otherwise the answer is the offset of the first match at
  // or after start.
  start = std::max<int64_t>(start, 0);
  if (start > bufferLen - patternLen) return -1;
  const uint8_t* end = buffer + bufferLen;
  const uint8_t* hit = std::search(buffer + start, end, pattern, pattern + patternLen);
  return hit == end ? -1 : hit - buffer;
}

void Swap_Memory(void* a, void* b, int64_t n) {
  if (n < 1) return;
  // The n-byte temporary lives on the heap.
  std::vector<uint8_t> tmp(static_cast<size_t>(n));
  std::memcpy(tmp.data(), a, tmp.size());
  std::memmove(a, b, tmp.size());
  std::memcpy(b, tmp.data(), tmp.size());
}

int32_t Get_Int32(const void* p) {
  int32_t v;
  // memcpy reads at any alignment, in host byte order.
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Put_Int32(void* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

void* Alloc_Virtual(void*& p, size_t size) {
  p = nullptr;
  // Answers a zeroed block aligned to 4096 bytes and also stores it in p; size 0 or a failure
  // leaves p null. Release it with Free_Virtual.
  if (size == 0 || posix_memalign(&p, 4096, size) != 0) return p = nullptr;
  std::memset(p, 0, size);
  return p;
}

void Free_Virtual(void* p) { std::free(p); }

}  // namespace rq
