// Reads the partition list of a disk made of the fuzz bytes, and views every sector through the
// boot-sector records. The sector-0 signature is set so that the fuzzer spends its time on the
// entries, the extended chain and the GPT; whatever they say, every read must stay inside the
// disk, every chain must end, and no record may read outside its sector or divide by zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drives/PartType.h"
#include "drives/bootsect.h"
#include "drives/lldrive.h"
#include "foundation/errdef.h"
#include "platform/uiservice.h"
#include "bytes_drive.h"
#include "quiet_ui.h"

namespace {

void View_Records(uint8_t* sector) {
  rq::TMBRSector mbr(sector);
  (void)mbr.Is_Valid();
  (void)mbr.Info();
  (void)mbr.Info_Sizes(", ");
  const rq::TFAT16BootSector f16(sector);
  (void)f16.Is_Valid(12);
  (void)f16.FS_Type_Text();
  (void)f16.Cluster_Count();
  (void)f16.Second_FAT_Start();
  const rq::TFAT32BootSector f32(sector);
  (void)f32.Is_Valid();
  (void)f32.Root_Dir_Start();
  (void)f32.Cluster_Count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rq::fuzz::Install_Quiet_Ui(rq::mrIgnore);
  if (size < 1) return 0;
  // The first byte picks the flags and the drive's sector size; the rest is the disk.
  const uint8_t mode = data[0];
  std::vector<uint8_t> disk(data + 1, data + size);
  disk.resize(std::max<size_t>(1024, (disk.size() + 511) / 512 * 512), 0);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  for (size_t off = 0; off < disk.size(); off += 512) View_Records(disk.data() + off);

  rq::fuzz::BytesDrive d(std::move(disk));
  d.PhysicalBytesPerSector = (mode & 4) ? 4096 : 512;
  try {
    const rq::TPartList* list = d.Get_Part_List(mode & 1, mode & 2);
    (void)rq::TPartList::Info_Details_SalvoraX(list, true, d.Tlt());
    for (int i = 0; list && i < list->Count(); ++i) (void)list->Get_PartItem(i)->Desc_Shortened();
  } catch (const std::exception&) {
    std::abort();  // every error of the reading is logged or ignored
  }
  return 0;
}
