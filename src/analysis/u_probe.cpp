// The RAID probe: ranges and estimates, sampling and classification, raidinfo.txt and the
// ".mft"/".tcl" pass. The archive is in u_probe_zip.cpp.
#include "analysis/u_probe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include <unistd.h>

#include "analysis/NewSig.h"
#include "analysis/destcheck.h"
#include "analysis/ext.h"
#include "analysis/mftread.h"
#include "analysis/process.h"
#include "analysis/xfs.h"
#include "drives/bootsect.h"
#include "drives/lldrive.h"
#include "drives/ntfs.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/logmsg.h"
#include "foundation/segfinish.h"
#include "foundation/segname.h"
#include "foundation/Subs_entropy.h"
#include "foundation/strutils.h"
#include "platform/filesys.h"
#include "platform/winerror.h"

namespace rq {

namespace {

constexpr char kCrLf[] = "\r\n";
// Sectors 0 through this one, inclusive, feed each member's checksum.
constexpr int64_t kCrcLastSector = 5000;
constexpr int32_t kReadWindow = 64;

std::string No_Blanks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

int64_t Sat_Mul(int64_t a, int64_t b) {
  int64_t r = 0;
  // An overflowing product saturates at the largest int64_t, so estimates from huge depths or
  // ranges stay at the maximum instead of wrapping.
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<int64_t>::max() : r;
}

// The tokens of the sectors edit, each trimmed, up to the first empty one.
std::vector<std::string> Range_Tokens(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  auto flush = [&]() -> bool {
    std::string t = Trim(cur, kBlanksControls);
    cur.clear();
    if (t.empty()) return false;
    out.push_back(t);
    return true;
  };
  // Double quotes switch separator handling off and are dropped. Tab, line breaks, ';' and ',' end
  // a token, and an empty token ends the whole list, so "1-2,,3-4" gives only "1-2".
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == '\t' || c == '\n' || c == '\r' || c == ';' || c == ',')) {
      if (!flush()) return out;
      continue;
    }
    cur += c;
  }
  flush();
  return out;
}

TProbeRange Range_Of(const std::string& token) {
  TProbeRange r;
  r.Text = token;
  const size_t dash = token.find('-');
  const std::string a = dash == std::string::npos ? token : token.substr(0, dash);
  const std::string b = dash == std::string::npos ? "" : token.substr(dash + 1);
  // Both ends are clamped into 0..kProbeMaxSectors: "100-200" gives 100..200, and an oversized
  // bound stops at kProbeMaxSectors.
  r.From = std::clamp<int64_t>(Str_To_Int64_Def0(Trim(a, kBlanksControls)), 0, kProbeMaxSectors);
  r.To = std::clamp<int64_t>(Str_To_Int64_Def0(Trim(b, kBlanksControls)), 0, kProbeMaxSectors);
  return r;
}

// Sets bits from..to (inclusive) of bits that lie inside it.
void Set_Range(TStBits& bits, int64_t from, int64_t to) {
  from = std::max<int64_t>(from, 0);
  // Bits past the end of the set are never touched, and when to ends below from, as with an empty
  // set, nothing is set.
  to = std::min<int64_t>(to, bits.Size() - 1);
  for (int64_t i = from; i <= to; ++i) bits.Set(i);
}

std::string Size_Text(int64_t sectors) {
  // The count is clamped to 0..2^36 sectors before it becomes a size text at 512 bytes per sector.
  const int64_t clamped = std::clamp<int64_t>(sectors, 0, int64_t{1} << 36);
  return No_Blanks(Size_Str(double(clamped) * 512, 3));
}

// The first offset of the n bytes of pat in the len bytes at p, or -1.
int64_t Find_Bytes(const uint8_t* p, size_t len, const uint8_t* pat, size_t n) {
  for (size_t i = 0; i + n <= len; ++i)
    if (std::memcmp(p + i, pat, n) == 0) return int64_t(i);
  return -1;
}

void Add_Hit(int& count, std::string& list, const std::string& text) {
  // A hit is counted and listed only while fewer than kProbeMaxHits are in, so later hits neither
  // count nor lengthen the list.
  if (count >= kProbeMaxHits) return;
  ++count;
  list += text;
}

}  // namespace

TProbeType Get_ProbeType(int itemIndex) { return itemIndex == 1 ? pt_Linux : pt_Windows; }
std::string Probe_Type_Text(TProbeType t) { return t == pt_Linux ? "Linux" : "Windows"; }

