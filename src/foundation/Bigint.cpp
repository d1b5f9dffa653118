/*
 * Arithmetic on RBigInt records. Magnitudes are little-endian base-256 bytes with a separate sign,
 * and the signed operations are built from unsigned helpers that add, subtract and add at a byte
 * position. Division is long division from the top byte down, each quotient byte found by binary
 * search over a lazily filled table of divisor multiples. Text output repeats division by the
 * alphabet length and input repeats multiply-then-add. A result needing over 255 bytes raises
 * instead of wrapping.
 */
#include "foundation/Bigint.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/errdef.h"

namespace rq {

namespace {

constexpr int kDigits = 256;  // base of the magnitude bytes

uint8_t Byte_At(const RBigInt& x, int i) { return i < x.Len ? x.Int[i] : 0; }

// Answers |a| + |b| with a positive sign. Raises "Addition error" when it needs over 255 bytes.
RBigInt BigInt_Add_Magnitudes(const RBigInt& a, const RBigInt& b) {
  RBigInt r;
  int n = std::max(a.Len, b.Len);
  int carry = 0;
  // Runs one step past the longer operand to place the final carry: 0xFF + 0x01 stores 0 with
  // carry 1, then 1 in byte 1, Len 2. Len follows the last non-zero byte, so the result is already
  // normalised.
  for (int i = 0; i <= n; ++i) {
    int sum = Byte_At(a, i) + Byte_At(b, i) + carry;
    carry = sum >> 8;
    if (i >= kBigIntBytes) {
      if (sum != 0) Raise_Notify("Addition error");
      continue;
    }
    r.Int[i] = static_cast<uint8_t>(sum);
    if ((sum & 0xFF) != 0) r.Len = static_cast<uint8_t>(i + 1);
  }
  if (carry != 0) Raise_Notify("Addition error");
  return r;
}

// Answers |a| - |b| for |a| >= |b|, positive. Raises "Substraction error" when |a| < |b|.
RBigInt BigInt_Sub_Magnitudes(const RBigInt& a, const RBigInt& b) {
  RBigInt r;
  int borrow = 0;
  for (int i = 0; i < a.Len; ++i) {
    int d = a.Int[i] - Byte_At(b, i) - borrow;
    borrow = d < 0 ? 1 : 0;
    // A negative digit is lifted by 256 and borrows from the next byte; 0x100 - 1 gives 0xFF in
    // byte 0 and 0 in byte 1, so Len ends at 1.
    r.Int[i] = static_cast<uint8_t>(d + borrow * kDigits);
    if (r.Int[i] != 0) r.Len = static_cast<uint8_t>(i + 1);
  }
  if (borrow != 0 || b.Len > a.Len) Raise_Notify("Substraction error");
  return r;
}

// Adds value (below 65,536) to x at byte position pos, carrying upward.
// Raises "UAddition error" when x would need more than 255 bytes.
void BigInt_Add_At(RBigInt& x, uint32_t value, int pos) {
  if (pos >= kBigIntBytes) Raise_Notify("UAddition error");
  while (x.Len <= pos) x.Int[x.Len++] = 0;
  // A byte product is at most 65,025, so the carry fits easily; each step stores the low byte and
  // moves the rest upward until nothing is left.
  uint32_t carry = value;
  for (int i = pos; carry != 0; ++i) {
    if (i >= kBigIntBytes) Raise_Notify("UAddition error");
    if (i >= x.Len) x.Int[x.Len++] = 0;
    carry += x.Int[i];
    x.Int[i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
}

// Multiples k x |b| for k = 0..255: the powers of two at once, the others on first use.
class MultipleTable {
 public:
  explicit MultipleTable(const RBigInt& b) : table_(kDigits), known_(kDigits, false) {
    known_[0] = true;
    RBigInt m = b;
    m.Sign = 1;
    // Doubling stops after 128 because 256 x |b| is never stored and could exceed 255 bytes; entry
    // 0 stays the zero record.
    for (int k = 1; k < kDigits; k *= 2) {
      table_[k] = m;
      known_[k] = true;
      if (k < kDigits / 2) m = BigInt_Add_Magnitudes(m, m);
    }
  }
  // BigInt_Multiple: answers k x |b| as the sum of the multiples of k's powers of two.
  const RBigInt& Multiple(int k) {
    // For example, k = 5 sums the entries for 1 and 4 and keeps the sum for later probes.
    if (!known_[k]) {
      RBigInt sum;
      for (int bit = 1; bit < kDigits; bit *= 2)
        if (k & bit) sum = BigInt_Add_Magnitudes(sum, table_[bit]);
      table_[k] = sum;
      known_[k] = true;
    }
    return table_[k];
  }

 private:
  std::vector<RBigInt> table_;
  std::vector<bool> known_;
};

// The bytes of r from position p upward, normalised.
RBigInt Upper_Part(const RBigInt& r, int p) {
  RBigInt t;
  t.Len = static_cast<uint8_t>(r.Len - p);
  std::copy(r.Int + p, r.Int + r.Len, t.Int);
  BigInt_Normalize(t);
  return t;
}

// Answers the quotient digit at position p (0..255) and subtracts digit x |b| from r there.
int BigInt_Quotient_Digit(RBigInt& r, const RBigInt& b, int p, MultipleTable& table) {
  // Fewer bytes of r from p up than |b| has means that part is below |b|, so the digit is 0.
  if (p >= r.Len || r.Len - p < b.Len) return 0;
  RBigInt t = Upper_Part(r, p);
  int lo = 0, hi = kDigits - 1;  // the largest q with q x |b| <= t lies in [lo, hi]
  while (lo < hi) {
    // mid rounds up so that lo = mid always narrows the range; eight probes settle a digit.
    int mid = (lo + hi + 1) / 2;
    if (BigInt_Compare_Magnitude(table.Multiple(mid), t) <= 0) lo = mid;
    else hi = mid - 1;
  }
  if (lo > 0) {
    RBigInt diff = BigInt_Sub_Magnitudes(t, table.Multiple(lo));
    // The difference replaces r's bytes from p up and Len drops the consumed top bytes.
    std::copy(diff.Int, diff.Int + diff.Len, r.Int + p);
    r.Len = static_cast<uint8_t>(p + diff.Len);
  }
  return lo;
}

}  // namespace

void BigInt_Normalize(RBigInt& x) {
  while (x.Len > 0 && x.Int[x.Len - 1] == 0) --x.Len;
  // A zero magnitude always gets +1, so -0 never appears.
  if (x.Len == 0 || x.Sign == 0) x.Sign = 1;
}

int BigInt_Compare_Magnitude(const RBigInt& a, const RBigInt& b) {
  // Valid only for normalised operands, where the longer magnitude is the larger.
  if (a.Len != b.Len) return a.Len < b.Len ? -1 : 1;
  for (int i = a.Len - 1; i >= 0; --i)
    if (a.Int[i] != b.Int[i]) return a.Int[i] < b.Int[i] ? -1 : 1;
  return 0;
}

RBigInt BigInt_From_Int64(int64_t value) {
  RBigInt r;
  r.Sign = value < 0 ? -1 : 1;
  // Negating in unsigned arithmetic yields 2^63 for the smallest value without signed overflow.
  uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) r.Int[i] = static_cast<uint8_t>(mag >> (8 * i));
  r.Len = 8;
  BigInt_Normalize(r);
  return r;
}

int64_t BigInt_To_Int64(const RBigInt& x) {
  if (x.Len > 8 || (x.Len == 8 && x.Int[7] >= 0x80)) Raise_Notify("Number too big");
  uint64_t mag = 0;
  for (int i = x.Len - 1; i >= 0; --i) mag = (mag << 8) | x.Int[i];
  int64_t v = static_cast<int64_t>(mag);
  return x.Sign < 0 ? -v : v;
}

RBigInt BigInt_Add(const RBigInt& a, const RBigInt& b) {
  RBigInt r;
  if (a.Sign == b.Sign) {
    r = BigInt_Add_Magnitudes(a, b);
    r.Sign = a.Sign;
  } else {
    // Unlike signs subtract the smaller magnitude from the larger and keep the larger's sign: -5 +
    // 3 gives 2 with sign -1.
    int c = BigInt_Compare_Magnitude(a, b);
    if (c == 0) return RBigInt{};
    r = c > 0 ? BigInt_Sub_Magnitudes(a, b) : BigInt_Sub_Magnitudes(b, a);
    r.Sign = c > 0 ? a.Sign : b.Sign;
  }
  BigInt_Normalize(r);
  return r;
}

RBigInt BigInt_Add_Int64(int64_t value, const RBigInt& b) { return BigInt_Add(BigInt_From_Int64(value), b); }

RBigInt BigInt_Mul(const RBigInt& a, const RBigInt& b) {
  RBigInt r;
  for (int i = 0; i < a.Len; ++i)
    for (int j = 0; j < b.Len; ++j) BigInt_Add_At(r, static_cast<uint32_t>(a.Int[i]) * b.Int[j], i + j);
  r.Sign = a.Sign * b.Sign;
  // Turns a zero product with sign -1 into +1.
  BigInt_Normalize(r);
  return r;
}

void BigInt_DivMod(const RBigInt& a, const RBigInt& b, RBigInt& quotient, RBigInt& remainder) {
  if (b.Len == 0) throw EDivByZero("Division by zero");
  auto table = std::make_unique<MultipleTable>(b);
  RBigInt r = a;
  RBigInt q;
  q.Len = a.Len;
  // r holds the running remainder. Example: -7 / 2 gives |q| = 3 and |r| = 1, the quotient signed
  // -1 and the remainder -1.
  for (int p = a.Len - 1; p >= 0; --p) q.Int[p] = static_cast<uint8_t>(BigInt_Quotient_Digit(r, b, p, *table));
  r.Sign = a.Sign;
  BigInt_Normalize(r);
  q.Sign = a.Sign * b.Sign;
  BigInt_Normalize(q);
  // Outputs are written only here, so quotient or remainder may name the same object as a or b.
  quotient = q;
  remainder = r;
}

std::string BigInt_To_Str(const RBigInt& x, const std::string& alphabet) {
  if (alphabet.size() < 2) throw EConvertError("BigInt_To_Str: the alphabet needs at least two characters");
  const RBigInt base = BigInt_From_Int64(static_cast<int64_t>(alphabet.size()));
  std::string digits;
  RBigInt rest = x;
  // The do-while lets zero still yield one digit, alphabet[0]; 255 with 16 characters gives
  // remainders 15, 15, so "FF".
  do {
    RBigInt q, r;
    BigInt_DivMod(rest, base, q, r);
    int64_t d = BigInt_To_Int64(r);
    // The remainder carries x's sign, so a negative digit is negated back.
    digits.push_back(alphabet[static_cast<size_t>(d < 0 ? -d : d)]);
    rest = q;
  } while (rest.Len != 0);
  // Appended last, the '-' leads after the reverse.
  if (x.Sign < 0 && x.Len != 0) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

RBigInt BigInt_From_Str(const std::string& text, const std::string& alphabet) {
  if (alphabet.empty()) throw EConvertError("BigInt_From_Str: empty alphabet");
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  int sign = 1;
  while (first < last && text[first] == '-') {
    sign = -sign;
    ++first;
  }
  const RBigInt base = BigInt_From_Int64(static_cast<int64_t>(alphabet.size()));
  RBigInt r;
  for (size_t i = first; i < last; ++i) {
    size_t d = alphabet.find(text[i]);
    // r = r x base + digit: "12" in base 10 goes 1, then 12.
    r = BigInt_Add_Int64(d == std::string::npos ? 0 : static_cast<int64_t>(d), BigInt_Mul(r, base));
  }
  // Only a non-zero result takes the sign, so "-0" reads as +0.
  if (r.Len != 0) r.Sign = sign;
  return r;
}

}  // namespace rq
