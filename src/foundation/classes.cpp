/*
 * Builds exact-count reads and writes and a chunked copy on top of TStream's virtual Read and
 * Write, and implements a stream held in a growable byte vector. ReadBuffer and WriteBuffer turn a
 * short transfer into EStreamError, so CopyFrom either moves every byte or raises.
 */
#include "foundation/classes.h"

#include <algorithm>
#include <cstring>

#include "foundation/errdef.h"

namespace rq {

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

// A count of 0 rewinds source and copies its whole size; the buffer is capped at 1 MiB, so a 3 MiB
// copy takes three passes.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // A write past the end grows the vector, so a gap left by seeking beyond the end reads back as
  // zeros.
  if (pos_ + count > Size()) data_.resize(static_cast<size_t>(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
  int64_t p = base + offset;
  // Only a negative target is refused; a position past the end is kept, and Read there answers 0.
  if (p < 0) throw EStreamError("Stream seek error");
  pos_ = p;
  return pos_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Stream size error");
  data_.resize(static_cast<size_t>(newSize));
  // Shrinking pulls the position back to the new end.
  pos_ = std::min(pos_, newSize);
}

}  // namespace rq
