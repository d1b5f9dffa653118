#pragma once
// The destination of a copy of the array: the image stream being written or the borrowed disk,
// and the factory that picks the image container for a file name.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/stlz4.h"
#include "foundation/stream64.h"

namespace rq {

class TLowLevelDrive;

// The image being written by a copy; owned by the copy action. nullptr outside a copy.
// (References into the recovery state, analysis/recovery.h.)
extern std::unique_ptr<TStream64>& CurTargetStream;
// The destination disk of a copy; borrowed from the drive list, never freed here. nullptr
// outside a copy. While a copy runs exactly one of the two is set.
extern TLowLevelDrive*& CurTargetDrive;

// Segment size of LZ4 images, whatever "Multi file" says.
inline constexpr int64_t kLZ4SegmentSize = kLZ4ImageSegmentSize;

enum class TImageKind { Squeezed, LZ4, Raw };

// What CreateImageStream builds for a name and the page's choices.
struct TImageStreamPlan {
  TImageKind Kind = TImageKind::Raw;
  int64_t SegmentSize = 0;   // bytes per segment file; kSingleFileSegmentSize for one file
  int64_t ExpectedSize = 0;  // bytes of the array, >= 0
  uint8_t Engine = 1;        // compression engine (only a squeezed container uses it)
};

// The engine byte of the image page: 2 for Compressed with "Good", 3 for Compressed with
// "Best", 1 otherwise.
uint8_t Compression_Engine(bool Compressed, bool Good, bool Best);

// The container for FileName: compressed whenever Compressed is set; else LZ4 for a ".imz"
// extension (any case; MultiFile ignored); else raw. Segments are Image_Fragment_Size() bytes
// with MultiFile, else unlimited. The expected size is the array's, Raid_Data_Sectors() * 512
// (clamped to what 64 bits hold). Never raises.
TImageStreamPlan Plan_Image_Stream(const std::string& FileName, bool MultiFile, bool Compressed, uint8_t Engine);

// The first step of the window's Copy and of the imaging page (the ways in that write an array's
// or a disk's image under FileName), before any check looks at its names and before anything is
// asked about them: completes a finish of FileName that a stopped
// run left (Complete_Interrupted_Finish), so that every name its record accounts for holds the
// image it names again, or tells what stands where and leaves it. Answers False when the run ends
// there: the reason shown to the user (nothing for the silent end after a completion over a free
// name, which said what it did).
bool Settle_Stopped_Finish(const std::string& FileName);

// Why the image planned under FileName cannot take its names (a follow-on name, working or final,
// held by anything but the older image's segment of its kind: a stray file, another kind's
// segment such as an LZ4 image's beside a raw set), as creating it would refuse it; "" when it
// can. Asked before any question about the destination.
std::string Image_Names_Refusal(const std::string& FileName, const TImageStreamPlan& Plan);

// Creates the image stream for writing as planned, under the working name of FileName (see
// Working_Name), and makes it CurTargetStream. Answers True on success. An image that would write a file being read (Image_Destination_Conflict) is refused
// with that message before anything is created. A failure of the program's own exception class has already been shown to the user
// (nothing for the silent cancel) and answers False with CurTargetStream left nullptr; other
// exceptions pass on.
bool CreateImageStream(const std::string& FileName, bool MultiFile, bool Compressed, uint8_t Engine);

}  // namespace rq
