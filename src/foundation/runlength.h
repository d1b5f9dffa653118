#pragma once
// A fast, table-free run-length coder for byte buffers.
//
// Packed stream: a little-endian UInt32 n (the unpacked length), then one block per 65,533 input
// bytes (the last takes the remainder; none when n is 0). A block is a UInt16 P and P coded bytes.
// A coded block starts with a UInt16 H:
//   H <= 255  marker form: H is the lowest byte value absent from the block's input; a token is a
//             byte other than H (itself once), or H, b, c (c 1..255) / H, b, 0, UInt16 c, meaning
//             b repeated c + 1 times. Runs of 4 or more bytes are coded.
//   H >= 256  table form (all 256 values occur): bytes 2..H-1 are data, where a run of 5 or more
//             is its byte followed by a count field (c 1..255, or 0 and UInt16 c: c + 1 bytes);
//             bytes H..P-1 hold one UInt16 per run, the offset of its count field from the block
//             start, the last run's entry first.
// The decoder treats its input as untrusted: lengths, counts and table entries are checked, and
// output never goes past the caller's capacity.
#include <cstddef>
#include <cstdint>

#include "foundation/errdef.h"

namespace rq {

// Raised for packed data that breaks the format (damaged or truncated input).
RQ_DECLARE_EXCEPTION(ERunLengthError, EStreamError);

// The most input bytes one block holds, so that a coded block (at most input + 2) fits in P.
inline constexpr size_t kRunLengthBlockMax = 65533;

// The output space RunLengthPack needs for n input bytes in the worst case (no runs at all):
// the 4-byte header plus, per block, P and H (4 bytes) and the block's input length.
size_t RunLengthPackBound(size_t n);

// Packs n bytes from source into destination (capacity bytes); returns the packed length
// (4 for n = 0). Raises EArgumentOutOfRangeException when capacity < RunLengthPackBound(n) or n
// does not fit the 32-bit header; destination is then untouched.
size_t RunLengthPack(const void* source, void* destination, size_t n, size_t capacity);

// Codes one block of n bytes (1..kRunLengthBlockMax) into destination, which must hold n + 2
// bytes; returns the coded length (the block's P). Raises EArgumentOutOfRangeException otherwise.
size_t RunLengthPackBlock(const void* source, void* destination, size_t n, size_t capacity);

// The unpacked length stored in a packed stream's header. Raises ERunLengthError when length < 4.
uint32_t RunLengthUnpackedSize(const void* packed, size_t length);

// Decodes the blocks that follow the 4-byte header (length bytes of them) into destination
// (capacity bytes); returns the number of bytes written. Raises ERunLengthError when the blocks
// do not add up to length exactly, a block is damaged, or the output would exceed capacity
// (pass the header's n as capacity). Bytes before the failure may have been written.
size_t RunLengthUnpack(const void* blocks, void* destination, size_t length, size_t capacity);

// Decodes one coded block of P bytes into destination (capacity bytes); returns the bytes
// written. Raises ERunLengthError for a damaged block or output beyond capacity.
size_t RunLengthUnpackBlock(const void* block, void* destination, size_t P, size_t capacity);

}  // namespace rq
