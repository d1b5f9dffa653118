#pragma once
// Everything that belongs to the one recovery in hand, in one place with one reset: the array's
// parameters (TRaidParams, in the model's own encoding; Current_Geometry() gives them as a
// TRaidGeometry), the member drives, the copy's destination, the entropy caches, the search's
// results, the read path's memos and the answers the user gave when the members were opened.
//
// The process-wide names the rest of the program uses (CurRaidType, CurDrives, CurEnts,
// CurTargetStream, ...) are references into Recovery_State, so callers keep reading and writing
// them as before. Used on the user-interface thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/chksub.h"
#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "analysis/read_memos.h"
#include "foundation/stream64.h"

namespace rq {

// The answers given for the last set of rows, known by what each row read (its source key, or
// the name of a row that did not open; sorted), so that a search reopening the set for every
// candidate order asks nothing again, and another set of disks in the rows is asked about.
struct TOpenAnswers {
  std::vector<std::string> Sources;       // empty: nothing answered yet
  std::vector<std::string> ShortSources;  // members treated as missing past their end
  bool Accepted = false;                // the questions were answered with "go on"
};

// The array's parameters (TRaidParams, process.h) are the state's first part, so that
// Recovery_State.BlockSize and the value Raid_Params() answers are one object.
struct TRecoveryState : TRaidParams {
  // The members: owned drives by position, how many the last open opened, and the entropy
  // cache slot of each position (entry 0 unused).
  TMemberDrives Drives;
  int32_t OpenCount = 0;
  uint32_t ShortMembers = 0;  // bit m - 1: member m is read as missing past its own end
  std::array<uint8_t, kMaxRaidDrives + 1> DriveIndex = Default_Drive_Index();

  // The copy's destination: the disk offset and skip, the image being written (owned) or the
  // disk written to (borrowed from the drive list). At most one of the two is set.
  int64_t TargetOffset = 0;
  int64_t TargetSkip = 0;
  std::unique_ptr<TStream64> TargetStream;
  TLowLevelDrive* TargetDrive = nullptr;

  // Entropy caches per drive slot (slot k + 1 at index k) and the probe entropy streams.
  std::array<TEntropyCache, kMaxRaidDrives> EntropyCaches;
  TEnts Ents;

  // The search's ranked candidates, kept until the next run.
  std::unique_ptr<TOrderResultList> SearchResults;

  // The array read path: messages logged and the cap, and the shared result sector.
  int32_t LogCount = 0;
  int32_t LogLimit = 1000;
  std::array<uint8_t, kRaidSectorSize> SectorBuffer{};
  LogMsgProc LogWriter;  // empty: the program log

  // What the array read remembers between reads, and what it met since the tally was reset.
  TReadMemos ReadMemos;
  TRaidReadTally Tally;
  std::array<TBadRun, kMaxRaidDrives + 1> BadRuns;  // [1..16]

  // The answers to the questions of the last open: the set of rows (as TOpenAnswers knows them)
  // whose rows reading one member the user chose to ignore (empty: none; asked again only when
  // what the rows read changes), and the answers about absent and short members.
  std::vector<std::string> IgnoredSources;
  TOpenAnswers OpenAnswers;

  // Position p uses cache slot p - 1 (one to one).
  static std::array<uint8_t, kMaxRaidDrives + 1> Default_Drive_Index();
};

// The recovery of this process.
extern TRecoveryState Recovery_State;

// Frees the members and the destination stream, forgets the destination disk, empties the
// entropy caches, the probe streams and the search results, and puts every value back to its
// start-up default; also forgets the read path's memos, an "Ignore" given to identical member
// names, the read path's tally of rebuilt and unrecoverable sectors, and restores the read
// path's log writer. Raises the first error a member's or the stream's destruction raised,
// after everything is reset.
void Reset_Recovery();

}  // namespace rq