std::vector<TProbeRange> Parse_Probe_Ranges(const std::string& text) {
  // The default "0-5000" always stands at index 0. Probe_Extra_Sectors skips that index, and
  // Execute recognises "nothing typed" by a size of 1.
  std::vector<TProbeRange> out{Range_Of("0-5000")};
  for (const std::string& t : Range_Tokens(text)) out.push_back(Range_Of(t));
  return out;
}

std::string Probe_Ranges_Comma_Text(const std::vector<TProbeRange>& ranges) {
  std::string out;
  for (const TProbeRange& r : ranges) {
    if (!out.empty()) out += ",";
    // A text holding a blank, comma or quote is quoted with its inner quotes doubled, so a,b is
    // written as "a,b".
    const bool quote = r.Text.find_first_of(" ,\"") != std::string::npos;
    if (!quote) {
      out += r.Text;
      continue;
    }
    out += '"';
    for (char c : r.Text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += '"';
  }
  return out;
}

int64_t Probe_Extra_Sectors(const std::vector<TProbeRange>& ranges) {
  int64_t n = 0;
  // Only ranges with From < To count, whole and without merging overlaps.
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].From < ranges[i].To) n += ranges[i].To - ranges[i].From + 1;
  return n;
}

int Default_Probe_Depth(int64_t minSectorsPerDrive) {
  // The largest int64_t gives depth 0. Otherwise the depth is 1e10 / sectors, truncated and capped
  // at 50: 400,000,000 sectors give 25, and 200,000,000 or fewer give 50.
  if (minSectorsPerDrive == std::numeric_limits<int64_t>::max()) return 0;
  if (minSectorsPerDrive <= 0) return 50;
  return int(std::min<double>(std::trunc(1e8 / double(minSectorsPerDrive) * 100), 50));
}

TProbeEstimate Probe_Estimate(int depth, int64_t minSectorsPerDrive, int64_t members,
                              const std::vector<TProbeRange>& ranges) {
  if (members <= 0) return {};
  const int64_t n = Probe_Sector_Count(depth, minSectorsPerDrive, ranges);
  // The sectors the ranges select below n, each once.
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (const TProbeRange& r : ranges)
    if (r.From <= r.To && r.From < n) spans.emplace_back(r.From, std::min(r.To, n - 1));
  std::sort(spans.begin(), spans.end());
  int64_t selected = 0, reach = 0;
  // Merging counts overlaps once: (0, 5000) and (4000, 6000) with n = 10000 add 5001 and then
  // 5001..6000, which is 1000 sectors.
  for (const auto& [from, to] : spans) {
    const int64_t a = std::max(from, reach);
    if (to >= a) selected += to - a + 1;
    reach = std::max(reach, to + 1);
  }
  const int64_t bits = 2 * (n / 8 + 64);  // ".fst" and ".tcl"
  // Each selected sector costs one record of kProbeRecordSize bytes, the size Write_Samples writes
  // per sampled sector.
  const int64_t records = Sat_Mul(selected, kProbeRecordSize);
  const int64_t content = Sat_Mul(n, 3);
  // The small part holds n bytes (one entropy byte per sector, as in the .ent file), the two bit
  // sets and 3n bytes.
  const int64_t small = n + bits + content;
  const auto sum = [](int64_t a, int64_t b) { return a > std::numeric_limits<int64_t>::max() - b ? a : a + b; };
  constexpr int64_t kInfoText = 4096;  // "raidinfo.txt"
  // The two figures differ only in taking the small part whole or quartered. Each is multiplied by
  // the member count and gets 4096 bytes for the info text; sum keeps a when adding b would
  // overflow.
  return {sum(Sat_Mul(sum(small, records), members), kInfoText),
          sum(Sat_Mul(sum(small / 4, records), members), kInfoText)};
}

int64_t Probe_Sector_Count(int depth, int64_t minSectorsPerDrive, const std::vector<TProbeRange>& ranges) {
  const int64_t min = std::max<int64_t>(minSectorsPerDrive, 0);
  // n is a percentage of the smallest member, at most kProbeMaxSectors: depth 10 of 1,000,000
  // sectors gives 100,000. A range ending past n replaces it with that end, capped at the smallest
  // member.
  int64_t n = std::min<int64_t>(Sat_Mul(depth, min) / 100, kProbeMaxSectors);
  int64_t end = 0;
  for (const TProbeRange& r : ranges) end = std::max(end, r.To);
  if (end > n) n = std::min(end, min);
  return std::max<int64_t>(n, 0);
}

int64_t Probe_Bucket_Size(int64_t n) {
  // The result is one significant digit of n / 100, rounded down: n = 123,456 gives 1,234 and a
  // bucket of 1,000. An n below 100 gives 0, which turns the bucket lines off.
  const int64_t v = n / 100;
  if (v <= 0) return 0;
  int64_t p = 1;
  while (v / p >= 10) p *= 10;
  return p * (v / p);
}

