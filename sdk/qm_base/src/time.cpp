// Calendar arithmetic, strict date and RFC 3339 texts, and the clocks.
//
// Day numbers use the civil-from-days algorithm on 400-year eras. The
// intermediate products run in 128-bit integers so that every int64 day
// number maps to a date and back without overflow; only the final narrowing
// to int64 is checked.
#include "qm_base/time.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>

#include "qm_base/result.h"

namespace qm_base {
namespace {

using Int128 = __int128;

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kMillisPerSecond = 1'000;
constexpr int64_t kNanosPerMilli = 1'000'000;
constexpr int32_t kMaxOffsetMinutes = 23 * 60 + 59;
// Days from 0000-03-01 to 1970-01-01.
constexpr int64_t kEpochShiftDays = 719'468;
constexpr int64_t kDaysPerEra = 146'097;

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kMonthShortNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 7> kWeekdayShortNames = {"Mon", "Tue", "Wed", "Thu",
                                                                "Fri", "Sat", "Sun"};

Int128 floor_div128(Int128 value, Int128 divisor) {
  Int128 quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}

bool fits_int64(Int128 value) {
  return value >= std::numeric_limits<int64_t>::min() &&
         value <= std::numeric_limits<int64_t>::max();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` decimal digits at text[pos..]; nullopt if any is not
// a digit or the text is too short.
std::optional<unsigned> read_digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos > text.size() || text.size() - pos < count) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// Reads the year of a "%Y-..." text; advances pos past it.
std::optional<int64_t> read_year(std::string_view text, std::size_t& pos, YearForm form) {
  if (form == YearForm::Signed && pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos] == '-';
    std::size_t end = pos + 1;
    while (end < text.size() && is_digit(text[end])) ++end;
    const std::size_t digits = end - pos - 1;
    if (digits < 4) return std::nullopt;
    // 18 digits always fit in int64; more would be no year any caller keeps.
    if (digits > 18) return std::nullopt;
    int64_t value = 0;
    for (std::size_t i = pos + 1; i < end; ++i) value = value * 10 + (text[i] - '0');
    pos = end;
    return negative ? -value : value;
  }
  const auto year = read_digits(text, pos, 4);
  if (!year) return std::nullopt;
  pos += 4;
  return static_cast<int64_t>(*year);
}

// Reads "YYYY-MM-DD" at text[pos..] and advances pos; nullopt when malformed
// or not a real day.
std::optional<CivilDate> read_date(std::string_view text, std::size_t& pos, YearForm form) {
  const auto year = read_year(text, pos, form);
  if (!year) return std::nullopt;
  if (pos >= text.size() || text[pos] != '-') return std::nullopt;
  const auto month = read_digits(text, pos + 1, 2);
  if (!month) return std::nullopt;
  if (pos + 3 >= text.size() || text[pos + 3] != '-') return std::nullopt;
  const auto day = read_digits(text, pos + 4, 2);
  if (!day) return std::nullopt;
  pos += 6;
  CivilDate date{*year, *month, *day};
  if (!is_valid_date(date)) return std::nullopt;
  return date;
}

void append_two_digits(std::string& out, unsigned value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

void append_fraction(std::string& out, uint32_t nanos, int digits) {
  out.push_back('.');
  uint32_t value = nanos;
  for (int i = digits; i < 9; ++i) value /= 10;
  char buffer[9];
  for (int i = digits - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<std::size_t>(digits));
}

}  // namespace

int64_t floor_div(int64_t value, int64_t divisor) {
  if (divisor <= 0) throw ProgrammingError("floor_div needs a positive divisor");
  int64_t quotient = value / divisor;
  if (value % divisor < 0) --quotient;
  return quotient;
}

int64_t floor_mod(int64_t value, int64_t divisor) {
  if (divisor <= 0) throw ProgrammingError("floor_mod needs a positive divisor");
  const int64_t remainder = value % divisor;
  return remainder < 0 ? remainder + divisor : remainder;
}

std::optional<int64_t> UnixTime::unix_millis() const {
  // Wide arithmetic: the floored seconds of the most negative millisecond
  // count overflow when multiplied back, though the sum fits.
  const Int128 millis = static_cast<Int128>(seconds) * kMillisPerSecond + nanos / kNanosPerMilli;
  if (!fits_int64(millis)) return std::nullopt;
  return static_cast<int64_t>(millis);
}

UnixTime UnixTime::from_unix_millis(int64_t millis) {
  return UnixTime{floor_div(millis, kMillisPerSecond),
                  static_cast<uint32_t>(floor_mod(millis, kMillisPerSecond) * kNanosPerMilli)};
}

bool is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned days_in_month(int64_t year, unsigned month) {
  static constexpr std::array<unsigned, 12> kLengths = {31, 28, 31, 30, 31, 30,
                                                        31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kLengths[month - 1];
}

bool is_valid_date(const CivilDate& date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

std::optional<CivilDate> CivilDate::make(int64_t year, unsigned month, unsigned day) {
  const CivilDate date{year, month, day};
  if (!is_valid_date(date)) return std::nullopt;
  return date;
}

CivilDate CivilDate::from_unix_ms(int64_t unix_ms) {
  return civil_from_days(days_from_unix_millis(unix_ms));
}

CivilDate CivilDate::months_before(uint32_t months) const {
  // The month index moves back in 64 bits (a month count near 2^32 does not
  // fit in 32), and the year moves by whole years only, so no product of the
  // year can overflow.
  const int64_t month_index = int64_t{month} - 1 - int64_t{months};
  const int64_t year_shift = floor_div(month_index, 12);
  const auto new_month = static_cast<unsigned>(floor_mod(month_index, 12) + 1);
  int64_t new_year = 0;
  if (__builtin_add_overflow(year, year_shift, &new_year)) {
    if (year_shift < 0) return CivilDate{std::numeric_limits<int64_t>::min(), 1, 1};
    // Only a month beyond 12 moves a date forward; hold it at the last day.
    return CivilDate{std::numeric_limits<int64_t>::max(), 12, 31};
  }
  return CivilDate{new_year, new_month, std::min(day, days_in_month(new_year, new_month))};
}

std::optional<int64_t> days_from_civil(const CivilDate& date) {
  if (!is_valid_date(date)) return std::nullopt;
  // Years start in March so that the leap day ends the year.
  const Int128 year = static_cast<Int128>(date.year) - (date.month <= 2 ? 1 : 0);
  const Int128 era = floor_div128(year, 400);
  const Int128 year_of_era = year - era * 400;
  const unsigned shifted_month = date.month > 2 ? date.month - 3 : date.month + 9;
  const Int128 day_of_year = (153 * shifted_month + 2) / 5 + date.day - 1;
  const Int128 day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const Int128 days = era * kDaysPerEra + day_of_era - kEpochShiftDays;
  if (!fits_int64(days)) return std::nullopt;
  return static_cast<int64_t>(days);
}

CivilDate civil_from_days(int64_t days) {
  const Int128 shifted = static_cast<Int128>(days) + kEpochShiftDays;
  const Int128 era = floor_div128(shifted, kDaysPerEra);
  const Int128 day_of_era = shifted - era * kDaysPerEra;
  const Int128 year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const Int128 day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const Int128 shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const unsigned month =
      static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const Int128 year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  // |days| <= 2^63 keeps |year| below 2^55, so the narrowing is exact.
  return CivilDate{static_cast<int64_t>(year), month, day};
}

std::optional<int64_t> add_days(int64_t days, int64_t delta) {
  int64_t result = 0;
  if (__builtin_add_overflow(days, delta, &result)) return std::nullopt;
  return result;
}

int64_t days_from_unix_millis(int64_t millis) { return floor_div(millis, kMillisPerDay); }

int64_t days_from_unix_seconds(int64_t seconds) { return floor_div(seconds, kSecondsPerDay); }

std::optional<int64_t> unix_millis_from_days(int64_t days) {
  int64_t millis = 0;
  if (__builtin_mul_overflow(days, kMillisPerDay, &millis)) return std::nullopt;
  return millis;
}

std::optional<int64_t> unix_seconds_from_days(int64_t days) {
  int64_t seconds = 0;
  if (__builtin_mul_overflow(days, kSecondsPerDay, &seconds)) return std::nullopt;
  return seconds;
}

std::optional<CivilDateTime> civil_from_unix(const UnixTime& instant, int32_t offset_seconds) {
  int64_t local_seconds = 0;
  if (__builtin_add_overflow(instant.seconds, static_cast<int64_t>(offset_seconds),
                             &local_seconds)) {
    return std::nullopt;
  }
  const int64_t days = floor_div(local_seconds, kSecondsPerDay);
  const int64_t second_of_day = floor_mod(local_seconds, kSecondsPerDay);
  CivilDateTime result;
  result.date = civil_from_days(days);
  result.hour = static_cast<unsigned>(second_of_day / 3600);
  result.minute = static_cast<unsigned>(second_of_day / 60 % 60);
  result.second = static_cast<unsigned>(second_of_day % 60);
  result.nanos = instant.nanos;
  return result;
}

bool is_representable_year(int64_t year) {
  return year >= kMinRepresentableYear && year <= kMaxRepresentableYear;
}

Weekday weekday_from_days(int64_t days) {
  // Day 0 is a Thursday (3 counting from Monday 0).
  return static_cast<Weekday>(floor_mod(floor_mod(days, 7) + 3, 7));
}

std::string_view month_name(unsigned month) {
  if (month < 1 || month > 12) return {};
  return kMonthNames[month - 1];
}

std::string_view month_short_name(unsigned month) {
  if (month < 1 || month > 12) return {};
  return kMonthShortNames[month - 1];
}

std::string_view weekday_name(Weekday weekday) {
  const auto index = static_cast<std::size_t>(weekday);
  return index < kWeekdayNames.size() ? kWeekdayNames[index] : std::string_view{};
}

std::string_view weekday_short_name(Weekday weekday) {
  const auto index = static_cast<std::size_t>(weekday);
  return index < kWeekdayShortNames.size() ? kWeekdayShortNames[index] : std::string_view{};
}

std::optional<CivilDate> parse_ymd(std::string_view text, YearForm form) {
  std::size_t pos = 0;
  auto date = read_date(text, pos, form);
  if (!date || pos != text.size()) return std::nullopt;
  return date;
}

std::string format_year(int64_t year) {
  std::string out;
  if (year >= 0 && year <= 9999) {
    append_two_digits(out, static_cast<unsigned>(year / 100));
    append_two_digits(out, static_cast<unsigned>(year % 100));
    return out;
  }
  // Outside 0000..9999 the sign is always written so the text reads back
  // unambiguously.
  out.push_back(year < 0 ? '-' : '+');
  const uint64_t magnitude =
      year < 0 ? 0 - static_cast<uint64_t>(year) : static_cast<uint64_t>(year);
  char digits[24];
  const int length =
      std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(magnitude));
  out.append(digits, static_cast<std::size_t>(length));
  return out;
}

std::string format_ymd(const CivilDate& date) {
  if (!is_valid_date(date)) throw ProgrammingError("format_ymd called with an invalid date");
  std::string out = format_year(date.year);
  out.push_back('-');
  append_two_digits(out, date.month);
  out.push_back('-');
  append_two_digits(out, date.day);
  return out;
}

std::optional<Rfc3339> parse_rfc3339(std::string_view text) {
  std::size_t pos = 0;
  const auto date = read_date(text, pos, YearForm::FourDigits);
  if (!date) return std::nullopt;
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) return std::nullopt;
  ++pos;
  const auto hour = read_digits(text, pos, 2);
  if (!hour || pos + 2 >= text.size() || text[pos + 2] != ':') return std::nullopt;
  const auto minute = read_digits(text, pos + 3, 2);
  if (!minute || pos + 5 >= text.size() || text[pos + 5] != ':') return std::nullopt;
  const auto second = read_digits(text, pos + 6, 2);
  if (!second) return std::nullopt;
  pos += 8;
  // Second 60 is a leap second; it is accepted and lands on the next second.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t first_digit = pos;
    uint32_t scale = 100'000'000;
    while (pos < text.size() && is_digit(text[pos])) {
      nanos += static_cast<uint32_t>(text[pos] - '0') * scale;
      scale /= 10;  // becomes 0 after nine digits: further digits are dropped
      ++pos;
    }
    if (pos == first_digit) return std::nullopt;
  }

  Rfc3339 result;
  if (pos >= text.size()) return std::nullopt;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    result.zulu = true;
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const bool negative = text[pos] == '-';
    const auto offset_hours = read_digits(text, pos + 1, 2);
    if (!offset_hours || pos + 3 >= text.size() || text[pos + 3] != ':') return std::nullopt;
    const auto offset_minutes = read_digits(text, pos + 4, 2);
    if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
    const int32_t offset = static_cast<int32_t>(*offset_hours * 3600 + *offset_minutes * 60);
    result.offset_seconds = negative ? -offset : offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  // Four-digit years keep every value below far from int64 limits.
  const int64_t days = *days_from_civil(*date);
  const int64_t local_seconds = days * kSecondsPerDay + static_cast<int64_t>(*hour) * 3600 +
                                static_cast<int64_t>(*minute) * 60 + *second;
  result.instant = UnixTime{local_seconds - result.offset_seconds, nanos};
  return result;
}

std::optional<std::string> format_rfc3339(const UnixTime& instant, SecondsFormat format, bool use_z,
                                          int32_t offset_minutes) {
  if (instant.nanos >= kNanosPerSecond)
    throw ProgrammingError("format_rfc3339 called with nanos of 1e9 or more");
  if (offset_minutes < -kMaxOffsetMinutes || offset_minutes > kMaxOffsetMinutes) {
    throw ProgrammingError("format_rfc3339 called with an offset beyond 23:59");
  }
  const auto local = civil_from_unix(instant, offset_minutes * 60);
  if (!local) return std::nullopt;

  std::string out = format_ymd(local->date);
  out.push_back('T');
  append_two_digits(out, local->hour);
  out.push_back(':');
  append_two_digits(out, local->minute);
  out.push_back(':');
  append_two_digits(out, local->second);

  int digits = 0;
  switch (format) {
    case SecondsFormat::Secs:
      digits = 0;
      break;
    case SecondsFormat::Millis:
      digits = 3;
      break;
    case SecondsFormat::Micros:
      digits = 6;
      break;
    case SecondsFormat::Nanos:
      digits = 9;
      break;
    case SecondsFormat::AutoSi:
      if (instant.nanos == 0) {
        digits = 0;
      } else if (instant.nanos % 1'000'000 == 0) {
        digits = 3;
      } else if (instant.nanos % 1'000 == 0) {
        digits = 6;
      } else {
        digits = 9;
      }
      break;
  }
  if (digits > 0) append_fraction(out, instant.nanos, digits);

  if (use_z && offset_minutes == 0) {
    out.push_back('Z');
  } else {
    out.push_back(offset_minutes < 0 ? '-' : '+');
    const unsigned magnitude =
        static_cast<unsigned>(offset_minutes < 0 ? -offset_minutes : offset_minutes);
    append_two_digits(out, magnitude / 60);
    out.push_back(':');
    append_two_digits(out, magnitude % 60);
  }
  return out;
}

std::optional<int32_t> local_utc_offset_seconds(int64_t unix_seconds) {
  if (unix_seconds < std::numeric_limits<std::time_t>::min() ||
      unix_seconds > std::numeric_limits<std::time_t>::max()) {
    return std::nullopt;
  }
  const std::time_t when = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  return static_cast<int32_t>(local.tm_gmtoff);
}

int64_t Clock::now_unix_millis() const {
  const UnixTime instant = now();
  // Real clocks stay far inside the range; saturate rather than wrap for a
  // test clock set to an extreme.
  if (auto millis = instant.unix_millis()) return *millis;
  return instant.seconds < 0 ? std::numeric_limits<int64_t>::min()
                             : std::numeric_limits<int64_t>::max();
}

UnixTime SystemClock::now() const {
  struct timespec spec {};
  clock_gettime(CLOCK_REALTIME, &spec);
  return UnixTime{static_cast<int64_t>(spec.tv_sec), static_cast<uint32_t>(spec.tv_nsec)};
}

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

UnixTime FixedClock::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void FixedClock::set(UnixTime instant) {
  if (instant.nanos >= kNanosPerSecond)
    throw ProgrammingError("FixedClock::set called with nanos of 1e9 or more");
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = instant;
}

void FixedClock::set_unix_millis(int64_t millis) { set(UnixTime::from_unix_millis(millis)); }

void FixedClock::advance_millis(int64_t millis) {
  std::lock_guard<std::mutex> lock(mutex_);
  const UnixTime step = UnixTime::from_unix_millis(millis);
  int64_t seconds = 0;
  if (__builtin_add_overflow(now_.seconds, step.seconds, &seconds)) {
    throw ProgrammingError("FixedClock::advance_millis overflowed");
  }
  uint32_t nanos = now_.nanos + step.nanos;
  if (nanos >= kNanosPerSecond) {
    nanos -= static_cast<uint32_t>(kNanosPerSecond);
    if (__builtin_add_overflow(seconds, int64_t{1}, &seconds)) {
      throw ProgrammingError("FixedClock::advance_millis overflowed");
    }
  }
  now_ = UnixTime{seconds, nanos};
}

FixedClock& FixedClock::operator=(const FixedClock& other) {
  if (this != &other) set(other.now());
  return *this;
}

}  // namespace qm_base
