#pragma once
// Numbers typed by the user as expressions: "3*5*7*16*1024", "0x800+$10", "Power(2,20)".
// The text is untrusted: every input, however long, deep or malformed, answers a finite number.
#include <string>

namespace rq {

// The value of the expression in text, or 0 when it cannot be evaluated (a syntax error, an
// unknown name, a wrong number of arguments, a domain error, a division by zero, an overflow,
// nesting deeper than the evaluator allows). A failure cannot be told from an expression whose
// value is 0. Hexadecimal literals "0x..." and "$..." are read as 32-bit signed values (more
// than 8 digits read as 0). Names are matched without regard to case. Raises nothing.
double Evaluate_String(const std::string& text);

// The text with its letters upper-cased and each hexadecimal literal ("0X" or "$" and the run
// of hexadecimal digits after it) replaced by its decimal value; a prefix without digits
// becomes 0. This is the text Evaluate_String parses.
std::string Expand_Hex_Literals(const std::string& text);

}  // namespace rq
