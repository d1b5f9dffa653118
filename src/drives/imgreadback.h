#pragma once
// The last look at a finished image: opened by its own name as a member image is opened, it must
// read back as long as what was written, or it is no finished image.
#include <cstdint>
#include <string>

namespace rq {

// Opens the image under its first final name First read-only, through the stream its format
// chooses (Image_Stream_Kind_For) with the segment size an image member is opened with, asking
// nothing (a follow-on that is not there is not asked for), and checks that it reads as Bytes
// bytes, as a whole image of its format (not incomplete: every segment its container needs under
// its name), to its last sector, which is read. Raises EInOutError naming what the name opens as
// when it does not (shorter: read as a follow-on segment of a set beside it; longer: a file
// beside it read as its next segment; incomplete or its last sector unreadable; or the reason it
// cannot be opened).
void Check_Image_Reads_Back(const std::string& First, int64_t Bytes);

}  // namespace rq
