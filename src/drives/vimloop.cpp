// Serving reads from a schedule: root items, fill sources and striped loops.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "drives/reedsalomon.h"
#include "drives/vimage.h"
#include "drives/vimfill.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

// Returns false for an empty text.
bool Digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The value of a text of digits; -1 when it is not one or too long.
int64_t Number(const std::string& s) {
  int64_t v = -1;
  return Vim_Number(s, v) == TVimNumber::Value ? v : -1;
}

// The expressions of a line: empty for a line of blanks, else the comma-separated fields.
std::vector<std::string> Split_Line(const std::string& line) {
  std::vector<std::string> f;
  if (Trim(line, kBlanks).empty()) return f;
  size_t b = 0;
  for (;;) {
    const size_t e = line.find(',', b);
    f.push_back(Upper(Trim(line.substr(b, e == std::string::npos ? std::string::npos : e - b), kBlanks)));
    if (e == std::string::npos) return f;
    b = e + 1;
  }
}

}  // namespace

// Builds prefix sums. line_start_[i] is the first cycle sector of line i, and cycle_ is the sum of
// fields times BlockSize, so BlockSize must be set before this call. With BlockSize 2 and the
// lines "1,2" and "3", line_start_ is {0, 4} and cycle_ is 6. A blank line takes no sectors.
void TScheduleLoop::Set_Stripes(std::vector<std::string> Lines) {
  Stripes = std::move(Lines);
  fields_.clear();
  line_start_.clear();
  cycle_ = 0;
  const int64_t b = std::max<int32_t>(BlockSize, 0);
  for (const std::string& line : Stripes) {
    fields_.push_back(Split_Line(line));
    line_start_.push_back(cycle_);
    int64_t s;
    if (__builtin_mul_overflow(static_cast<int64_t>(fields_.back().size()), b, &s) ||
        __builtin_add_overflow(cycle_, s, &cycle_))
      Raise_Notify("Virtual image: loop cycle beyond the largest sector");
  }
}

// Returns 0 for an index past the lines.
int64_t TScheduleLoop::Stripe_Sectors(size_t Index) const {
  return Index < fields_.size() ? static_cast<int64_t>(fields_[Index].size()) * std::max<int32_t>(BlockSize, 0) : 0;
}

bool TScheduleLoop::_Read(int64_t Sector, int32_t Count, uint8_t* Buf, uint16_t& ErrCode) {
  ErrCode = 0;
  if (cycle_ <= 0 || BlockSize < 1) Raise_Notify("Virtual image: a loop without sectors");
  const int64_t lines = static_cast<int64_t>(fields_.size());
  for (int32_t k = 0; k < Count; ++k) {
    const int64_t s = Sector + k, q = s / cycle_, r = s % cycle_;
    // Finds the last line that starts at or before r. A blank line shares its start with the next
    // line, or lies at cycle_, so it is never chosen.
    const size_t i = static_cast<size_t>(std::upper_bound(line_start_.begin(), line_start_.end(), r) - line_start_.begin() - 1);
    const int64_t o = r - line_start_[i];
    const std::string& exp = fields_[i][static_cast<size_t>(o / BlockSize)];
    // Block row (lines x q + i) on every member. A loop range may reach far past the loop's own
    // cycles: a member sector beyond int64_t lies past every member and reads as zeros (-1).
    int64_t row, m;
    const bool fits = !__builtin_mul_overflow(lines, q, &row) && !__builtin_add_overflow(row, static_cast<int64_t>(i), &row) &&
                      !__builtin_mul_overflow(row, int64_t{BlockSize}, &m) && !__builtin_add_overflow(m, o % BlockSize, &m);
    if (!Read_DrvExp(exp, fits ? m : -1, Buf + static_cast<size_t>(k) * 512, ErrCode)) return false;
  }
  return true;
}