// The divisions truncate in turn: 3 data drives give 19531 / 3 = 6510, then 3255.
int64_t Probe_Jpeg_Width(int dataDrives) { return dataDrives > 0 ? 19531 / dataDrives / 2 : 0; }

int64_t Probe_Ext_Mark_Count(int64_t inodesPerGroup, int64_t sectorsPerBlock, int noDrives) {
  // 8192 inodes per group, 8 sectors per block and 4 drives give 2048 + 112 + 1000 = 3160, and
  // dividing by 3 gives 1053. The value is capped at 5000, a non-positive one becomes 100, and 1
  // is added.
  int64_t v = inodesPerGroup / 4 + 14 * sectorsPerBlock + 1000;
  if (noDrives > 1) v /= noDrives - 1;
  v = std::min<int64_t>(v, 5000);
  if (v <= 0) v = 100;
  return v + 1;
}

std::vector<std::string> Probe_Base_Names(const std::vector<std::string>& names, const std::vector<int>& positions) {
  std::vector<std::string> out;
  std::vector<std::string> seen;  // lower-case names taken
  for (size_t i = 0; i < names.size(); ++i) {
    std::string s = names[i];
    // Only the last path part, without its colon and last extension, is kept: "D:" gives "D",
    // "/dev/sdb" gives "sdb" and "disk.img" gives "disk".
    if (!s.empty() && s.back() == ':') s.pop_back();
    const size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos) s.erase(0, slash + 1);
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos) s.erase(dot);
    // Names go into an archive read on other systems: printable ASCII without the characters
    // other file systems refuse.
    for (char& c : s) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u > 0x7E || std::strchr("\\/:*?\"<>|", c)) c = '_';
    }
    const int pos = i < positions.size() ? positions[i] : int(i + 1);
    if (s.empty()) s = "member" + std::to_string(pos);
    std::string name = s;
    // Names are compared without case. A taken name gets "_" and its position, then a further
    // counter, so two "Disk" at positions 1 and 2 give "Disk" and "Disk_2".
    for (int extra = 0; std::find(seen.begin(), seen.end(), Lower(name)) != seen.end(); ++extra)
      name = s + "_" + std::to_string(pos) + (extra ? "_" + std::to_string(extra) : "");
    seen.push_back(Lower(name));
    out.push_back(name);
  }
  return out;
}

std::string Probe_Member_Block(const std::string& driveLetter, const TProbeMemberStats& s, TProbeType t, int64_t n) {
  std::string o;
  auto line = [&](const std::string& text) { o += text + kCrLf; };
  auto digit = [](int64_t v) { return std::to_string(v).substr(0, 1); };
  line(driveLetter);
  // The 32-bit checksum is printed as 8 hex digits.
  line("  Checksum:     [" + Int_To_Hex_Padded(static_cast<int32_t>(s.Crc), 8) + "]");
  line("  Boot sectors: " + std::to_string(s.Boot));
  line("  Part tables:  " + std::to_string(s.PartTables));
  if (t == pt_Linux) {
    line("  Superblocks:  " + std::to_string(s.Superblocks));
    line("  XFSSuperblks: " + std::to_string(s.XfsSuperblocks));
    line("  XFS structs:  " + std::to_string(s.XfsStructs));
    line("  XFS inodes:   " + std::to_string(s.XfsInodes));
  } else {
    line("  MFTs:         " + std::to_string(s.Mfts));
    if (s.Bucket > 0) {
      std::string l = std::to_string(s.Bucket) + ":";
      // Each bucket prints one digit, 2m × 10 / Bucket, held at 9 by the cap at Bucket - 1. With a
      // bucket of 1000 sectors, 100 MFT records give 2.
      for (int64_t m : s.BucketMfts) l += digit(std::min(2 * m, s.Bucket - 1) * 10 / s.Bucket);
      line(l);
    }
    line("  Index:        " + std::to_string(s.Index));
  }
  line("  File starts:  " + std::to_string(s.FileStarts));
  line("  JPG (incl.):  " + std::to_string(s.Jpegs) + " (" + std::to_string(s.JpegsIncluded) + ")");
  line("  JPG (corr.):  " + std::to_string(s.JpegsCorrected) + " with " + std::to_string(s.JpegSectors) +
       " secs total");
  if (n > 0) {
    // Entropy bytes run 0..254, so the mean byte divided by 254 lies in 0..1.
    line("  Avg entropy:  " + Float_To_Str(double(s.EntropySum) / double(n) / 254.0, 5, 3));
    if (s.Bucket > 0) {
      std::string l = std::to_string(s.Bucket) + ":";
      // An empty bucket prints "x"; every other bucket prints the first digit of ten times its
      // mean entropy.
      for (size_t b = 0; b < s.BucketCount.size(); ++b)
        l += s.BucketCount[b] == 0
                 ? std::string("x")
                 : digit(int64_t(std::floor(double(s.BucketSum[b]) / double(s.BucketCount[b]) / 254.0 * 10)));
      line(l);
    }
  }
  if (!s.BootAt.empty()) line("  Boot at:      sector " + s.BootAt);
  if (!s.PartAt.empty()) line("  Part table at:sector " + s.PartAt);
  if (t == pt_Linux) {
    if (!s.SuperAt.empty()) line("  Superblock at:sector " + s.SuperAt);
    if (!s.XfsAt.empty()) line("  XFSSuperblock at:sector " + s.XfsAt);
  } else if (!s.MftAt.empty()) {
    line("  $MFT at:      sector " + s.MftAt);
  }
  return o;
}

