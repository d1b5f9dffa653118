#pragma once
// The advanced parity test: whether chosen blocks of the members XOR to zero ("1:0,2:0,3:0" is
// block 0 of members 1, 2 and 3), and the search over every combination of k blocks among the
// first blocks of the present members. Widget-free; the window is shell/u_advxor_form.
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/u_xortest.h"

namespace rq {

// One term of an expression: a member number (from 1) and a block number (from 0).
struct TXorTerm {
  int64_t Member = 0;
  int64_t Block = 0;
};

// "Untested", "Fail", "Ok", "Ambiguous" (0..3); "" for other values.
std::string Adv_Xor_Result_Text(uint8_t Result);

// Splits at "," into terms and each term at ":"; an empty part reads 0 ("1:" is block 0). An
// empty expression has no terms. Raises EConvertError for a part that is not an integer.
std::vector<TXorTerm> Parse_Xor_Expression(const std::string& Expression);

// The block set to test: BlockSize sectors from StartSector + BlockSize x block of each term's
// member; only the members in Available (present ones, by number) may be named.
struct TAdvXorParams {
  int32_t BlockSize = 1;
  int64_t StartSector = 0;
  std::vector<int32_t> Available;
};

// XOR of the expression's blocks: xs_Fail, xs_Pass ("Ok") or xs_Ambiguous; no terms give
// xs_Ambiguous. A term naming a member that is not available, a sector outside the drive or an
// unreadable sector makes the result xs_Ambiguous (nothing is read through a missing drive).
// Each sector is copied, so one member may be named twice. Raises EConvertError as the parser.
TXorState Calculate_XOR(const std::string& Expression, const TAdvXorParams& P);

// The present members 1..CurNoDrives by number.
std::vector<int32_t> Available_Drives();
// The numbers joined by ",", or "(none)".
std::string Drive_References(const std::vector<int32_t>& Available);

// C(n, k), saturated at INT64_MAX; 0 for k < 0 or k > n.
int64_t Binomial(int64_t n, int64_t k);

// The k-subsets of slots 0..n-1 in lexicographic order: First() makes 0..k-1, Next() the
// following one or False after the last (the carry rule: slot j may not exceed n - k + j).
class TSubsetWalker {
 public:
  TSubsetWalker(int32_t n, int32_t k) : n_(n), k_(k) {}
  // False when there is no subset (k < 1 or k > n).
  bool First();
  bool Next();
  const std::vector<int32_t>& Slots() const { return slots_; }

 private:
  int32_t n_, k_;
  std::vector<int32_t> slots_;
};

// Slot v: block v div D of the (v mod D + 1)-th available member, D = Available.size().
TXorTerm Slot_Term(int32_t v, const std::vector<int32_t>& Available);
// The search line of a subset without its result: slots joined by ",", three blanks, the
// expression; Expression receives the expression alone.
std::string Subset_Line(const std::vector<int32_t>& Slots, const std::vector<int32_t>& Available,
                        std::string& Expression);

}  // namespace rq
