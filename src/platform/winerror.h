#pragma once
// Error numbers as the program's logic knows them: the platform layer reports a failure by the
// Windows error number of the same meaning (87 invalid parameter, 5 access denied, 23 CRC, ...),
// each with its readable text.
#include <cstdint>
#include <string>

namespace rq {

enum : int32_t {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_CRC = 23,
  ERROR_SEEK = 25,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_HANDLE_EOF = 38,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_DEV_NOT_EXIST = 55,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_DISK_FULL = 112,
  ERROR_SEM_TIMEOUT = 121,
  ERROR_INVALID_NAME = 123,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BUSY = 170,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_FILE_TOO_LARGE = 223,
  ERROR_IO_DEVICE = 1117,
  ERROR_OPERATION_ABORTED = 995,
  ERROR_CANT_RESOLVE_FILENAME = 1921,
  ERROR_DISK_QUOTA_EXCEEDED = 1295,
};

// The Windows error number of the same meaning as errno value e; 0 for 0. An errno without a
// counterpart maps to ERROR_GEN_FAILURE (31).
int32_t Win_Error_From_Errno(int e);
// Win_Error_From_Errno of the calling thread's errno.
int32_t Last_Win_Error();
// The readable text of a Windows error number ("Access is denied."); for ERROR_FILE_NOT_FOUND,
// which only a missing name (ENOENT) gives, the system's own message ("No such file or
// directory"); for a number this table does not know, "Unknown error (n)."
std::string Win_Error_Text(int32_t code);
// True when Win_Error_Text has a text of its own for the number.
bool Win_Error_Known(int32_t code);

}  // namespace rq
