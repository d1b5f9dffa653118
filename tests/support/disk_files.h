#pragma once
// Plain files that stand in for disks and volumes: a sparse file of a given number of sectors
// with chosen sectors written, and the boot sectors and MBRs the tests put into them.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "drives/lldrive.h"

namespace rq::test {

// Creates (or replaces) path as a file of sectors 512-byte sectors, zero except Sectors.
inline void Make_Disk_File(const std::string& path, int64_t sectors, const std::map<int64_t, TBuf512>& Sectors = {}) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, static_cast<uintmax_t>(sectors) * 512);
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [n, s] : Sectors) {
    f.seekp(n * 512);
    f.write(reinterpret_cast<const char*>(s.data()), 512);
  }
}

inline void Put_U32(TBuf512& s, size_t off, uint32_t v) { std::memcpy(s.data() + off, &v, 4); }

// An MBR with the boot signature, disk signature Sig and the given (type, start, count) entries.
struct TMbrEntry {
  uint8_t Type;
  uint32_t Start, Count;
  bool Boot = false;
};
inline TBuf512 Mbr(uint32_t Sig, std::initializer_list<TMbrEntry> Entries) {
  TBuf512 s{};
  Put_U32(s, 440, Sig);
  size_t i = 0;
  for (const auto& e : Entries) {
    uint8_t* p = s.data() + 446 + 16 * i++;
    p[0] = e.Boot ? 0x80 : 0;
    p[4] = e.Type;
    std::memcpy(p + 8, &e.Start, 4);
    std::memcpy(p + 12, &e.Count, 4);
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// A FAT32 boot sector of Total sectors with serial and label.
inline TBuf512 Fat32_Boot(uint32_t Total, uint32_t Serial, const std::string& Label) {
  TBuf512 s{};
  s[0] = 0xEB; s[1] = 0x58; s[2] = 0x90;
  std::memcpy(s.data() + 3, "MSDOS5.0", 8);
  s[11] = 0; s[12] = 2;  // 512 bytes per sector
  s[13] = 8;             // sectors per cluster
  s[14] = 32;            // reserved sectors
  s[16] = 2;             // FATs
  s[21] = 0xF8;
  Put_U32(s, 32, Total);
  Put_U32(s, 36, 1000);  // sectors per FAT
  Put_U32(s, 44, 2);     // root cluster
  Put_U32(s, 67, Serial);
  std::string l = Label;
  l.resize(11, ' ');
  std::memcpy(s.data() + 71, l.data(), 11);
  std::memcpy(s.data() + 82, "FAT32   ", 8);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

}  // namespace rq::test
