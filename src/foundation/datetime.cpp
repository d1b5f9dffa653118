/*
 * Converts the day-count date-time to and from Unix seconds and Qt date-times. Conversions work in
 * whole rounded milliseconds, so floating error just below a second or day boundary does not drop
 * a unit.
 */
#include "foundation/datetime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

namespace rq {
namespace {

const QDate kOrigin(1899, 12, 30);

int64_t Round_Ms(TDateTime t) { return static_cast<int64_t>(std::llround(t * kMSecsPerDay)); }

}  // namespace

TDateTime DateTime_From_Unix(int64_t secs) { return static_cast<double>(secs) / kSecsPerDay + kUnixDateDelta; }

int64_t DateTime_To_Unix(TDateTime t) {
  int64_t ms = Round_Ms(t - kUnixDateDelta);
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

TDateTime DateTime_From_QDateTime(const QDateTime& dt) {
  QDateTime local = dt.toLocalTime();
  double days = static_cast<double>(kOrigin.daysTo(local.date()));
  return days + local.time().msecsSinceStartOfDay() / kMSecsPerDay;
}

QDateTime DateTime_To_QDateTime(TDateTime t) {
  int64_t ms = Round_Ms(t);
  // Floor division: ms = -1 gives days = -1 and msOfDay = 86399999, which is 23:59:59.999 of
  // 1899-12-29.
  int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int msOfDay = static_cast<int>(ms - days * 86400000);
  return QDateTime(kOrigin.addDays(days), QTime::fromMSecsSinceStartOfDay(msOfDay));
}

TDateTime Now_DateTime() { return DateTime_From_QDateTime(QDateTime::currentDateTime()); }

}  // namespace rq
