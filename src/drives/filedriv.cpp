// Image files as drives: the extension dispatch, opening with the read-only retry, and the raw
// sector transfers through the image stream.
#include "drives/filedriv.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string_view>

#include "drives/drivefactory.h"
#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/segchain.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "foundation/strutils.h"
#include "platform/evidence.h"
#include "platform/filesys.h"

namespace rq {

// ---- image stream kinds ----

namespace {

bool gImageMultiDefault = true;

using TStreamKinds = std::map<std::string, std::shared_ptr<const TImageStreamKind>>;

// The container kinds the program reads, by upper-cased extension. A container joins with one
// line here, e.g.  add(".IMZ", {Open_Stream_Of<TLZ4Stream>(), false, Lz4_Detail_Rows});
TStreamKinds Builtin_Stream_Kinds() {
  TStreamKinds kinds;
  [[maybe_unused]] auto add = [&kinds](const std::string& ext, TImageStreamKind kind) {
    kinds[ext] = std::make_shared<const TImageStreamKind>(std::move(kind));
  };
  add(".IMC", {Open_Stream_Of<TSqueezedStream>(uint8_t{ceLZ4}), true, Squeezed_Detail_Rows});
  add(".IMZ", {Open_Stream_Of<TLZ4Stream>(), false, Lz4_Detail_Rows});
  return kinds;
}

TStreamKinds& Stream_Kinds() {
  static TStreamKinds kinds = Builtin_Stream_Kinds();
  return kinds;
}

// Extensions that name a container: reading one as raw sectors would hand out its compressed
// bytes as disk data, so they fail until their kind is registered.
const std::map<std::string, const char*>& Container_Extensions() {
  static const std::map<std::string, const char*> names = {{".IMC", "compressed image container"},
                                                           {".IMZ", "LZ4 image"}};
  return names;
}

std::shared_ptr<const TImageStreamKind> Raw_Kind() {
  static const auto raw =
      std::make_shared<const TImageStreamKind>(TImageStreamKind{Open_Stream_Of<TBigFileStream>(), false, nullptr});
  return raw;
}

// How many first bytes tell a file's format: a container's root, or a virtual image's root
// element behind its XML declaration and comments.
constexpr int64_t kHeadBytes = 4096;

// The first bytes of the file name, up to Count; empty when it cannot be read.
std::vector<uint8_t> File_Head(const std::string& name, int64_t Count) {
  std::vector<uint8_t> head(static_cast<size_t>(Count));
  const int h = Fs().Open(name, fmOpenRead);
  if (h < 0) return {};
  const int64_t n = Fs().Read_At(h, head.data(), Count, 0);
  Fs().Close(h);
  head.resize(static_cast<size_t>(std::max<int64_t>(0, n)));
  return head;
}

// True when text begins XML whose root element is a virtual image's.
bool Starts_Virtual_Image(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (;;) {
    const size_t open = text.find_first_not_of(" \t\r\n");
    if (open == std::string_view::npos || text[open] != '<') return false;
    text.remove_prefix(open);
    // Declarations, processing instructions and comments stand before the root.
    std::string_view close;
    if (text.starts_with("<!--")) close = "-->";
    else if (text.starts_with("<?") || text.starts_with("<!")) close = ">";
    else break;
    const size_t end = text.find(close);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + close.size());
  }
  const std::string_view root = "<virtualimage";
  return text.starts_with(root) && text.size() > root.size() &&
         std::string_view(" \t\r\n>/").find(text[root.size()]) != std::string_view::npos;
}

// The format extension the first bytes Head show, or "" when they show none the program reads.
std::string Format_By_Content(const std::vector<uint8_t>& Head) {
  const auto starts = [&Head](const auto& magic) {
    return Head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), Head.begin());
  };
  if (starts(kSqueezedMagicV2) || starts(kSqueezedMagicV1)) return ".IMC";
  if (Is_LZ4_Image_Start(Head.data(), static_cast<int64_t>(Head.size()))) return ".IMZ";
  if (Starts_Virtual_Image({reinterpret_cast<const char*>(Head.data()), Head.size()})) return ".VIM";
  return "";
}

// The format of the working name name: what its first bytes show, else its final name's extension.
// A virtual image is XML text from its first byte on: a file under a ".vim" working name that
// holds other bytes is no virtual image (a member may carry such a name) and opens as raw.
std::string Working_Format(const std::string& name) {
  const std::vector<uint8_t> head = File_Head(name, kHeadBytes);
  const std::string shown = Format_By_Content(head);
  if (!shown.empty()) return shown;
  const std::string ext = Image_File_Ext(Final_Name(name));
  return ext == ".VIM" && !head.empty() && head[0] != '<' && head[0] != 0xEF ? "" : ext;
}

