// Feeds arbitrary bytes to the settings store as its INI file (RAIDQ_SETTINGS names it) and reads
// the values the program asks for, as the shell and the install-path lookup do.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "foundation/Subs.h"
#include "platform/settings.h"
#include "quiet_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = (rq::fuzz::Scratch_Folder("fuzz-settings") / "settings.ini").string();
  static const bool ready = [] { return setenv("RAIDQ_SETTINGS", file.c_str(), 1) == 0; }();
  (void)ready;
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  std::string value;
  for (const char* key : {"HKEY_LOCAL_MACHINE\\Software\\Velmora Software\\Raid", "HKEY_LOCAL_MACHINE\\Software",
                          "\\", ""})
    for (const char* name : {"InstallDir", "BlockSize", "Drive1", "", "a/b"}) rq::Settings_Read(key, name, value);
  rq::Settings_Key_Exists("HKEY_LOCAL_MACHINE\\system\\currentcontrolset\\control\\minint");
  rq::Reg_Read_Str(rq::HKEY_LOCAL_MACHINE, "Software\\Velmora Software\\Raid", "Edit_BlockSize");
  return 0;
}
