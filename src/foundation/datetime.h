#pragma once
// The program's date-time value: days since 1899-12-30 as a double, the fraction being the time
// of day (0.5 = noon). 25,569 is 1970-01-01. Values hold local calendar time without a zone.
#include <cstdint>

class QDateTime;

namespace rq {

using TDateTime = double;

inline constexpr double kUnixDateDelta = 25569.0;   // TDateTime of 1970-01-01 00:00
inline constexpr double kMSecsPerDay = 86400000.0;
inline constexpr double kSecsPerDay = 86400.0;

// Seconds since 1970-01-01 (taken as they stand, no zone applied) as a date-time.
TDateTime DateTime_From_Unix(int64_t secs);
// The date-time as whole seconds since 1970-01-01 (rounded to the nearest millisecond first,
// then truncated towards minus infinity).
int64_t DateTime_To_Unix(TDateTime t);
// The local calendar date and time as a date-time.
TDateTime DateTime_From_QDateTime(const QDateTime& dt);
// The date-time as a local calendar QDateTime (milliseconds rounded).
QDateTime DateTime_To_QDateTime(TDateTime t);
// The local date and time now.
TDateTime Now_DateTime();

}  // namespace rq