std::vector<TProbeMember> Probe_Members() {
  std::vector<TProbeMember> out;
  // Slots 1..CurNoDrives that hold a drive, up to kMaxRaidDrives, become members, with their slot
  // as Position.
  for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i)
    if (TLowLevelDrive* d = CurDrives[i]) out.push_back({i, d});
  return out;
}

std::string Probe_Info_Head(const std::string& raidType, const std::string& driveCount,
                            const std::vector<TProbeMember>& members, const std::string& date,
                            const std::string& computer) {
  std::string h = "RaidProbe   " + date + "   " + computer + kCrLf + "  created by " + "Raid Quorvex" + " " +
                  "Version 5.19" + kCrLf + "Type: " + raidType + kCrLf + "# of drives: " + driveCount + kCrLf +
                  "Drives:" + kCrLf;
  for (const TProbeMember& m : members)
    h += m.Drive->Info_Drive_Letter() + kCrLf + "  " + m.Drive->Info_Sectors() + " sectors" + kCrLf;
  return h;
}

// ---- the run ----

// A probe file written through a buffer. Raises on every failure; the destructor only closes.
class TProbeRun::TFileOut {
 public:
  // Samples are raw sectors of someone's disks: private to the user, never through a link. The
  // file is written under the working name of path; the run gives it its name once complete.
  explicit TFileOut(const std::string& path) : path_(path) {
    TPrivateCreationScope priv;
    const int fd = Create_Working_File(path);
    f_ = ::fdopen(fd, "wb");
    // A failed fdopen leaves the descriptor open, so it is closed before the error is raised. An
    // errno of 0 is reported as EIO.
    if (!f_) {
      const int e = errno ? errno : EIO;
      ::close(fd);
      Raise_IO_Error(Win_Error_From_Errno(e));
    }
    // A 1 MiB full buffer gathers the many small writes into few system calls.
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  }
  ~TFileOut() {
    if (f_) std::fclose(f_);
  }
  TFileOut(const TFileOut&) = delete;
  TFileOut& operator=(const TFileOut&) = delete;
  void Write(const void* p, size_t n) {
    if (n && std::fwrite(p, 1, n, f_) != n) Raise_IO_Error(Win_Error_From_Errno(errno ? errno : EIO));
    // size_ counts the bytes handed to the stream, buffered or not; Write_Samples caps the .mft
    // file on it.
    size_ += int64_t(n);
  }
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  void Put(uint8_t b) {
    if (std::fputc(b, f_) == EOF) Raise_IO_Error(Win_Error_From_Errno(errno ? errno : EIO));
    ++size_;
  }
  int64_t Size() const { return size_; }
  void Close() {
    // f_ is cleared before fclose, so a raised close error leaves the destructor nothing to close
    // again.
    FILE* f = f_;
    f_ = nullptr;
    if (f && std::fclose(f) != 0) Raise_IO_Error(Win_Error_From_Errno(errno ? errno : EIO));
  }

 private:
  std::string path_;
  FILE* f_ = nullptr;
  int64_t size_ = 0;
};

std::string TProbeRun::Path(size_t i, const std::string& ext) const {
  const std::string& f = settings_.Folder;
  // A folder ending in '/' or '\\' gets no second separator. i == SIZE_MAX names raidinfo.txt, and
  // any other index names the member's base name plus ext.
  const bool sep = !f.empty() && (f.back() == '/' || f.back() == '\\');
  return f + (sep ? "" : "/") + (i == SIZE_MAX ? std::string("raidinfo.txt") : bases_[i] + ext);
}


