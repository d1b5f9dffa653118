#pragma once
// Chains of image segment files (disk.img, disk.001, ..., disk.999, disk.A00, ...): their names,
// the questions asked while creating and opening them (missing folder, too little free space,
// a missing follow-on segment) and one chain of lazily opened handles.
//
// Every image stream that stores its data in segment files uses this:
//   - creating:  TSegmentChain c(name, fmCreate); c.Create_First(bytes);   (may rename segment 0)
//   - opening:   TSegmentChain c(name, mode); size0 = c.Probe(0, sizeOf);
//                if (size0 == S) total += c.Discover(S, sizeOf, askForFirst);
//                (a follow-on that is already in the chain ends it)
//   - using:     c.Handle(i) opens segment i on first use; c.Append_Up_To(n, bytes) creates the
//                missing segment files up to n; c.Cut_After(n) drops (and deletes) later ones.
// sizeOf tells how many image bytes a segment file holds (its length for raw images, the length
// in its header for compressed ones). A user's Cancel in a creation question raises
// ENotifyException(kUserCancelNoShow).
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/segname.h"
#include "foundation/segfinish.h"

namespace rq {

// The segment size that makes a stream one single file.
inline constexpr int64_t kSingleFileSegmentSize = std::numeric_limits<int64_t>::max();

// Follow_On_Number (segname.h) with the files there now.
int64_t Follow_On_Number(const std::string& Name);
// Whether a file holds segment j of an image of the kind asked about (j = 0 its first segment).
using TSegmentHeld = std::function<bool(const std::string& name, int64_t j)>;
// The first segments of image sets whose follow-on segment k is Name: the files beside it of the
// same stem and with no follow-on name from which Segment_File_Name leads to Name, each of them
// and of the segments 1 .. k - 1 between holding its segment by Held (a note such as "disk.log",
// or a file of another kind or size, starts no set). Sorted by name.
std::vector<std::string> First_Segments_Of(const std::string& Name, int64_t k, const TSegmentHeld& Held);

// Answers the image bytes held by segment Index of a chain of Count segments, each of SegmentSize
// bytes but the last, for an image of Total bytes: Total with one segment, SegmentSize for every
// earlier segment, and the remainder for the last (or any other index). The remainder is never
// below 0: segments a failed write created are in the chain but hold nothing yet.
int64_t Segment_Bytes(int64_t Index, int64_t Count, int64_t SegmentSize, int64_t Total);
// Moves the handle's position; answers the new position, or -1.
int64_t File_Seek64(int handle, int64_t distance, int origin);
// Answers true when folder exists or was created on the user's Yes, or the user chose Ignore;
// false on Cancel. An empty folder is the current one.
bool Check_Path_Exists(const std::string& folder);
// Answers true when the file system holding name has room for needed bytes (the size of an
// existing file of that name counts as free) or the room cannot be told; otherwise asks. Yes lets
// the user pick another name (stored in name) and checks again; Ignore answers true, Cancel false.
bool Check_Free_Space(std::string& name, int64_t needed);
// The file pickers for a segment; true and the chosen path in name unless the user cancelled.
bool Ask_Segment_Open_Name(std::string& name);
bool Ask_Segment_Save_Name(std::string& name);
// The pickers' filter for name's segments: "disk fragments (disk.*)|disk.*|All files (*.*)|*.*".
std::string Segment_Filter(const std::string& name);

class TSegmentChain {
 public:
  using SizeFn = std::function<int64_t(int handle)>;
  // The same, also told the segment file's name (for the texts of errors it raises).
  using NamedSizeFn = std::function<int64_t(int handle, const std::string& name)>;

  // A chain of one segment, not yet open. mode is the open mode for every segment (fmCreate
  // until Create_First has run).
  TSegmentChain(const std::string& firstName, uint16_t mode);
  ~TSegmentChain();  // closes the open handles
  TSegmentChain(const TSegmentChain&) = delete;
  TSegmentChain& operator=(const TSegmentChain&) = delete;

  int64_t Count() const { return static_cast<int64_t>(fFileNames.size()); }
  // The name of segment i, "" outside the list.
  std::string Name(int64_t i) const;
  uint16_t Mode() const { return Mode_; }
  bool Is_Open(int64_t i) const { return i >= 0 && i < Count() && FHandle[i] != -1; }
  // Answers the index of the segment that has handle h open, or -1.
  int64_t Index_Of_Handle(int h) const;

