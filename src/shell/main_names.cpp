/*
 * Pure string and number rules behind the main window: extension handling for destination names,
 * the drive-count and power-of-two checks, and which workflow step is lit or comes next.
 * Destination_Name, Compressed_Click_Name and Image_Options all rest on File_Ext, so its file-part
 * rule governs every extension test here.
 */
#include "shell/main_names.h"

#include <algorithm>
#include <cctype>

#include "analysis/process.h"
#include "foundation/Subs.h"
#include "foundation/strutils.h"

namespace rq {

std::string File_Ext(const std::string& Name) {
  // Only the file part counts: a "." in a folder name ("/data/case.7/raid") is no extension.
  const size_t slash = Name.rfind('/');
  const size_t dot = Name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Name.substr(dot);
}

bool Has_Ext(const std::string& Name, const std::string& Ext) { return Lower(File_Ext(Name)) == Lower(Ext); }

std::string Change_File_Ext(const std::string& Name, const std::string& Ext) {
  // Cuts exactly as many characters as the old extension has: "x.img" with ".imc" keeps 5 - 4 = 1
  // character, giving "x.imc".
  return Name.substr(0, Name.size() - File_Ext(Name).size()) + Ext;
}

std::string Destination_Name(const std::string& Text, const std::string& DefaultExt) {
  const std::string name = Trim_Label(Text);
  return !name.empty() && File_Ext(name).empty() ? name + DefaultExt : name;
}

std::string Compressed_Click_Name(const std::string& Name, bool Ticked) {
  return Change_File_Ext(Name, Ticked ? ".imc" : ".img");
}

TImageOptions Image_Options(const std::string& Name) { return {Has_Ext(Name, ".imc"), !Has_Ext(Name, ".imz")}; }

int32_t Min_Drives(uint8_t RaidType) { return RaidType == kRaidType0 ? 2 : 3; }

// Clearing the lowest set bit leaves zero only for a single bit: 64 & 63 is 0, while 48 & 47 is
// 32.
bool Is_Power_Of_Two(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

bool Step_Lit(int32_t Step, int32_t i) {
  auto early = [](int32_t k) { return k >= 1 && k <= 3; };
  // With Step 2, labels 1 to 3 are all lit; with Step 4, only label 4 is.
  return i == Step || (early(Step) && early(i));
}

bool Analyze_Enabled(uint8_t RaidType, int32_t OpenCount, int32_t n) { return Array_Readable(RaidType, n, OpenCount); }

int32_t Step_After_Open(int32_t Step, int32_t n, int32_t b) {
  return b >= 1 && n >= 3 && n <= kMaxRaidDrives ? 4 : Step;
}

}  // namespace rq