std::string TProbeRun::Create_Path(const std::string& path) {
  Refuse_Unwritable(path);
  // The working name is recorded for deletion on a stop or failure, and the path is returned for
  // TFileOut, which writes under that working name.
  files_.push_back(Working_Name(path));
  return path;
}

TDestinationCheck TProbeRun::Refuse_Unwritable(const std::string& path) {
  TDestinationCheck check = Check_Destination_File(path);
  if (!check.Conflict.empty()) throw EFCreateError("Cannot create file " + path + ". " + check.Conflict);
  std::error_code ec;
  // symlink_status does not follow links, so a link standing at path is found and refused; a
  // failed status (ec set) is not taken as a link.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
    throw EFCreateError("Cannot create file " + path +
                        ". A symbolic link is in its place; it is not followed, and nothing was written.");
  return check;
}

bool TProbeRun::Approve_Replacing() const {
  std::vector<std::string> paths = {Path(SIZE_MAX, "")};
  for (size_t i = 0; i < members_.size(); ++i)
    for (const char* ext : {".ent", ".fst", ".mft", ".tcl"}) paths.push_back(Path(i, ext));
  paths.push_back(Probe_Zip_Name(settings_.Folder));
  // What can never be written is refused before anything is asked or written.
  std::vector<TDestinationCheck> checks;
  for (const std::string& p : paths) checks.push_back(Refuse_Unwritable(p));
  for (size_t k = 0; k < paths.size(); ++k) {
    const std::string& p = paths[k];
    std::error_code ec;
    // Only existing paths are asked about, and refusing any one cancels the run before anything is
    // written.
    if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) continue;
    LogMessage("File " + p + " already exists.");
    if (Ask_Overwrite("File " + p + " already exists, overwrite?", checks[k], Btns(mbYes, mbNo)) != mrYes) {
      LogMessage("Cancelled");
      return false;
    }
    LogMessage("Will overwrite " + p);
  }
  return true;
}

bool TProbeRun::Execute(const TProbeProgress& progress, const std::function<bool()>& keepRunning) {
  files_.clear();
  stats_.assign(members_.size(), {});
  std::vector<std::string> names;
  std::vector<int> positions;
  int64_t minSectors = std::numeric_limits<int64_t>::max();
  for (const TProbeMember& m : members_) {
    names.push_back(m.Drive->Info_Drive_Letter_Without_Colon());
    positions.push_back(m.Position);
    // The smallest member limits how far every member is sampled.
    minSectors = std::min(minSectors, m.Drive->Total_Sectors());
  }
  bases_ = Probe_Base_Names(names, positions);
  if (!Approve_Replacing()) {
    if (progress) progress(0, "Cancelled");
    return false;
  }
  // Every file is a working file, which a stop or a failure deletes: the older files of those
  // names stay as they are.
  struct TUnlessComplete {
    std::vector<std::string>& files;
    bool complete = false;
    // The guard is declared before any TFileOut below, so it is destroyed after them. Each stream
    // is therefore closed before Discard_Probe_Files removes the working files, on a false return
    // and on a raised error alike.
    ~TUnlessComplete() {
      if (!complete) Discard_Probe_Files(files);
    }
  } unlessComplete{files_};
  ranges_ = Parse_Probe_Ranges(settings_.RangesText);
  // With no member, n_ is 0 and no sector is read.
  n_ = members_.empty() ? 0 : Probe_Sector_Count(settings_.Depth, minSectors, ranges_);

  std::string head = settings_.Head;
  head += "Depth: " + std::to_string(settings_.Depth) + kCrLf;
  // "0-5000" is always included; with nothing typed it is all there is, and the file says so.
  head += "Included sectors: " + Probe_Ranges_Comma_Text(ranges_) +
          (ranges_.size() == 1 ? " (the default; no other range was given)" : "") + kCrLf;
  head += "Type: " + Probe_Type_Text(settings_.Type) + kCrLf;
  head += "Sectors read per drive: " + std::to_string(n_) + kCrLf;
  TFileOut info(Create_Path(Path(SIZE_MAX, "")));
  info.Write(head + kCrLf);

  // unionMarks gathers the sectors that any member's classification marked. Write_Samples then
  // copies those sectors from every member.
  TStBits unionMarks(n_ + 1);
  for (size_t i = 0; i < members_.size(); ++i) {
    // Each member's info block follows its sampling directly, because it reports the stats that
    // pass just filled.
    if (!Sample_Member(i, unionMarks, progress, keepRunning)) return false;
    info.Write(Probe_Member_Block(members_[i].Drive->Info_Drive_Letter(), stats_[i], settings_.Type, n_));
  }
  for (const TProbeRange& r : ranges_)
    if (r.From <= r.To) Set_Range(unionMarks, r.From, std::min(r.To, n_ - 1));
  for (size_t i = 0; i < members_.size(); ++i) {
    // Sampling reports 0..80 percent and this pass 80..100, one step per member.
    const int32_t pct = Percent_Of_Range(0, int64_t(members_.size()) - 1, int64_t(i));
    if (progress) progress(80 + 20 * pct / 100, "Writing MFTs for " + members_[i].Drive->Info_Drive_Letter());
    if (!Write_Samples(i, unionMarks, keepRunning)) return false;
  }
  info.Close();
  unlessComplete.complete = true;
  return true;
}

