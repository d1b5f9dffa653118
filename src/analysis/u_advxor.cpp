/*
 * Implements the advanced parity test and its combination search. An expression of member:block
 * terms is parsed, each term's block is read one sector at a time through CurDrives, and Xor_Check
 * judges each sector set; the first failing set decides the result. Available_Drives provides the
 * member numbers that both Read_Term's membership check and Slot_Term's slot mapping use.
 * TSubsetWalker walks k-subsets of slots in lexicographic order, Subset_Line renders each subset
 * as an expression in the form Parse_Xor_Expression reads, and Binomial gives the number of
 * subsets.
 */
#include "analysis/u_advxor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>

#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/errdef.h"
#include "foundation/strutils.h"

namespace rq {

std::string Adv_Xor_Result_Text(uint8_t Result) {
  switch (Result) {
    case 0: return "Untested";
    case 1: return "Fail";
    case 2: return "Ok";
    case 3: return "Ambiguous";
    default: return "";
  }
}

namespace {

// Empty parts are kept: "1:" splits into "1" and "". A string with no separator gives a single
// part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(sep, from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

int64_t Part_Value(const std::string& part) {
  const std::string t = Trim(part, kBlanksTabs);
  if (t.empty()) return 0;  // an empty part reads 0
  int64_t v = 0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // from_chars does not take a leading '+', so it is skipped here. A lone "+" then fails and
  // throws.
  if (*first == '+') ++first;
  const auto r = std::from_chars(first, last, v);
  // Trailing characters, as in "3x", leave ptr short of last. Out-of-range values set ec. Both
  // throw.
  if (r.ec != std::errc() || r.ptr != last) throw EConvertError("'" + part + "' is not a valid integer value");
  return v;
}

}  // namespace

std::vector<TXorTerm> Parse_Xor_Expression(const std::string& Expression) {
  std::vector<TXorTerm> terms;
  // Only an all-blank expression has no terms. "1,,2" gives a middle term 0:0, because empty parts
  // read 0.
  if (Trim(Expression, kBlanksTabs).empty()) return terms;
  for (const std::string& t : Split(Expression, ',')) {
    const std::vector<std::string> mb = Split(t, ':');
    TXorTerm term;
    term.Member = Part_Value(mb[0]);
    // Parts after the second colon are ignored.
    term.Block = mb.size() > 1 ? Part_Value(mb[1]) : 0;
    terms.push_back(term);
  }
  return terms;
}

namespace {

// The sector of a term's block, or -1 when the numbers leave the 64-bit range.
int64_t Term_Sector(const TXorTerm& t, const TAdvXorParams& P, int32_t i) {
  if (t.Block < 0 || P.StartSector < 0) return -1;
  // The guard ensures Block x BlockSize + StartSector + i fits in 64 bits. max(1, ...) keeps the
  // divisor non-zero.
  if (t.Block > (INT64_MAX - P.StartSector - i) / std::max(1, P.BlockSize)) return -1;
  return P.StartSector + t.Block * P.BlockSize + i;
}

// Copies the term's sector into Buf; False when it cannot be had.
bool Read_Term(const TXorTerm& t, const TAdvXorParams& P, int32_t i, uint8_t* Buf) {
  // The membership check comes before the index into CurDrives, so member numbers from the
  // expression only reach drives that Available lists.
  if (std::find(P.Available.begin(), P.Available.end(), t.Member) == P.Available.end()) return false;
  TLowLevelDrive* d = CurDrives[static_cast<int>(t.Member)];
  const int64_t s = Term_Sector(t, P, i);
  if (!d || s < 0) return false;
  try {
    uint16_t err = 0;
    const uint8_t* p = d->Get_Read_Ptr(s, err);
    if (!p) return false;
    std::memcpy(Buf, p, 512);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TXorState Calculate_XOR(const std::string& Expression, const TAdvXorParams& P) {
  const std::vector<TXorTerm> terms = Parse_Xor_Expression(Expression);
  if (terms.empty() || P.BlockSize < 1) return xs_Ambiguous;
  std::vector<std::array<uint8_t, 512>> bufs(terms.size());
  bool nonZero = false;
  for (int32_t i = 0; i < P.BlockSize; ++i) {
    std::vector<const uint8_t*> sectors;
    for (size_t t = 0; t < terms.size(); ++t) {
      // One unreadable term at any sector makes the whole result ambiguous, even when earlier
      // sectors passed.
      if (!Read_Term(terms[t], P, i, bufs[t].data())) return xs_Ambiguous;
      sectors.push_back(bufs[t].data());
    }
    const TXorState s = Xor_Check(sectors);
    if (s == xs_Fail) return xs_Fail;
    nonZero = nonZero || s == xs_Pass;
  }
  // Pass needs at least one sector set that Xor_Check answered xs_Pass. Otherwise every set was
  // ambiguous.
  return nonZero ? xs_Pass : xs_Ambiguous;
}

std::vector<int32_t> Available_Drives() {
  std::vector<int32_t> a;
  // Member numbers start at 1 and are capped at kMaxRaidDrives.
  for (int m = 1; m <= std::min(CurNoDrives, kMaxRaidDrives); ++m)
    if (CurDrives[m]) a.push_back(m);
  return a;
}

std::string Drive_References(const std::vector<int32_t>& Available) {
  std::string s;
  for (int32_t m : Available) s += (s.empty() ? "" : ",") + std::to_string(m);
  return s.empty() ? "(none)" : s;
}

int64_t Binomial(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0;
  // Symmetry shortens the loop: C(10, 8) is computed as C(10, 2).
  k = std::min(k, n - k);
  int64_t r = 1;
  for (int64_t i = 1; i <= k; ++i) {
    const int64_t f = n - k + i;
    // The test comes before r * f, so the product cannot overflow.
    if (r > INT64_MAX / f) return INT64_MAX;  // saturates (possibly a little early: only a bound)
    // Trace for n 5, k 2: i 1 gives f 4 and r 4; i 2 gives f 5 and r 20 / 2 = 10.
    r = r * f / i;                            // exact: r is C(n - k + i, i)
  }
  return r;
}

bool TSubsetWalker::First() {
  slots_.clear();
  if (k_ < 1 || k_ > n_) return false;
  for (int32_t j = 0; j < k_; ++j) slots_.push_back(j);
  return true;
}

bool TSubsetWalker::Next() {
  if (slots_.empty()) return false;
  int32_t j = k_ - 1;
  while (j >= 0 && slots_[static_cast<size_t>(j)] == n_ - k_ + j) --j;  // slots at their limit carry
  if (j < 0) {
    // Clearing the slots makes any later Next answer false.
    slots_.clear();
    return false;
  }
  ++slots_[static_cast<size_t>(j)];
  for (int32_t i = j + 1; i < k_; ++i) slots_[static_cast<size_t>(i)] = slots_[static_cast<size_t>(i - 1)] + 1;
  return true;
}

TXorTerm Slot_Term(int32_t v, const std::vector<int32_t>& Available) {
  const int32_t d = static_cast<int32_t>(Available.size());
  // An empty Available or a negative slot gives the term 0:0.
  if (d == 0 || v < 0) return {};
  // With Available {1,2,4}, slot 5 gives member Available[2] = 4 and block 1.
  return {Available[static_cast<size_t>(v % d)], v / d};
}

std::string Subset_Line(const std::vector<int32_t>& Slots, const std::vector<int32_t>& Available,
                        std::string& Expression) {
  std::string slots;
  Expression.clear();
  for (int32_t v : Slots) {
    const TXorTerm t = Slot_Term(v, Available);
    slots += (slots.empty() ? "" : ",") + std::to_string(v);
    Expression += (Expression.empty() ? "" : ",") + std::to_string(t.Member) + ":" + std::to_string(t.Block);
  }
  return slots + "   " + Expression;
}

}  // namespace rq
