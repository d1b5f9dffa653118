// Feeds arbitrary bytes as a sector buffer to the NTFS recognisers: boot sector, FILE record
// (validity, fixups, the attribute walk, names and runs), index record and the whole-record
// reader. Nothing may read beyond the buffer; only the fixup index and resident LCNs may raise.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drives/ntfs.h"
#include "foundation/errdef.h"

namespace {

void Walk(rq::TMftRecord& rec) {
  rec.Is_Valid(false);
  rec.Record_Number();
  rec.Flags_Info();
  rec.Creation_Time();
  rec.Modification_Time();
  rec.File_Name();
  rec.Find_I30_Allocation(3);
  for (auto a = rec.First_Attribute(); a; a = rec.Next_Attribute(*a)) {
    a->Name();
    if (!a->Is_Resident()) a->VCN_To_LCN(a->First_VCN() + 1);
    a->First_LCN();
  }
  try {
    rec.Apply_Fixups();
  } catch (const rq::ENotifyException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that the sanitizer sees any read past the caller's buffer.
  std::vector<uint8_t> buf(data, data + size);
  rq::TNtfsBootSector bs(buf.data(), buf.size());
  bs.Is_NTFS();
  bs.Is_Plausible();
  bs.MFT_Record_Size();
  bs.Index_Record_Size();
  bs.Info(2048);
  rq::TMftRecord rec(buf.data(), buf.size());
  Walk(rec);
  rq::TIndxRecord ix(buf.data(), buf.size());
  ix.Is_Valid(false);
  ix.Info();
  if (size > 0) rq::Decode_Data_Runs(data[0], 0, buf.data() + 1, static_cast<int32_t>(size - 1));
  // The reader serves the input as a disk of 512-byte sectors, zero beyond its end.
  rq::TSectorReader reader = [&](uint64_t block, int32_t cnt, void* out, uint16_t& err) {
    err = 0;
    std::memset(out, 0, size_t(cnt) * 512);
    for (size_t i = 0; i < size_t(cnt) * 512; ++i)
      if (block * 512 + i < size) static_cast<uint8_t*>(out)[i] = data[block * 512 + i];
  };
  std::vector<uint8_t> whole = rq::Read_MFT_Record(reader, 0);
  if (!whole.empty()) {
    rq::TMftRecord full(whole.data(), whole.size());
    Walk(full);
  }
  return 0;
}
