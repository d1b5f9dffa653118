#pragma once
// Drives backed by files. TCustomImageDrive gives every file-backed drive its name, identity and
// texts; TImgFileDrive is a disk image file of 512-byte sectors, read through the image stream
// its format chooses (a raw image in one or more segment files unless a container kind is
// registered for the format's extension).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drives/lldrive.h"
#include "foundation/stream64.h"

namespace rq {

// ---- image stream kinds, chosen by extension ----

// Answers the open stream of the image FileName with the mode word (fmOpenRead or
// fmOpenReadWrite) and the segment size; raises when the image cannot be opened.
using TImageStreamOpen =
    std::function<std::unique_ptr<TStream64>(const std::string& FileName, uint16_t Mode, int64_t SegmentSize)>;

// How the image files of one extension are opened.
struct TImageStreamKind {
  TImageStreamOpen Open;
  // The compressed container: "Compressed: True" in the details and "IMC" as inherent extension.
  bool Compressed = false;
  // Appends the kind's own label/value pairs to a drive's detail table; may be empty.
  std::function<void(TStream64& Stream, std::vector<std::string>& A)> Detail_Rows;
};

// The opener of stream class S, constructed as S(FileName, Mode, SegmentSize, 0, extra...): an
// existing image (expected size 0) with the extra arguments of its kind.
template <class S, class... Extra>
TImageStreamOpen Open_Stream_Of(Extra... extra) {
  return [=](const std::string& FileName, uint16_t Mode, int64_t SegmentSize) -> std::unique_ptr<TStream64> {
    return std::make_unique<S>(FileName, Mode, SegmentSize, int64_t{0}, extra...);
  };
}

// Opens the image files whose extension (with its dot, any letter case: ".imz") is Extension with
// Kind from now on; replaces an earlier registration of the extension.
void Register_Image_Stream_Kind(const std::string& Extension, TImageStreamKind Kind);
void Unregister_Image_Stream_Kind(const std::string& Extension);
// Answers the kind that opens FileName: the one registered for its format (Image_Format_Ext),
// else the raw segmented image. Raises EFOpenError for a container format (".imc", ".imz") that
// no kind is registered for, and for a working follow-on segment of a container
// ("disk.001.incomplete" beside "disk.imc.incomplete"), so that such a file is never read as raw
// sectors.
std::shared_ptr<const TImageStreamKind> Image_Stream_Kind_For(const std::string& FileName);
// The upper-cased extension of FileName's name part, with its dot; "" when it has none.
std::string Image_File_Ext(const std::string& FileName);
// The upper-cased extension, with its dot, of the format FileName is read in. A working name
// ("disk.imc.incomplete", an output its writer did not finish: see Working_Name) by what its
// first bytes show (".IMC" a compressed container, ".IMZ" an LZ4 image segment, ".VIM" a virtual
// image), else by its final name's extension; any other name by its own extension.
std::string Image_Format_Ext(const std::string& FileName);
// The registered drive kind that reads the file FileName: "TScheduledDrive" for a virtual image
// (by Image_Format_Ext), else "TImgFileDrive".
std::string File_Drive_Kind(const std::string& FileName);
// Why an image under its working name is incomplete.
inline constexpr char kUnfinishedWriter[] = "its writer did not finish it";
// Logs and shows as a warning that the image FileName is incomplete for the reason Why.
void Tell_Image_Incomplete(const std::string& FileName, const std::string& Why);
// The detail rows of a segmented LZ4 image: "LZ4Info:", "SegmentCount:", "SegmentSize:".
void Lz4_Detail_Rows(TStream64& Stream, std::vector<std::string>& A);

// The process-wide default of TImgFileDrive::Multi (True at start).
void Set_Image_Multi_Default(bool Value);
bool Get_Image_Multi_Default();
// Restores the default segment flag and the program's own stream kinds (tests).
void Reset_Image_Drive_Globals();
// Registers TImgFileDrive in the drive factory under "TImgFileDrive" (its id is the file name).
void Register_Image_Drive_Kind();

// ---- the drives ----

class TCustomImageDrive : public TLowLevelDrive {
 public:
  // A closed drive (No = -1) named by the text of ID.
  TCustomImageDrive(const TDriveId& ID, LogMsgProc ALogProc);
  const char* ClassName() const override { return "TCustomImageDrive"; }
  // False when the drive is not of class LLCl. Otherwise True when the text ANo names the same
  // file: paths compare case-sensitively after canonicalisation ("a.img" and "A.img" are two
  // files on Linux). Raises ENotifyException "(VQ#204)" when ANo is not a text.
  bool IsEqualTo(const TDriveId& ANo, TLowLevelDriveClass LLCl) const override;
  std::string Info_Drive_Letter_Virtual() const override { return FileName + ":"; }
  std::string Info_Drive_Letter_Ex() const override { return FileName; }
  std::string Info_For_Treeview() const override;
  std::string Info_For_Treeview_Exx() const override { return FileName + Info_XX(); }
  std::string Info() const override;
  // The drive's name and size in bold, then its detail table in two columns.
  std::string Info_Details_SalvoraX(bool Html) const override;
  // The extension (without the dot) an image of this drive is saved with.
  virtual std::string Inherent_Extension() const { return "IMG"; }

