#pragma once
// The array as a reader of its own: one geometry value over the model's member drives, read by
// windows. Each member's span of a window comes in one transfer into a buffer the reader keeps,
// and a missing RAID-5 member is rebuilt by XOR over whole sector blocks, where ReadRaidSector
// would fetch every sector of every member through the member caches one at a time.
//
// Used on the user-interface thread only, like the rest of the array read path.
#include <array>
#include <cstdint>
#include <vector>

#include "analysis/process.h"

namespace rq {

class TRaidArray {
 public:
  explicit TRaidArray(const TRaidGeometry& Geometry);
  const TRaidGeometry& Geometry() const { return geometry_; }

  // Reads array sectors First, First + 1, ... (at most Count) into Buf, 512 bytes each, with the
  // very bytes, log entries, tally and questions that Read_Raid_Sector_Of(Geometry(), s, Verify)
  // would give one sector at a time; Has[k] turns False where that answers no data (an
  // unreadable RAID-0 sector), its 512 bytes then zeros. Whatever the members' transfers meet
  // (an unreadable span, a missing member that parity cannot stand in for, a short member, a
  // verify mismatch) is left to that single-sector read, and the window ends right after such a
  // sector, so the caller sees the tally and its stop flag as after every sector. Answers the
  // count read: at least 1 when Count >= 1. Never raises.
  int32_t Read_Window(int64_t First, int32_t Count, bool Verify, uint8_t* Buf, bool* Has);

 private:
  enum class TSpan : uint8_t { Unloaded, Loaded, Absent, Unavailable };

  // Makes the kept span hold member sector ms: the span of Chunk() sectors around it, cut at Min.
  void Cover(int64_t ms, int64_t Min);
  // The state of member j (from 0) for the kept span, transferring it on first use.
  TSpan Load(int32_t j);
  const uint8_t* Data(int32_t j, int64_t ms) const {
    return buffers_[static_cast<size_t>(j)].data() + (ms - first_) * kRaidSectorSize;
  }
  // Reads n sectors of one block (member place.Member, member sectors ms..) without leaving the
  // kept buffers; answers how many it could, from the start.
  int32_t Fast_Piece(const TRaidPlace& place, int64_t ms, int32_t n, bool Verify, uint8_t* Out);
  int32_t Chunk() const;

  TRaidGeometry geometry_;
  uint64_t generation_ = 0;  // CurDrives.Generation() of the kept span
  uint32_t short_ = 0;       // CurShortMembers of the kept span
  int64_t first_ = 0, end_ = 0;  // the kept span: member sectors [first_, end_) of every member
  std::array<TSpan, kMaxRaidDrives> state_{};
  std::array<std::vector<uint8_t>, kMaxRaidDrives> buffers_;
};

}  // namespace rq
