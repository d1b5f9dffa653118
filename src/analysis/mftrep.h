#pragma once
// The MFT report's logic: the search for 1024-byte FILE records at the same sectors of all
// members, the cell texts, and the colouring and cycle rules of its grid. The window
// (shell/u_mftrep) is a thin form over this.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/mftread.h"

namespace rq {

class TLowLevelDrive;

// The separator of a row two sectors after a run of records: 41 underscores.
inline const std::string kMftSeparator(41, '_');

// "yyyy-mm-dd hh:nn:ss" of a file time (with ".zzz" when millis); "" for 0 or a time out of
// range.
std::string Mft_FileTime_Str(uint64_t fileTime, bool millis);

// What a record cell shows.
struct TMftCellOptions {
  bool FirstCluster = true;
  bool Name = true;
  bool CreationDate = false;
};
// "#" + record number, then "->" + the first LCN of the data attribute (-1 when none), " " +
// the name, " " + the creation date, as the options ask.
std::string Mft_Cell_Text(const TMftRecordBuf& rec, const TMftCellOptions& opt);

struct TMftSearchParams {
  int32_t Mode = 0;        // 0: sectors From..From+Count-1; 1: until Wanted records were found
  int64_t From = 0;
  int64_t Count = 50000;
  int64_t Wanted = 100000;
  TMftCellOptions Cells;
};

// One grid row below the header: a record row (some member holds a record at Sector; Cells has
// one entry per member, empty where none) or a separator row (every member cell kMftSeparator).
struct TMftRow {
  int64_t Sector = 0;
  bool Separator = false;
  std::vector<std::string> Cells;
};

struct TMftSearchResult {
  std::vector<TMftRow> Rows;
  int64_t Found = 0;       // records over all members
  int64_t To = 0;          // From + Count - 1
  int64_t Next = 0;        // the sector the search stopped at (where "Continue" goes on)
  bool Cancelled = false;
};

// Called with the sector about to be searched and the records found so far; True stops.
using TMftSearchPoll = std::function<bool(int64_t k, int64_t found)>;

// Searches the members (nullptr for a missing one; one column each) sector by sector. A member
// is exhausted once k + 1 reaches its end; the search ends when the mode's goal is reached or
// every present member is exhausted. A record row is written where some member holds a record,
// a separator row where no member does and the last record was two sectors before (the last
// record sector starts at -1). Read errors and malformed records only leave cells empty.
TMftSearchResult Mft_Search(const std::vector<TLowLevelDrive*>& members, const TMftSearchParams& p,
                            const TMftSearchPoll& poll);

// The status line while searching sector k.
std::string Mft_Progress_Text(const TMftSearchParams& p, int64_t k, int64_t found);
// The final status line; rows counts the grid's rows with the header (at least 2).
std::string Mft_Finished_Text(const TMftSearchParams& p, const TMftSearchResult& r, int64_t rows);

// The colour of a grid cell as 0xRRGGBB, or none. v: the row's sector number (0 when none);
// s, w: colouring start and width; n: member count; col: grid column (0 = sectors); row: grid
// row (0 = header).
std::optional<uint32_t> Mft_Cell_Colour(int64_t v, int64_t s, int64_t w, int64_t n, int32_t col, int32_t row);

// The cycle buttons over the grid's column 0 (index = grid row, row 0 the header; none where a
// row holds no number). c = w x n, s the colouring start. The row to select, or none when
// nothing happens.
std::optional<int32_t> Mft_Cycle_Forward(const std::vector<std::optional<int64_t>>& nums, int32_t selected,
                                         int64_t s, int64_t c);
std::optional<int32_t> Mft_Cycle_Backward(const std::vector<std::optional<int64_t>>& nums, int32_t selected,
                                          int64_t s, int64_t c);

}  // namespace rq
