#include "analysis/destcheck.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "analysis/process.h"
#include "analysis/samecontent.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/format.h"
#include "foundation/segchain.h"
#include "platform/evidence.h"
#include "platform/filesys.h"

namespace rq {

namespace {

constexpr int64_t kMaxCheckedSegments = 100000;

// What the evidence file hit is, for a message: its member slot when a member holds it.
std::string Evidence_Text(const TEvidenceFile& hit) {
  for (int32_t m = 1; m <= kMaxRaidDrives; ++m)
    if (CurDrives[m] && static_cast<const void*>(static_cast<const TLowLevelDrive*>(CurDrives[m])) == hit.Owner)
      return Format("member %d of the RAID", m);
  return hit.What;
}

// "'name'", followed by the evidence's own path when name reaches it by another path.
std::string Named(const std::string& name, const TEvidenceFile& hit) {
  if (hit.Path == name) return "'" + name + "'";
  return "'" + name + "'" + (hit.Identity.Device ? " (read through the device '" : " (the file '") + hit.Path + "')";
}

// Why writing Disk (of places written) would change member m's data read through path, or "".
std::string Member_Conflict(const TLowLevelDrive& Disk, const std::vector<TStoragePlace>& written, int32_t m,
                            const std::string& path, TStorageMap& map) {
  const std::vector<TStoragePlace> read = map.Places(path);
  if (read.empty() || !Write_Reaches(written, read)) return "";
  const std::string disk = Disk.Info_Drive_Letter();
  const TFileIdentity& member = read.front().Id;
  const bool same = std::any_of(written.begin(), written.end(),
                                [&](const TStoragePlace& w) { return w.Whole && w.Written && w.Id == member; });
  if (!member.Device)
    return Format(same ? "The destination %s is the image of member %d of the RAID being copied ('%s') under another "
                         "name; writing it would change the member."
                       : "The destination %s holds the image of member %d of the RAID being copied ('%s'); writing "
                         "it would change the member.",
                  disk, m, path);
  if (same)
    return Format("The destination %s is member %d of the RAID being copied under another name: both are the device "
                  "'%s'.",
                  disk, m, path);
  return Format("The destination %s shares sectors with member %d of the RAID being copied (the device '%s'); "
                "writing it would change the member.",
                disk, m, path);
}

// The files and devices being read: those registered as evidence, then those of each open
// member (a disk member registers nothing: its device is its own).
std::vector<TEvidenceFile> Things_Read() {
  std::vector<TEvidenceFile> things = Evidence_Files();
  for (int32_t m = 1; m <= kMaxRaidDrives; ++m)
    if (const TLowLevelDrive* member = CurDrives[m])
      for (const std::string& path : member->Storage_Paths())
        if (const auto id = Storage_Identity(path)) things.push_back({member, path, "", *id});
  return things;
}

// The first thing being read (Things_Read) whose data a write through the places Written changes.
std::optional<TEvidenceFile> Read_Thing_Reached(const std::vector<TStoragePlace>& Written, TStorageMap& map) {
  for (const TEvidenceFile& thing : Things_Read())
    if (Write_Reaches(Written, map.Places(thing.Identity))) return thing;
  return std::nullopt;
}

// ---- the same content through another path ----

// A file or block device opened for reading only; nothing for anything else (a pipe would
// never answer).
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(const std::string& Path) {
    std::error_code ec;
    const auto kind = std::filesystem::status(Path, ec).type();
    if (kind == std::filesystem::file_type::regular || kind == std::filesystem::file_type::block)
      h_ = Fs().Open(Path, fmOpenRead);
  }
  ~TReadOnlyFile() {
    if (h_ >= 0) Fs().Close(h_);
  }
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;
  // The bytes it holds; -1 when it is not open.
  int64_t Size() const { return h_ < 0 ? -1 : Fs().Seek(h_, 0, fsFromEnd); }
  // Its Bytes bytes from byte At on as they are now: a read past a file that shrank since Size
  // fails.
  TContentSource Source(int64_t At = 0, int64_t Bytes = -1) const {
    return TContentSource(Bytes < 0 ? Size() : Bytes, [h = h_, At](int64_t From, int64_t Count, uint8_t* Buf) {
      return Fs().Read_At(h, Buf, Count, At + From) == Count;
    });
  }

