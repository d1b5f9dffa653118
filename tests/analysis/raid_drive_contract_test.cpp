// The drive contract for the candidate array drive of the search: a RAID-5 of three in-memory
// members, one of them missing, so that every read of its sectors goes through the XOR rebuild.
#include "analysis/recovery.h"
#include "analysis/u_chkorder.h"
#include "drives/drive_contract.h"

namespace rq::test {

template <>
struct DriveContractTraits<TRaidDrive> {
  static constexpr bool Writable = false;
  // An array of `sectors` (even) sectors holding the contract pattern, member 2 left out.
  static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors) {
    Reset_Recovery();
    const TRaidGeometry g = Raid_Geometry(kRaidType5, 3, 4, rot_backdd, 0);
    std::vector<std::unique_ptr<MemDrive>> m;
    for (int i = 0; i < 3; ++i) {
      m.push_back(std::make_unique<MemDrive>(sectors / 2));
      std::fill(m.back()->Raw(0), m.back()->Raw(0) + sectors / 2 * 512, 0);
    }
    for (int64_t a = 0; a < sectors; ++a) {
      TRaidPlace p;
      EXPECT_TRUE(g.Locate(a, p));
      uint8_t* dst = m[static_cast<size_t>(p.Member)]->Raw(p.MemberSector);
      uint8_t* par = m[static_cast<size_t>(p.Parity)]->Raw(p.MemberSector);
      for (int k = 0; k < 512; ++k) {
        dst[k] = Pattern_Byte(a, k);
        par[k] ^= dst[k];
      }
    }
    CurRaidType = kRaidType5;
    CurNoDrives = 3;
    CurBlockSize = 4;
    CurRotation = rot_backdd;
    CurDrives.Set(1, std::move(m[0]));
    CurDrives.Set(3, std::move(m[2]));
    CurOpenCount = 2;
    return std::make_unique<TRaidDrive>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(ArrayDrive, DriveContract, ::testing::Types<TRaidDrive>);

}  // namespace rq::test
