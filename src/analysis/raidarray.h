#pragma once
// The array as a reader of its own: one geometry value over the model's member drives, read by
// windows. Each member's span of a window comes in one transfer into a buffer the reader keeps,
// and a missing RAID-5 member is rebuilt by XOR over whole sector blocks, where ReadRaidSector
// would fetch every sector of every member through the member caches one at a time.
//
// Used on the user-interface thread only, like the rest of the array read path. Where members
// are plain files (a raw image) or disks, the next span is fetched meanwhile, one thread per member,
// through readers of their own (Concurrent_Reader), and a single absent RAID-5 member is
// rebuilt there too; what they bring counts only once the user-interface thread takes it, and
// anything they could not bring is read here as before.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/process.h"
#include "platform/blockdev.h"
#include "platform/filesys.h"

namespace rq {

class TRaidArray {
 public:
  explicit TRaidArray(const TRaidGeometry& Geometry);
  ~TRaidArray();
  TRaidArray(const TRaidArray&) = delete;
  TRaidArray& operator=(const TRaidArray&) = delete;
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
  // Array sectors First.. (Count of them at most; Count turns to how many) as the member threads
  // laid them out, where they brought every member's span without a fault: the very bytes that
  // Read_Window without Verify gives, which would have left no log entry, tally or question.
  // nullptr where they did not (then Read_Window reads them). Valid until the next call.
  // Never raises.
  const uint8_t* Assembled(int64_t First, int32_t& Count);

 private:
  enum class TSpan : uint8_t { Unloaded, Loaded, Absent, Unavailable };
  struct TJob;   // a span of every member that the crew fetches
  struct TCrew;  // the member threads that fetch the spans ahead

  // Makes the kept span hold member sector ms: the span of Chunk() sectors around it, cut at Min,
  // taking what the crew fetched for it, then sets the crew on the span after it.
  void Cover(int64_t ms, int64_t Min);
  // Takes the crew's job for [first_, end_) when it fetched it (see Take), waiting for it;
  // jobs for sectors before it, and all where there is none, are dropped.
  void Adopt();
  // Sets the crew on the spans after the last one it was set on (after [first_, end_) when none
  // is out), cut at Min, where there are readers, until kDepth are out.
  void Launch(int64_t Min);
  // True when the geometry's rows can be laid out whole from each span: one parity member or
  // none, no sub-blocks, blocks no longer than a span.
  bool Assembles() const;
  // Array sectors per row.
  int64_t Row_Sectors() const;
  // Copies member j's blocks of the span [First, End) from From (the member's span) to their
  // places in To (the span in array order). Called by the crew's threads; reads only the geometry
  // besides.
  void Lay_Blocks(int32_t j, int64_t First, int64_t End, const uint8_t* From, uint8_t* To) const;
  // The pieces that read member j's span [First, End) in one transfer straight to its places:
  // its data blocks to Array (the span in array order), its parity blocks to Parity (a block per
  // row). False where some block of the span has no single place. Called by the crew's threads.
  bool Member_Pieces(int32_t j, int64_t First, int64_t End, uint8_t* Array, uint8_t* Parity,
                     std::vector<TPositionalReader::TPiece>& Pieces) const;
  // Rebuilds the absent member of a crew's job from all the others: its blocks in the array (in
  // place) or its whole span (and lays that out where the job assembles).
  void Rebuild(TJob& c) const;
  // True when every member's span reads in one transfer straight to its places (Member_Pieces);
  // found once, on a span of the geometry, with a job's buffers.
  bool Placeable(uint8_t* Array, uint8_t* Parity);
  // Rebuilds the blocks of member Absent among the array sectors of member sectors [First, End)
  // in Array (the span in array order): the row's parity block (Parity holds one per row) xor
  // the row's other data blocks.
  void Rebuild_In_Place(int32_t Absent, int64_t First, int64_t End, uint8_t* Array, const uint8_t* Parity) const;
  // Takes the crew's finished job for the kept span: its members' sectors (as far as their
  // drives take them), its rebuilt member and its array.
  void Take(TJob& c);
  // Lays the kept span out in array_ here, block by block from the present members' readers,
  // one absent RAID-5 member at most rebuilt from the row's parity; sets waited_ by how fast the
  // readers answered.
  void Assemble_Here();
  // Ends the crew's threads (after their job) and frees it.
  void Stop_Crew();
  // Readers for the members' present drives, made afresh for a new generation of members.
  void Make_Readers();
  // The state of member j (from 0) for the kept span, transferring it on first use.
  TSpan Load(int32_t j);
  const uint8_t* Data(int32_t j, int64_t ms) const {
    return buffers_[static_cast<size_t>(j)].data() + (ms - first_) * kRaidSectorSize;
  }
  // Reads n sectors of one block (member place.Member, member sectors ms..) without leaving the
  // kept buffers; answers how many it could, from the start.
  int32_t Fast_Piece(const TRaidPlace& place, int64_t ms, int32_t n, bool Verify, uint8_t* Out);
  // Member sectors per span: more where a member is a disk.
  int64_t Window() const;
  int32_t Chunk() const;

  TRaidGeometry geometry_;
  uint64_t generation_ = 0;  // CurDrives.Generation() of the kept span
  uint32_t short_ = 0;       // CurShortMembers of the kept span
  int64_t first_ = 0, end_ = 0;  // the kept span: member sectors [first_, end_) of every member
  std::array<TSpan, kMaxRaidDrives> state_{};
  std::array<TPageBuffer, kMaxRaidDrives> buffers_;  // page-aligned: a disk reads into them direct
  bool readers_made_ = false;
  bool no_crew_ = false;  // threads could not be had: no crew for this array
  int8_t placeable_ = -1;  // Placeable's answer; -1 not found yet
  // The reads take member spans whole (Read_Window serves from them): so until Assembled is
  // called (a copy onto a disk never calls it), and again once a read verifies parity, which
  // needs every member's span. Else the member threads read spans straight into place.
  bool whole_spans_ = true;
  int32_t rebuilt_ = -1;  // the absent member whose kept span buffers_ holds rebuilt; -1 none
  // Read by the crew while a job is out; see TCrew.
  std::array<std::unique_ptr<TPositionalReader>, kMaxRaidDrives> readers_;
  TPageBuffer array_;  // the kept span in array order
  int64_t array_first_ = 0, array_count_ = 0;  // array sectors array_ holds; count 0: none
  TPageBuffer parity_;  // the parity blocks Assemble_Here needs, one per row of the span
  std::vector<uint8_t*> slots_;  // where Assemble_Here reads each member's blocks to
  bool tried_ = false;     // Assemble_Here ran for the kept span
  bool waited_ = false;  // the members answer slower than memory: the crew fetches ahead
  bool disks_ = false;   // a member is a disk, whose every read waits for the device: the same
  int slow_spans_ = 0;    // spans read here slowly in a row
  std::unique_ptr<TCrew> crew_;
};

}  // namespace rq
