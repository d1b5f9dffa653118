// Feeds arbitrary bytes as two members of a RAID to the probe's sampling: classification of every
// sector (boot sectors, MBRs, MFT and INDX records, ext and XFS structures, file starts), the
// values read from them (the "$MFT" size, superblock sizes), the marks and the ".mft"/".tcl"
// pass. Nothing may read beyond a sector copy, and nothing but a file error may raise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/u_probe.h"
#include "drives/lldrive.h"
#include "platform/winerror.h"
#include "bytes_drive.h"
#include "quiet_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rq::fuzz::Install_Quiet_Ui();
  if (size < 2) return 0;
  // The first byte picks the probe type and the member count; the rest is split between two
  // members, each rounded up to whole sectors (at most 64 sectors each).
  const uint8_t mode = data[0];
  const size_t half = (size - 1) / 2;
  std::vector<uint8_t> a(data + 1, data + 1 + half), b(data + 1 + half, data + size);
  for (auto* v : {&a, &b}) v->resize(std::min<size_t>(std::max<size_t>(512, (v->size() + 511) / 512 * 512), 64 * 512));
  rq::fuzz::BytesDrive d1(std::move(a)), d2(std::move(b));
  const auto& folder = rq::fuzz::Scratch_Folder("fuzz_probe");
  rq::TProbeSettings s;
  s.Folder = folder.string();
  s.Depth = 100;
  s.RangesText = (mode & 2) ? "0-500000" : "3-9,\"12-12\"";
  s.Type = (mode & 1) ? rq::pt_Linux : rq::pt_Windows;
  s.NoDrives = 2 + (mode >> 4) % 3;
  s.DataDrives = (mode & 4) ? 0 : s.NoDrives - 1;
  rq::TProbeRun run(s, {{1, &d1}, {2, &d2}});
  try {
    run.Execute(nullptr, nullptr);
  } catch (const std::exception&) {
    std::abort();  // the folder is ours: writing cannot fail
  }
  std::vector<std::string> files = run.Files();  // never packed: the working files go
  rq::Discard_Probe_Files(files);
  rq::fuzz::Clear_Folder(folder);
  return 0;
}
