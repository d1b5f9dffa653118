#pragma once
// The names an image's files take: segment 0 under the name the user chose, its follow-on
// segments under the same stem with a numbered extension ("disk.001" ... "disk.999", then base 36
// from "disk.A00"), each written under a working name until the image is complete. Pure naming,
// without file-system access: the writer and the opener both ask this unit, so that what one
// writes under a name the other opens under it.
#include <cstdint>
#include <functional>
#include <string>

namespace rq {

// An output is written under a working name, its final name followed by this suffix (each
// segment its own: "disk.img.incomplete", "disk.001.incomplete", ...), and gets its final name
// only once its last byte went out and its files were closed. What a stopped, failed or killed
// writer leaves thus never passes for a complete image, and still opens as one chain.
inline constexpr char kWorkingSuffix[] = ".incomplete";
std::string Working_Name(const std::string& FinalName);
bool Is_Working_Name(const std::string& Name);
// The final name of a working name; any other name unchanged.
std::string Final_Name(const std::string& Name);

// The file name without its folder, up to its last "." (all of it when it has none).
std::string Base_Name(const std::string& name);
// The extension of name's file-name part without the dot ("" when it has none).
std::string Extension_Of(const std::string& name);

// The number k >= 1 of the follow-on segment whose name has the extension Ext (without its dot, as
// Segment_File_Name makes it: "001" .. "999", then base 36 from "A00"); 0 for any other.
int64_t Segment_Number(const std::string& Ext);
// Whether a file of that name is there.
using TExistsFn = std::function<bool(const std::string&)>;
// The number k >= 1 that Name (a working name by its final name) has as a follow-on segment: its
// extension is a segment number, and for k >= 2 the set runs up to it: every segment from 1 to
// k - 1 beside it is there (named from Name's stem as Segment_File_Name names them: from "A00" on,
// which plain upper-case or numbered extensions such as "IMG" or "2023" read as too, all 999
// numbered ones and more). 0 for any other name: the first segment of an image the user named
// "case.123", whose own follow-on names stop below "case.122" (Reads_Back_As_Follow_On), whatever
// other file beside it carries a neighbouring number, before or after it was written.
int64_t Follow_On_Number(const std::string& Name, const TExistsFn& Exists);
// The number Follow_On_Number gives First once an image of Count segments stands under it: its
// follow-on names (final names) there besides what Exists finds, except the files Leaving (an older
// image's follow-on files, which go when the new image takes its names). 0 when First reads back
// as the first segment of the image: the writer asks this before its first byte.
int64_t Reads_Back_As_Follow_On(const std::string& First, int64_t Count, const TExistsFn& Exists,
                                const TExistsFn& Leaving);

// The number of segment files an image of Bytes takes with SegmentSize: at least 1.
int64_t Planned_Segment_Count(int64_t Bytes, int64_t SegmentSize);
// The number k First carries as a follow-on name when an image of Count segments under it would be
// read as a follow-on segment itself: from 2 segments on, its follow-on names would run up to its
// own (segment k) or the one before (k - 1). 0 when the name takes Count segments safely.
int64_t Self_Follow_On(const std::string& First, int64_t Count);

// Answers the name of segment k >= 1 from the previous segment's actual name: its extension (from
// the last "." of the file-name part) replaced by ".001" ... ".999" for k < 1000, or by the
// base-36 numeral of 12,960 + (k - 1000) from ".A00" on; appended when the name has none. A
// working name makes the follow-on's working name.
std::string Segment_File_Name(const std::string& previous, int64_t k);

}  // namespace rq
