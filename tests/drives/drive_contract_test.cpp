// Instantiates the drive contract for the test doubles; every later drive kind adds its own.
#include "drives/drive_contract.h"

namespace rq::test {

template <>
struct DriveContractTraits<MemDrive> {
  static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors) { return std::make_unique<MemDrive>(sectors); }
};

// The failing wrapper with no failed sector must be indistinguishable from its inner drive.
struct CleanFailingDrive {};
template <>
struct DriveContractTraits<CleanFailingDrive> {
  struct Owning : FailingDrive {
    explicit Owning(std::unique_ptr<TLowLevelDrive> m) : FailingDrive(*m), inner(std::move(m)) {}
    ~Owning() override { Close_Quietly(); }
    std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override {
      return std::make_unique<Owning>(inner->Duplicate_Instance());
    }
    std::unique_ptr<TLowLevelDrive> inner;
  };
  static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors) {
    return std::make_unique<Owning>(std::make_unique<MemDrive>(sectors));
  }
};

using ContractKinds = ::testing::Types<MemDrive, CleanFailingDrive>;
INSTANTIATE_TYPED_TEST_SUITE_P(Doubles, DriveContract, ContractKinds);

}  // namespace rq::test
