#include "analysis/process_entropy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/recovery.h"
#include "analysis/u_probe.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs_entropy.h"
#include "foundation/errdef.h"
#include "foundation/format.h"

namespace rq {

uint8_t& TEntropyCache::At(int64_t s) {
  auto& page = pages_[s / kPageSectors];
  if (!page) {
    page = std::make_unique<TPage>();
    page->fill(kEntropyUnknown);
  }
  return (*page)[static_cast<size_t>(s % kPageSectors)];
}

namespace {

std::function<std::string()> ProbeFolder;

std::string Probe_Folder() { return ProbeFolder ? Trim_Blanks(ProbeFolder()) : std::string(); }

uint8_t Quantise(double e) {
  const double q = std::floor(e * 254.0);
  return static_cast<uint8_t>(q < 0 ? 0 : q > 254 ? 254 : q);
}

// Reads member sector s of position p into RaidSectorBuffer; a RAID-5 sector that cannot be
// read is rebuilt from the other members. Answers False when the sector has no data. A missing
// member is rebuilt on every sector by design, so only its failures are logged; a present
// member's rebuilt sector is logged once.
bool Read_Or_Rebuild(int32_t p, int64_t s) {
  if (const uint8_t* d = ReadMemberSector(p, s)) {
    std::memcpy(RaidSectorBuffer.data(), d, kRaidSectorSize);
    return true;
  }
  // RAID-0 keeps no parity: the XOR of the other members would be someone else's data.
  if (CurRaidType == kRaidType5 && XorOtherMembers(RaidSectorBuffer.data(), p, s)) {
    if (CurDrives[p])
      Log_Limited(Format("  Recovery mode SUCCESSFUL for local sector %d on drive %d...", s, p));
    return true;
  }
  Log_Limited(Format("  Recovery mode FAILED for local sector %d on drive %d...", s, p));
  RaidSectorBuffer.fill(0);
  return false;
}

double Zero_Sector_Entropy() {
  static const std::array<uint8_t, kRaidSectorSize> zeros{};
  return Quantise(CurEntropyMeasure(zeros.data(), kRaidSectorSize)) / 254.0;
}

bool From_Probe_File(int32_t p, int64_t s, double& e) {
  if (Probe_Folder().empty()) return false;
  if (CurEnts.empty()) CurEnts = Open_Entropy_Files(Probe_Folder());
  uint8_t b = 0;
  if (!Ent_Byte_At(CurEnts, CurDriveIndex[static_cast<size_t>(p)], CurRaidStart + s, b)) return false;
  e = b / 254.0;
  return true;
}

// The ".ent" files of the present members, named as the probe names them for this member set:
// members whose names give the same file name each have their own file. Empty for a missing one.
std::vector<std::string> Ent_File_Names(const std::string& folder, size_t count) {
  std::vector<std::string> names;
  std::vector<int> positions;
  for (size_t i = 0; i < count; ++i)
    if (const TLowLevelDrive* d = CurDrives[static_cast<int>(i) + 1]) {
      names.push_back(d->Info_Drive_Letter_Without_Colon());
      positions.push_back(static_cast<int>(i) + 1);
    }
  const std::vector<std::string> bases = Probe_Base_Names(names, positions);
  const bool sep = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  std::vector<std::string> out(count);
  for (size_t k = 0; k < bases.size(); ++k)
    out[static_cast<size_t>(positions[k] - 1)] = folder + (sep ? "" : "/") + bases[k] + ".ent";
  return out;
}

}  // namespace

double MemberSectorEntropy(int32_t p, int64_t s) {
  if (p < 1 || p > kMaxRaidDrives) return 0.5;
  double e = 0;
  if (From_Probe_File(p, s, e)) return e;
  const int64_t abs = CurRaidStart + s;
  if (s < 0 || abs < 0) return 0.5;
  // Past the array's end (the smallest member) every slot reads zeros, as the array read does:
  // no read, no recovery messages, whether the member is present or missing.
  if (s >= Min_Member_Sectors()) return Zero_Sector_Entropy();
  const bool short_member = (CurShortMembers >> (p - 1) & 1u) != 0;  // rebuilt past its end
  if (const TLowLevelDrive* d = CurDrives[p]; d && !short_member && abs >= d->Total_Sectors())
    return Zero_Sector_Entropy();
  TEntropyCache& cache = Recovery_State.EntropyCaches[CurDriveIndex[static_cast<size_t>(p)] % kMaxRaidDrives];
  if (cache.At(abs) != kEntropyUnknown) return cache.At(abs) / 254.0;
  const uint8_t v = Read_Or_Rebuild(p, s) ? Quantise(CurEntropyMeasure(RaidSectorBuffer.data(), kRaidSectorSize)) : 127;
  cache.At(abs) = v;  // looked up again: the log above may have let a handler run
  return v / 254.0;
}

double Raid_Sector_Entropy(int64_t s) {
  int32_t member = 0;
  int64_t ms = -1;
  if (!MapRaidAddress(CurRaidType, CurNoDrives, s, CurBlockSize, CurRotation, member, ms)) return 0.5;
  return MemberSectorEntropy(member, ms);
}

bool Drive_Sector_Entropy(const TEnts& Ents, int32_t i, int64_t s, double& Entropy, bool PtrRead) {
  Entropy = 0;
  uint8_t b = 0;
  if (Ent_Byte_At(const_cast<TEnts&>(Ents), i, s, b)) {
    Entropy = b / 254.0;
    return true;
  }
  TLowLevelDrive* d = CurDrives[i + 1];
  if (!d || s < 0) return false;
  try {
    uint16_t err = 0;
    if (PtrRead) {
      const uint8_t* ptr = d->Get_Read_Ptr(s, err);
      if (!ptr) return false;
      Entropy = CurEntropyMeasure(ptr, kRaidSectorSize);
      return true;
    }
    std::array<uint8_t, kRaidSectorSize> buf{};
    if (!d->Read(s, 1, buf.data(), err)) return false;
    Entropy = CurEntropyMeasure(buf.data(), kRaidSectorSize);
    return true;
  } catch (const std::exception&) {
    Entropy = 0;
    return false;
  }
}

void Reset_Entropy_Caches() {
  for (auto& c : Recovery_State.EntropyCaches) c.Clear();
  for (int p = 1; p <= kMaxRaidDrives; ++p) CurDriveIndex[static_cast<size_t>(p)] = static_cast<uint8_t>(p - 1);
  Free_Entropy_Files(CurEnts);
}

TEnts Open_Entropy_Files(const std::string& Folder) {
  TEnts ents;
  const std::string folder = Trim_Blanks(Folder);
  if (folder.empty()) return ents;
  ents.resize(static_cast<size_t>(std::clamp(CurNoDrives, 0, kMaxRaidDrives)));
  const std::vector<std::string> names = Ent_File_Names(folder, ents.size());
  for (size_t i = 0; i < ents.size(); ++i) {
    if (names[i].empty()) continue;
    const std::string& name = names[i];
    auto f = std::make_unique<std::ifstream>(name, std::ios::binary);
    if (f->is_open()) {
      ents[i] = std::move(f);
    } else if (Message_Dlg("Not found: " + name, mtWarning, Btns(mbCancel, mbIgnore)) != mrIgnore) {
      Raise_Abort();
    }
  }
  return ents;
}

void Free_Entropy_Files(TEnts& Ents) { Ents.clear(); }

bool Ent_Byte_At(TEnts& Ents, int32_t Index, int64_t Sector, uint8_t& B) {
  if (Index < 0 || static_cast<size_t>(Index) >= Ents.size() || !Ents[static_cast<size_t>(Index)]) return false;
  if (Sector < 0) return false;
  std::ifstream& f = *Ents[static_cast<size_t>(Index)];
  f.clear();
  f.seekg(Sector);
  char c = 0;
  if (!f.get(c)) {
    f.clear();
    return false;  // past the file's end: the caller takes the value from the drive
  }
  B = static_cast<uint8_t>(c);
  return true;
}

void Set_Entropy_Probe_Folder_Source(std::function<std::string()> Source) { ProbeFolder = std::move(Source); }

int64_t Entropy_Cache_Bytes(int32_t Slot) {
  if (Slot < 1 || Slot > kMaxRaidDrives) return 0;
  return Recovery_State.EntropyCaches[static_cast<size_t>(Slot - 1)].Bytes();
}

}  // namespace rq