bool TProbeRun::Sample_Member(size_t i, TStBits& unionMarks, const TProbeProgress& progress,
                              const std::function<bool()>& keep) {
  TLowLevelDrive& d = *members_[i].Drive;
  TProbeMemberStats& st = stats_[i];
  TStBits marks(n_ + 1), fst(n_ + 1);
  TFileOut ent(Create_Path(Path(i, ".ent")));
  st.Bucket = Probe_Bucket_Size(n_);
  if (st.Bucket > 0) {
    // There is one slot per Bucket sectors plus a final partial slot: n_ = 123,456 with a bucket
    // of 1,000 gives 124 slots.
    const size_t nb = size_t(n_ / st.Bucket + 1);
    st.BucketSum.assign(nb, 0), st.BucketCount.assign(nb, 0), st.BucketMfts.assign(nb, 0);
  }
  const int64_t total = n_ * int64_t(members_.size());
  int64_t lastJpeg = -1;
  uint8_t sec[512];
  std::vector<uint8_t> entBuf;
  entBuf.reserve(65536);
  for (int64_t k = 0; k < n_; ++k) {
    uint8_t* p = nullptr;
    uint16_t err = 0;
    // A read counts only with success, a pointer and no error. An unreadable sector gets entropy
    // 0, joins no checksum and is not classified.
    const bool ok = d.Sector_Memos().Read_Fast(kReadWindow, k, false, p, err) && p != nullptr && err == 0;
    uint8_t e = 0;
    if (ok) {
      std::memcpy(sec, p, 512);
      const double v = CurEntropyMeasure(sec, 512);
      // The measure is scaled to one byte 0..254 per sector, which is what the .ent file holds.
      e = uint8_t(std::clamp(std::floor(v * 254), 0.0, 254.0));
      if (k <= kCrcLastSector) st.Crc = Crc32_Update(st.Crc, sec, 512);
    }
    entBuf.push_back(e);
    // The buffer is written out whenever it reaches its capacity, keeping the entropy file's
    // writes large.
    if (entBuf.size() == entBuf.capacity()) ent.Write(entBuf.data(), entBuf.size()), entBuf.clear();
    st.EntropySum += e;
    if (st.Bucket > 0) st.BucketSum[size_t(k / st.Bucket)] += e, ++st.BucketCount[size_t(k / st.Bucket)];
    if (ok) Classify(i, sec, k, marks, fst, lastJpeg);
    if (Interval_Elapsed(500) && progress)
      progress(80 * Percent_Of_Range(0, total, int64_t(i) * n_ + k) / 100,
               "Sector " + std::to_string(k) + " on " + d.Info_Drive_Letter());
    // A stop writes and closes the entropy file so far and answers false; Execute then returns and
    // its guard deletes the working files.
    if (keep && !keep()) {
      ent.Write(entBuf.data(), entBuf.size());
      ent.Close();
      return false;
    }
  }
  ent.Write(entBuf.data(), entBuf.size());
  TFileOut f(Create_Path(Path(i, ".fst")));
  f.Write(Encode_StBits(fst));
  f.Close();
  ent.Close();
  // Only a member sampled to the end adds its marks to the union.
  unionMarks.Or(marks);
  return true;
}

