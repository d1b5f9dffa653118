#pragma once
// The program's surroundings for tests of its windows: settings, temp folder and state of a
// scratch folder, set up and taken down around each test.
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/recovery.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "foundation/logmsg.h"
#include "shell/imgfactory.h"
#include "support/scratch_dir.h"

namespace rq::test {

// The model, the destination and the throttle at their start values.
inline void Reset_Copy_State() {
  Reset_Recovery();
  Reset_Drive_Globals();
  Reset_Time_Stamps();
  CurTargetStream.reset();
  CurTargetDrive = nullptr;
}

// The settings file and the temp folder (where the run log goes) inside dir, the copy state and
// the log at their start values, the RAID log written nowhere, and the image and whole-disk drive
// kinds registered. The test names its disks itself (RAIDQ_DEVICE_MAP).
inline void Enter_Program_Environment(const ScratchDir& dir) {
  setenv("RAIDQ_SETTINGS", (dir / "settings.ini").c_str(), 1);
  setenv("TMPDIR", dir.Path().c_str(), 1);
  Reset_Copy_State();
  Reset_Log();
  Set_Raid_Log_Writer([](const std::string&) {});
  Register_Image_Drive_Kind();
  Register_Bios_Drive_Kind();
}

// Puts a plain file of zeros (bytes long) at dir/name and makes it the machine's only disk
// (RAIDQ_DEVICE_MAP), so that no real device is ever looked at. Answers its path.
inline std::string Use_File_As_Only_Disk(const ScratchDir& dir, const std::string& name, size_t bytes = 64 * 512) {
  std::string path = dir.Put(name, std::vector<uint8_t>(bytes, 0));
  setenv("RAIDQ_DEVICE_MAP", ("PHYSICALDRIVE0=" + path).c_str(), 1);
  return path;
}

// Resets the copy state and the log again and removes RAIDQ_SETTINGS, TMPDIR and
// RAIDQ_DEVICE_MAP.
inline void Leave_Program_Environment() {
  Reset_Copy_State();
  Reset_Log();
  unsetenv("TMPDIR");
  unsetenv("RAIDQ_DEVICE_MAP");
  unsetenv("RAIDQ_SETTINGS");
}

}  // namespace rq::test
