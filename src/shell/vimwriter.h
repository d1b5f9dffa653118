#pragma once
// Writers of virtual images (".vim"): the description of the current array, and the XOR of
// several drives (which stands in for the missing member of a RAID-5).
#include <optional>
#include <string>
#include <vector>

namespace rq {

// Writes the description of the current RAID (the process-wide model and its open members) to
// FileName, replacing it. Raises ENotifyException when the model cannot be described (block size
// below 1, no present member, a missing member of a RAID-0, more than one missing member of a
// RAID-5) and EFCreateError when the file cannot be written or is a file being read
// (Destination_File_Conflict: nothing is written then).
void WriteRaidVim(const std::string& FileName);
// Writes the XOR of the named drives (a ':' is appended to a name without one) to FileName; the
// block size is the current one, at least 1. Raises EFCreateError when the file cannot be written,
// is a file being read, or is one of the named drives' files (open or not). Identities, where
// given, holds for each name the identity of the disk it stands for ("" for none): a disk's
// number may name another disk by the time the image is read.
void WriteXorVim(const std::vector<std::string>& Names, const std::string& FileName,
                 const std::vector<std::string>& Identities = {});

// What "Create XOR VIM" reads from the main window.
struct TXorVimRows {
  std::string NoDrives;                // the text of Edit_NoDrives
  std::vector<std::string> Drives;     // the texts of Edit_Drive1.. (as many as there are rows)
  std::string DestinationVImage;       // the text of Edit_DestinationVImage
};
// Where "Create XOR VIM" wrote, and the 1-based row that should show the new file (0: none).
struct TXorVimResult {
  std::string FileName;
  int Row = 0;
};
// The action "Create XOR VIM": gathers the member names, proposes a file name, asks with the
// save dialog and writes the XOR image. Answers nothing when the dialog is cancelled; Row is the
// last empty row when no member is open and the file now exists. A row naming a disk by its
// number goes with the disk remembered for it, else the disk of that number now. Raises what
// WriteXorVim raises.
std::optional<TXorVimResult> Create_Xor_Vim(const TXorVimRows& Rows);

}  // namespace rq
