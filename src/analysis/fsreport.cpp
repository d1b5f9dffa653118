// The file-system report: classification of sectors and the report files.
#include "analysis/fsreport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <set>

#include <QString>

#include "analysis/destcheck.h"
#include "analysis/ext.h"
#include "analysis/mftrep.h"
#include "analysis/xfs.h"
#include "drives/bootsect.h"
#include "drives/lldrive.h"
#include "drives/ntfs.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"

namespace rq {

// Indexed by TFsCapture, so its order must follow the enum's; Fs_Report_Head lists every caption
// here whether or not its class is ticked.
const std::array<const char*, cap_Count> kFsCaptureCaptions = {
    "MFT records", "Partition tables", "NT boot records", "INDX records",
    "EXT superblocks", "XFS superblocks", "XFS inodes"};

namespace {

constexpr int32_t kFastWindow = 64;
// Every report line ends in CR LF, and so do the blank lines that separate blocks of MFT lines.
constexpr const char* kEol = "\r\n";

// Gives the first LCN of a directory's index allocation or of a file's data attribute, and "R"
// when that attribute is missing or the data attribute's first LCN is -1.
std::string Cluster_Text(const TMftRecord& r) {
  if (r.Is_Directory()) {
    // A directory shows its index allocation's cluster whenever the attribute exists.
    if (auto ia = r.Find_I30_Allocation(0)) return std::to_string(ia->First_LCN());
    return "R";
  }
  if (auto data = r.Find_Data_Attribute()) {
    const int64_t lcn = data->First_LCN();
    if (lcn != -1) return std::to_string(lcn);
  }
  return "R";
}

// The first 1024 bytes at k when sector k carries the ext magic and k + 1 can be read.
bool Ext_Candidate(const uint8_t* sec, int64_t k, const TSectorFetch& fetch, int64_t total,
                   uint8_t (&buf)[kExtSuperBlockSize]) {
  // Bytes 56 and 57 of sector k are offset 56 of a superblock starting at k, where ext keeps its
  // magic 0xEF53 in little-endian order. The superblock spans two sectors, so the drive's last
  // sector can never be a candidate.
  if (sec[56] != 0x53 || sec[57] != 0xEF || k + 1 >= total) return false;
  std::memcpy(buf, sec, 512);
  return fetch(k + 1, buf + 512);
}

}  // namespace

// Drive and start sector are joined without a separator: drive "X", from 0 and to 99 give "MFT
// Report for X0-99   " followed by the date.
std::string Fs_Report_Head(const std::string& drive, int64_t from, int64_t to, const std::string& date) {
  std::string caps;
  for (const char* c : kFsCaptureCaptions) caps += (caps.empty() ? "" : ", ") + std::string(c);
  return "MFT Report for " + drive + std::to_string(from) + "-" + std::to_string(to) + "   " + date + kEol +
         "Capturing: " + caps + kEol + kEol;
}

std::string Fs_Mft_Line(const TMftRecordBuf& rec, int64_t k) {
  // The const_cast only satisfies the constructor; the record is only read through r.
  TMftRecord r(const_cast<uint8_t*>(rec.data()), rec.size());  // read only
  std::string s = "MFT #" + std::to_string(r.Record_Number()) + " @sector " + std::to_string(k) + " " +
                  Mft_FileTime_Str(r.Modification_Time(), false) + " " + r.Flags_Info() + " -> " + Cluster_Text(r);
  // An extension record names its base record by the file reference at byte 32 of its header.
  if (r.Is_Extension_Record()) s += " Base@#" + std::to_string(MFT_Ref_Number(rec.data() + 32));
  std::string name;
  int64_t parent = -1;
  if (r.File_Name_And_Parent(name, parent)) s += " Parent@#" + std::to_string(parent) + " " + name;
  return s;
}

// Classes are tried in a fixed order and the first match wins. A sector that matches two ticked
// classes is reported only as the earlier one.
TFsLine Fs_Sector_Line(const uint8_t* sec, int64_t k, const TFsCaptures& cap, const TSectorFetch& fetch,
                       int64_t total) {
  const std::string at = std::to_string(k);
  if (cap[cap_MBR]) {
    TMBRSector mbr(const_cast<uint8_t*>(sec));  // read only
    if (mbr.Is_Valid() && !mbr.Is_Empty()) return {"Partition table @sector " + at + ", " + mbr.Info()};
  }
  if (cap[cap_NTBoot]) {
    TNtfsBootSector bs(sec, 512);
    if (bs.Is_NTFS()) return {"NT boot @sector " + at + ", " + bs.Info(k)};
  }
  // Only the first 512 bytes are checked here. The whole 1024-byte record is then read through
  // fetch, and if that read fails the sector yields no line.
  if (cap[cap_MFT] && TMftRecord(const_cast<uint8_t*>(sec), 512).Is_Valid(true)) {
    TMftRecordBuf rec;
    if (!Read_Mft_Record_1024(fetch, total, k, rec)) return {};
    // The record number travels with the line so that Write_FS_Report can group consecutive
    // records.
    return {Fs_Mft_Line(rec, k), true, TMftRecord(rec.data(), rec.size()).Record_Number()};
  }
  if (cap[cap_INDX]) {
    TIndxRecord ix(sec, 512);
    if (ix.Is_Valid(true)) return {"INDX @sector " + at + ", " + ix.Info()};
  }
  if (cap[cap_Super]) {
    uint8_t buf[kExtSuperBlockSize];
    if (Ext_Candidate(sec, k, fetch, total, buf)) {
      TExtSuperBlock sb(buf, sizeof buf);
      if (sb.Is_Valid()) return {"EXT superblock @sector " + at + ", " + sb.Info(k)};
    }
  }
  if (cap[cap_XfsSuper] && Is_XFS_Superblock(sec, 512))
    return {"XFS superblock @sector " + at + ", " + XFS_Superblock_Info(sec, 512)};
  if (cap[cap_XfsInode] && Is_XFS_Inode(sec, 512))
    return {"XFS inode @ sector " + at + ", " + XFS_Inode_Info(sec, 512)};
  return {};
}

bool Write_FS_Report(TLowLevelDrive& d, const std::string& path, int64_t from, int64_t to, const TFsCaptures& cap,
                     const std::string& date, const LogMsgProc& log, const std::function<bool(int64_t k)>& stop) {
  if (log) log("Creating MFT report for " + d.Info_Drive_Letter());
  // The report quotes sectors of someone's disk: private to the user, never through a link.
  FILE* f = nullptr;
  try {
    // Any other exception from Create_Private_Output propagates unchanged.
    f = Create_Private_Output(path);
  } catch (const EFCreateError& e) {
    throw EFCreateError(e.Message() + " (VQ#5721)");
  }
  // Closes the file if put throws partway through the report.
  std::unique_ptr<FILE, int (*)(FILE*)> out(f, &std::fclose);
  auto put = [&](const std::string& s) {
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size())
      throw EFileStreamError("Error writing to " + path + " (VQ#5722)");
  };
  put(Fs_Report_Head(d.Info_Drive_Letter(), from, to, date));
  const int64_t total = d.Total_Sectors();
  // Clamps to the drive's end: with 1000 sectors and to = 5000, the loop ends at sector 999.
  const int64_t last = std::min(to, total - 1);
  auto fetch = [&d](int64_t sector, uint8_t* buf) {
    uint8_t* p = nullptr;
    uint16_t err = 0;
    // A failed or null read makes fetch answer false. The main loop then skips that sector, and
    // Fs_Sector_Line gives no MFT or ext line that needs it.
    if (!d.Sector_Memos().Read_Fast(kFastWindow, sector, false, p, err) || p == nullptr) return false;
    std::memcpy(buf, p, 512);
    return true;
  };
  // Because prevNumber starts at 0, the first MFT line usually gets a blank line above it. It does
  // not when it lies within 2 sectors of from and its number is 0 or 1.
  int64_t prevSector = from, prevNumber = 0;
  bool completed = true;
  uint8_t sec[512];
  // A negative from starts the scan at sector 0.
  for (int64_t k = std::max<int64_t>(from, 0); k <= last; ++k) {
    // stop is consulted only on these throttled ticks, so the scan can run up to an interval past
    // a stop request.
    if (Interval_Elapsed(1000)) {
      if (log) log("Current sector: " + std::to_string(k));
      if (stop && stop(k)) {
        completed = false;
        break;
      }
    }
    if (!fetch(k, sec)) continue;
    const TFsLine line = Fs_Sector_Line(sec, k, cap, fetch, total);
    if (line.Text.empty()) continue;
    if (line.IsMft) {
      // A new block of MFT lines after a gap in sectors or in record numbers.
      if (k - prevSector > 2 || std::llabs(line.MftNumber - prevNumber) > 1) put(kEol);
      prevSector = k;
      prevNumber = line.MftNumber;
    }
    put(line.Text + kEol);
  }
  // release() hands the FILE to fclose here so the unique_ptr does not close it a second time. A
  // failed close can mean buffered lines were lost.
  if (std::fclose(out.release()) != 0) throw EFileStreamError("Error writing to " + path + " (VQ#5722)");
  return completed;
}