  // Creation of an image of Expected bytes in segments of SegmentSize: refuses a name that names a
  // device (in the device folder, or a block or character device, also through a link); asks for
  // a missing folder and for free space for a segment (the user may pick another name for segment
  // 0); refuses, before anything is created or deleted, a name whose follow-on names would run up
  // to its own number (Self_Follow_On), a name the opener's rule would read back as a follow-on
  // segment beside the files there (Reads_Back_As_Follow_On), and a follow-on name the image will
  // take that is held by anything but the older image's follow-on files (a stray, another kind's
  // segment); creates segment 0 empty (exclusively, never through a link) and closes it; the mode
  // becomes read and write. For a plain name, follow-on segment files of an
  // older image of that name are deleted after the user agreed (their names are listed), and a
  // file under the name itself is replaced; follow-on files without an older image are left alone.
  // For a working name, a finish of the final name that a stopped run left is completed first
  // (Complete_Interrupted_Finish); otherwise nothing under the final name is touched: the older
  // image there (its follow-on files listed and agreed to) stands until the new one takes its names
  // (Give_Final_Names); an unfinished image kept under the working name is replaced only on the
  // user's Yes (No, the default, keeps it and creates nothing); a link, folder or anything but a
  // file there is refused, and so is a final name held by anything but a file or link.
  // Nothing is created or deleted when segment 0 or a follow-on file is evidence being read.
  // Raises ENotifyException(kUserCancelNoShow) on Cancel or No, EFCreateError "Cannot create
  // file %s" (with the reason).
  void Create_First(int64_t SegmentSize, int64_t Expected);
  // Opens segment i with the mode, answers sizeOf of it and closes it again.
  // Raises EFOpenError "Cannot open file %s. %s." (the name, the system's text).
  int64_t Probe(int64_t i, const SizeFn& sizeOf);
  int64_t Probe(int64_t i, const NamedSizeFn& sizeOf);
  // Whether the file at a follow-on name is a segment of this chain's kind, by its bytes (an LZ4
  // image's segment has its header): the older image's follow-on files end at one that is not.
  using NameTest = std::function<bool(const std::string& name)>;
  void Set_Segment_Test(NameTest IsSegment) { fIsSegment = std::move(IsSegment); }

  // Appends the follow-on segments of the last one while the last one holds segmentSize bytes;
  // a follow-on for which sizeOf answers below 0 is no segment of this image and ends the chain;
  // nothing when segment 0 is itself a follow-on segment (Follow_On_Number), which opens alone;
  // a missing file ends the chain (a set of whole segments is complete), unless a later segment
  // of the set stands beside it: then it is asked for (for the first follow-on only when
  // askForFirst), and Cancel ends the chain (ask false: nothing is asked). Answers the sum of
  // sizeOf over the appended segments. Raises as Probe.
  int64_t Discover(int64_t segmentSize, const SizeFn& sizeOf, bool askForFirst);
  int64_t Discover(int64_t segmentSize, const NamedSizeFn& sizeOf, bool askForFirst, bool ask = true);

  // Answers the handle of segment i, opened with the mode on first use; -1 beyond the list or
  // when the open fails.
  int Handle(int64_t i);
  // Answers the handle of segment i like Handle. Raises EFOpenError "Cannot open file %s".
  int Open_Or_Raise(int64_t i);
  // Appends the missing segment files up to index n, each named from the previous one, asked for
  // free space for needed bytes, created empty and closed. Raises EFCreateError "Cannot create
  // file %s" on Cancel, a failed create, a read-only mode (a read-only chain never creates), or a
  // file of that name already there (never replaced: this image did not write it).
  void Append_Up_To(int64_t n, int64_t needed);
  void Close_Segment(int64_t i);
  // Closes and deletes every open segment behind index n (failures ignored) and cuts the list to
  // n + 1 entries.
  void Cut_After(int64_t n);
  // Closes every open handle; answers false when a close failed.
  bool Close_All();

 private:
  int64_t Probe_Name(const std::string& name, const NamedSizeFn& sizeOf);
  // True (and logged) when name is, or is the same file as, a segment already in the list: the
  // follow-on of "x.001" is named "x.001" again, and a hand-picked file may repeat one; read
  // twice, it would double the image.
  bool Already_In_Chain(const std::string& name) const;
  void Create_File(const std::string& name);
  // Asks, then deletes the follow-on files of the image being replaced (named image in the
  // question). Raises ENotifyException(kUserCancelNoShow) on No, EFCreateError when one cannot be
  // deleted.
  void Drop_Stale_Followers(const std::string& image, const std::vector<std::string>& followers);

  std::vector<int> FHandle;             // one per segment, -1 while closed; length = fFileNames'
  std::vector<std::string> fFileNames;  // one name per segment, segment 0 first; never empty
  std::vector<std::string> fOlderFollowers;  // follow-on files of the older image under the final
                                             // names, which this image's segments replace at the rename
  NameTest fIsSegment;                  // null: any file under a follow-on name is taken as one
  uint16_t Mode_;                       // open mode of every segment (access in the low two bits)
  int fLock = -1;  // the handle segment 0 was created by, locked while the chain lives; -1: none
};

// Raises EFCreateError as Create_First does before anything is asked or written when a name that
// an image of Count segments under First (a working name, or a plain one) would take is not free
// for it; IsSegment tells the older image's follow-on files of its kind. For the questions asked
// before an image is created, so that none is asked about a name that is refused anyway.
void Refuse_Image_Names(const std::string& First, int64_t Count, const TSegmentChain::NameTest& IsSegment);

}  // namespace rq