  const std::string FileName;  // exactly as given: no expansion, no trimming
};

class TImgFileDrive : public TCustomImageDrive {
 public:
  // Opens the image and keeps it open. Never raises for an image that cannot be opened: the user
  // has been told, No stays -1 and Geo.Secs 0, and the creator decides what to do.
  TImgFileDrive(const TDriveId& ID, LogMsgProc ALogProc);
  // Writes back the cache and closes the stream; failures are logged.
  ~TImgFileDrive() override;
  const char* ClassName() const override { return "TImgFileDrive"; }
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override;

  // Opens the stream chosen by the extension with FM, read-only unless a write asked for more.
  // Answers True with ErrCode 0 (No = 256, Geo.Secs = size div 512; the image's files are
  // registered as evidence; an incomplete image is logged and shown with a warning); else False with ErrCode 0xFFFF after the read-only question (access
  // denied on a read-write open) or the error box. KeepOpen False closes the stream again at the
  // end. Raises only what closing a stream already open raises.
  bool Open(uint16_t& ErrCode, bool KeepOpen);
  // Frees the stream after closing it; raises what its Close raises (the stream is gone anyway).
  void Close_Stream();
  // Re-reads the size: through the open stream, or by opening and closing the image again.
  void Update() override;
  // Writes back the sector cache, then the stream's own buffers. Answers the cache's result;
  // raises what the stream's Flush raises.
  bool Flush() override;
  // Cuts or extends the open stream to Total_Sectors() x 512 bytes (taking a write handle
  // first); True when it has that size. False when no stream is open or no write handle can be
  // had.
  bool Force_Size() override;
  int32_t DriveKind() const override { return 2; }
  int64_t Total_Sectors() const override { return Geo.Secs; }
  std::string Info_Drive_Typ() const override { return "Image file"; }
  void Info_Details_SalvoraX_Table(std::vector<std::string>& A) override;
  // The system's text of the code, else the drive model's.
  std::string Info_Error_Code(uint16_t ErrCode) const override;
  // Why the open image is incomplete: its stream's reason, else kUnfinishedWriter for an image
  // under its working name; "" when it is complete or closed.
  std::string Incomplete_Reason() const;
  std::string Inherent_Extension() const override;
  // Raises EInOutError for the file system's last error (-1 when there is none).
  [[noreturn]] static void Raise_IO_Error();

  std::unique_ptr<TStream64> Stream;  // the open image; null while the drive is closed
  // Open mode: read-only (an image is evidence) until a write to this drive takes a write
  // handle; read-only for good once the user chose so at the read-only question.
  uint16_t FM = fmOpenRead;
  int64_t TotalBytes = 0;             // stream size after the last successful open; 0 before
  bool Multi;                         // the image is (or may be) cut into segment files

 protected:
  // Open on demand, then move Count sectors at Sector; a write first reopens a read-only image
  // for writing (Make_Writable). Answer False with 25 (position), 30 (short read) / 29 (short
  // write), the I/O error's code, or 0xFFFF. Raise ENotifyException "(VQ#520)" / "(VQ#563)"
  // when the first sector is outside the image.
  bool _Read(int64_t Sector, int32_t Count, void* Buf, uint16_t& ErrCode) override;
  bool _Write(int64_t Sector, int32_t Count, const void* Buf, uint16_t& ErrCode) override;
  // The open stream's reader (a raw image's files), or nullptr.
  std::unique_ptr<TPositionalReader> _Concurrent_Reader() override {
    return Stream ? Stream->Concurrent_Reader() : nullptr;
  }

 private:
  // Reopens the image for writing unless its stream is writable already: a write handle exists
  // only once a write to this drive asks for it. Answers False with the system's code (5 for a
  // file that may only be read, errReadOnly without one) and keeps the read-only stream.
  bool Make_Writable(uint16_t& ErrCode);
  // Creates the stream with kind, offering the read-only retry. Answers False after telling
  // the user why it failed.
  bool Create_Stream(const TImageStreamKind& kind, int64_t segmentSize);
  // Records the open image's segment files as evidence held by this drive (replacing earlier).
  void Register_Image_Files();
  // Positions the stream at Sector and moves Count sectors with move; see _Read.
  bool Transfer(int64_t Sector, int32_t Count, uint16_t shortCode, uint16_t& ErrCode,
                const std::function<int64_t(int64_t)>& move);

  std::shared_ptr<const TImageStreamKind> fKind;  // the kind of Stream; null while closed
};

}  // namespace rq