void TProbeRun::Classify(size_t i, const uint8_t* sec, int64_t k, TStBits& marks, TStBits& fst, int64_t& lastJpeg) {
  TProbeMemberStats& st = stats_[i];
  TLowLevelDrive& d = *members_[i].Drive;
  const bool win = settings_.Type == pt_Windows;
  // mark(count) marks k and the count - 1 sectors after it, stopping before n_.
  auto mark = [&](int64_t count) { Set_Range(marks, k, std::min(k + count - 1, n_ - 1)); };
  // The 1024-byte copy starts zeroed, so a structure spanning two sectors sees zeros where the
  // next sector could not be read.
  uint8_t copy[1024] = {};
  std::memcpy(copy, sec, 512);
  // The next sector into the local copy, for structures that run on; zeros when not at hand.
  auto load_next = [&]() -> bool {
    uint16_t err = 0;
    uint8_t* p = nullptr;
    // The next sector is read only when it lies on the drive.
    if (k + 1 >= d.Total_Sectors() || !d.Sector_Memos().Read_Fast(kReadWindow, k + 1, false, p, err) || !p || err)
      return false;
    std::memcpy(copy + 512, p, 512);
    return true;
  };
  // The tests run in a fixed order and the first match returns, so a sector counts as one kind
  // only. The order is NTFS boot sector, MFT record (Windows), partition table, index record
  // (Windows), ext and XFS structures (Linux), then file starts.
  const bool boot = TNtfsBootSector(copy, 512).Is_NTFS();
  if (boot || (win && TMftRecord(copy, 512).Is_Valid(true))) {
    mark(2);
    if (boot) {
      // A boot sector marks the 101 sectors from k, which covers the 2 marked for every match
      // above.
      mark(101);
      ++st.Boot;
      // The size shown comes from the 8-byte little-endian value at offset 40.
      Add_Hit(st.BootHits, st.BootAt, std::to_string(k) + "(" + Size_Text(int64_t(Get_LE(copy + 40, 8))) + ") ");
      return;
    }
    ++st.Mfts;
    if (st.Bucket > 0) ++st.BucketMfts[size_t(k / st.Bucket)];
    static const uint8_t kMftName[] = {4, 3, 0x24, 0, 0x4D, 0, 0x46, 0, 0x54, 0};
    static const uint8_t kData[] = {0x80, 0, 0, 0};
    // A record is listed only when it holds the kMftName bytes. The size shown is the 8 bytes 96
    // past the first kData pattern, divided by 1024.
    if (Find_Bytes(copy, 512, kMftName, sizeof kMftName) < 0) return;
    std::string hit = std::to_string(k);
    const int64_t at = Find_Bytes(copy, 512, kData, sizeof kData);
    // The value may lie in the next sector: read only what the local copy holds.
    if (at >= 0 && (at + 96 + 8 <= 512 || load_next()))
      hit += "(" + std::to_string(static_cast<int64_t>(Get_LE(copy + at + 96, 8)) / 1024) + "E)";
    Add_Hit(st.MftHits, st.MftAt, hit + " ");
    return;
  }
  TMBRSector mbr(copy);
  if (mbr.Is_Valid() && !mbr.Is_Empty()) {
    mark(101);
    ++st.PartTables;
    Add_Hit(st.PartHits, st.PartAt, std::to_string(k) + "(" + No_Blanks(mbr.Info_Sizes("/")) + ") ");
    return;
  }
  if (win && TIndxRecord(copy, 512).Is_Valid(true)) {
    mark(8);
    ++st.Index;
    return;
  }
  // A two-byte check at offset 56 comes before the full superblock test, which reads 1024 bytes
  // and so needs the next sector.
  if (!win && Get_LE(copy + 56, 2) == 0xEF53) {
    load_next();
    TExtSuperBlock sb(copy, 1024);
    if (sb.Is_Valid()) {
      mark(Probe_Ext_Mark_Count(sb.Inodes_Per_Group(), sb.Sectors_Per_Block(), settings_.NoDrives));
      ++st.Superblocks;
      const std::string g = sb.Group_Number() > 0 ? "G" + std::to_string(sb.Group_Number()) + "-" : "";
      Add_Hit(st.SuperHits, st.SuperAt, std::to_string(k) + "(" + g + Size_Text(sb.Total_Sectors()) + ") ");
      return;
    }
  }
  if (!win && std::memcmp(copy, "XFSB", 4) == 0 && Is_XFS_Superblock(copy, 512)) {
    mark(8);
    ++st.XfsSuperblocks;
    Add_Hit(st.XfsHits, st.XfsAt, std::to_string(k) + "(" + Size_Text(XFS_Total_Sectors(copy, 512)) + ") ");
    return;
  }
  if (!win) {
    for (const char* m : {"ABTB", "ABTC", "BMAP", "XD2B", "XD2F", "IABT"})
      if (std::memcmp(copy, m, 4) == 0) {
        mark(8);
        ++st.XfsStructs;
        return;
      }
    if (copy[0] == 'I' && copy[1] == 'N' && Is_XFS_Inode(copy, 512)) {
      mark(1);
      ++st.XfsInodes;
      return;
    }
  }
  // A sector whose first five bytes are all equal is not taken as a file start, whatever
  // Is_File_Start says.
  const bool allEqual = std::all_of(copy + 1, copy + 5, [&](uint8_t b) { return b == copy[0]; });
  if (allEqual || !Is_File_Start(copy, 512)) return;
  ++st.FileStarts;
  fst.Set(k);
  // Only file starts beginning with FF D8 count as JPEGs.
  if (copy[0] != 0xFF || copy[1] != 0xD8) return;
  ++st.Jpegs;
  // A JPEG counts as included when it lies inside any range with From < To, the default 0-5000
  // among them.
  for (const TProbeRange& r : ranges_)
    if (r.From < r.To && r.From <= k && k <= r.To) {
      ++st.JpegsIncluded;
      break;
    }
  const int64_t limit = win ? 50000 : 1000000;
  // JPEG marking stops once JpegSectors passes 50000 (Windows) or 1000000 (Linux), or when no data
  // drives are set.
  if (st.JpegSectors > limit || settings_.DataDrives <= 0) return;
  const int64_t w = Probe_Jpeg_Width(settings_.DataDrives);
  // Sectors within w either side of k are marked, clipped to the set. JpegSectors adds only what
  // this window did not already cover: w = 3255, with the last JPEG at 1000 and this one at 2000,
  // adds min(6510, 1000) = 1000.
  Set_Range(marks, k - w, std::min(k + w, n_ - 1));
  st.JpegSectors += lastJpeg < 0 ? 2 * w : std::min(2 * w, k - lastJpeg);
  lastJpeg = k;
  ++st.JpegsCorrected;
}

