#pragma once
// The drive's own state, for tests that set it up or check it where no caller of the drive may
// reach (the read-ahead windows, the entropy memo, the hot plan, the read audit, the lock nesting).
#include <unordered_map>
#include <vector>

#include "drives/lldrive.h"

namespace rq {

struct TDriveInternals {
  static int32_t& LockLevel(TLowLevelDrive& d) { return d.LockLevel; }
  static std::vector<bool>& ReadAudit(TLowLevelDrive& d) { return d.Auditor.ReadAudit; }
  static const RReadAheadWindows& ReadAhead(const TLowLevelDrive& d) { return d.Memos.ReadAhead; }
  static std::unordered_map<int64_t, float>& FastCacheEntropy(TLowLevelDrive& d) { return d.Memos.FastCacheEntropy; }
  static const std::unordered_map<int64_t, TBuf512>* HashTable(const TLowLevelDrive& d) {
    return d.Memos.HashTable.get();
  }
  static int64_t WindowStart(const TLowLevelDrive& d) { return d.WindowStart; }
  // The plan a drive kind keeps.
  static THotPlan& Hot(TLowLevelDrive& d) { return d.Hot; }
  static std::vector<RHotItem>& HotPlan(TLowLevelDrive& d) { return d.Hot.items_; }
  static int32_t& CurrentHotPlan(TLowLevelDrive& d) { return d.Hot.current_; }
  static bool& HotEnabled(TLowLevelDrive& d) { return d.Hot.enabled_; }
  static bool HotSourced(const TLowLevelDrive& d) { return d.Hot.sourced_; }
  static bool PlanChanged(const TLowLevelDrive& d) { return d.Hot.planChanged_; }
};

}  // namespace rq