std::vector<std::string> Fs_Report_File_Names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> taken;  // upper-cased
  for (std::string n : names) {
    // "D:" becomes "D" before the file-name part is taken.
    if (!n.empty() && n.back() == ':') n.pop_back();
    const size_t slash = n.find_last_of("/\\");
    const std::string base = Safe_File_Name(slash == std::string::npos ? n : n.substr(slash + 1));
    std::string name = base + ".txt";
    // Names are compared upper-cased through QString. Safe names "Disk" and "disk" give "Disk.txt"
    // and "disk (2).txt".
    for (int i = 2; taken.count(QString::fromStdString(name).toUpper().toStdString()) != 0; ++i)
      name = base + " (" + std::to_string(i) + ").txt";
    taken.insert(QString::fromStdString(name).toUpper().toStdString());
    out.push_back(name);
  }
  return out;
}

// Every destination is checked and asked about before any report is written, so Cancel leaves no
// new file behind. Untickings made before Cancel remain in items.
std::vector<std::string> Run_FS_Reports(std::vector<TFsReportItem>& items, const TFsReportRun& run) {
  auto log = [&run](const std::string& s) {
    if (run.Log) run.Log(s);
  };
  auto path_of = [&run](const TFsReportItem& it) {
    return (std::filesystem::path(run.Folder) / it.FileName).string();
  };
  log("Creating MFT reports for the drives:");
  for (const auto& it : items)
    if (it.Ticked && it.Drive) log(it.Drive->Info_Drive_Letter());
  log("Checking if target files exists...");
  for (auto& it : items) {
    if (!it.Ticked || it.Drive == nullptr) continue;
    const std::string file = path_of(it);
    // A report never replaces a file that is being read as evidence.
    const TDestinationCheck check = Check_Destination_File(file);
    if (!check.Conflict.empty()) {
      log(check.Conflict);
      log("Won't process drive " + it.Caption);
      it.Ticked = false;
      continue;
    }
    std::error_code ec;
    // An error from exists is swallowed and the file is treated as new, so no overwrite question
    // is asked.
    if (!std::filesystem::exists(file, ec)) {
      log("File " + file + " will be created.");
      continue;
    }
    log("File " + file + " already exists.");
    const int answer =
        Ask_Overwrite("File " + file + " already exists, overwrite?", check, Btns(mbYes, mbNo, mbCancel));
    if (answer == mrYes) {
      log("Will overwrite " + file);
    } else if (answer == mrNo) {
      log("Won't process drive " + it.Caption);
      it.Ticked = false;
    } else {
      log("Cancelled");
      return {};
    }
  }
  std::vector<std::string> written;
  for (auto& it : items) {
    if (!it.Ticked || it.Drive == nullptr) continue;
    const std::string file = path_of(it);
    // An exception here leaves the run and drops the list of reports already written.
    const bool completed = Write_FS_Report(*it.Drive, file, run.From, run.To, run.Captures, run.Date, run.Log, run.Stop);
    // A stopped report is still listed and opened, and only then does the run end.
    written.push_back(file);
    if (run.Open) run.Open(file);
    if (!completed) break;
  }
  return written;
}

}  // namespace rq
