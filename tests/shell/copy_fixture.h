#pragma once
// Arrays for the copy tests: members held by in-memory drives, filled from member images cut by
// the independent striper or from a seed, plus a clock that moves on every read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "platform/clock.h"
#include "shell/copyjob.h"
#include "shell/imgfactory.h"
#include "support/mem_drive.h"
#include "support/program_env.h"
#include "support/scratch_dir.h"
#include "support/stripe.h"

namespace rq::test {

// Puts a member of the bytes into slot m (sizes are whole sectors).
inline MemDrive& Put_Member(int m, const std::vector<uint8_t>& bytes) {
  auto d = std::make_unique<MemDrive>(static_cast<int64_t>(bytes.size() / 512));
  std::copy(bytes.begin(), bytes.end(), d->Raw(0));
  d->Set_Name("M" + std::to_string(m) + ":");
  d->Replace_IoErrorHandler(nullptr);
  MemDrive& ref = *d;
  CurDrives.Set(m, std::move(d));
  return ref;
}

// Sets the model's values for an array of n members and block size b.
inline void Set_Array(uint8_t type, int n, int32_t b, TRotation rot = rot_forward) {
  CurRaidType = type;
  CurNoDrives = n;
  CurBlockSize = b;
  CurRotation = rot;
}

// A RAID-0 of n members of `sectors` sectors each holding its own pattern.
inline void Make_Raid0(int n, int64_t sectors, int32_t b) {
  Set_Array(kRaidType0, n, b);
  for (int m = 1; m <= n; ++m) {
    std::vector<uint8_t> bytes(static_cast<size_t>(sectors) * 512);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(m * 31 + k / 512 * 7 + k);
    Put_Member(m, bytes);
  }
  CurOpenCount = n;
}

// A clock that moves `step` ms on every read and runs a hook on the reads where it asks to.
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(int64_t step) : step_(step), previous_(Set_Clock(this)) {}
  ~SteppingClock() override { Set_Clock(previous_); }
  int64_t Now_Ms() const override {
    now_ += step_;
    if (hook_ && hook_()) hook_ = nullptr;
    return now_;
  }
  // Runs hook on every read until it answers True.
  void On_Read(std::function<bool()> hook) { hook_ = std::move(hook); }

 private:
  mutable int64_t now_ = 1'000'000;
  int64_t step_;
  mutable std::function<bool()> hook_;
  const Clock* previous_;
};

// The array's first n sectors as the model reads them one at a time, zeros for an unreadable one.
inline std::vector<uint8_t> Array_Prefix(int64_t n) {
  std::vector<uint8_t> out;
  for (int64_t s = 0; s < n; ++s) {
    const uint8_t* p = ReadRaidSector(s, false);
    if (p)
      out.insert(out.end(), p, p + 512);
    else
      out.resize(out.size() + 512, 0);
  }
  return out;
}

// A copy's view that tells the sector of each progress tick to a hook.
struct TickView : TCopyView {
  void Set_Sector(const std::string& t) override {  // "Sector 1,234 (of ...)"
    std::string digits;
    for (size_t k = t.find(' ') + 1; k < t.size() && t[k] != ' '; ++k)
      if (t[k] >= '0' && t[k] <= '9') digits += t[k];
    sector = std::stoll(digits);
  }
  void Process_Messages() override {
    if (on_tick) on_tick(sector);
  }
  int64_t sector = -1;  // the sector of the last tick
  std::function<void(int64_t)> on_tick;
};

// A logical disk image with a real file system, cut into RAID-5 members by the striper.
struct StripedFixture {
  std::vector<uint8_t> image;
  std::vector<std::vector<uint8_t>> members;  // [0..n-1]; empty for the missing member
};

// Makes a 4 MiB ext4 disk image and cuts it into n members (block b, backward rotation),
// leaving member `missing` out. Fails the test when the tools fail.
inline StripedFixture Make_Striped_Raid5(const ScratchDir& dir, int n, int b, int missing) {
  const std::string fx = RQ_FIXTURES_DIR;
  const std::string img = dir / "fs.img";
  const std::string cmd1 = "bash '" + fx + "/mkfs-image.sh' '" + img + "' 4 ext4 >/dev/null";
  StripedFixture f;
  EXPECT_EQ(std::system(cmd1.c_str()), 0);
  EXPECT_FALSE(Stripe({img, dir / "m", 5, n, b, 0, "backward", missing}).empty());
  f.image = dir.Get("fs.img");
  for (int m = 1; m <= n; ++m) f.members.push_back(dir.Get("m" + std::to_string(m) + ".img"));
  return f;
}

}  // namespace rq::test