// The name of the first segment of the chain whose follow-on segment k is the working name
// FileName, when that first segment is a compressed container or an LZ4 image; else "".
std::string Container_First_Segment(const std::string& FileName, int64_t k) {
  const std::vector<std::string> firsts = First_Segments_Of(FileName, k, [](const std::string& path, int64_t j) {
    const std::string format = j == 0 ? Working_Format(path) : "";
    return j > 0 || format == ".IMC" || format == ".IMZ";
  });
  return firsts.empty() ? "" : firsts.front();
}

// True when the file path holds segment j of a raw segmented image as the image drive opens one:
// raw by its name and bytes, and a full segment (every segment before the one asked about is).
bool Holds_Raw_Segment(const std::string& path, int64_t j) {
  const int h = Fs().Open(path, fmOpenRead);
  if (h < 0) return false;
  const int64_t size = Fs().Size(h);
  Fs().Close(h);
  if (size != Image_Fragment_Size()) return false;
  return j > 0 || (Format_By_Content(File_Head(path, kHeadBytes)).empty() &&
                   !Stream_Kinds().contains(Image_File_Ext(path)) && Image_File_Ext(path) != ".VIM");
}

// For a working follow-on segment of a container ("disk.001.incomplete" beside
// "disk.imc.incomplete"), the name of the chain's first segment; "" for any other name. Alone, a
// follow-on holds a container's bytes from the middle on, which would pass for disk data.
std::string Container_First_Segment(const std::string& FileName) {
  if (!Is_Working_Name(FileName) || Format_By_Content(File_Head(FileName, kHeadBytes)) == ".IMC") return "";
  const int64_t k = Follow_On_Number(FileName);
  return k == 0 ? "" : Container_First_Segment(FileName, k);
}

// Warns when FileName, opened alone, is a follow-on segment of an image set beside it: it holds
// that image's bytes from the middle on, and only them.
void Tell_Follow_On_Alone(const std::string& FileName, int64_t Sectors) {
  const int64_t k = Follow_On_Number(FileName);
  const std::vector<std::string> firsts =
      k == 0 ? std::vector<std::string>{} : First_Segments_Of(FileName, k, Holds_Raw_Segment);
  if (firsts.empty()) return;
  const std::string text =
      Format("'%s' is segment %d of the image '%s'. It opens alone, as its own %.0n sectors from the middle of that "
             "image; open '%s' for the whole image.",
             FileName, k, firsts.front(), Sectors, firsts.front());
  LogMessage(text);
  Message_Dlg(text, mtWarning, Btn(mbOK), 0);
}

}  // namespace

std::string Image_Format_Ext(const std::string& FileName) {
  return Is_Working_Name(FileName) ? Working_Format(FileName) : Image_File_Ext(FileName);
}

std::string File_Drive_Kind(const std::string& FileName) {
  return Image_Format_Ext(FileName) == ".VIM" ? "TScheduledDrive" : "TImgFileDrive";
}

void Tell_Image_Incomplete(const std::string& FileName, const std::string& Why) {
  const std::string text = Format("The image '%s' is incomplete: %s. Only what it holds can be read.", FileName, Why);
  LogMessage(text);
  Message_Dlg(text, mtWarning, Btn(mbOK), 0);
}

std::string Image_File_Ext(const std::string& FileName) {
  const std::string name = Path_Name_Part(FileName);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : Upper(name.substr(dot));
}

void Register_Image_Stream_Kind(const std::string& Extension, TImageStreamKind Kind) {
  Stream_Kinds()[Upper(Extension)] = std::make_shared<const TImageStreamKind>(std::move(Kind));
}

void Unregister_Image_Stream_Kind(const std::string& Extension) { Stream_Kinds().erase(Upper(Extension)); }

std::shared_ptr<const TImageStreamKind> Image_Stream_Kind_For(const std::string& FileName) {
  if (const std::string first = Container_First_Segment(FileName); !first.empty())
    throw EFOpenError(Format("Cannot open file %s. It is a follow-on segment of the image '%s'; open that file.",
                             FileName, first));
  const std::string ext = Image_Format_Ext(FileName);
  auto it = Stream_Kinds().find(ext);
  if (it != Stream_Kinds().end()) return it->second;
  auto container = Container_Extensions().find(ext);
  if (container != Container_Extensions().end())
    throw EFOpenError(Format("Cannot open file %s. This build cannot read the %s format (%s).", FileName,
                             container->second, ext));
  return Raw_Kind();
}

