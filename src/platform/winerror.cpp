/*
 * Translates errno values to Windows error numbers, and those numbers to readable text.
 * Win_Error_From_Errno folds several errno values onto one number and sends any unlisted one to
 * ERROR_GEN_FAILURE. Win_Error_Text gives a fixed English sentence for each known number, the
 * system's strerror text for ERROR_FILE_NOT_FOUND, and "Unknown error (n)." otherwise;
 * Win_Error_Known tests for that last form.
 */
#include "platform/winerror.h"

#include <cerrno>
#include <cstring>

namespace rq {

// Each case is a direct lookup. Errno values of like meaning share a number, so the mapping cannot
// be reversed: ERROR_ACCESS_DENIED (5) may come from EACCES, EPERM or EISDIR, and ERROR_DISK_FULL
// from ENOSPC or EDQUOT.
int32_t Win_Error_From_Errno(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES: case EPERM: case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENXIO: case ENOMEDIUM: return ERROR_NOT_READY;
    case ESPIPE: return ERROR_SEEK;
    case EBUSY: case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOTTY: return ERROR_INVALID_FUNCTION;
    case ENOSYS: case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ENODEV: return ERROR_DEV_NOT_EXIST;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EIO: return ERROR_IO_DEVICE;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    // Anything unlisted, such as ECONNRESET, lands on 31, whose text speaks of a device that is
    // not functioning.
    default: return ERROR_GEN_FAILURE;
  }
}

// Reads errno at the moment of the call, so it must run right after the failing call, before
// anything else that may set errno.
int32_t Last_Win_Error() { return Win_Error_From_Errno(errno); }

namespace {

// The system's own message for errno e ("No such file or directory").
std::string System_Text(int e) {
  char buf[256];
  // Building the std::string here copies the text before buf goes out of scope.
  return ::strerror_r(e, buf, sizeof buf);  // the GNU form: answers the text, maybe not in buf
}

}  // namespace

// Some numbers here have text but are never produced by Win_Error_From_Errno: ERROR_CRC,
// ERROR_WRITE_FAULT, ERROR_READ_FAULT, ERROR_HANDLE_EOF, ERROR_INVALID_NAME, ERROR_BUSY and
// ERROR_DISK_QUOTA_EXCEEDED.
std::string Win_Error_Text(int32_t code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    // Only a missing name gives this number, and the system's own words say so.
    case ERROR_FILE_NOT_FOUND: return System_Text(ENOENT);
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_NOT_SAME_DEVICE: return "The system cannot move the file to a different disk drive.";
    case ERROR_WRITE_PROTECT: return "The media is write protected.";
    case ERROR_NOT_READY: return "The device is not ready.";
    case ERROR_CRC: return "Data error (cyclic redundancy check).";
    case ERROR_SEEK: return "The drive cannot locate a specific area or track on the disk.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return "The system cannot read from the specified device.";
    case ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION: return "The process cannot access the file because it is being used by another process.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_DEV_NOT_EXIST: return "The specified network resource or device is no longer available.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BROKEN_PIPE: return "The pipe has been ended.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_SEM_TIMEOUT: return "The semaphore timeout period has expired.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_FILE_TOO_LARGE: return "The file size exceeds the limit allowed and cannot be saved.";
    case ERROR_OPERATION_ABORTED: return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case ERROR_IO_DEVICE: return "The request could not be performed because of an I/O device error.";
    case ERROR_DISK_QUOTA_EXCEEDED: return "The requested operation cannot be completed due to a disk quota.";
    case ERROR_CANT_RESOLVE_FILENAME: return "The name of the file cannot be resolved by the system.";
    // For example, code 9999 gives "Unknown error (9999).", and a negative number keeps its sign.
    default: return "Unknown error (" + std::to_string(code) + ").";
  }
}

// Works by matching the default text's prefix, so a known case whose own text began with "Unknown
// error (" would count as unknown. For example, 87 gives true and 9999 gives false; each call
// builds the whole text.
bool Win_Error_Known(int32_t code) { return Win_Error_Text(code).rfind("Unknown error (", 0) != 0; }

}  // namespace rq
