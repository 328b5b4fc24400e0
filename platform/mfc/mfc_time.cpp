#include <afxwin.h>

#include <cmath>
#include <cstdint>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date, and back (the civil
// calendar counted in 400-year eras of 146097 days, the year starting in
// March so that the leap day is the last one).
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

const int64_t kEpoch = daysFromCivil(1899, 12, 30);
constexpr double kMinDate = -657434.0;   // 0100-01-01
constexpr double kMaxDate = 2958466.0;   // 10000-01-01, exclusive

}  // namespace

COleDateTime::COleDateTime(DATE date) { *this = date; }

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
  SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime& COleDateTime::operator=(DATE date) {
  m_dt = date;
  m_status = std::isfinite(date) && date > kMinDate - 1 && date < kMaxDate ? valid : invalid;
  return *this;
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    m_dt = 0.0;
    m_status = invalid;
    return 1;
  }
  const double days = static_cast<double>(daysFromCivil(year, month, day) - kEpoch);
  const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
  m_dt = days >= 0 ? days + time : days - time;
  m_status = valid;
  return 0;
}

bool COleDateTime::fields(Fields& f) const {
  if (m_status != valid) return false;
  // Whole seconds, rounded: the day and the time of day's magnitude.
  double days = std::trunc(m_dt);
  int64_t seconds = std::llround(std::fabs(m_dt - days) * 86400.0);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += m_dt < 0 ? -1 : 1;
  }
  int64_t y = 0;
  civilFromDays(static_cast<int64_t>(days) + kEpoch, y, f.month, f.day);
  f.year = static_cast<int>(y);
  f.hour = static_cast<int>(seconds / 3600);
  f.minute = static_cast<int>(seconds / 60 % 60);
  f.second = static_cast<int>(seconds % 60);
  const int64_t unixDays = static_cast<int64_t>(days) + kEpoch;  // 1970-01-01 was a Thursday
  f.dayOfWeek = static_cast<int>(((unixDays + 4) % 7 + 7) % 7) + 1;
  f.dayOfYear = static_cast<int>(unixDays - daysFromCivil(y, 1, 1)) + 1;
  return true;
}

int COleDateTime::GetYear() const {
  Fields f{};
  return fields(f) ? f.year : -1;
}
int COleDateTime::GetMonth() const {
  Fields f{};
  return fields(f) ? f.month : -1;
}
int COleDateTime::GetDay() const {
  Fields f{};
  return fields(f) ? f.day : -1;
}
int COleDateTime::GetHour() const {
  Fields f{};
  return fields(f) ? f.hour : -1;
}
int COleDateTime::GetMinute() const {
  Fields f{};
  return fields(f) ? f.minute : -1;
}
int COleDateTime::GetSecond() const {
  Fields f{};
  return fields(f) ? f.second : -1;
}
int COleDateTime::GetDayOfWeek() const {
  Fields f{};
  return fields(f) ? f.dayOfWeek : -1;
}
int COleDateTime::GetDayOfYear() const {
  Fields f{};
  return fields(f) ? f.dayOfYear : -1;
}

COleDateTime COleDateTime::GetCurrentTime() {
  const CTime now = CTime::GetCurrentTime();
  return COleDateTime(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond());
}

CTime::CTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  const time_t v = std::mktime(&t);
  m_time = v == static_cast<time_t>(-1) ? 0 : v;
}

CTime CTime::GetCurrentTime() { return CTime(std::time(nullptr)); }

std::tm CTime::local() const {
  std::tm t{};
#if defined(_WIN32)
  localtime_s(&t, &m_time);
#else
  localtime_r(&m_time, &t);
#endif
  return t;
}