void Lz4_Detail_Rows(TStream64& Stream, std::vector<std::string>& A) {
  A.insert(A.end(), {"LZ4Info:", Stream.Info(), "SegmentCount:", std::to_string(Stream.Segment_Count()),
                     "SegmentSize:", Format("%.0n", Stream.GetSegmentSize(0))});
}

void Set_Image_Multi_Default(bool Value) { gImageMultiDefault = Value; }
bool Get_Image_Multi_Default() { return gImageMultiDefault; }
void Reset_Image_Drive_Globals() {
  gImageMultiDefault = true;
  Stream_Kinds() = Builtin_Stream_Kinds();
}

void Register_Image_Drive_Kind() { Register_Drive_Class<TImgFileDrive>("TImgFileDrive"); }

// ---- TImgFileDrive: lifecycle ----

TImgFileDrive::TImgFileDrive(const TDriveId& ID, LogMsgProc ALogProc)
    : TCustomImageDrive(ID, std::move(ALogProc)), Multi(Get_Image_Multi_Default()) {
  uint16_t err = 0;
  Open(err, true);
}

TImgFileDrive::~TImgFileDrive() {
  Close_Quietly();
  try {
    Close_Stream();
  } catch (const std::exception& e) {
    try {
      LogMessage("Closing " + FileName + ": " + e.what());
    } catch (...) {
    }
  }
}

std::unique_ptr<TLowLevelDrive> TImgFileDrive::Duplicate_Instance() const {
  return std::make_unique<TImgFileDrive>(FileName, LogProc);
}

bool TImgFileDrive::Open(uint16_t& ErrCode, bool KeepOpen) {
  ErrCode = 0xFFFF;
  TotalBytes = 0;
  Close_Stream();
  const int64_t segmentSize = Multi ? Image_Fragment_Size() : kSingleFileSegmentSize;
  std::shared_ptr<const TImageStreamKind> kind;
  try {
    kind = Image_Stream_Kind_For(FileName);
  } catch (const Exception& e) {
    Message_Dlg(e.Message() + " (VQ#444)", mtError, Btn(mbCancel), 0);
    return false;
  }
  if (!Create_Stream(*kind, segmentSize)) return false;
  fKind = kind;
  ErrCode = 0;
  if (!KeepOpen) Close_Stream();
  return true;
}

bool TImgFileDrive::Create_Stream(const TImageStreamKind& kind, int64_t segmentSize) {
  for (;;) {
    try {
      Stream = kind.Open(FileName, FM, segmentSize);
      TotalBytes = Stream->GetSize64();
      Multi = Stream->Segment_Count() > 1;
      Geo.Secs = TotalBytes / 512;
      No = 256;
      Register_Image_Files();
      if (const std::string why = Incomplete_Reason(); !why.empty()) Tell_Image_Incomplete(FileName, why);
      if (!Multi) Tell_Follow_On_Alone(FileName, Geo.Secs);
      return true;
    } catch (const std::exception& e) {
      Stream.reset();
      TotalBytes = 0;
      // EACCES and EROFS both mean the file may still be read.
      const uint32_t code = Fs().Last_Error();
      if ((FM & 0xF) != fmOpenReadWrite || (code != 5 && code != 19)) {
        // The user's own cancel in a question of the stream needs no box.
        if (std::string(e.what()) != kUserCancelNoShow)
          Message_Dlg(std::string(e.what()) + " (VQ#444)", mtError, Btn(mbCancel), 0);
        return false;
      }
      if (Message_Dlg(Format("Access to '%s' was denied.", FileName) + "\r" +
                          "Do you want to try opening it as read-only?" + " (VQ#436)",
                      mtWarning, Btns(mbYes, mbNo), 280) == mrYes) {
        FM = static_cast<uint16_t>(FM & ~0xF);
        continue;
      }
      return false;
    }
  }
}

std::string TImgFileDrive::Incomplete_Reason() const {
  if (!Stream) return "";
  if (!Stream->Incomplete_Reason().empty()) return Stream->Incomplete_Reason();
  return Is_Working_Name(FileName) ? kUnfinishedWriter : "";
}