// Members are numbered from 1 in Drives order. A member without a drive, a negative m, or a sector
// past the drive's end reads as 512 zeros and succeeds.
bool TScheduleLoop::Read_Member(int64_t n, int64_t m, uint8_t* Buf, uint16_t& ErrCode) {
  if (n < 1 || n > static_cast<int64_t>(Drives.size()))
    Raise_Notify(Format("Virtual image: member %d does not exist in a loop of %d members", n,
                        static_cast<int64_t>(Drives.size())));
  const TScheduleItemDrive& d = Drives[static_cast<size_t>(n - 1)];
  std::memset(Buf, 0, 512);
  int64_t sec;
  if (!d.LLDrive || m < 0 || __builtin_add_overflow(d.DriveFromSec, m, &sec) || sec >= d.LLDrive->Total_Sectors())
    return true;
  return d.LLDrive->Read_Buffered(sec, 1, Buf, ErrCode);
}

// An expression is either a member number or terms joined by X, whose sectors are XORed. A term
// "n(k)" reads member n k blocks further on, and a term that holds R is a Reed-Solomon position
// list. With BlockSize 2 and m 5, "1X2(1)" gives member 1 sector 5 XOR member 2 sector 7.
bool TScheduleLoop::Read_DrvExp(const std::string& Exp, int64_t m, uint8_t* Buf, uint16_t& ErrCode) {
  const std::string e = Upper(Trim(Exp, kBlanks));
  ErrCode = 0;
  if (e.empty()) Raise_Notify("Virtual image: empty expression in a stripe");
  // A number too long for 64 bits gives -1, which Read_Member rejects by raising.
  if (Digits(e)) return Read_Member(Number(e), m, Buf, ErrCode);
  std::memset(Buf, 0, 512);
  uint8_t term_buf[512];
  size_t b = 0;
  for (;;) {
    const size_t x = e.find('X', b);
    std::string term = e.substr(b, x == std::string::npos ? std::string::npos : x - b);
    int64_t k = 0;
    const size_t open = term.find('(');
    if (open != std::string::npos) {
      const size_t close = term.find(')', open);
      // A shift that is not a number clamps to 0.
      k = std::max<int64_t>(0, Number(term.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1)));
      term.resize(open);
    }
    bool ok;
    if (term.find('R') != std::string::npos) {
      ok = Eval_ReedSalomon_Exp(term, m, term_buf, ErrCode);
    } else {
      int64_t shift, at;
      // A negative m or an overflowing shift passes -1, so the term reads as zeros.
      const bool fits = m >= 0 && !__builtin_mul_overflow(k, int64_t{BlockSize}, &shift) && !__builtin_add_overflow(m, shift, &at);
      ok = Read_Member(Number(term), fits ? at : -1, term_buf, ErrCode);
    }
    if (!ok) return false;
    // Buf starts zeroed, so a single term is copied as it is.
    for (int j = 0; j < 512; ++j) Buf[j] ^= term_buf[j];
    if (x == std::string::npos) return true;
    b = x + 1;
  }
}

// Splits Exp at each R into positions. "?" or an empty position is passed as -1, "!" as -2, and a
// number as that member's byte at m. Each byte j of Buf is Evaluate_Reed_Salomon of those values,
// so "1R2R?" passes {byte of 1, byte of 2, -1}.
bool TScheduleLoop::Eval_ReedSalomon_Exp(const std::string& Exp, int64_t m, uint8_t* Buf, uint16_t& ErrCode) {
  std::memset(Buf, 0, 512);
  std::vector<std::string> pos;
  for (size_t b = 0;;) {
    const size_t r = Exp.find('R', b);
    pos.push_back(Upper(Trim(Exp.substr(b, r == std::string::npos ? std::string::npos : r - b), kBlanks)));
    if (r == std::string::npos) break;
    b = r + 1;
  }
  // Too many positions, or a position of another form, returns false with ErrCode 0xFFFF. The code
  // is cleared before the reads, so a failed read keeps Read_Member's code.
  ErrCode = 0xFFFF;
  if (pos.size() > kMaxRsPositions) return false;
  std::vector<int32_t> kind(pos.size());
  std::vector<std::array<uint8_t, 512>> data(pos.size());
  for (size_t i = 0; i < pos.size(); ++i) {
    if (pos[i] == "?" || pos[i].empty()) kind[i] = -1;
    else if (pos[i] == "!") kind[i] = -2;
    else if (Digits(pos[i])) kind[i] = 0;
    else return false;
  }
  ErrCode = 0;
  for (size_t i = 0; i < pos.size(); ++i)
    if (kind[i] == 0 && !Read_Member(Number(pos[i]), m, data[i].data(), ErrCode)) return false;
  DynIntArray values(pos.size());
  for (int j = 0; j < 512; ++j) {
    for (size_t i = 0; i < pos.size(); ++i) values[i] = kind[i] == 0 ? data[i][static_cast<size_t>(j)] : kind[i];
    Buf[j] = Evaluate_Reed_Salomon(values);
  }
  return true;
}

