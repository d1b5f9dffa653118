#include "shell/vimwriter.h"

#include <pugixml.hpp>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "drives/biosdrive.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/devrefuse.h"
#include "foundation/errdef.h"
#include "analysis/chksub.h"
#include "analysis/destcheck.h"
#include "foundation/format.h"
#include "foundation/segchain.h"
#include "platform/filesys.h"
#include "platform/evidence.h"
#include "shell/outputfolder.h"

namespace rq {

namespace {

const char* const kIndent = "      ";

std::string Now_Text() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return Format("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
}

// The root and its info block with the comment lines given (each gets the indent and CRLF).
pugi::xml_node Begin_Document(pugi::xml_document& doc, const std::vector<std::string>& lines) {
  pugi::xml_node root = doc.append_child("virtualimage");
  pugi::xml_node info = root.append_child("info");
  info.append_child("Comment").text() = "NOTE: The INFO tag is not necessary for the VIM to function. It is only a comment.";
  info.append_child("creator").text() = "Raid Quorvex, Version 5.19";
  info.append_child("creationdate").text() = Now_Text().c_str();
  std::string text = "\r\n";
  for (const std::string& l : lines) text += kIndent + l + "\r\n";
  info.append_child("Comment").text() = (text + kIndent).c_str();
  return root;
}

// Saves the document, unless FileName names a device or a file being read (nothing is opened
// then). It is written under its working name, created for this run alone, and takes FileName
// (replacing an older file there) only once written and closed; a failure leaves the working name
// and says so.
void Save(const pugi::xml_document& doc, const std::string& FileName) {
  const std::string conflict = Destination_File_Conflict(FileName);
  if (!conflict.empty()) throw EFCreateError(conflict);
  Refuse_Device_Name(FileName);
  std::ostringstream text;
  doc.save(text, "  ", pugi::format_indent, pugi::encoding_utf8);
  const std::string bytes = text.str();
  const std::string working = Working_Name(FileName);
  const int h = Create_Working_File(FileName);
  const int64_t size = int64_t(bytes.size()), n = Fs().Write(h, bytes.data(), size);
  std::string why = n < 0 ? Fs().Last_Error_Text() + "." : Format("Only %d of %d bytes were written.", n, size);
  const bool closed = Fs().Close(h);
  if (closed && n == size) return Give_Final_Names({working});
  if (n == size) why = Fs().Last_Error_Text() + ".";
  throw EFCreateError(Format("Cannot write file %s. %s The incomplete file is kept as '%s'.", FileName, why, working));
}

// The stripe entry of each slot 1..n: the member number among the present members, or for the
// (one) empty slot of a RAID-5 the XOR of all present members.
std::vector<std::string> Slot_Entries(int n) {
  std::vector<std::string> entries(static_cast<size_t>(n) + 1);
  std::string all;
  int present = 0, missing = 0;
  for (int i = 1; i <= n; ++i) {
    if (!CurDrives[i]) continue;
    entries[static_cast<size_t>(i)] = std::to_string(++present);
    all += (all.empty() ? "" : "x") + std::to_string(present);
  }
  for (int i = 1; i <= n; ++i)
    if (!CurDrives[i]) {
      ++missing;
      entries[static_cast<size_t>(i)] = all;
    }
  if (present == 0) Raise_Notify("A virtual image needs at least one open member");
  if (missing > 0 && CurRaidType != kRaidType5) Raise_Notify("A RAID-0 with a missing member cannot be described");
  if (missing > 1) Raise_Notify("A virtual image can stand in for one missing member only");
  return entries;
}

void Add_Stripes(pugi::xml_node cycle, const std::vector<std::string>& entries, int n) {
  if (CurRaidType != kRaidType5) {
    std::string line;
    for (int i = 1; i <= n; ++i) line += (i > 1 ? "," : "") + entries[static_cast<size_t>(i)];
    cycle.append_child("stripe").text() = line.c_str();
    return;
  }
  int64_t counter = 0;
  for (int row = 0; row < n; ++row) {
    std::string line;
    for (int k = 0; k < n - 1; ++k, counter += CurBlockSize) {
      int32_t member = 0;
      int64_t msec = 0;
      if (!MapRaidAddress(CurRaidType, n, counter, CurBlockSize, CurRotation, member, msec) || member < 1 || member > n)
        Raise_Notify("The array's parameters cannot be mapped");
      line += (k ? "," : "") + entries[static_cast<size_t>(member)];
    }
    cycle.append_child("stripe").text() = line.c_str();
  }
}

// Gives the loop the array's length. Left to itself a loop repeats its cycle until it covers
// the shortest member, which passes the array's last whole row, and a member counted as missing
// past its end would cut it short; a copy of the array reads neither.
void Bound_To_Array(pugi::xml_node loop, int n) {
  const int64_t sectors = Raid_Data_Sectors();
  if (sectors <= 0) return;
  const int64_t rows = CurRaidType == kRaidType5 ? n : 1, fields = CurRaidType == kRaidType5 ? n - 1 : n;
  const int64_t cycle = rows * fields * CurBlockSize;  // at most kMaxRaidDrives^2 x INT32_MAX
  loop.append_attribute("repeat") = static_cast<long long>((sectors - 1) / cycle + 1);
  loop.append_attribute("range") = ("0-" + std::to_string(sectors - 1)).c_str();
}

}  // namespace

void WriteRaidVim(const std::string& FileName) {
  const int n = CurNoDrives;
  if (CurBlockSize < 1) Raise_Notify(Format("Invalid block size %d", CurBlockSize));
  if (n < 1 || n > kMaxRaidDrives) Raise_Notify(Format("Invalid number of drives %d", n));
  const std::vector<std::string> entries = Slot_Entries(n);
  std::vector<std::string> lines{Raid_Type_Name(CurRaidType) + ", " + std::to_string(n) + " drives"};
  for (int i = 1; i <= n; ++i)
    lines.push_back("Drive " + std::to_string(i) + ": " + (CurDrives[i] ? CurDrives[i]->Info() : std::string("missing")));
  lines.push_back("Block size: " + std::to_string(CurBlockSize));
  lines.push_back("Start sector: " + std::to_string(CurRaidStart));
  lines.push_back("Rotation: " + Rotation_Name(static_cast<uint8_t>(CurRotation)));
  pugi::xml_document doc;
  pugi::xml_node loop = Begin_Document(doc, lines).append_child("loop");
  const std::string suffix = CurRaidStart != 0 ? std::to_string(CurRaidStart) + "-" : "";
  for (int i = 1; i <= n; ++i) {
    if (!CurDrives[i]) continue;
    pugi::xml_node drive = loop.append_child("drive");
    drive.text() = (CurDrives[i]->Info_Drive_Letter() + suffix).c_str();
    // A disk's number may name another disk by the time the image is read: what the member
    // is goes with it.
    if (const auto* disk = dynamic_cast<const TBiosDrive*>(CurDrives[i]); disk && !disk->Identity.empty())
      drive.append_attribute("disk") = disk->Identity.c_str();
  }
  pugi::xml_node cycle = loop.append_child("cycle");
  cycle.append_attribute("blocksize") = CurBlockSize;
  Add_Stripes(cycle, entries, n);
  Bound_To_Array(loop, n);
  Save(doc, FileName);
}

void WriteXorVim(const std::vector<std::string>& Names, const std::string& FileName,
                 const std::vector<std::string>& Identities) {
  // The drives named need not be open: a file among them is evidence all the same.
  for (size_t i = 0; i < Names.size(); ++i) {
    const TMemberDesc m = Classify_Member_Name(Names[i]);
    if (m.Kind != TMemberKind::Missing && !m.Path.empty() && Same_File(m.Path, FileName))
      throw EFCreateError(Format("Invalid destination: '%s' is drive %d of the XOR image ('%s'), which is read and "
                                 "never written.",
                                 FileName, static_cast<int>(i + 1), m.Path));
  }
  std::vector<std::string> lines{"XOR of these " + std::to_string(Names.size()) + " drives:"};
  for (size_t i = 0; i < Names.size(); ++i) lines.push_back("Drive " + std::to_string(i + 1) + ": " + Names[i]);
  pugi::xml_document doc;
  pugi::xml_node loop = Begin_Document(doc, lines).append_child("loop");
  std::string stripe;
  for (size_t i = 0; i < Names.size(); ++i) {
    const std::string& s = Names[i];
    pugi::xml_node drive = loop.append_child("drive");
    drive.text() = (!s.empty() && s.back() == ':' ? s : s + ":").c_str();
    if (i < Identities.size() && !Identities[i].empty()) drive.append_attribute("disk") = Identities[i].c_str();
    stripe += (i ? "x" : "") + std::to_string(i + 1);
  }
  pugi::xml_node cycle = loop.append_child("cycle");
  cycle.append_attribute("blocksize") = std::max(1, CurBlockSize);  // 0 would leave the image without sectors
  cycle.append_child("stripe").text() = stripe.c_str();
  Save(doc, FileName);
}

std::optional<TXorVimResult> Create_Xor_Vim(const TXorVimRows& Rows) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const int n = std::clamp(Edit_Value(Rows.NoDrives), 0, 16);
  std::vector<std::string> names, identities;
  int empty_row = 0;
  for (int i = 1; i <= n && i <= static_cast<int>(Rows.Drives.size()); ++i) {
    const std::string name = Trim_Blanks(Rows.Drives[static_cast<size_t>(i - 1)]);
    if (name.empty()) {
      empty_row = i;
      continue;
    }
    names.push_back(name);
    // The row stands for the disk the user picked for it, as when the members are opened.
    const TMemberDesc m = Classify_Member_Name(name);
    std::string identity;
    if (m.Kind == TMemberKind::Physical && m.Path.empty() && m.BiosNo >= 128) {
      identity = Member_Disk_Identity(i, name);
      if (identity.empty()) identity = Bios_Disk_Identity(m.BiosNo);
    }
    identities.push_back(identity);
  }
  // Never proposed beside the members: that is the evidence folder.
  const std::string proposal = (fs::path(Output_Start_Folder(names, {Rows.DestinationVImage})) / "xor.vim").string();
  const std::optional<std::string> file =
      Ui().Save_File_Dlg({"Create virtual image...", "Virtual images (*.vim);;All files (*)", proposal, "vim"});
  if (!file) return std::nullopt;
  WriteXorVim(names, *file, identities);
  Remember_Output_Place(*file);
  TXorVimResult r{*file, 0};
  if (fs::exists(*file, ec) && CurOpenCount < 1) r.Row = empty_row;
  return r;
}

}  // namespace rq
