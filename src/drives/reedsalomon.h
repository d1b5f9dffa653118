#pragma once
// Recovery of one byte of a stripe protected by P (plain XOR) and Q (Reed-Solomon over GF(2^8),
// polynomial 0x11D, generator 2), as double-parity arrays store them.
//
// A term list holds, in member order, the data bytes D1..Dn, then P, then Q. A value 0..255 is a
// known byte, -1 marks a missing member, -2 the missing member whose byte is wanted (without
// one, the first missing entry is the wanted one).
#include <cstdint>
#include <vector>

namespace rq {

using DynIntArray = std::vector<int32_t>;

// Fills the exponent and logarithm tables (done once at start; calling again is harmless).
void Build_RS_Tables();
// 2^i in the field for i = 0..255 (index taken modulo 255).
uint8_t GF_Exp(int32_t i);
// The logarithm of x (x = 1..255); 0 for x = 0 and x = 1.
uint8_t GF_Log(uint8_t x);
// The field product; 0 when a or b is 0.
uint8_t GF_Mul(uint8_t a, uint8_t b);
// a / b in the field; 0 when a is 0. GF_Div(1, b) is the inverse of b (b must not be 0).
uint8_t GF_Div(uint8_t a, uint8_t b);
// The coefficient of the k-th data member (k from 1): 2^(k-1), exponent taken modulo 255.
uint8_t RS_Coefficient(int32_t k);

// Q of the given data bytes. Raises ENotifyException "ERROR in Build_RS([...]), invalid value"
// when a value lies outside 0..255.
uint8_t Build_RS(const DynIntArray& values);
// The wanted byte of a term list (see above). Raises ENotifyException for fewer than 4 entries,
// for no missing entry, and for more than 2 missing entries.
uint8_t Evaluate_Reed_Salomon(const DynIntArray& values);
// The single missing data byte of a list whose P is missing too: from Q and the known data.
uint8_t Recover_Data_From_Q(const DynIntArray& values);
// The first of two missing data bytes of a list whose P and Q are known.
uint8_t Recover_Two_Data(const DynIntArray& values);
// XOR of every entry except the last (Q) that is not negative.
uint8_t XOR_All(const DynIntArray& values);

}  // namespace rq