void TImgFileDrive::Register_Image_Files() {
  const TLowLevelDrive* self = this;
  Unregister_Evidence(self);
  for (int64_t i = 0; i < Stream->Segment_Count(); ++i)
    Register_Evidence(self, Stream->GetSegmentName(i), "an image file being read");
}

bool TImgFileDrive::Make_Writable(uint16_t& ErrCode) {
  if (Stream && !Stream->ReadOnly()) return true;
  const int64_t segmentSize = Multi ? Image_Fragment_Size() : kSingleFileSegmentSize;
  try {
    std::shared_ptr<const TImageStreamKind> kind = fKind ? fKind : Image_Stream_Kind_For(FileName);
    std::unique_ptr<TStream64> writable = kind->Open(FileName, fmOpenReadWrite, segmentSize);
    Close_Stream();
    Stream = std::move(writable);
    fKind = kind;
    FM = fmOpenReadWrite;
    return true;
  } catch (const std::exception& e) {
    const uint32_t code = Fs().Last_Error();
    ErrCode = code != 0 && code <= 0xFFFF ? static_cast<uint16_t>(code) : static_cast<uint16_t>(errReadOnly);
    LogMessage("No write handle for " + FileName + ": " + e.what());
    return false;
  }
}

void TImgFileDrive::Close_Stream() {
  if (!Stream) return;
  std::unique_ptr<TStream64> s = std::move(Stream);
  fKind.reset();
  s->Close();
}

void TImgFileDrive::Update() {
  if (Stream) {
    Stream->Update();
    Geo.Secs = Stream->Size64() / 512;
    return;
  }
  uint16_t err = 0;
  Open(err, false);
}

bool TImgFileDrive::Flush() {
  const bool ok = TLowLevelDrive::Flush();
  if (ok && Stream) Stream->Flush();
  return ok;
}

bool TImgFileDrive::Force_Size() {
  uint16_t err = 0;
  if (!Stream || !Make_Writable(err)) return false;
  const int64_t bytes = Total_Sectors() * 512;
  Stream->SetSize64(bytes);
  return Stream->Size64() == bytes;
}

void TImgFileDrive::Raise_IO_Error() {
  const uint32_t code = Fs().Last_Error();
  rq::Raise_IO_Error(code == 0 ? -1 : static_cast<int32_t>(code));
}

// ---- TImgFileDrive: transfers ----

bool TImgFileDrive::_Read(int64_t Sector, int32_t Count, void* Buf, uint16_t& ErrCode) {
  if (!Stream && !Open(ErrCode, true)) return false;
  ErrCode = 0xFFFF;
  if (Sector < 0 || Sector >= Geo.Secs)
    Raise_Notify(Format("Trying to read non existing sector %d on drive image '%s'", Sector, FileName) +
                 " (VQ#520)");
  return Transfer(Sector, Count, 30, ErrCode, [&](int64_t n) { return Stream->Read(Buf, n); });
}

bool TImgFileDrive::_Write(int64_t Sector, int32_t Count, const void* Buf, uint16_t& ErrCode) {
  if (!Stream && !Open(ErrCode, true)) return false;
  ErrCode = 0xFFFF;
  if (Sector < 0 || Sector >= Geo.Secs)
    Raise_Notify(Format("Trying to write non existing sector %d on drive image '%s'", Sector, FileName) +
                 " (VQ#563)");
  if (!Make_Writable(ErrCode)) return false;
  return Transfer(Sector, Count, 29, ErrCode, [&](int64_t n) { return Stream->Write(Buf, n); });
}

bool TImgFileDrive::Transfer(int64_t Sector, int32_t Count, uint16_t shortCode, uint16_t& ErrCode,
                             const std::function<int64_t(int64_t)>& move) {
  try {
    const int64_t at = Sector * 512;
    if (Stream->Seek64(at, soBeginning) != at) {
      ErrCode = 25;
      return false;
    }
    const int64_t bytes = static_cast<int64_t>(Count) * 512;
    if (move(bytes) != bytes) {
      ErrCode = shortCode;
      return false;
    }
    ErrCode = 0;
    return true;
  } catch (const EInOutError& e) {
    ErrCode = static_cast<uint16_t>(e.ErrorCode());
  } catch (const EOutOfMemory&) {
    throw;  // no fault of the sectors: reading them as unreadable would hide it
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    ErrCode = 0xFFFF;
  }
  return false;
}

}  // namespace rq