// Maps the virtual sector onto the drive through FromSec and DriveFromSec and checks it only
// against the drive's end. Returns false when there is no drive.
bool TScheduleItem::Source_Satisfies(int64_t Sector) const {
  return LLDrive && Sector - FromSec + DriveFromSec < LLDrive->Total_Sectors();
}

bool TScheduleItem::_Read(int64_t Sector, int32_t Count, uint8_t* Buf, uint16_t& ErrCode) {
  ErrCode = 0;
  if (LLDrive) {
    // The fast path reads the whole run when it lies within the drive. Otherwise each sector is
    // read alone, and sectors past the drive's end read as zeros.
    if (Source_Satisfies(Sector) && Source_Satisfies(Sector + Count - 1))
      return LLDrive->Read_Buffered(Sector - FromSec + DriveFromSec, Count, Buf, ErrCode);
    for (int32_t k = 0; k < Count; ++k) {
      uint8_t* p = Buf + static_cast<size_t>(k) * 512;
      if (!Source_Satisfies(Sector + k)) std::memset(p, 0, 512);
      else if (!LLDrive->Read_Buffered(Sector + k - FromSec + DriveFromSec, 1, p, ErrCode)) return false;
    }
    return true;
  }
  // A loop receives sectors in its own numbering; the item's DriveFromSec is the first sector of
  // the loop's range.
  if (SchLoop) return SchLoop->_Read(Sector - FromSec + DriveFromSec, Count, Buf, ErrCode);
  std::memset(Buf, 0, static_cast<size_t>(Count) * 512);
  // BOOT comes before BYTES, then NULL, and the boot record fills only the first 512 bytes. BYTES
  // reads by drive-relative sector, while NULL reads by virtual sector, so test patterns carry
  // image sector numbers.
  if (!BootTag.empty()) Build_Boot_Record(BootTag, Buf);
  else if (!BytesTag.empty()) Fill_Bytes(BytesData, Sector - FromSec + DriveFromSec, Count, Buf);
  else Fill_Null(NullTag, SeedSet, Sector, Count, Buf);
  return true;
}

bool TScheduleList::_Read(int64_t Sector, int32_t Count, uint8_t* Buf, uint16_t& ErrCode) {
  ErrCode = 0;
  TScheduleItem* first = Find_Item(Sector);
  // LastLLDrive records the drive of the item that holds the first sector; it is null for fill and
  // loop items.
  if (first) LastLLDrive = first->LLDrive;
  // A run that lies wholly inside the first item is read in one call. Otherwise each sector looks
  // up its own item, and sectors in no item read as zeros.
  if (first && Sector + Count - 1 <= first->ToSec) return first->_Read(Sector, Count, Buf, ErrCode);
  for (int32_t k = 0; k < Count; ++k) {
    uint8_t* p = Buf + static_cast<size_t>(k) * 512;
    TScheduleItem* it = Find_Item(Sector + k);
    if (!it) std::memset(p, 0, 512);
    else if (!it->_Read(Sector + k, 1, p, ErrCode)) return false;
  }
  return true;
}

}  // namespace rq
