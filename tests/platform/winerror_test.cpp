/*
 * Tests the mapping from errno values to Windows error numbers and the texts for those numbers.
 * Last_Win_Error reads the current errno and applies the same mapping.
 */
#include "platform/winerror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace rq {
namespace {

TEST(WinError, ErrnoMapsToTheNumberOfTheSameMeaning) {
  // Some errno values share a number: EACCES and EPERM both give 5, and ENOSPC and EDQUOT both
  // give 112. Zero stays zero.
  const struct { int err; int32_t win; } rows[] = {
      {0, 0},        {EINVAL, 87},  {EACCES, 5},  {EPERM, 5},    {EROFS, 19},   {EIO, 1117},
      {ENOSPC, 112}, {ENOENT, 2},   {ENOTDIR, 3}, {EBUSY, 32},   {EEXIST, 80},  {ENOTTY, 1},
      {ENXIO, 21},   {ENOMEM, 8},   {EBADF, 6},   {ETIMEDOUT, 121}, {EHOSTDOWN, 31}, {EDQUOT, 112},
  };
  for (const auto& r : rows) EXPECT_EQ(Win_Error_From_Errno(r.err), r.win) << "errno " << r.err;
}

TEST(WinError, TextsOfKnownAndUnknownNumbers) {
  EXPECT_EQ(Win_Error_Text(5), "Access is denied.");
  EXPECT_EQ(Win_Error_Text(87), "The parameter is incorrect.");
  EXPECT_EQ(Win_Error_Text(23), "Data error (cyclic redundancy check).");
  EXPECT_EQ(Win_Error_Text(112), "There is not enough space on the disk.");
  // A number with no known text is shown with the number itself.
  EXPECT_EQ(Win_Error_Text(4242), "Unknown error (4242).");
  // A missing file is told in the system's own words, not in another system's.
  EXPECT_EQ(Win_Error_Text(Win_Error_From_Errno(ENOENT)), "No such file or directory");
  EXPECT_TRUE(Win_Error_Known(ERROR_FILE_NOT_FOUND));
  // EROFS set here comes back as 19, the same as in the table above.
  errno = EROFS;
  EXPECT_EQ(Last_Win_Error(), 19);
}

}  // namespace
}  // namespace rq
