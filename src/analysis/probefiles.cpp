// Probe files: the bit-set codec and the conversions.
#include "analysis/probefiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>

#include "analysis/u_probe.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/format.h"
#include "foundation/Subs.h"
#include "foundation/privatetext.h"
#include "foundation/stc64.h"
#include "foundation/segchain.h"
#include "foundation/strutils.h"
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

// Opens src for reading and answers its length in size. Raises EFOpenError for a file that
// cannot be opened and for a folder or device, which hold no probe data.
std::ifstream Open_Input(const std::string& path, int64_t& size) {
  using std::filesystem::file_type;
  std::error_code ec;
  const file_type kind = std::filesystem::status(path, ec).type();
  if (kind == file_type::directory) throw EFOpenError("Cannot open file " + path + ". It is a folder.");
  if (kind == file_type::block || kind == file_type::character || kind == file_type::fifo ||
      kind == file_type::socket)
    throw EFOpenError("Cannot open file " + path + ". It is not a file.");
  errno = 0;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw EFOpenError("Cannot open file " + path + ". " + Win_Error_Text(Win_Error_From_Errno(errno ? errno : ENOENT)));
  size = static_cast<int64_t>(in.tellg());
  in.seekg(0);
  return in;
}

// Writes the index of every set bit, ascending, one line each, to out; answers the lines.
int64_t Write_Set_Bits(const TStBits& bits, std::ostream& out) {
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
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
  return lines;
}

}  // namespace

int64_t Bits_File_To_Text(const std::string& src, const std::string& dst) {
  // The whole input is read and checked before anything is created: a file that cannot be read
  // leaves no output, and an older one of that name as it was.
  int64_t size = 0;
  TStBits bits;
  {
    std::ifstream in = Open_Input(src, size);
    if (size <= 0) throw EReadError("The file is empty");
    bits = Read_StBits(in, size);
  }
  // Created for this run alone (never through a link, never over a file being read).
  TPrivateTextFile file(dst);
  const int64_t lines = Write_Set_Bits(bits, file.Out());
  try {
    file.Close();
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(dst, ec);  // a partial list must not stay behind
    throw;
  }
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

// Writes the whole records of in (size bytes, of the file src) into imc; answers False when stop
// or the user ended it. Raises as Mft_To_Imc, but never for a short tail.
bool Mft_Records(std::ifstream& in, int64_t size, const std::string& src, TSqueezedStream& imc,
                 const TConvertStop& stop, int64_t* records) {
  uint8_t rec[kMftRecord];
  int64_t done = 0;
  bool largeAllowed = false;
  while (size - done >= kMftRecord) {
    if (stop && stop(done, size)) return false;
    if (!in.read(reinterpret_cast<char*>(rec), kMftRecord)) throw EReadError("Read error in " + src);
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
  int64_t size = 0;
  std::ifstream in = Open_Input(src, size);
  // Written under its working name, as every output: only an image that holds every whole
  // record takes the final name (and only then replaces an older one there).
  const std::string working = Working_Name(dst);
  auto imc = std::make_unique<TSqueezedStream>(working, fmCreate, kSingleFileSegmentSize, 100000, 3);
  bool whole = false;
  try {
    whole = Mft_Records(in, size, src, *imc, stop, records);
    const std::vector<std::string> files = imc->Segment_Names();
    if (!whole) imc->Mark_Unfinished();  // stopped: kept under the working name, marked so
    imc->Close();
    if (whole) Give_Final_Names(files);
  } catch (...) {
    // An image that a failure cut short must not pass for the conversion: this run's file goes.
    imc.reset();
    std::error_code ec;
    std::filesystem::remove(working, ec);
    throw;
  }
  if (whole && size % kMftRecord)
    throw EReadError("Incomplete record at the end of " + src + " (" + std::to_string(size % kMftRecord) + " bytes)");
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
