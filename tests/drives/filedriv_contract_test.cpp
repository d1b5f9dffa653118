// The drive contract for image files, over an image cut into segment files so that transfers
// cross segment borders.
#include "drives/drive_contract.h"
#include "drives/filedriv.h"
#include "support/scratch_dir.h"

namespace rq::test {

namespace {

constexpr int64_t kSegmentSectors = 64;

// An image drive that keeps its scratch folder alive for itself and its duplicates.
class ScratchImageDrive : public TImgFileDrive {
 public:
  ScratchImageDrive(std::shared_ptr<ScratchDir> dir, const std::string& name)
      : TImgFileDrive(name, nullptr), dir_(std::move(dir)) {}
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override {
    return std::make_unique<ScratchImageDrive>(dir_, FileName);
  }

 private:
  std::shared_ptr<ScratchDir> dir_;
};

}  // namespace

template <>
struct DriveContractTraits<TImgFileDrive> {
  static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors) {
    auto dir = std::make_shared<ScratchDir>();
    const int64_t segmentBytes = kSegmentSectors * 512;
    Set_Image_Fragment_Size(segmentBytes);  // the suite's tear-down restores it
    const std::string name = *dir / "contract.img";
    {
      TBigFileStream s(name, fmCreate, segmentBytes, sectors * 512);
      std::vector<uint8_t> sector(512);
      for (int64_t i = 0; i < sectors; ++i) {
        for (int k = 0; k < 512; ++k) sector[k] = Pattern_Byte(i, k);
        s.WriteBuffer(sector.data(), 512);
      }
      s.Close();
    }
    auto d = std::make_unique<ScratchImageDrive>(dir, name);
    EXPECT_GT(d->Stream->Segment_Count(), 2);
    return d;
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(ImageFile, DriveContract, ::testing::Types<TImgFileDrive>);

}  // namespace rq::test
