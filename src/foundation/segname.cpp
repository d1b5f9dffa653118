/*
 * Derives every file name of a segmented image from the user's chosen name and reads a name back
 * into its segment number, with no file-system access. Segment_File_Name and Segment_Number are
 * inverses over the extension ("001" to "999", then base 36 from "A00"). Follow_On_Number and
 * Reads_Back_As_Follow_On take an existence test so the caller decides what counts as present.
 * Working names wrap the same scheme: the suffix is taken off, the name is derived, and the suffix
 * is put back on.
 */
#include "foundation/segname.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "foundation/Bigint.h"
#include "foundation/format.h"
#include "platform/filesys.h"

namespace rq {

namespace {
const std::string kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
}  // namespace

std::string Working_Name(const std::string& FinalName) { return FinalName + kWorkingSuffix; }

bool Is_Working_Name(const std::string& Name) {
  const std::string_view suffix = kWorkingSuffix;
  // A bare suffix after a folder ("dir/.incomplete") has an empty file name, so it is not a
  // working name.
  return Name.size() > suffix.size() && Name.ends_with(suffix) && Name[Name.size() - suffix.size() - 1] != '/';
}

std::string Final_Name(const std::string& Name) {
  return Is_Working_Name(Name) ? Name.substr(0, Name.size() - std::string_view(kWorkingSuffix).size()) : Name;
}

std::string Base_Name(const std::string& name) {
  std::string file = Path_Name_Part(name);
  size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string Extension_Of(const std::string& name) {
  std::string file = Path_Name_Part(name);
  size_t dot = file.rfind('.');
  return dot == std::string::npos ? "" : file.substr(dot + 1);
}

std::string Segment_File_Name(const std::string& previous, int64_t k) {
  // Derives from the final name so the new extension replaces the real one, not the working
  // suffix.
  if (Is_Working_Name(previous)) return Working_Name(Segment_File_Name(Final_Name(previous), k));
  std::string ext;
  if (k < 1000) {
    ext = Format(".%3.3d", k);
  } else {
    // k = 1000 adds 0 to "A00" (12,960), giving ".A00"; k = 1001 gives ".A01".
    RBigInt first = BigInt_From_Str("A00", kBase36);
    ext = "." + BigInt_To_Str(BigInt_Add_Int64(k - 1000, first), kBase36);
  }
  size_t slash = previous.rfind('/');
  size_t dot = previous.rfind('.');
  // A dot only counts inside the file-name part: "dir.x/disk" becomes "dir.x/disk.001".
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? previous.substr(0, dot) : previous) + ext;
}

int64_t Segment_Number(const std::string& Ext) {
  // Exactly three digits read as decimal ("007" is 7); all other forms are read as base 36.
  if (Ext.size() == 3 && std::all_of(Ext.begin(), Ext.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    return std::stoll(Ext);
  constexpr int64_t kA00 = 10 * 36 * 36;
  int64_t value = 0;
  for (const char c : Ext) {
    const size_t d = kBase36.find(c);
    // Lower-case letters and extensions over eight characters give 0.
    if (d == std::string::npos || Ext.size() > 8) return 0;
    value = value * 36 + static_cast<int64_t>(d);
  }
  // Base-36 values below "A00" fall in the decimal range and are refused, so "99" gives 0.
  return Ext.size() >= 3 && value >= kA00 ? 1000 + value - kA00 : 0;
}

int64_t Follow_On_Number(const std::string& Name, const TExistsFn& Exists) {
  const int64_t k = Segment_Number(Extension_Of(Final_Name(Name)));
  if (k <= 1) return k;
  // A set runs through the name only where all the segments before it are there: one file beside
  // it with a neighbouring number (a note "case.122", another case's image) makes no set, and an
  // image the program wrote under the name itself stops short of it (Reads_Back_As_Follow_On).
  // The look stops at the first segment missing.
  std::string segment = Name;
  for (int64_t j = 1; j < k; ++j)
    if (!Exists(segment = Segment_File_Name(segment, j))) return 0;
  return k;
}

int64_t Reads_Back_As_Follow_On(const std::string& First, int64_t Count, const TExistsFn& Exists,
                                const TExistsFn& Leaving) {
  const std::string first = Final_Name(First);
  const auto standing = [&](const std::string& name) {
    const int64_t j = Segment_Number(Extension_Of(name));
    // The new image's own segments 1 to Count - 1 count as present even before they are written.
    const bool own = j >= 1 && j < Count && Segment_File_Name(first, j) == name;
    return own || (Exists(name) && !Leaving(name));
  };
  return Follow_On_Number(first, standing);
}

int64_t Planned_Segment_Count(int64_t Bytes, int64_t SegmentSize) {
  if (SegmentSize <= 0 || Bytes <= SegmentSize) return 1;
  // Rounds up: 10 bytes with a segment size of 4 gives 3 segments.
  return (Bytes - 1) / SegmentSize + 1;
}

int64_t Self_Follow_On(const std::string& First, int64_t Count) {
  const int64_t k = Segment_Number(Extension_Of(Final_Name(First)));
  // The name's own k-th follow-on name must be itself, as with "case.003".
  if (k == 0 || Count < 2 || Segment_File_Name(First, k) != First) return 0;
  // With "case.003", 3 segments write ".001" and ".002", so the first reads back as segment 3; 2
  // segments give 0.
  return Count >= k ? k : 0;
}

}  // namespace rq
