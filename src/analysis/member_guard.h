#pragma once
// A scan over the members that lets window events run (so the user can close windows, close or
// reopen the members) must not touch a drive that went away meanwhile. Each such scan takes a
// guard when it starts and asks it before every member access.
#include <cstdint>

#include "analysis/process.h"

namespace rq {

class TMemberScanGuard {
 public:
  TMemberScanGuard() : generation_(CurDrives.Generation()) {}
  // True once any member slot was set or cleared since the guard was taken.
  bool Members_Changed() const { return CurDrives.Generation() != generation_; }

 private:
  uint64_t generation_;
};

}  // namespace rq
