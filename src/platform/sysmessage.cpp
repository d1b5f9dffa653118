/*
 * Turns an error number into a fixed English message text, taken from a table that holds only some
 * of the numbers. A number missing from the table gives an empty string, so callers must be ready
 * for an empty text.
 */
#include "platform/sysmessage.h"

#include <map>

namespace rq {

// The table is a function-local static, built once on the first call and then shared by every
// later call.
std::string SysErrorMessage(int32_t code) {
  static const std::map<int, const char*> kTexts = {
      {0, "The operation completed successfully"},
      {1, "Incorrect function"},
      {2, "The system cannot find the file specified"},
      {3, "The system cannot find the path specified"},
      {4, "The system cannot open the file"},
      {5, "Access is denied"},
      {6, "The handle is invalid"},
      {8, "Not enough memory resources are available to process this command"},
      {13, "The data is invalid"},
      {15, "The system cannot find the drive specified"},
      {19, "The media is write protected"},
      {21, "The device is not ready"},
      {23, "Data error (cyclic redundancy check)"},
      {25, "The drive cannot locate a specific area or track on the disk"},
      {27, "The drive cannot find the sector requested"},
      {29, "The system cannot write to the specified device"},
      {30, "The system cannot read from the specified device"},
      {31, "A device attached to the system is not functioning"},
      {32, "The process cannot access the file because it is being used by another process"},
      {38, "Reached the end of the file"},
      {39, "The disk is full"},
      {50, "The request is not supported"},
      {80, "The file exists"},
      {87, "The parameter is incorrect"},
      {112, "There is not enough space on the disk"},
      {122, "The data area passed to a system call is too small"},
      {995, "The I/O operation has been aborted because of either a thread exit or an application request"},
      {1117, "The request could not be performed because of an I/O device error"},
      {1167, "The device is not connected"},
  };
  // The int32_t code is compared with the int keys. For example, 5 finds "Access is denied", while
  // 7 is not in the table and falls through to the empty string.
  auto it = kTexts.find(code);
  return it == kTexts.end() ? std::string() : std::string(it->second);
}

}  // namespace rq