bool TProbeRun::Write_Samples(size_t i, const TStBits& unionMarks, const std::function<bool()>& keep) {
  TLowLevelDrive& d = *members_[i].Drive;
  TFileOut mft(Create_Path(Path(i, ".mft")));
  TStBits tcl(n_ + 1);
  const int64_t total = d.Total_Sectors();
  const auto& bytes = unionMarks.Bytes();
  uint8_t rec[kProbeRecordSize];
  TMftRecordBuf record{};
  bool stopped = false;
  int64_t sampled = 0;
  // The loop also ends once the .mft file reaches kProbeMftFileCap; that end is no stop, and the
  // .tcl file is still written.
  for (int64_t s = 0; s < unionMarks.Size() && mft.Size() < kProbeMftFileCap; ++s) {
    // A zero byte of the union skips its eight sectors at once: s += 7 plus the loop's ++s lands
    // on the next byte.
    if ((s % 8) == 0 && bytes[size_t(s / 8)] == 0) {
      s += 7;
      continue;
    }
    if (!unionMarks.Get(s) || s >= total) continue;
    // keep is asked once per 1024 sampled sectors. A stop closes the .mft file, writes no .tcl
    // file and answers false.
    if ((++sampled & 1023) == 0 && keep && !keep()) {
      stopped = true;
      break;
    }
    uint16_t err = 0;
    const uint8_t* p = d.Get_Read_Ptr(s, err);
    if (p == nullptr || err != 0) continue;
    const auto s32 = static_cast<uint32_t>(s);
    // Each record is the low 32 bits of s as 4 bytes in host order, followed by the sector's 512
    // bytes.
    std::memcpy(rec, &s32, 4);
    std::memcpy(rec + 4, p, 512);
    mft.Write(rec, sizeof rec);
    try {
      // Every marked readable sector is written, whether or not an MFT record starts there.
      if (!Is_Mft_Record_1024_Start(rec + 4)) continue;
      // Sector s is the copy in hand; the shared reader asks for s + 1 through the same window.
      const uint8_t* first = rec + 4;
      const auto fetch = [&](int64_t sec, uint8_t* buf) {
        if (sec == s) {
          std::memcpy(buf, first, 512);
          return true;
        }
        uint16_t e = 0;
        const uint8_t* q = d.Get_Read_Ptr(sec, e);
        if (q == nullptr || e != 0) return false;
        std::memcpy(buf, q, 512);
        return true;
      };
      if (!Read_Mft_Record_1024(fetch, d.Total_Sectors(), s, record)) continue;
      const auto data = TMftRecord(record.data(), 1024).Find_Data_Attribute();
      const int64_t lcn = data ? data->First_LCN() : -1;
      // The first LCN of the record's data attribute is marked in tcl when it lies below n_.
      if (lcn >= 0 && lcn < n_) tcl.Set(lcn);
    } catch (...) {
      // A record that cannot be followed is only left out of the first clusters.
    }
  }
  mft.Close();
  if (stopped) return false;
  TFileOut t(Create_Path(Path(i, ".tcl")));
  t.Write(Encode_StBits(tcl));
  t.Close();
  return true;
}

}  // namespace rq
