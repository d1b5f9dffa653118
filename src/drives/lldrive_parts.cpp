// The drive's partition list: the MBR, its extended-partition chain and a GPT behind a
// protective MBR entry, read into a TPartList.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "drives/bootsect.h"
#include "drives/gpt.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/lists.h"
#include "foundation/logmsg.h"

namespace rq {

namespace {

constexpr int64_t kMaxLevel = std::numeric_limits<int64_t>::max() / 10;
constexpr uint32_t kGptEntrySize = 128;
constexpr uint32_t kGptMaxEntries = 128;
constexpr const char* kNtfsDataGuid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }

// The standard (inverted) CRC-32 that GPT headers and entry arrays carry.
uint32_t Gpt_Crc(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

int32_t Digit_Count(int64_t v) {
  int32_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// One reading of a drive's partition tables into its list.
class TPartTableReader {
 public:
  TPartTableReader(TLowLevelDrive& d, TPartList& list, bool flattened, bool suppress)
      : d_(d), list_(list), flattened_(flattened), suppress_(suppress), m_(d.Get_Sector_Multiplier()) {}

  // Reads the table at sector T (in the drive's own sector units) at chain level L and follows
  // its extended containers and GPT. Raises ENotifyException for a chain too long, an unreadable
  // table or a missing signature; errors of single entries are logged or asked about.
  void Read_Table(int64_t T, int64_t L);
  // True once the user cancelled at the error handler: outer levels pass the error on unasked.
  bool Cancelled() const { return cancelled_; }

 private:
  // Lists entry i of the table and follows it; True when the table ends after it.
  bool Read_Entry(TBuf512& table, int64_t T, int64_t L, int i);
  void Read_GPT(int64_t H);
  // The entry array of the GPT whose valid header is hdr; fewer entries when a sector is missing.
  std::vector<uint8_t> Read_GPT_Entries(int64_t H, uint32_t count);
  void Add_GPT_Entry(const uint8_t* e, uint32_t j);
  bool Read_Sector(int64_t sector, TBuf512& buf, uint16_t& err) { return d_.Read(sector, 1, buf.data(), err); }
  std::string Name() const { return d_.Info_Drive_Letter_Ex(); }

  // True (after a note in the log) when the table at T is already being read further up this
  // chain: a chain that links back would list its partitions again on every turn until the
  // depth limit.
  bool Loops_Back(int64_t T) const;

  TLowLevelDrive& d_;
  TPartList& list_;
  const bool flattened_, suppress_;
  const int64_t m_;        // 512-byte sectors per drive sector (1, 2, 4 or 8)
  int64_t chainBase_ = 0;  // start LBA of the extended container at level 0
  bool cancelled_ = false;
  std::vector<int64_t> path_;  // the tables being read, outermost first: the MBR and its chain
};

bool TPartTableReader::Loops_Back(int64_t T) const {
  if (std::find(path_.begin(), path_.end(), T) == path_.end()) return false;
  d_.Note_Part_Table_Error("Error reading partition tables: " +
                           Format("Extended partition chain loops back to sector %d on drive %s", T, Name()));
  return true;
}

void TPartTableReader::Read_Table(int64_t T, int64_t L) {
  if (L >= kMaxLevel)
    Raise_Notify(Format("Extended partition chain is too long (%d) on drive %s", L, Name()) + " (VQ#2976)");
  TBuf512 table;
  uint16_t err = 0;
  if (!Read_Sector(T * m_, table, err))
    Raise_Notify(Format("Error %d reading partition table (sector %d) of drive %s", err, T, Name()) + " (VQ#2972)");
  if (!TMBRSector(table).Is_Valid())
    Raise_Notify(Format("Missing signature in partition table (sector %d) of drive %s", T, Name()) + " (VQ#2967)");
  path_.push_back(T);
  struct TPop {
    std::vector<int64_t>& path;
    ~TPop() { path.pop_back(); }
  } pop{path_};
  for (int i = 1; i <= 4; ++i) {
    if (TMBRSector(table).Entry(i).Partition_Type() == 0) continue;
    try {
      if (Read_Entry(table, T, L, i)) return;
    } catch (const ENotifyException& e) {
      d_.Note_Part_Table_Error("Error reading partition tables: " + e.Message());
    } catch (const std::exception& e) {
      if (cancelled_) throw;
      if (Handle_Error(e, "Runtime error parsing partition table (VQ#2956)", Btns(mbIgnore, mbCancel)) == mrCancel) {
        cancelled_ = true;
        throw;
      }
    }
  }
}

bool TPartTableReader::Read_Entry(TBuf512& table, int64_t T, int64_t L, int i) {
  const TMBRPartEntry e = TMBRSector(table).Entry(i);
  const uint8_t type = e.Partition_Type();
  const bool container = Is_Extended_Partition_Type(type);
  const int64_t start = e.Start_LBA();
  if (!(container && flattened_) || (L == 0 && container && !suppress_)) {
    const bool inChain = L > 0 && flattened_;
    const std::string desc =
        Format(inChain ? "%s ext. partition (%s) %s" : "%s partition (%s) %s",
               Ordinal_Str(inChain ? Digit_Count(L) : i), Partition_Type_Name(type),
               Size_Str(double(e.Sector_Count()) * 512 * double(m_), 4));
    TBuf512 boot;
    uint16_t err = 0;
    if (!Read_Sector((T + start) * m_, boot, err))
      Raise_Notify(Format("Error %d reading boot sector (sector %d) on drive %s", err, T + start, "\r\n" + Name()) +
                   " (VQ#2926)");
    list_.Add_PartItem(false, e.Boot_Indicator() == 0x80, type, (T + start) * m_, int64_t{e.Sector_Count()} * m_,
                       L > 0, boot, &d_, d_.No, Name(), desc, "");
  }
  if (container) {
    if (L == 0) {
      chainBase_ = start;
      if (!Loops_Back(T + start)) Read_Table(T + start, 10 * L + i);
      return false;
    }
    if (!Loops_Back(chainBase_ + start)) Read_Table(chainBase_ + start, 10 * L + i);
    return true;
  }
  if (L == 0 && type == 0xEE) Read_GPT(T + start);
  return false;
}

void TPartTableReader::Read_GPT(int64_t H) {
  TBuf512 hdr;
  uint16_t err = 0;
  if (!Read_Sector(H * m_, hdr, err) || !Is_GPT_Signature(std::span<const uint8_t, 8>(hdr.data(), 8))) return;
  // The header steers the reading (entry count and size), so it must be the one that was
  // written: a header of impossible size or with a wrong checksum adds nothing.
  const uint32_t hdrSize = Le32(&hdr[12]);
  if (hdrSize < 92 || hdrSize > hdr.size()) return;
  TBuf512 zeroed = hdr;
  std::memset(&zeroed[16], 0, 4);
  if (Gpt_Crc(zeroed.data(), hdrSize) != Le32(&hdr[16])) return;
  if (Le32(&hdr[84]) != kGptEntrySize) return;
  const uint32_t n = Le32(&hdr[80]);
  const uint32_t count = std::min(n, kGptMaxEntries);
  const std::vector<uint8_t> entries = Read_GPT_Entries(H, count);
  // A complete array is checked against its checksum; beyond 128 entries it is not read whole.
  if (n <= kGptMaxEntries && entries.size() == size_t{n} * kGptEntrySize &&
      Gpt_Crc(entries.data(), entries.size()) != Le32(&hdr[88]))
    return;
  for (uint32_t j = 0; j < entries.size() / kGptEntrySize; ++j) Add_GPT_Entry(&entries[j * kGptEntrySize], j);
}

std::vector<uint8_t> TPartTableReader::Read_GPT_Entries(int64_t H, uint32_t count) {
  // The array follows the header's drive sector; read in 512-byte pieces, so drives with larger
  // sectors get their whole array (their four-per-512 bytes run on unbroken).
  std::vector<uint8_t> out;
  TBuf512 buf;
  uint16_t err = 0;
  for (uint32_t j = 0; j < count; j += 4) {
    const int64_t sector = (H + 1) * m_ + j / 4;
    if (sector >= d_.Total_Sectors() || !Read_Sector(sector, buf, err)) break;
    const size_t bytes = std::min<size_t>(4, count - j) * kGptEntrySize;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(bytes));
  }
  return out;
}

void TPartTableReader::Add_GPT_Entry(const uint8_t* e, uint32_t j) {
  const std::string guid = GPT_Guid_To_Hex(std::span<const uint8_t, 16>(e, 16));
  if (guid == "00000000-0000-0000-0000-000000000000") return;
  const uint64_t first = Le64(e + 32), last = Le64(e + 40);
  const int64_t total = d_.Total_Sectors();
  // LBAs come from the disk: keep every product and length inside 64 bits, and list no entry
  // that ends before it starts.
  if (total <= 0 || first > uint64_t(total - 1) / uint64_t(m_)) return;
  if (last < first || last >= uint64_t(std::numeric_limits<int64_t>::max() / m_)) return;
  // E is the last 512-byte sector of the last drive sector, so a partition keeps its whole
  // length on drives with larger sectors.
  const int64_t S = static_cast<int64_t>(first) * m_, E = (static_cast<int64_t>(last) + 1) * m_ - 1;
  TBuf512 boot;
  uint16_t err = 0;
  if (!Read_Sector(S, boot, err)) return;
  uint8_t type = 0;
  if (guid == kNtfsDataGuid) type = std::memcmp(&boot[3], "NTFS", 4) == 0 ? 0x07 : 0x83;
  else if (guid == "48465300-0000-11AA-AA11-00306543ECAC") type = 0xAF;
  else if (guid == "7C3457EF-0000-11AA-AA11-00306543ECAC") type = 0xB0;
  const std::string name = type == 0x07 ? "NTFS" : Partition_GUID_To_String(guid);
  const std::string desc = Format("%s GPT partition (%s) %s", Ordinal_Str(static_cast<int32_t>(j + 1)), name,
                                  Size_Str(double(E - S + 1) * 512, 4));
  list_.Add_PartItem(false, false, type, S, E - S + 1, true, boot, &d_, d_.No, Name(), desc, guid);
}

}  // namespace

TPartList* TLowLevelDrive::Get_Part_List(bool AFlattened, bool ASuppressExtended) {
  if (PartList) return PartList.get();
  PartList = std::make_unique<TPartList>();
  TPartTableReader reader(*this, *PartList, AFlattened, ASuppressExtended);
  try {
    reader.Read_Table(0, 0);
  } catch (const ENotifyException& e) {
    Note_Part_Table_Error("Error reading partition tables: " + e.Message());
  } catch (const std::exception& e) {
    if (reader.Cancelled() ||
        Handle_Error(e, "Runtime error parsing partition table (VQ#2989)", Btns(mbIgnore, mbCancel)) == mrCancel)
      throw;
  }
  return PartList.get();
}

void TLowLevelDrive::Note_Part_Table_Error(const std::string& Text) const { LogMessage(Text); }

std::unique_ptr<TList64> TLowLevelDrive::Get_Part_List_BootSectors() {
  auto out = std::make_unique<TList64>();
  const TPartList* list = Get_Part_List(true, false);
  for (int i = 0; list && i < list->Count(); ++i) out->Add(list->Get_PartItem(i)->StartSector);
  return out;
}

int32_t TLowLevelDrive::Partition_Count() const { return PartList ? PartList->Count() : 0; }

TPartItem* TLowLevelDrive::Get_Partition(int32_t i) const {
  if (!PartList || PartList->Count() == 0) return nullptr;
  return PartList->Get_PartItem(i);
}

}  // namespace rq
