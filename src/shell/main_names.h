#pragma once
// Widget-free rules of the main window: destination file names and their extensions, the member
// count limits, the step display and the enabling of the workflow actions.
#include <cstdint>
#include <string>

namespace rq {

// The last line of a member row's drive menu.
inline constexpr const char* kSelectFile = "Select file (Image)";

// The extension of the file part of Name from its last "." on (".img"); "" when it has none.
std::string File_Ext(const std::string& Name);
// True when Name's extension is Ext, letter case ignored.
bool Has_Ext(const std::string& Name, const std::string& Ext);
// Name with its extension replaced by Ext (or Ext appended when it has none).
std::string Change_File_Ext(const std::string& Name, const std::string& Ext);
// A typed destination name as it is kept: blanks trimmed on both sides, one trailing ":" dropped,
// and DefaultExt appended when the name is not empty and has no extension.
std::string Destination_Name(const std::string& Text, const std::string& DefaultExt);
// The name after the user sets (Ticked) or removes the tick of "Compressed": ".imc" or ".img".
std::string Compressed_Click_Name(const std::string& Name, bool Ticked);

// What the image page offers for a destination file name.
struct TImageOptions {
  bool Compressed;  // ".imc": the compressed container, with its three levels shown
  bool PanelShown;  // every extension but ".imz" shows the "Compressed"/"Multi file" panel
};
TImageOptions Image_Options(const std::string& Name);

// The fewest members of an array of the type (0 RAID-5: 3, else 2); the most is 16.
int32_t Min_Drives(uint8_t RaidType);
bool Is_Power_Of_Two(int64_t n);  // False for 0 and negatives

// True when step label i (1..6) is lit while the workflow is at Step: the step itself, and
// steps 1 to 3 together while it is in any of them.
bool Step_Lit(int32_t Step, int32_t i);
// Analyze is possible: RAID-0 with at least 2 open and n open; RAID-5 with at least n - 1 open
// and 3 <= n <= 16.
bool Analyze_Enabled(uint8_t RaidType, int32_t OpenCount, int32_t n);
// The step after a successful Open: 4 when b >= 1 and 3 <= n <= 16, else Step unchanged.
int32_t Step_After_Open(int32_t Step, int32_t n, int32_t b);

}  // namespace rq
