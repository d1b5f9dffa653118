#pragma once
// The chunk engines of the compressed image container: raw deflate (engines 0 and 2), the
// run-length packer (1) and LZ4 blocks (3). Stored data are outside input: every decoder writes
// at most one chunk and raises on damaged data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rq {

class TChunkCodec {
 public:
  TChunkCodec();
  ~TChunkCodec();
  TChunkCodec(const TChunkCodec&) = delete;
  TChunkCodec& operator=(const TChunkCodec&) = delete;

  // Packs one chunk (kChunkSize bytes) by Engine into Out (resized as needed); answers the packed
  // length, which may be kChunkSize or more for data that do not compress. Raises
  // ESqueezedStreamError "Unknown compression engine: N" and for a failing compressor.
  size_t Pack(uint8_t Engine, const uint8_t* Chunk, std::vector<uint8_t>& Out);
  // Unpacks Length stored bytes by Engine into Chunk (kChunkSize bytes); answers the number of
  // bytes the data hold (for the run-length packer: the unpacked length its header states).
  // Never writes past the chunk. Raises ESqueezedStreamError for damaged data and an unknown
  // engine, ERunLengthError for damaged run-length data.
  size_t Unpack(uint8_t Engine, const uint8_t* Stored, size_t Length, uint8_t* Chunk);

 private:
  size_t Deflate(const uint8_t* Chunk, std::vector<uint8_t>& Out, int Level);
  size_t Inflate(const uint8_t* Stored, size_t Length, uint8_t* Chunk);

  struct ZState;
  std::unique_ptr<ZState> z_;  // deflate and inflate states, made on first use and reset per chunk
};

// True when the kChunkSize bytes at p are all zero.
bool Chunk_Is_Zero(const uint8_t* p);

}  // namespace rq
