/*
 * Reads memory figures and this process's resident size from text files under a replaceable root,
 * falls back to sysinfo() for memory, and reads the host name. Root() holds the one folder that
 * Memory_Figures and Process_Resident_Bytes both read from. Set_Proc_Root swaps it and returns the
 * old one, so a test can point reads at a fixture and restore them afterwards. All parsing goes
 * through Kb_Field, which scans the text line by line for "Name:" and turns kilobytes into bytes.
 */
#include "platform/sysinfo.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace rq {

namespace {

// A function-local static is set up on first use, so the default "/proc" is in place whatever
// order static objects are initialized in.
std::string& Root() {
  static std::string root = "/proc";
  return root;
}

// The whole file, or nothing when it cannot be read.
bool Read_File(const std::string& path, std::string& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// The "Name:  <n> kB" fields of a /proc text, in bytes; found tells whether the field is there.
uint64_t Kb_Field(const std::string& text, const std::string& name, bool* found = nullptr) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the match, so a name that is only the start of a longer field name
    // never matches; "Mem" does not match "MemTotal:".
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    std::istringstream v(line.substr(name.size() + 1));
    uint64_t kb = 0;
    // A field whose value is not a number ends the search and reads as missing: 0, with found
    // false.
    if (!(v >> kb)) break;
    if (found) *found = true;
    // Saturates instead of wrapping: any kb above UINT64_MAX / 1024 yields UINT64_MAX.
    return kb > UINT64_MAX / 1024 ? UINT64_MAX : kb * 1024;
  }
  if (found) *found = false;
  return 0;
}

}  // namespace

const std::string& Proc_Root() { return Root(); }

std::string Set_Proc_Root(const std::string& r) {
  std::string previous = Root();
  Root() = r;
  return previous;
}

TMemoryFigures Parse_Meminfo(const std::string& text) {
  TMemoryFigures m;
  m.TotalPhys = Kb_Field(text, "MemTotal");
  bool has = false;
  m.AvailPhys = Kb_Field(text, "MemAvailable", &has);
  // Older kernels lack MemAvailable, so free, buffers and cache are summed instead.
  if (!has) m.AvailPhys = Kb_Field(text, "MemFree") + Kb_Field(text, "Buffers") + Kb_Field(text, "Cached");
  return m;
}

uint64_t Parse_Status_Rss(const std::string& text) { return Kb_Field(text, "VmRSS"); }

TMemoryFigures Memory_Figures() {
  std::string text;
  if (Read_File(Root() + "/meminfo", text)) return Parse_Meminfo(text);
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return {};
  // A mem_unit of 0 is taken as 1, so the counts are used as bytes.
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  return {uint64_t(si.totalram) * unit, (uint64_t(si.freeram) + si.bufferram) * unit};
}

uint64_t Process_Resident_Bytes() {
  std::string text;
  return Read_File(Root() + "/self/status", text) ? Parse_Status_Rss(text) : 0;
}

std::string Host_Name() {
  char buf[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps its last zero byte, so buf stays terminated even
  // when the name fills it.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

}  // namespace rq
