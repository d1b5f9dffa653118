#pragma once
// Memory figures and the host name.
#include <cstdint>
#include <string>

namespace rq {

struct TMemoryFigures {
  uint64_t TotalPhys = 0;  // installed physical memory in bytes
  uint64_t AvailPhys = 0;  // memory free for new allocations (free + buffers), bytes
};

// The system's memory figures; all zero when the kernel cannot be asked.
TMemoryFigures Memory_Figures();
// Resident set size of this process in bytes (its working set); 0 when it cannot be read.
uint64_t Process_Resident_Bytes();
// The host name; empty when it cannot be read.
std::string Host_Name();

}  // namespace rq