 private:
  int h_ = -1;
};

// Where in a file of DestBytes bytes the Bytes bytes read through the things of identities Ids
// lie if that file is where they come from: at its start when the lengths are equal; for a loop
// device, at the loop's offset into the file behind it, when the file reaches past the loop's
// bytes (a file holds more than a loop reads of it: an imager's header before a partition,
// other partitions after it, a tail shorter than a sector). Nothing where they cannot lie.
std::optional<int64_t> Offset_In(const std::vector<TFileIdentity>& Ids, int64_t Bytes, int64_t DestBytes) {
  if (Bytes <= 0 || DestBytes < Bytes) return std::nullopt;
  if (Bytes == DestBytes) return 0;
  for (const TFileIdentity& id : Ids)
    if (const auto loop = Loop_Backing(id); loop && loop->Offset && *loop->Offset <= DestBytes - Bytes)
      return *loop->Offset;
  return std::nullopt;
}

// A thing being read whose bytes an existing file was compared with, from byte At of the file.
struct TContentMatch {
  TEvidenceFile Thing;
  int64_t At = 0;
  bool Whole = true;  // the thing's bytes are all of the file's
  TContentVerdict Verdict;
};

// What the existing file Path was found to hold of what is being read: the first thing whose
// bytes it holds (Compare_Content answers Same); else, among those the samples cannot tell it
// from (Samples_Cannot_Tell, the rule that asks about two members that may be one, or
// Too_Little_Data_To_Tell: an empty member reads zeros wherever it is compared), the one with
// the most places holding the same data on both sides, then the fewest with data on one side
// only: the doubt is about the thing the samples point to most, whatever order the things are
// in. Where the samples tell it apart from everything, it holds nothing being read.
struct TContentHit {
  std::optional<TContentMatch> Same, Maybe;
};

// True when verdict a points more to one content than verdict b.
bool More_Evidence(const TContentVerdict& a, const TContentVerdict& b) {
  return a.Agreeing != b.Agreeing ? a.Agreeing > b.Agreeing : a.OneSided < b.OneSided;
}

// The identities a member reads through (for a disk member, its device).
std::vector<TFileIdentity> Identities_Of(const TLowLevelDrive& Member) {
  std::vector<TFileIdentity> ids;
  for (const std::string& path : Member.Storage_Paths())
    if (const auto id = Storage_Identity(path)) ids.push_back(*id);
  return ids;
}

// Compares the existing file Path with everything being read, whatever path reaches either: a
// file, a device, or the sectors a member drive reads (those of a compressed or segmented image
// too), each where it lies in Path if Path is where it comes from (Offset_In). Nothing for a file
// that is not there or is empty.
TContentHit Content_As_Read(const std::string& Path) {
  TContentHit hit;
  const TReadOnlyFile file(Path);
  const int64_t size = file.Size();
  if (size <= 0) return hit;
  std::map<std::pair<int64_t, int64_t>, TContentSource> dest;  // by offset and length, read once
  const auto weigh = [&](const TEvidenceFile& thing, TContentSource& source, int64_t at) {
    const auto key = std::make_pair(at, source.Bytes());
    TContentSource& d = dest.try_emplace(key, file.Source(at, source.Bytes())).first->second;
    const TContentMatch m{thing, at, source.Bytes() == size, Compare_Content(source, d)};
    if (m.Verdict.Answer == TSameness::Same) hit.Same = m;
    const bool doubt = Samples_Cannot_Tell(m.Verdict) || Too_Little_Data_To_Tell(m.Verdict);
    if (doubt && (!hit.Maybe || More_Evidence(m.Verdict, hit.Maybe->Verdict)))
      hit.Maybe = m;
    return hit.Same.has_value();
  };
  for (const TEvidenceFile& thing : Things_Read()) {
    const TReadOnlyFile read(thing.Path);
    const auto at = Offset_In({thing.Identity}, read.Size(), size);
    if (!at) continue;
    TContentSource source = read.Source();
    if (weigh(thing, source, *at)) return hit;
  }
  for (int32_t m = 1; m <= kMaxRaidDrives; ++m) {
    TLowLevelDrive* member = CurDrives[m];
    const int64_t bytes = member ? member->Total_Sectors() * 512 : 0;
    const auto at = member ? Offset_In(Identities_Of(*member), bytes, size) : std::nullopt;
    if (!at) continue;
    TContentSource sectors(bytes, Drive_Byte_Reader(*member));
    if (weigh(TEvidenceFile{member, member->Info_Drive_Letter_Ex(), "", {}}, sectors, *at)) return hit;
  }
  return hit;
}

// Where the file's bytes were compared with those of m's thing, for the sentences below: "" for
// all of them, else from which byte on.
std::string Window_Text(const TContentMatch& m) {
  return m.Whole ? "" : Format(" from byte %.0n on, where a loop device reads the file behind it", double(m.At));
}

// "holds the same data as <what> ('<path>') ...", the reason a file whose content is evidence's
// is refused.
std::string Same_Content_Text(const TContentMatch& m) {
  return "holds the same data as " + Evidence_Text(m.Thing) + " ('" + m.Thing.Path + "'): " +
         (m.Whole ? "the same size and the same bytes at every place compared"
                  : "the same bytes at every place compared" + Window_Text(m)) +
         ". It may be that very file reached through another mount, which is read and never written. Choose another "
         "name, or move the file away first if it is only a copy.";
}

// What the overwrite question says first of the file Name that may hold m's thing.
std::string Doubt_Text(const std::string& Name, const TContentMatch& m) {
  return "'" + Name + "' may hold the same data as " + Evidence_Text(m.Thing) + " ('" + m.Thing.Path +
         "'), which is read and never written: " +
         (m.Whole ? "it is of the same size" : "it holds as many bytes" + Window_Text(m)) +
         ", and the places compared could not tell (" + m.Verdict.Reason +
         "). If it is that very file reached through another mount, overwriting it destroys what is being read.";
}

}  // namespace

