// File-backed drives: identity, names, information texts and the detail table.
#include <filesystem>
#include <string>

#include "drives/filedriv.h"
#include "foundation/Subs.h"
#include "foundation/Subs_tags.h"
#include "foundation/errdef.h"
#include "foundation/format.h"

namespace rq {

namespace {

std::string Id_Text(const TDriveId& ID) {
  if (const auto* s = std::get_if<std::string>(&ID)) return *s;
  return std::to_string(std::get<int64_t>(ID));
}

// The absolute path with ".", ".." and links resolved as far as the path exists.
std::string Canonical_Path(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(name), ec);
  if (ec) return fs::path(name).lexically_normal().string();
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal().string() : c.string();
}

const char* Bool_Text(bool b) { return b ? "True" : "False"; }

// The segment rows of the detail table; the middle of more than ten segments is elided.
void Segment_Rows(TStream64& s, std::vector<std::string>& A) {
  const int64_t n = s.Segment_Count();
  A.insert(A.end(), {"Segments:", std::to_string(n)});
  for (int64_t k = 0; k < n; ++k) {
    if (n > 10 && k == 5) {
      A.insert(A.end(), {"...", ""});
      k = n - 6;  // the loop's step lands on the fifth segment from the end
      continue;
    }
    std::string label = "Segment " + std::to_string(k) + ":";
    std::string value = s.GetSegmentName(k) + ", " + Format("%.0n", s.GetSegmentSize(k) / 512) + " sectors";
    if (k == 0) label = "<tab>" + label;
    if (k == n - 1) value += "</tab>";
    A.insert(A.end(), {label, value});
  }
}

}  // namespace

// ---- TCustomImageDrive ----

TCustomImageDrive::TCustomImageDrive(const TDriveId& ID, LogMsgProc ALogProc)
    : TLowLevelDrive(int64_t{-1}, std::move(ALogProc)), FileName(Id_Text(ID)) {}

bool TCustomImageDrive::IsEqualTo(const TDriveId& ANo, TLowLevelDriveClass LLCl) const {
  if (!LLCl || !LLCl->Is_Instance(*this)) return false;
  const auto* name = std::get_if<std::string>(&ANo);
  if (!name) Raise_Notify("Unknown type in TCustomImageDrive.IsEqualTo (VQ#204)");
  return *name == FileName || Canonical_Path(*name) == Canonical_Path(FileName);
}

std::string TCustomImageDrive::Info_For_Treeview() const {
  return "Image file " + Info_XX() + " (" + FileName + ")";
}

std::string TCustomImageDrive::Info() const {
  return Format("%s (%s), %.0n sectors, %s", Info_Drive_Typ(), FileName, Geo.Secs,
                Size_Str(static_cast<double>(Geo.Secs) * 512, 4));
}

std::string TCustomImageDrive::Info_Details_SalvoraX(bool Html) const {
  const std::string eol = Html ? "<br>" : "\r\n";
  const std::string bold = Html ? "<b>" : "", unbold = Html ? "</b>" : "";
  std::vector<std::string> rows;
  // The table may read sector 0 into the cache to tell its checksum; the drive's content and
  // identity stay as they are.
  const_cast<TCustomImageDrive*>(this)->Info_Details_SalvoraX_Table(rows);
  return "<isep>" + bold + Info_Drive_Letter_Without_Colon() + " (" + Info_XX() + ")" + unbold + eol +
         Tag_Columns(Html, "Segoe UI", 10, 10, 2, 0, rows);
}

// ---- TImgFileDrive texts ----

std::string TImgFileDrive::Inherent_Extension() const {
  return fKind && fKind->Compressed ? "IMC" : TCustomImageDrive::Inherent_Extension();
}

std::string TImgFileDrive::Info_Error_Code(uint16_t ErrCode) const {
  const std::string text = Dos_Error_Text(ErrCode);
  return text.empty() ? TCustomImageDrive::Info_Error_Code(ErrCode) : text;
}

void TImgFileDrive::Info_Details_SalvoraX_Table(std::vector<std::string>& A) {
  TCustomImageDrive::Info_Details_SalvoraX_Table(A);
  A.insert(A.end(), {"Multi:", Bool_Text(Multi)});
  // Everything below describes the open stream; a closed drive has none to describe.
  if (!Stream) return;
  A.insert(A.end(), {"Open mode:", Stream->ReadOnly() ? "read-only" : "read-write", "Compressed:",
                     Bool_Text(fKind && fKind->Compressed)});
  if (const std::string why = Incomplete_Reason(); !why.empty()) A.insert(A.end(), {"Incomplete:", why});
  if (fKind && fKind->Detail_Rows) fKind->Detail_Rows(*Stream, A);
  if (Multi) Segment_Rows(*Stream, A);
}

}  // namespace rq
