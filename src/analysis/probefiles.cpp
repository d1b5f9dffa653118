// Probe files: the bit-set codec and the conversions.
#include "analysis/probefiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <sstream>
#include <utility>

#include "analysis/u_probe.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/format.h"
#include "foundation/Subs.h"
#include "foundation/stc64.h"
#include "foundation/segchain.h"
#include "foundation/strutils.h"
#include "platform/filesys.h"
#include "platform/winerror.h"

namespace rq {

namespace {

constexpr char kStBitsHead[] = "\x06\x07TStBits";
constexpr size_t kStBitsHeadLen = 9;
constexpr int64_t kMftRecord = 516;

void Put_Int(std::string& out, int64_t v) {
  if (v >= -128 && v <= 127) {
    out += char(2);
    out += char(static_cast<uint8_t>(v));
    return;
  }
  const int n = v >= -32768 && v <= 32767 ? 2 : 4;
  out += char(n == 2 ? 3 : 4);
  for (int i = 0; i < n; ++i) out += char(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

// One typed integer; counts its bytes against left.
int64_t Get_Int(std::istream& in, int64_t& left) {
  auto byte = [&]() -> uint8_t {
    char c = 0;
    if (left <= 0 || !in.get(c)) throw EReadError("Bit set: unexpected end of file");
    --left;
    return static_cast<uint8_t>(c);
  };
  const uint8_t type = byte();
  if (type < 2 || type > 4) throw EReadError("Bit set: invalid integer type " + std::to_string(type));
  const int n = type == 2 ? 1 : type == 3 ? 2 : 4;
  uint32_t u = 0;
  for (int i = 0; i < n; ++i) u |= uint32_t{byte()} << (8 * i);
  if (n == 1) return static_cast<int8_t>(u);
  if (n == 2) return static_cast<int16_t>(u);
  return static_cast<int32_t>(u);
}

}  // namespace

int64_t TStBits::Count() const {
  int64_t n = 0;
  for (uint8_t b : bytes_) n += __builtin_popcount(b);
  return n;
}

std::string Encode_StBits(const TStBits& bits) {
  if (bits.Size() < 1 || bits.Size() - 1 > kMaxStBitsHigh) throw ERangeError("Bit set size out of range");
  std::string out(kStBitsHead, kStBitsHeadLen);
  const int64_t m = bits.Size() - 1;
  Put_Int(out, m);
  Put_Int(out, bits.Count());
  out.append(reinterpret_cast<const char*>(bits.Bytes().data()), size_t((m + 8) / 8));
  return out;
}

TStBits Read_StBits(std::istream& in, int64_t available) {
  char head[kStBitsHeadLen];
  if (available < int64_t(kStBitsHeadLen) || !in.read(head, kStBitsHeadLen) ||
      std::memcmp(head, kStBitsHead, kStBitsHeadLen) != 0)
    throw EReadError("Not a stored bit set");
  int64_t left = available - int64_t(kStBitsHeadLen);
  const int64_t m = Get_Int(in, left);
  const int64_t count = Get_Int(in, left);
  if (m < 0) throw EReadError("Bit set: invalid highest bit " + std::to_string(m));
  const int64_t need = (m + 8) / 8;
  // Checked against the file before the bits are allocated.
  if (need > left) throw EReadError("Bit set: file too short for " + std::to_string(m + 1) + " bits");
  TStBits bits(m + 1);
  if (!in.read(reinterpret_cast<char*>(bits.bytes_.data()), need)) throw EReadError("Bit set: read error");
  // Bits past the highest one do not belong to the set.
  if ((m + 1) % 8) bits.bytes_.back() &= uint8_t((1u << ((m + 1) % 8)) - 1);
  if (count != bits.Count()) throw EReadError("Bit set: count " + std::to_string(count) + " does not match its bits");
  return bits;
}

namespace {

// Raises EFOpenError for a folder or device, which hold no probe data.
void Refuse_Non_File(const std::string& path) {
  using std::filesystem::file_type;
  std::error_code ec;
  const file_type kind = std::filesystem::status(path, ec).type();
  if (kind == file_type::directory) throw EFOpenError("Cannot open file " + path + ". It is a folder.");
  if (kind == file_type::block || kind == file_type::character || kind == file_type::fifo ||
      kind == file_type::socket)
    throw EFOpenError("Cannot open file " + path + ". It is not a file.");
}

// Opens src for reading and answers its length in size. Raises EFOpenError for a file that
// cannot be opened and as Refuse_Non_File.
std::ifstream Open_Input(const std::string& path, int64_t& size) {
  Refuse_Non_File(path);
  errno = 0;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw EFOpenError("Cannot open file " + path + ". " + Win_Error_Text(Win_Error_From_Errno(errno ? errno : ENOENT)));
  size = static_cast<int64_t>(in.tellg());
  in.seekg(0);
  return in;
}

// Writes the index of every set bit, ascending, one line each, to out in pieces; answers the
// lines, or -1 when out answered False (stop) for a piece.
int64_t Write_Set_Bits(const TStBits& bits, const std::function<bool(const std::string&)>& out) {
  std::string chunk;
  int64_t lines = 0;
  for (int64_t i = 0; i < bits.Size(); ++i) {
    if ((i % 8) == 0 && bits.Bytes()[size_t(i / 8)] == 0) {
      i += 7;
      continue;
    }
    if (!bits.Get(i)) continue;
    chunk += std::to_string(i);
    chunk += "\r\n";
    ++lines;
    if (chunk.size() > 65536) {
      if (!out(chunk)) return -1;
      chunk.clear();
    }
  }
  return out(chunk) ? lines : -1;
}

// A text output written under the working name of its final name, created for this run alone
// and private to the user. Unless Finish succeeded or Keep kept it, the working file goes with
// it: a list that was cut short by a failure never stays behind, and an older file of the final
// name stands.
class TWorkingText {
 public:
  // Raises as Create_Working_File.
  explicit TWorkingText(const std::string& dst) : working_(Working_Name(dst)) {
    const TPrivateCreationScope privately;
    h_ = Create_Working_File(dst);
  }
  ~TWorkingText() {
    if (h_ < 0) return;
    Fs().Close(h_);
    Delete_Working_File(working_);
  }
  TWorkingText(const TWorkingText&) = delete;
  TWorkingText& operator=(const TWorkingText&) = delete;
  // Raises EInOutError when the text cannot be written.
  void Write(const std::string& text) {
    if (!text.empty() && Fs().Write(h_, text.data(), int64_t(text.size())) != int64_t(text.size()))
      Raise_IO_Error(Written_Error());
  }
  // Closes the file and gives it the final name, replacing an older file there. Raises
  // EInOutError when it cannot be closed (the working file is removed then) or renamed (the
  // message says what stands under which name, the working file among them, and so it stays).
  void Finish() {
    const int h = std::exchange(h_, -1);
    if (!Fs().Close(h)) {
      const int32_t code = Written_Error();
      Delete_Working_File(working_);
      Raise_IO_Error(code);
    }
    Give_Final_Names({working_});
  }
  // Closes the file and leaves it under its working name: the list so far, which never passes
  // for a whole one.
  void Keep() { Fs().Close(std::exchange(h_, -1)); }

 private:
  // The file system's error, or an I/O error for a short write that left none.
  static int32_t Written_Error() {
    const uint32_t code = Fs().Last_Error();
    return code ? static_cast<int32_t>(code) : 1117;
  }
  std::string working_;
  int h_ = -1;
};

}  // namespace

int64_t Bits_File_To_Text(const std::string& src, const std::string& dst, const TConvertStop& stop) {
  // The whole input is read and checked before anything is created: a file that cannot be read
  // leaves no output, and an older one of that name as it was.
  int64_t size = 0;
  TStBits bits;
  {
    std::ifstream in = Open_Input(src, size);
    if (size <= 0) throw EReadError("The file is empty");
    bits = Read_StBits(in, size);
  }
  if (bits.Count() == 0) return 0;  // an empty list is no result: nothing is made
  TWorkingText file(dst);
  int64_t written = 0;
  const int64_t lines = Write_Set_Bits(bits, [&](const std::string& chunk) {
    file.Write(chunk);
    written += int64_t(chunk.size());
    return !(stop && stop(written, size));
  });
  if (lines < 0) {
    file.Keep();
    return -1;
  }
  file.Finish();
  return lines;
}

int64_t Mft_Record_Sector(const uint8_t* rec) {
  // The probe stores the low 32 bits: read unsigned, sectors up to 2^32 - 1 land right.
  uint32_t s32 = 0;
  std::memcpy(&s32, rec, 4);
  return int64_t{s32};
}

namespace {

// A record far beyond the last one stands for a long run of zeros (up to 2 TiB): it is written
// in pieces of this size with stop asked between them.
constexpr int64_t kMftGapPiece = int64_t{64} << 20;
static_assert(kPlausibleMftImageBytes == kProbeMaxSectors * 512, "the probe's own limit");

// Asks whether the image of src may grow to end bytes for the record of sector S.
bool Allow_Large_Mft_Image(const std::string& src, int64_t S, int64_t end) {
  return Message_Dlg(Format("The MFT file %s names sector %s: its image would grow to %s. Create it anyway?", src,
                            Format_Thousands(S), Size_Str(double(end), 4)),
                     mtConfirmation, Btns(mbYes, mbNo)) == mrYes;
}

// Appends zeros to the image up to at; False when stop asked to end on the way.
bool Mft_Gap(TSqueezedStream& imc, int64_t at, const TConvertStop& stop, int64_t done, int64_t size) {
  for (int64_t pos = imc.Position64(); pos < at; pos = imc.Position64()) {
    const int64_t piece = std::min(at - pos, kMftGapPiece);
    if (imc.WriteZero(piece) != piece) break;
    if (imc.Position64() < at && stop && stop(done, size)) return false;
  }
  return true;
}

}  // namespace

namespace {

// A probe file opened read-only through the file system, closed when it goes.
class TInputFile {
 public:
  // Raises EFOpenError "Cannot open file <path>. <reason>", and as Refuse_Non_File.
  explicit TInputFile(const std::string& path) {
    Refuse_Non_File(path);
    h_ = Fs().Open(path, fmOpenRead);
    if (h_ < 0 || (size_ = Fs().Size(h_)) < 0)
      throw EFOpenError("Cannot open file " + path + ". " + Win_Error_Text(int32_t(Fs().Last_Error())));
  }
  ~TInputFile() {
    if (h_ >= 0) Fs().Close(h_);
  }
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  int64_t Size() const { return size_; }
  // True when the next count bytes were read into buffer.
  bool Read(void* buffer, int64_t count) { return Fs().Read(h_, buffer, count) == count; }

 private:
  int h_ = -1;
  int64_t size_ = 0;
};

// "Incomplete record at the end of <src> (<n> bytes)" for a file of size bytes.
std::string Incomplete_Mft_Text(const std::string& src, int64_t size) {
  return "Incomplete record at the end of " + src + " (" + std::to_string(size % kMftRecord) + " bytes)";
}

// Writes the whole records of in (of the file src) into imc; answers False when stop or the
// user ended it. Raises as Mft_To_Imc, but never for a short tail.
bool Mft_Records(TInputFile& in, const std::string& src, TSqueezedStream& imc, const TConvertStop& stop,
                 int64_t* records) {
  const int64_t size = in.Size();
  uint8_t rec[kMftRecord];
  int64_t done = 0;
  bool largeAllowed = false;
  while (size - done >= kMftRecord) {
    if (stop && stop(done, size)) return false;
    if (!in.Read(rec, kMftRecord)) throw EReadError("Read error in " + src);
    done += kMftRecord;
    const int64_t at = Mft_Record_Sector(rec) * 512;
    int64_t pos = imc.Position64();
    if (pos < at) {
      if (at + 512 > kPlausibleMftImageBytes && !largeAllowed &&
          !(largeAllowed = Allow_Large_Mft_Image(src, at / 512, at + 512)))
        return false;
      if (!Mft_Gap(imc, at, stop, done, size)) return false;
      pos = imc.Position64();
      if (pos != at) throw EStreamError("IMC write error");
    }
    if (pos != at) continue;
    if (imc.Write(rec + 4, 512) != 512) throw EStreamError("IMC write error");
    if (records) ++*records;
  }
  return true;
}

}  // namespace

bool Mft_To_Imc(const std::string& src, const std::string& dst, const TConvertStop& stop, int64_t* records) {
  if (records) *records = 0;
  TInputFile in(src);
  const int64_t size = in.Size();
  // Without one whole record there is no image to make: nothing is created, and an older image
  // of the name stands.
  if (size < kMftRecord) {
    if (size > 0) throw EReadError(Incomplete_Mft_Text(src, size));
    return true;
  }
  // Written under its working name, as every output: only an image that holds every whole
  // record takes the final name (and only then replaces an older one there). It holds sectors of
  // a member, so it is the user's alone.
  const std::string working = Working_Name(dst);
  std::unique_ptr<TSqueezedStream> imc;
  {
    const TPrivateCreationScope privately;
    imc = std::make_unique<TSqueezedStream>(working, fmCreate, kSingleFileSegmentSize, 100000, 3);
  }
  bool whole = false;
  std::vector<std::string> files;
  try {
    whole = Mft_Records(in, src, *imc, stop, records);
    files = imc->Segment_Names();
    if (!whole) imc->Mark_Unfinished();  // stopped: kept under the working name, marked so
    imc->Close();
  } catch (...) {
    // An image that a failure cut short must not pass for the conversion: this run's file goes,
    // and no image holds its records.
    imc.reset();
    Delete_Working_File(working);
    if (records) *records = 0;
    throw;
  }
  // A failed rename says what stands under which name, this image among them: it stays as said.
  if (whole) Give_Final_Names(files);
  if (whole && size % kMftRecord) throw EReadError(Incomplete_Mft_Text(src, size));
  return whole;
}

std::string Member_Checksum_Line(TLowLevelDrive& d, const std::string& desc) {
  uint32_t crc = 0xFFFFFFFFu;
  int64_t skipped = 0;
  const int64_t last = std::min<int64_t>(5000, d.Total_Sectors() - 1);
  for (int64_t s = 0; s <= last; ++s) {
    uint16_t err = 0;
    // An ignored read error answers zeros with the error code: skipped like a failed read.
    const uint8_t* p = d.Get_Read_Ptr(s, err);
    if (p != nullptr && err == 0) crc = Crc32_Update(crc, p, 512);
    else ++skipped;
  }
  std::string line = desc + " [" + Int_To_Hex_Padded(static_cast<int32_t>(crc), 8) + "]";
  if (skipped > 0) line += ", " + std::to_string(skipped) + " unreadable sectors skipped";
  return line;
}

}  // namespace rq
