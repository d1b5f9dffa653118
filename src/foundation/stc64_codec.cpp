/*
 * Packs and unpacks one 32,768-byte chunk for each engine of the container. Pack and Unpack switch
 * on the engine byte. The deflate engines go through Deflate and Inflate. These keep one
 * compressor and one inflater in ZState, which are made on first use and reset for each later
 * chunk, so calls on one codec share that state and must not overlap.
 */
#include "foundation/stc64_codec.h"

#include <lz4.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <string>

#include "foundation/format.h"
#include "foundation/runlength.h"
#include "foundation/stc64.h"

namespace rq {

namespace {
// Fast matching without lazy evaluation suits image data streamed at disk speed.
constexpr int kDeflateLevel = 1;
// Room for deflate's worst case of one chunk (stored blocks add a few bytes per 16 KiB).
constexpr size_t kDeflateOut = 65536;

// Marked noreturn so the default branches of Pack and Unpack need no return after it.
[[noreturn]] void Raise_Unknown_Engine(uint8_t Engine) {
  throw ESqueezedStreamError("Unknown compression engine: " + std::to_string(Engine));
}
}  // namespace

struct TChunkCodec::ZState {
  z_stream def{};
  z_stream inf{};
  int defLevel = -1;  // level def was made for; -1 while not made
  bool infMade = false;
  // Ends only the streams that were made; a failed or absent init leaves its marker unset.
  ~ZState() {
    if (defLevel != -1) deflateEnd(&def);
    if (infMade) inflateEnd(&inf);
  }
};

TChunkCodec::TChunkCodec() : z_(std::make_unique<ZState>()) {}
TChunkCodec::~TChunkCodec() = default;

bool Chunk_Is_Zero(const uint8_t* p) {
  uint64_t acc = 0;
  // ORs all 4,096 words together with no early exit; memcpy reads each word whatever the alignment
  // of p.
  for (int64_t i = 0; i < kChunkSize; i += 8) {  // 4,096 words of 8 bytes
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  return acc == 0;
}

size_t TChunkCodec::Deflate(const uint8_t* Chunk, std::vector<uint8_t>& Out, int Level) {
  ZState& z = *z_;
  // A different level needs a new compressor (Pack's fallback switches from 1 to 0, and the next
  // chunk switches back); the same level only resets.
  if (z.defLevel != Level) {
    if (z.defLevel != -1) deflateEnd(&z.def);
    z.def = z_stream{};
    // Marked unmade until the init succeeds, so a failed init is never ended later.
    z.defLevel = -1;
    // Window bits of -15 select raw deflate with no zlib header or checksum, matching Inflate.
    if (deflateInit2(&z.def, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw ESqueezedStreamError("Cannot start the deflate compressor");
    z.defLevel = Level;
  } else {
    deflateReset(&z.def);
  }
  Out.resize(kDeflateOut);
  z.def.next_in = const_cast<Bytef*>(Chunk);
  z.def.avail_in = static_cast<uInt>(kChunkSize);
  z.def.next_out = Out.data();
  z.def.avail_out = static_cast<uInt>(Out.size());
  // The whole chunk must finish in this one call; any other result raises, including a run out of
  // the 65,536 output bytes.
  int rc = deflate(&z.def, Z_FINISH);
  if (rc != Z_STREAM_END) throw ESqueezedStreamError(Format("Deflate failed (%d)", rc));
  return Out.size() - z.def.avail_out;
}

size_t TChunkCodec::Inflate(const uint8_t* Stored, size_t Length, uint8_t* Chunk) {
  ZState& z = *z_;
  if (!z.infMade) {
    if (inflateInit2(&z.inf, -15) != Z_OK) throw ESqueezedStreamError("Cannot start the inflater");
    z.infMade = true;
  } else {
    inflateReset(&z.inf);
  }
  z.inf.next_in = const_cast<Bytef*>(Stored);
  z.inf.avail_in = static_cast<uInt>(Length);
  z.inf.next_out = Chunk;
  z.inf.avail_out = static_cast<uInt>(kChunkSize);  // output never goes past the chunk
  int rc = inflate(&z.inf, Z_FINISH);
  // A stream that ends early answers fewer bytes than a chunk; for example, 100 bytes of output
  // answer 100.
  if (rc == Z_STREAM_END) return static_cast<size_t>(kChunkSize) - z.inf.avail_out;
  // No room left and no stream end means the data would unpack past 32,768 bytes. A buffer error
  // with room left means truncated input, which falls to the damaged case.
  if (rc == Z_BUF_ERROR && z.inf.avail_out == 0)
    throw ESqueezedStreamError(Format("Compressed chunk holds more than %d bytes", kChunkSize));
  throw ESqueezedStreamError(Format("Damaged deflate data in compressed chunk (%d)", rc));
}

size_t TChunkCodec::Pack(uint8_t Engine, const uint8_t* Chunk, std::vector<uint8_t>& Out) {
  switch (Engine) {
    case ceDeflate:
      // Engine 0 stores an all-zero chunk as the fixed 46-byte stream and does not run the
      // compressor.
      if (Chunk_Is_Zero(Chunk)) {
        Out.assign(kZeroChunkDeflate.begin(), kZeroChunkDeflate.end());
        return Out.size();
      }
      [[fallthrough]];
    case ceDeflateSparse:
      // Level 1 is tried first, and a failure retries once at level 0.
      try {
        return Deflate(Chunk, Out, kDeflateLevel);
      } catch (const ESqueezedStreamError&) {
        return Deflate(Chunk, Out, 0);  // stored blocks only; its failure is raised on
      }
    case ceRunLength: {
      Out.resize(RunLengthPackBound(kChunkSize));
      return RunLengthPack(Chunk, Out.data(), kChunkSize, Out.size());
    }
    case ceLZ4: {
      Out.resize(static_cast<size_t>(LZ4_compressBound(kChunkSize)));
      int n = LZ4_compress_default(reinterpret_cast<const char*>(Chunk), reinterpret_cast<char*>(Out.data()),
                                   kChunkSize, static_cast<int>(Out.size()));
      if (n <= 0) throw ESqueezedStreamError("LZ4 compression failed");
      return static_cast<size_t>(n);
    }
    default:
      Raise_Unknown_Engine(Engine);
  }
}

size_t TChunkCodec::Unpack(uint8_t Engine, const uint8_t* Stored, size_t Length, uint8_t* Chunk) {
  switch (Engine) {
    case ceDeflate:
    case ceDeflateSparse:
      return Inflate(Stored, Length, Chunk);
    case ceRunLength: {
      // The first 4 bytes are the header that gives the unpacked size, and the packed data follow
      // them.
      uint32_t n = RunLengthUnpackedSize(Stored, Length);
      // Capped at the chunk whatever the header claims: the decoder raises rather than overrun.
      size_t got = RunLengthUnpack(Stored + 4, Chunk, Length - 4, static_cast<size_t>(kChunkSize));
      // Any shortfall against the header's size counts as damage; for example, 30,000 bytes
      // against 32,768.
      if (got != n) throw ESqueezedStreamError(Format("Damaged run-length chunk: %d of %d bytes", got, n));
      return got;
    }
    case ceLZ4: {
      // LZ4 takes int lengths, so a longer input cannot be passed.
      if (Length > static_cast<size_t>(INT_MAX)) throw ESqueezedStreamError("Damaged LZ4 chunk");
      int n = LZ4_decompress_safe(reinterpret_cast<const char*>(Stored), reinterpret_cast<char*>(Chunk),
                                  static_cast<int>(Length), static_cast<int>(kChunkSize));
      // A negative result means the input is malformed or its output would pass the chunk; any
      // other result is the number of bytes written.
      if (n < 0) throw ESqueezedStreamError("Damaged LZ4 data in compressed chunk");
      return static_cast<size_t>(n);
    }
    default:
      Raise_Unknown_Engine(Engine);
  }
}

}  // namespace rq
