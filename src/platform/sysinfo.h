#pragma once
// Memory figures and the host name.
#include <cstdint>
#include <string>

namespace rq {

struct TMemoryFigures {
  uint64_t TotalPhys = 0;  // installed physical memory in bytes
  uint64_t AvailPhys = 0;  // memory available for new allocations without swapping, bytes
};

// The system's memory figures from Proc_Root() + "/meminfo" (MemTotal and MemAvailable, or
// free + buffers + cache on kernels without MemAvailable); from sysinfo() when that file cannot
// be read; all zero when the kernel cannot be asked.
TMemoryFigures Memory_Figures();
// Resident set size of this process in bytes (its working set), from Proc_Root() +
// "/self/status" (VmRSS); 0 when it cannot be read.
uint64_t Process_Resident_Bytes();
// The host name; empty when it cannot be read.
std::string Host_Name();

// The figures of a meminfo text ("MemTotal:  16314564 kB" lines); fields missing read as 0.
TMemoryFigures Parse_Meminfo(const std::string& Text);
// The VmRSS of a process status text in bytes; 0 when missing.
uint64_t Parse_Status_Rss(const std::string& Text);

// The folder the memory figures are read from ("/proc"); tests point it at a fixture. Answers
// the previous one.
const std::string& Proc_Root();
std::string Set_Proc_Root(const std::string& Root);

}  // namespace rq
