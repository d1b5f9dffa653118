/*
 * Builds the GF(2^8) exponent and logarithm tables once, on first use, and uses them for field
 * multiplication and division, for Q parity and for recovering one wanted byte of a P+Q stripe.
 * Evaluate_Reed_Salomon classifies the negative entries of a term list. It handles one missing
 * entry directly, by XOR or by rebuilding Q, and passes two missing entries to
 * Evaluate_Two_Missing. That helper recovers one of the two; when that is not the wanted one, it
 * writes the result into a copy of the list and evaluates again, which then sees a single missing
 * entry.
 */
#include "drives/reedsalomon.h"

#include <array>
#include <string>

#include "foundation/errdef.h"

namespace rq {

namespace {

struct Tables {
  std::array<uint8_t, 256> exp{};  // exp[i] = 2^i; exp[255] = 1 again
  std::array<uint8_t, 256> log{};  // log[exp[i]] = i for i < 255; log[0] = log[1] = 0
};

Tables Make_Tables() {
  Tables t;
  uint32_t x = 1;
  // The loop runs on to i = 255 so that exp[255] = 1, the entry GF_Div reads when both logarithms
  // are equal.
  for (int i = 0; i <= 255; ++i) {
    t.log[x] = static_cast<uint8_t>(i);
    t.exp[i] = static_cast<uint8_t>(x);
    x <<= 1;
    // Shifting doubles x; when bit 8 appears, XOR with 0x11D reduces it back into a byte, e.g.
    // 0x80 -> 0x100 -> 0x1D, so exp[8] = 0x1D.
    if (x & 0x100) x ^= 0x11D;
  }
  // At i = 255 x is 1 again, so log[1] was overwritten with 255; this restores 0.
  t.log[1] = 0;
  return t;
}

const Tables& RS() {
  // The function-local static builds the tables on the first call only.
  static const Tables t = Make_Tables();
  return t;
}

// The positions of the negative entries and the role of each.
struct Missing {
  int count = 0, first = -1, wanted = -1, data = 0;
  bool p = false, q = false;
};

Missing Classify(const DynIntArray& v) {
  Missing m;
  const int n = static_cast<int>(v.size());
  for (int i = 0; i < n; ++i) {
    if (v[i] >= 0) continue;
    ++m.count;
    if (m.first < 0) m.first = i;
    if (v[i] == -2 && m.wanted < 0) m.wanted = i;
    // The last two positions are P and Q; every other negative entry counts as missing data.
    if (i == n - 2) m.p = true;
    else if (i == n - 1) m.q = true;
    else ++m.data;
  }
  // Without a -2 entry, the first negative entry is the wanted one.
  if (m.wanted < 0) m.wanted = m.first;
  return m;
}

// The negative data positions in ascending order (at most two are asked for).
std::vector<int> Missing_Data(const DynIntArray& v) {
  std::vector<int> r;
  for (size_t i = 0; i + 2 < v.size(); ++i)
    if (v[i] < 0) r.push_back(static_cast<int>(i));
  return r;
}

std::string Join(const DynIntArray& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}

// XOR and weighted XOR of the known data entries.
void Known_Sums(const DynIntArray& v, uint8_t& pxy, uint8_t& qxy) {
  pxy = qxy = 0;
  for (size_t i = 0; i + 2 < v.size(); ++i) {
    if (v[i] < 0) continue;
    pxy ^= static_cast<uint8_t>(v[i]);
    qxy ^= GF_Mul(RS_Coefficient(static_cast<int32_t>(i) + 1), static_cast<uint8_t>(v[i]));
  }
}

uint8_t Evaluate_Again(DynIntArray v, int at, uint8_t x) {
  v[at] = x;
  return Evaluate_Reed_Salomon(v);
}

uint8_t Evaluate_Two_Missing(const DynIntArray& v, const Missing& m) {
  const int n = static_cast<int>(v.size());
  if (m.p && m.q) {
    const uint8_t x = XOR_All(v);
    // With only P and Q missing, the XOR of the data is P; for Q, P is filled in and the list is
    // evaluated again, a single-missing case that rebuilds Q from the data.
    return m.wanted == n - 2 ? x : Evaluate_Again(v, n - 2, x);
  }
  const std::vector<int> d = Missing_Data(v);
  uint8_t x;
  // One data byte plus P missing: Q and the known data give it; plus Q missing: XOR of data and P
  // gives it; two data bytes: P and Q give the first, d[0]. Any other wanted entry is reached by
  // filling d[0] and evaluating again.
  if (m.p) x = Recover_Data_From_Q(v);
  else if (m.q) x = XOR_All(v);
  else x = Recover_Two_Data(v);
  return m.wanted == d[0] ? x : Evaluate_Again(v, d[0], x);
}

}  // namespace

void Build_RS_Tables() { (void)RS(); }
// The double modulo also maps negative i, e.g. i = -1 gives 254.
uint8_t GF_Exp(int32_t i) { return RS().exp[static_cast<size_t>(((i % 255) + 255) % 255)]; }
uint8_t GF_Log(uint8_t x) { return RS().log[x]; }

uint8_t GF_Mul(uint8_t a, uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return RS().exp[(RS().log[a] + RS().log[b]) % 255];
}

uint8_t GF_Div(uint8_t a, uint8_t b) {
  if (a == 0) return 0;
  const int la = RS().log[a], lb = RS().log[b];
  // When la equals lb the index is 255, and exp[255] = 1.
  return la > lb ? RS().exp[la - lb] : RS().exp[la - lb + 255];
}

uint8_t RS_Coefficient(int32_t k) { return GF_Exp(k - 1); }

uint8_t Build_RS(const DynIntArray& values) {
  uint8_t q = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] < 0 || values[i] > 255) Raise_Notify("ERROR in Build_RS([" + Join(values) + "]), invalid value");
    q ^= GF_Mul(RS_Coefficient(static_cast<int32_t>(i) + 1), static_cast<uint8_t>(values[i]));
  }
  return q;
}

