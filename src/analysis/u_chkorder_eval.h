#pragma once
// The scoring of candidate array layouts, apart from any window: the parameter search and the
// parameter wizard hand it a geometry and a member order and get back the candidate's score and
// partition consistency. It reads the candidate array through the reads that take the geometry
// as an argument (Read_Raid_Sector_Of, Raid_Sector_Entropy_Of) over the members that are open
// now; it touches no widget, writes no setting and never changes the model's parameters, so
// nothing the main window holds changes or matters while candidates are tried.
//
// Contract for a caller (the search window, the wizard, a test):
//   - open the members first (OpenRaidMembers, or TMemberDrives::Set): slot i + 1 holds the
//     drive of drive index i, the index the orders below refer to;
//   - make one TOrderEvaluator for a run; while it lives, the members are shown in the order of
//     the last candidate (each position reading its own drive's entropy cache); its destruction
//     puts them back in their open order (also when a run raises);
//   - follow the run through a TEvalObserver: it sees every candidate, the sectors reached, the
//     score so far, and it ends the scoring by answering False from Keep_Going.
// Everything runs on the user-interface thread; the observer is called on it.
#include <cstdint>
#include <vector>

#include "analysis/chksub.h"
#include "analysis/fs_placement.h"
#include "analysis/process.h"

namespace rq {

// What a run reports to whoever watches it. The defaults do nothing and never stop.
class TEvalObserver {
 public:
  virtual ~TEvalObserver() = default;
  // The candidate Item (names, block size, rotation, start filled in) is about to be scored.
  virtual void Candidate(const TOrderResultItem& Item) { (void)Item; }
  // Scoring reached array sector Sector; Tick is True once per throttle interval (100 ms),
  // otherwise the call comes every 100 blocks. A window shows the sector and lets events run.
  virtual void Reached(int64_t Sector, bool Tick) { (void)Sector, (void)Tick; }
  // The score so far after a sample, at a throttle tick.
  virtual void Scored(const TOrderResultItem& Item) { (void)Item; }
  // Polled before every sample; False ends the scoring of this candidate at once (the item
  // keeps the samples taken so far).
  virtual bool Keep_Going() { return true; }
};

// One search candidate: the geometry (start sector included) and the order of the members
// (position p + 1 reads drive index Order[p]).
struct TCandidate {
  TRaidGeometry Geometry;
  std::vector<int32_t> Order;
};

class TOrderEvaluator {
 public:
  TOrderEvaluator() = default;
  // Puts the members back in their open order and every position back on its own cache slot.
  ~TOrderEvaluator();
  TOrderEvaluator(const TOrderEvaluator&) = delete;
  TOrderEvaluator& operator=(const TOrderEvaluator&) = delete;

  // Shows the members in C's order, each position reading the entropy cache of its drive. A
  // geometry the search does not try (a level other than stripe or parity, the forward dynamic
  // layout) raises ERangeError.
  void Take(const TCandidate& C);
  // Shows the members in C's order as Take does, for any mappable geometry (also a layout the
  // model does not rebuild: such a layout is only weighed against the candidates, never rebuilt),
  // and answers File_System_Placement of C's geometry. Never raises.
  TFsPlacement Placement(const TCandidate& C);

  // Takes C, then fills Item.CLevel (Consistency) and the score: the mean of the absolute
  // entropy differences across the block borders below ProbeLimit (lower is better; 1 when
  // nothing was sampled). Item's entropy samples are reset first. Raises what Consistency raises.
  void Evaluate(const TCandidate& C, int64_t ProbeLimit, TOrderResultItem& Item, TEvalObserver& Observer);

  // 10 per partition of the partition table of the array g describes plus 1 per partition whose
  // first sector ends in 55 AA; 0 without a table (which is no error: a candidate array need
  // not have one, and nothing is logged). An error asks the error handler (Cancel, Ignore):
  // Ignore answers 0, Cancel re-raises.
  static int32_t Consistency(const TRaidGeometry& g);

  // The structures of the file systems on the array g describes, for each partition (or the
  // whole array without a table), followed across the whole array (fs_placement.h): ext's backup
  // superblocks and directory tree through its group descriptors and inode tables, XFS's
  // allocation groups, inode chunks and directory tree, FAT's second table and directory tree,
  // NTFS's file records and their mirror: how many the file systems name, how many of them are
  // in place and where, and how many have something else standing where they belong. Only the
  // true layout puts them all in place. Nothing expected when no file system is recognised or
  // the layout cannot be read. Never raises.
  static TFsPlacement File_System_Placement(const TRaidGeometry& g);

  // Samples the score of the array g describes into Item (see Evaluate). Never raises of its own.
  static void Score(const TRaidGeometry& g, int64_t ProbeLimit, TOrderResultItem& Item, TEvalObserver& Observer);

 private:
  void Arrange(const TCandidate& C);  // the members in C's order, each on its drive's cache slot
};

}  // namespace rq