TDestinationCheck Check_Destination_File(const std::string& Path) {
  if (Is_Device_Node(Path))
    return {Format("Invalid destination: '%s' is a device, not a file; a disk is written from the disk page only.",
                   Path),
            ""};
  TStorageMap map;
  if (const auto hit = Read_Thing_Reached(map.Places(Path), map))
    return {"Invalid destination: " + Named(Path, *hit) + " is " + Evidence_Text(*hit) +
                ", which is read and never written.",
            ""};
  if (const auto hit = Read_Thing_Reached(map.File_System_Places(Path), map))
    return {Format("Invalid destination: '%s' is on a file system that lies on %s ('%s'), which is read and never "
                   "written; a file written there changes the device being read.",
                   Path, Evidence_Text(*hit), hit->Path),
            ""};
  const TContentHit hit = Content_As_Read(Path);
  if (hit.Same) return {"Invalid destination: '" + Path + "' " + Same_Content_Text(*hit.Same), ""};
  return {"", hit.Maybe ? Doubt_Text(Path, *hit.Maybe) : ""};
}

std::string Destination_File_Conflict(const std::string& Path) { return Check_Destination_File(Path).Conflict; }

TDestinationCheck Check_Image_Destination(const std::string& Path, int64_t SegmentSize, int64_t ExpectedSize) {
  TDestinationCheck check = Check_Destination_File(Path);
  if (!check.Conflict.empty()) return check;
  int64_t planned = 1;
  if (SegmentSize > 0 && ExpectedSize > SegmentSize)
    planned = std::min(kMaxCheckedSegments, (ExpectedSize - 1) / SegmentSize + 1);
  std::string name = Path;
  TStorageMap map;
  for (int64_t k = 1; k < kMaxCheckedSegments; ++k) {
    name = Segment_File_Name(name, k);
    // Past the planned segments only the files already there matter: a new image replaces them.
    const bool exists = Fs().File_Exists(name);
    if (k >= planned && !exists) break;
    const std::string what = ", a segment file name of the image '" + Path + "', ";
    if (const auto hit = Read_Thing_Reached(map.Places(name), map))
      return {"Invalid destination: " + Named(name, *hit) + what + "is " + Evidence_Text(*hit) +
                  ", which is never written or deleted.",
              ""};
    if (!exists) continue;
    const TContentHit hit = Content_As_Read(name);
    if (hit.Same) return {"Invalid destination: '" + name + "'" + what + Same_Content_Text(*hit.Same), ""};
    if (hit.Maybe && check.Doubt.empty()) check.Doubt = Doubt_Text(name, *hit.Maybe);
  }
  return check;
}

std::string Image_Destination_Conflict(const std::string& Path, int64_t SegmentSize, int64_t ExpectedSize) {
  return Check_Image_Destination(Path, SegmentSize, ExpectedSize).Conflict;
}

int Ask_Overwrite(const std::string& Question, const TDestinationCheck& Check, TMsgDlgButtons Buttons,
                  TMsgDlgBtn Default) {
  if (Check.Doubt.empty()) return Message_Dlg(Question, mtWarning, Buttons, 0, Default);
  // Unsure, the safe answer is the one a hasty Enter gives.
  const TMsgDlgBtn no = Has_Btn(Buttons, mbNo) ? mbNo : mbCancel;
  return Message_Dlg(Check.Doubt + "\r\r" + Question, mtWarning, Buttons, 0, no);
}

std::string Destination_Conflict(const TLowLevelDrive& Disk) {
  for (int32_t m = 1; m <= kMaxRaidDrives; ++m) {
    const TLowLevelDrive* member = CurDrives[m];
    if (member && (member == &Disk || Disk.IsSameDrive(member)))
      return Format("The destination %s is member %d of the RAID being copied.", Disk.Info_Drive_Letter(), m);
  }
  // Names tell nothing more: one device has as many names as the catalog gives it.
  TStorageMap map;
  const std::vector<TStoragePlace> written = map.Places(Disk.Storage_Paths());
  if (written.empty()) return "";
  for (int32_t m = 1; m <= kMaxRaidDrives; ++m) {
    if (!CurDrives[m]) continue;
    for (const std::string& path : CurDrives[m]->Storage_Paths())
      if (std::string c = Member_Conflict(Disk, written, m, path, map); !c.empty()) return c;
  }
  // What Disk itself reads (an image drive's own files) is no reason to refuse writing it.
  const auto hit = Find_Evidence(written, map, static_cast<const void*>(&Disk));
  if (!hit) return "";
  return Format("The destination %s holds %s ('%s'), which is read and never written.", Disk.Info_Drive_Letter(),
                Evidence_Text(*hit), hit->Path);
}

}  // namespace rq
