#pragma once
// The RAID probe: samples every present member of the RAID model into probe files in a folder
// (".ent" entropy bytes, ".fst" file starts, ".mft" raw sector samples, ".tcl" first clusters of
// NTFS file data, and "raidinfo.txt"), and packs exactly those files into "raidprobe.zip". The
// wizard window (shell/u_probe_form.h) is a thin form over this unit.
//
// Sectors are absolute member sectors from 0; the array's start plays no part. Values taken from
// sectors are read from a local copy of the sector (and the next one where a structure spans
// two), never from the drive's read window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/destcheck.h"
#include "analysis/probefiles.h"

namespace rq {

class TLowLevelDrive;

enum TProbeType : uint8_t { pt_Windows = 0, pt_Linux = 1 };

// pt_Linux for the probe-type list's item 1, else pt_Windows.
TProbeType Get_ProbeType(int itemIndex);
// "Windows" or "Linux".
std::string Probe_Type_Text(TProbeType t);

// The largest number of sectors sampled per member and the cap of every range end: the ".mft"
// file keeps 32-bit sector numbers and the bit files a 32-bit highest bit.
inline constexpr int64_t kProbeMaxSectors = 2147467263;
// A ".mft" record: the sector number (4 bytes) and the sector.
inline constexpr int64_t kProbeRecordSize = 516;
// The ".mft" file is closed after the record that brings it to this size.
inline constexpr int64_t kProbeMftFileCap = 2147467263;
// Hit lists of raidinfo.txt keep this many entries per kind.
inline constexpr int kProbeMaxHits = 999;

// One included range a..b of member sectors (both ends inclusive when From <= To).
struct TProbeRange {
  std::string Text;  // the token as typed (blanks trimmed)
  int64_t From = 0;
  int64_t To = 0;    // clamped to kProbeMaxSectors
};

// The included ranges of the sectors edit: tokens separated by tab, LF, CR, ";" or "," (double
// quotes group a token), blanks trimmed, ending at the first empty token; "0-5000" always first.
// A range's numbers are the text before and after its first "-", 0 when not an integer; negative
// numbers become 0 and ends beyond kProbeMaxSectors are clamped to it.
std::vector<TProbeRange> Parse_Probe_Ranges(const std::string& text);
// The ranges as comma text ("0-5000,100-200"), a token with a blank, comma or quote quoted.
std::string Probe_Ranges_Comma_Text(const std::vector<TProbeRange>& ranges);
// Sectors the ranges after the first add: To - From + 1 for each with From < To.
int64_t Probe_Extra_Sectors(const std::vector<TProbeRange>& ranges);

// The default probe depth in percent: about 10^8 sectors per member, at most 50; 50 for a
// smallest member of 0 sectors or fewer (nothing to divide by), 0 with no member present.
int Default_Probe_Depth(int64_t minSectorsPerDrive);
// What a probe of members members (the smallest minSectorsPerDrive sectors) at depth percent with
// these included ranges writes (Space) and about what its archive takes (Upload), in bytes.
// Per member it counts the ".ent" byte of every probed sector, the two bit files, a 516-byte
// record for every sector the included ranges select ("0-5000" among them, cut at the probed
// sectors, overlaps once), and three bytes per probed sector for the records the sectors' content
// adds (which only the run can tell). The archive keeps the records as they are (raw sectors
// may not shrink) and a quarter of the rest. Saturates; 0 without members.
struct TProbeEstimate {
  int64_t Space = 0;
  int64_t Upload = 0;
};
TProbeEstimate Probe_Estimate(int depth, int64_t minSectorsPerDrive, int64_t members,
                              const std::vector<TProbeRange>& ranges);
// Sectors read per member: depth x min div 100 capped at kProbeMaxSectors, raised to
// min(largest range end, min) when a range ends beyond it. Never below 0.
int64_t Probe_Sector_Count(int depth, int64_t minSectorsPerDrive, const std::vector<TProbeRange>& ranges);
// N div 100 rounded down to one significant digit; 0 when N div 100 is 0.
int64_t Probe_Bucket_Size(int64_t n);
// The JPEG neighbourhood half-width: 19531 div dataDrives div 2; 0 without data drives.
int64_t Probe_Jpeg_Width(int dataDrives);
// The neighbourhood an ext superblock marks: (inodes per group div 4 + 14 x sectors per block +
// 1000) div (noDrives - 1) when noDrives > 1, at most 5000, plus one; 101 when that is not a
// positive number.
int64_t Probe_Ext_Mark_Count(int64_t inodesPerGroup, int64_t sectorsPerBlock, int noDrives);

// The files of member i are the member's name's file part without colon, without extension,
// reduced to characters every file system and archive takes (others become "_"). Two members
// whose names give the same file name (letter case ignored) would overwrite each other's files:
// every such member after the first gets "_" + its position appended. Answers one base name
// per entry of names, in order.
std::vector<std::string> Probe_Base_Names(const std::vector<std::string>& names, const std::vector<int>& positions);

// Per-member results of the sampling, as raidinfo.txt shows them.
struct TProbeMemberStats {
  uint32_t Crc = 0xFFFFFFFFu;  // CRC-32 register over the readable sectors 0..5000
  int64_t Boot = 0, PartTables = 0, Mfts = 0, Index = 0;
  int64_t Superblocks = 0, XfsSuperblocks = 0, XfsStructs = 0, XfsInodes = 0;
  int64_t FileStarts = 0, Jpegs = 0, JpegsIncluded = 0, JpegsCorrected = 0, JpegSectors = 0;
  int64_t EntropySum = 0;  // sum of the entropy bytes of sectors 0..N-1
  int64_t Bucket = 0;      // sectors per bucket; 0 without buckets
  std::vector<int64_t> BucketSum, BucketCount, BucketMfts;  // N div Bucket + 1 entries each
  int BootHits = 0, PartHits = 0, SuperHits = 0, XfsHits = 0, MftHits = 0;
  std::string BootAt, PartAt, SuperAt, XfsAt, MftAt;  // hit lists, "k(...) " each
};

// The member's block of raidinfo.txt, each line ending in CR LF.
std::string Probe_Member_Block(const std::string& driveLetter, const TProbeMemberStats& s, TProbeType t, int64_t n);

// What a run needs besides the members.
struct TProbeSettings {
  std::string Folder;
  int Depth = 0;            // percent of the smallest member
  std::string RangesText;   // the sectors edit
  TProbeType Type = pt_Windows;
  int NoDrives = 0;         // the model's member count (missing ones included)
  int DataDrives = 0;       // Data_Drive_Count()
  std::string Head;         // the head of raidinfo.txt (Probe_Info_Head)
};

// One present member.
struct TProbeMember {
  int Position = 0;  // 1..16
  TLowLevelDrive* Drive = nullptr;
};

// The present members of the RAID model in member order.
std::vector<TProbeMember> Probe_Members();

// The head of raidinfo.txt: "RaidProbe   " date "   " computer, the product line, type, count and
// every member's name and size, each line ending in CR LF.
std::string Probe_Info_Head(const std::string& raidType, const std::string& driveCount,
                            const std::vector<TProbeMember>& members, const std::string& date,
                            const std::string& computer);

// Progress of a run: percent of the bar and the label; asked at most every 500 ms. The caller
// lets window events run there.
using TProbeProgress = std::function<void(int32_t percent, const std::string& label)>;

// One sampling run.
class TProbeRun {
 public:
  TProbeRun(TProbeSettings settings, std::vector<TProbeMember> members)
      : settings_(std::move(settings)), members_(std::move(members)) {}