uint8_t XOR_All(const DynIntArray& values) {
  uint8_t x = 0;
  for (size_t i = 0; i + 1 < values.size(); ++i)
    if (values[i] >= 0) x ^= static_cast<uint8_t>(values[i]);
  return x;
}

uint8_t Recover_Data_From_Q(const DynIntArray& values) {
  uint8_t pxy, qxy;
  Known_Sums(values, pxy, qxy);
  const int miss = Missing_Data(values).at(0);
  const uint8_t q = static_cast<uint8_t>(values.back());
  return GF_Mul(q ^ qxy, GF_Div(1, RS_Coefficient(miss + 1)));
}

uint8_t Recover_Two_Data(const DynIntArray& values) {
  uint8_t pxy, qxy;
  Known_Sums(values, pxy, qxy);
  const std::vector<int> d = Missing_Data(values);
  const uint8_t p = static_cast<uint8_t>(values[values.size() - 2]);
  const uint8_t q = static_cast<uint8_t>(values.back());
  const uint8_t cx = RS_Coefficient(d.at(0) + 1), cy = RS_Coefficient(d.at(1) + 1);
  // q ^ qxy = cx*Dx ^ cy*Dy and p ^ pxy = Dx ^ Dy; adding cy times the second cancels Dy, leaving
  // (cx ^ cy)*Dx, which is then divided by cx ^ cy.
  return GF_Mul(qxy ^ q ^ GF_Mul(cy, pxy ^ p), GF_Div(1, cx ^ cy));
}

uint8_t Evaluate_Reed_Salomon(const DynIntArray& values) {
  const int n = static_cast<int>(values.size());
  if (n < 4) Raise_Notify_Fmt("Evaluate_Reed_Salomon: only %d drives, minimum is 4", n);
  const Missing m = Classify(values);
  if (m.count == 0) Raise_Notify("Evaluate_Reed_Salomon: no drive missing, nothing to calculate");
  if (m.count == 1) {
    // Only Q missing: it is rebuilt from the data bytes, with P and Q dropped from the list.
    if (m.q) return Build_RS(DynIntArray(values.begin(), values.end() - 2));
    // One data byte or P missing: the XOR of all other non-Q entries equals it, since P is the XOR
    // of the data.
    return XOR_All(values);
  }
  if (m.count > 2) Raise_Notify_Fmt("Evaluate_Reed_Salomon: number of missing drives is %d but is must be 1 or 2", m.count);
  return Evaluate_Two_Missing(values, m);
}

}  // namespace rq
