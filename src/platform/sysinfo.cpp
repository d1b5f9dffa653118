#include "platform/sysinfo.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <climits>
#include <fstream>

namespace rq {

TMemoryFigures Memory_Figures() {
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return {};
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  return {uint64_t(si.totalram) * unit, (uint64_t(si.freeram) + si.bufferram) * unit};
}

uint64_t Process_Resident_Bytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? resident * uint64_t(page) : 0;
}

std::string Host_Name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

}  // namespace rq
