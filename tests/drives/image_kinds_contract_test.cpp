// The drive contract for the other drives a member can be: image files in the compressed
// container (".imc") and the LZ4 segment chain (".imz"), a virtual image (".vim") placing two
// image files one after the other, and a volume.
#include <fstream>

#include "drives/drive_contract.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "drives/vimage.h"
#include "drives/volumeio.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "support/fake_sysfs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq::test {

namespace {

// Writes sectors first..first+count-1 of the contract's pattern into s.
void Put_Pattern(TStream64& s, int64_t first, int64_t count) {
  std::vector<uint8_t> sector(512);
  for (int64_t i = first; i < first + count; ++i) {
    for (int k = 0; k < 512; ++k) sector[k] = Pattern_Byte(i, k);
    s.WriteBuffer(sector.data(), 512);
  }
}

// An image drive that keeps its scratch folder alive for itself and its duplicates.
class ScratchImageDrive : public TImgFileDrive {
 public:
  ScratchImageDrive(std::shared_ptr<ScratchDir> dir, const std::string& name)
      : TImgFileDrive(name, nullptr), dir_(std::move(dir)) {}
  // Closes the image while its folder is still there.
  ~ScratchImageDrive() override {
    Close_Quietly();
    try {
      Close_Stream();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // The twin reads the image while this drive may still be writing it: a container not yet
  // closed opens with the incomplete warning, which the twin does not need.
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override {
    ScriptedUi quiet;
    quiet.Set_Strict(false);
    return std::make_unique<ScratchImageDrive>(dir_, FileName);
  }

 private:
  std::shared_ptr<ScratchDir> dir_;
};

}  // namespace

struct ImcImage {};
struct ImzImage {};

template <>
struct DriveContractTraits<ImcImage> {
  // An open container keeps its top index sector from opening: a chunk another instance moved
  // later is not found there.
  static constexpr bool Twins_See_Later_Writes = false;
  static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors) {
    auto dir = std::make_shared<ScratchDir>();
    const std::string name = *dir / "contract.imc";
    TSqueezedStream s(name, fmCreate, kSingleFileSegmentSize, 0, ceLZ4);
    Put_Pattern(s, 0, sectors);
    s.Close();
    return std::make_unique<ScratchImageDrive>(dir, name);
  }
};

template <>
struct DriveContractTraits<ImzImage> {
  static constexpr int64_t kSegmentSectors = 64;  // transfers cross segment borders
  static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors) {
    auto dir = std::make_shared<ScratchDir>();
    const std::string name = *dir / "contract.imz";
    TLZ4Stream s(name, fmCreate, kSegmentSectors * 512, 0);
    Put_Pattern(s, 0, sectors);
    s.Close();
    auto d = std::make_unique<ScratchImageDrive>(dir, name);
    EXPECT_GT(d->Stream->Segment_Count(), 2);
    return d;
  }
};

// A ".vim" file naming two raw images, the first holding sectors 0..119 and the second the rest,
// so that transfers cross from one item to the next. Virtual images are read-only.
struct VimImage {};

template <>
struct DriveContractTraits<VimImage> {
  static constexpr bool Writable = false;
  static constexpr int64_t kFirstPart = 120;

  class Owning : public TScheduledDrive {
   public:
    Owning(std::shared_ptr<ScratchDir> dir, const std::string& name)
        : TScheduledDrive(name, nullptr), dir_(std::move(dir)) {}
    // The image files it reads live in the program-wide drive list: they go with it.
    ~Owning() override {
      Close_Quietly();
      Reset_Vim_Source_Drives();
      Unregister_Drive_Kind("TImgFileDrive");
      Unregister_Drive_Kind("TScheduledDrive");
    }

   private:
    std::shared_ptr<ScratchDir> dir_;
  };

  static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors) {
    Register_Image_Drive_Kind();
    Register_Scheduled_Drive_Kind();
    auto dir = std::make_shared<ScratchDir>();
    const std::string a = *dir / "a.img", b = *dir / "b.img", vim = *dir / "contract.vim";
    {
      TBigFileStream s(a, fmCreate, kSingleFileSegmentSize, 0);
      Put_Pattern(s, 0, kFirstPart);
      s.Close();
    }
    {
      TBigFileStream s(b, fmCreate, kSingleFileSegmentSize, 0);
      Put_Pattern(s, kFirstPart, sectors - kFirstPart);
      s.Close();
    }
    std::ofstream(vim) << "<virtualimage><drive>" << a << ":</drive><drive>" << b << ":</drive></virtualimage>";
    auto d = std::make_unique<Owning>(dir, vim);
    EXPECT_TRUE(d->Loaded);
    return d;
  }
};

// A volume over a plain file, reached as C: through the device map.
struct VolumeDrive {};

template <>
struct DriveContractTraits<VolumeDrive> {
  class Owning : public TLogicalDisk {
   public:
    struct World {
      ScratchDir dir;
      FakeSysfs sys;  // no mount facts of the machine running the tests
      std::unique_ptr<DeviceMapGuard> map;
    };
    explicit Owning(std::shared_ptr<World> world)
        : TLogicalDisk(TDriveId{int64_t{3}}, nullptr), world_(std::move(world)) {}
    ~Owning() override { Close_Quietly(); }
    std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override { return std::make_unique<Owning>(world_); }

   private:
    std::shared_ptr<World> world_;
  };

  static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors) {
    auto world = std::make_shared<Owning::World>();
    const std::string file = world->dir / "c.bin";
    {
      TBigFileStream s(file, fmCreate, kSingleFileSegmentSize, 0);
      Put_Pattern(s, 0, sectors);
      s.Close();
    }
    world->map = std::make_unique<DeviceMapGuard>("C:=" + file);
    auto d = std::make_unique<Owning>(world);
    EXPECT_EQ(d->No, 3);
    return d;
  }
};

using CompressedImageKinds = ::testing::Types<ImcImage, ImzImage>;
INSTANTIATE_TYPED_TEST_SUITE_P(CompressedImage, DriveContract, CompressedImageKinds);
INSTANTIATE_TYPED_TEST_SUITE_P(VirtualImage, DriveContract, ::testing::Types<VimImage>);
INSTANTIATE_TYPED_TEST_SUITE_P(Volume, DriveContract, ::testing::Types<VolumeDrive>);

}  // namespace rq::test