  // Samples the members and writes the probe files into the folder (created by the caller).
  // First asks, for each file of the run (and the archive the finish makes) that would replace one
  // of the same name in the folder, "File <path> already exists, overwrite?" (Yes/No): anything
  // but Yes answers False before anything is written.
  // Every file is written under its working name (Working_Name) and keeps it: the samples are
  // meant to end up only inside the archive (Zip_Probe_Files), so none takes its name in the
  // folder, and the older files of those names stay as they are until the archive holds the new
  // ones (Remove_Packed_Probe_Files). A stop or a failure deletes this run's working files.
  // Answers True after the last file was written, False when keepRunning answered False. Raises
  // EFCreateError for a probe file that is a file being read as evidence or cannot be created,
  // EInOutError when writing fails.
  bool Execute(const TProbeProgress& progress, const std::function<bool()>& keepRunning);

  // The files of a complete run under their working names, in the order created (full paths);
  // empty after a stop or a raise.
  const std::vector<std::string>& Files() const { return files_; }
  int64_t Sector_Count() const { return n_; }
  const std::vector<TProbeMemberStats>& Stats() const { return stats_; }

 private:
  class TFileOut;
  bool Sample_Member(size_t i, TStBits& marks, const TProbeProgress& progress, const std::function<bool()>& keep);
  void Classify(size_t i, const uint8_t* sec, int64_t k, TStBits& marks, TStBits& fst, int64_t& lastJpeg);
  bool Write_Samples(size_t i, const TStBits& unionMarks, const std::function<bool()>& keep);
  std::string Path(size_t i, const std::string& ext) const;
  std::string Create_Path(const std::string& path);
  // True when no file of the run is in the way or the user agreed to replace each one that is.
  // Raises as Refuse_Unwritable for any of them first.
  bool Approve_Replacing() const;
  // Raises EFCreateError when path is a file being read as evidence or a symbolic link. Answers
  // what the destination check found of it.
  static TDestinationCheck Refuse_Unwritable(const std::string& path);

  TProbeSettings settings_;
  std::vector<TProbeMember> members_;
  std::vector<std::string> bases_;
  std::vector<TProbeRange> ranges_;
  std::vector<TProbeMemberStats> stats_;
  std::vector<std::string> files_;
  int64_t n_ = 0;
};

// The archive's name in folder.
std::string Probe_Zip_Name(const std::string& folder);
// Progress of the archiver: the file being packed and the overall percent; True stops.
using TZipProgress = std::function<bool(const std::string& file, double percent)>;
// Packs exactly files (a run's working files; each stored by its final file name, no folders)
// into folder/"raidprobe.zip" with libzip, deflate at level 9, written under its working name,
// synced, and given its name once complete: an older archive stays whole until then. Answers the
// archive files to send (one name), or an empty list when stop asked to end (the working file is
// deleted then, the older archive left as it is). Raises EFCreateError when the archive is a file
// being read as evidence or a link, EInOutError "Zip: ..." with libzip's or the system's text when
// packing fails (the working file deleted, the older archive whole).
std::vector<std::string> Zip_Probe_Files(const std::string& folder, const std::vector<std::string>& files,
                                         const TZipProgress& progress);
// Once the archive holds them: removes a run's working files (TProbeRun::Files), and the older
// file of each one's name that the user agreed to replace (the new file first takes its name, so
// that only the very file seen at the question goes), as a finished probe leaves nothing loose.
// What cannot be removed is logged; the working file is deleted then. Empties files.
void Remove_Packed_Probe_Files(std::vector<std::string>& files);
// Deletes a run's working files that no archive holds (a stop, a failure, a probe left unpacked),
// each only while it is the very file this process created; the older files of their names stay.
// Empties files. Never raises.
void Discard_Probe_Files(std::vector<std::string>& files) noexcept;

}  // namespace rq
