#pragma once
// The small types of the parameter search: the generator of member orders, a scored candidate
// layout, and the result list that keeps the best candidates of each start sector and decides
// whether the best one stands out clearly enough to be recommended.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/process.h"  // TRotation

namespace rq {

// "Forward", "Backward", "Backward (dyn. disk)" for 0..2, "Unknown" otherwise.
std::string Rotation_Name(uint8_t Rotation);
// "RAID-5" for 0, "RAID-0" for 1, "Unknown" otherwise.
std::string Raid_Type_Name(uint8_t RaidType);

// The member orders of n drives in lexicographic order, starting at 0, 1, ..., n-1.
class TPermutations {
 public:
  // n elements (n < 0 counts as 0), at the first order.
  explicit TPermutations(int32_t n);
  void First();  // 0, 1, ..., n-1; clears the end flag
  // Advances to the next order; at the last one (n-1, ..., 0) sets the end flag instead and
  // leaves the order as it is. Does nothing once the flag is set.
  void Next();
  void Flip();  // n-1, ..., 1, 0; clears the end flag
  bool EOP() const { return _EOP; }
  // Element i (the drive index tried at member position i + 1); raises ERangeError outside.
  int32_t Get_Elem(int32_t i) const;
  // The elements in decimal, each followed by one blank ("0 2 1 ").
  std::string Cur_Info() const;

  int32_t NumElems;               // n >= 0
  std::vector<int32_t> Elements;  // always a permutation of 0..n-1
 private:
  bool _EOP = false;  // set by Next after the last order
};

// One candidate layout and its score samples.
class TResultItem {
 public:
  virtual ~TResultItem() = default;
  std::string Info_BlockSize() const;    // "%d sectors (%d KB)"
  std::string Info_StartSector() const;  // "Start sector " + StartSector
  std::string Info_Rotation() const;     // "Forward (1-2-3)", ..., "(out of range)"
  void Add_Entropy(double Value);
  void Reset_Entropy();
  // The score: mean of the samples, 1 without any. Lower is better.
  double Get_Entropy() const;

  int32_t BlockSize = 0;                  // sectors
  TRotation ParityRotation = rot_forward;  // rot_forward for RAID-0
  int64_t StartSector = 0;
  double EntropySum = 0;       // sum of the samples
  int32_t EntropySamples = 0;  // >= 0
  int32_t Rank = 0;            // 1 when the significance test flagged the item, else 0
  int32_t CLevel = 0;          // consistency of the candidate's partition table (>= 0)
  int32_t FsLevel = 0;         // file-system structures found in place (>= 0)
  int32_t FsFailed = 0;        // structures the file system names where something else stands (>= 0)
  int32_t FsExpected = 0;      // structures its file system names that were looked at (>= FsLevel + FsFailed)
  std::vector<int64_t> FsPlaces;  // the array sector of each structure found in place
  uint8_t RaidType = 0;        // the array type the candidate was scored as (as CurRaidType)
  bool Selected = false;       // the candidate Finish applies
};

// A candidate with its member names in the tested order.
class TOrderResultItem : public TResultItem {
 public:
  void Add(const std::string& Name) { SL.push_back(Name); }
  // Member name i; raises ERangeError outside.
  const std::string& Get_String(int32_t i) const;
  std::vector<std::string> SL;  // entry i: the name at member position i + 1
};

// The kept candidates; owns its items.
class TOrderResultList {
 public:
  static constexpr int kKeptPerStart = 10;
  int Count() const { return static_cast<int>(items_.size()); }
  // Item i; raises EListError "List index out of bounds (%d)" outside.
  TOrderResultItem* GetItem(int Index) const;
  // Replaces (and frees) item i; raises EListError outside.
  void PutItem(int Index, std::unique_ptr<TOrderResultItem> Item);
  // Structures a candidate's array must hold in place, none out of place, to be kept whatever
  // it scores.
  static constexpr int32_t kHeldStructures = 8;
  // True when Item's array holds its file system: kHeldStructures or more structures in place,
  // most of those it names (u_chkorder_evidence.h), and none out of place (FsLevel, FsExpected,
  // FsFailed).
  static bool Holds_File_System(const TOrderResultItem& Item);
  // Offers a candidate: kept while its start sector has fewer than 10 items, or in place of
  // that start sector's worst item when strictly better. A candidate that holds its file
  // system is always kept and is neither counted among the 10 nor replaced. Answers the index
  // it now lies at, or -1 when it was dropped (then freed) or missing.
  int AddSpecial(std::unique_ptr<TOrderResultItem> Item);
  // Sorts by (StartSector, score) and flags every start sector's best item that is alone or
  // scores below 0.8 times the runner-up (Selected, Rank 1; nothing is cleared). Answers whether
  // any was flagged; Index is the last flagged index, or -1.
  bool Is_Significant(int& Index);

 private:
  std::vector<std::unique_ptr<TOrderResultItem>> items_;
};

}  // namespace rq
