#pragma once
// Whole numbers typed by the user, read the way the program writes them: "2,048" as well as "2048".
#include <cstdint>
#include <string>

namespace rq {

enum class TTypedNumber { Ok, NotANumber, TooLarge, TooSmall };

// Reads s (blanks around it allowed): an optional sign, then decimal digits, plain or with ","
// between groups of three ("1,720,320"), or "$"/"0x" hex digits. Answers Ok with v set; TooLarge
// or TooSmall for digits beyond 64 bits; NotANumber (v untouched) for any other text.
TTypedNumber Read_Typed_Number(const std::string& s, int64_t& v);

// "" when s reads as a whole number from lo to hi (v set); otherwise what is wrong with it:
// "'x' is not a whole number.", "'x' is too large: at most 2,147,483,647." or
// "'x' is too small: at least 1." (limits grouped as the program writes numbers).
std::string Typed_Number_Problem(const std::string& s, int64_t lo, int64_t hi, int64_t& v);

}  // namespace rq
