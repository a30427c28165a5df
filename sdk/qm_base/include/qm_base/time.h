// Calendar dates, RFC 3339 timestamps and the injectable clock.
//
// Days are signed 64-bit counts from 1970-01-01 (day 0) in the proleptic
// Gregorian calendar; years are signed 64-bit astronomical years (year 0 is
// 1 BCE). Conversions that could overflow return std::nullopt instead.
//
// Text forms are strict:
//   - "%Y-%m-%d": exactly four year digits, two month digits, two day digits,
//     hyphens, and a day that exists ("2023-02-29" is refused). Callers that
//     must carry years outside 0000..9999 may opt into the signed form
//     ("+10000-01-01", "-0001-12-31") that format_ymd writes for such years.
//   - RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS[.frac](Z|+hh:mm|-hh:mm)"; "T"
//     or "t", "Z" or "z"; seconds required; a fraction of one or more digits
//     (digits beyond nanoseconds are dropped). A leap second (second 60) is
//     accepted and read as the first instant after second 59 (as the
//     instant 23:59:60 maps onto the next minute's 00 in Unix time).
//
// Everything here is stateless and thread-safe except FixedClock, whose
// setters are synchronised.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qm_base {

// A calendar date. Valid when 1 <= month <= 12 and 1 <= day <= the month's
// length in that year. Dates order by year, then month, then day.
struct CivilDate {
  int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;

  // The date of a year, month and day when that day exists; none otherwise.
  static std::optional<CivilDate> make(int64_t year, unsigned month, unsigned day);
  // The UTC day of a count of milliseconds since 1970-01-01T00:00Z, floored
  // (-1 ms is 1969-12-31). Every count has one.
  static CivilDate from_unix_ms(int64_t unix_ms);
  // The date `months` months earlier, its day clamped to the new month's
  // length ("2024-03-31" one month back is "2024-02-29"). Never fails: a date
  // that would fall before the lowest int64 year is held at January 1 of that
  // year, which still compares before every other date.
  CivilDate months_before(uint32_t months) const;

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// A calendar date with a time of day (UTC unless a caller says otherwise).
struct CivilDateTime {
  CivilDate date;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  uint32_t nanos = 0;

  friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

// An instant: whole seconds since 1970-01-01T00:00:00Z (floored) plus
// 0 <= nanos < 1'000'000'000.
struct UnixTime {
  int64_t seconds = 0;
  uint32_t nanos = 0;

  // Milliseconds since the epoch, the fraction truncated toward the past;
  // nullopt on overflow.
  std::optional<int64_t> unix_millis() const;
  // The instant of a count of milliseconds (floored, so -1 ms is
  // 1969-12-31T23:59:59.999Z).
  static UnixTime from_unix_millis(int64_t millis);

  friend bool operator==(const UnixTime&, const UnixTime&) = default;
  friend auto operator<=>(const UnixTime&, const UnixTime&) = default;
};

// Constants of the calendar.
inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr int64_t kMillisPerDay = 86'400'000;

// Division and remainder rounding toward negative infinity. REQUIRES:
// divisor > 0.
int64_t floor_div(int64_t value, int64_t divisor);
int64_t floor_mod(int64_t value, int64_t divisor);

bool is_leap_year(int64_t year);
// Days in the month (28 to 31); 0 when month is not 1 to 12.
unsigned days_in_month(int64_t year, unsigned month);
bool is_valid_date(const CivilDate& date);

// Day number of a date. Returns nullopt when the date is not valid or the
// count does not fit.
std::optional<int64_t> days_from_civil(const CivilDate& date);
// Date of a day number. Every int64 day number has one (years stay far
// inside int64).
CivilDate civil_from_days(int64_t days);
// days + delta; nullopt on overflow.
std::optional<int64_t> add_days(int64_t days, int64_t delta);

// UTC day number of an instant (floored): -1 ms is day -1.
int64_t days_from_unix_millis(int64_t millis);
int64_t days_from_unix_seconds(int64_t seconds);
// Milliseconds / seconds at the start (00:00 UTC) of a day; nullopt on
// overflow.
std::optional<int64_t> unix_millis_from_days(int64_t days);
std::optional<int64_t> unix_seconds_from_days(int64_t days);

// UTC calendar date and time of an instant shifted by offset_seconds (the
// local time at that UTC offset); nullopt on overflow.
std::optional<CivilDateTime> civil_from_unix(const UnixTime& instant, int32_t offset_seconds = 0);

// The calendar range the core treats as representable: that of chrono's
// date type, so that texts exchanged with Rust peers stay readable on both
// sides. Callers that must refuse or replace dates "outside the
// representable range" test the year against it.
inline constexpr int64_t kMinRepresentableYear = -262'143;
inline constexpr int64_t kMaxRepresentableYear = 262'142;
bool is_representable_year(int64_t year);

// Weekdays, numbered Monday 0 to Sunday 6.
enum class Weekday : uint8_t { Monday = 0, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday };
// Weekday of a day number (day 0, 1970-01-01, is a Thursday).
Weekday weekday_from_days(int64_t days);

// English names: "January".."December", "Jan".."Dec"; "Monday".."Sunday",
// "Mon".."Sun". A month outside 1 to 12 gives "".
std::string_view month_name(unsigned month);
std::string_view month_short_name(unsigned month);
std::string_view weekday_name(Weekday weekday);
std::string_view weekday_short_name(Weekday weekday);

// How many year digits "%Y" reads.
enum class YearForm {
  // Exactly four digits, 0000 to 9999 (the default everywhere).
  FourDigits,
  // Four digits, or a sign followed by four or more digits (as written by
  // format_ymd for years outside 0000..9999).
  Signed,
};

// Parses a whole text as "%Y-%m-%d". Returns the date, or nullopt when the
// text is not exactly that form or names a day that does not exist.
std::optional<CivilDate> parse_ymd(std::string_view text, YearForm form = YearForm::FourDigits);
// Writes "%Y-%m-%d": years 0 to 9999 as four digits, others with a sign and
// at least four digits ("-0001", "+10000"). REQUIRES: a valid date (an invalid
// one throws ProgrammingError).
std::string format_ymd(const CivilDate& date);
// Writes "%Y" as format_ymd writes the year.
std::string format_year(int64_t year);

// A parsed RFC 3339 date-time: the instant in UTC and the offset written.
struct Rfc3339 {
  UnixTime instant;
  // The written offset in seconds east of UTC ("-05:00" is -18000).
  int32_t offset_seconds = 0;
  // Whether the offset was written as "Z"/"z".
  bool zulu = false;

  // instant.unix_millis(): milliseconds, fraction truncated toward the past.
  std::optional<int64_t> unix_millis() const { return instant.unix_millis(); }
};

// Parses a whole text as an RFC 3339 date-time (rules in the file comment).
// Returns nullopt on any deviation: missing seconds, a bad separator, an
// offset without colon, hours beyond 23, minutes or offset minutes beyond 59,
// a day that does not exist, trailing text.
std::optional<Rfc3339> parse_rfc3339(std::string_view text);

// Fraction digits written by format_rfc3339.
enum class SecondsFormat {
  Secs,    // none
  Millis,  // always 3
  Micros,  // always 6
  Nanos,   // always 9
  // none when the nanoseconds are 0; else 3 when they are whole
  // milliseconds, 6 when whole microseconds, else 9.
  AutoSi,
};

// Writes an instant as RFC 3339 "YYYY-MM-DDTHH:MM:SS[.fff]+hh:mm" in the time
// of offset_minutes east of UTC. With use_z and offset 0 the suffix is "Z",
// otherwise "+00:00" style. Digits of the fraction beyond the chosen
// precision are truncated. Years outside 0000..9999 are written as
// format_year writes them. REQUIRES: instant.nanos < 1e9 and
// |offset_minutes| <= 1439 (else ProgrammingError). Returns nullopt only when
// the instant is so far out that its date overflows.
std::optional<std::string> format_rfc3339(const UnixTime& instant, SecondsFormat format, bool use_z,
                                          int32_t offset_minutes = 0);

// The offset of the local time zone from UTC, in seconds east, at an instant;
// nullopt when the system cannot say.
std::optional<int32_t> local_utc_offset_seconds(int64_t unix_seconds);

// The source of the current time. Components take a Clock so tests can fix or
// move time. Implementations are thread-safe.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current instant.
  virtual UnixTime now() const = 0;
  // Milliseconds since the Unix epoch (negative before 1970).
  int64_t now_unix_millis() const;
  // Whole seconds since the Unix epoch (floored).
  int64_t now_unix_seconds() const { return now().seconds; }
};

// The operating system's real-time clock.
class SystemClock final : public Clock {
 public:
  UnixTime now() const override;
  // A process-wide instance.
  static const SystemClock& instance();
};

// A clock that stands still until told otherwise; for tests.
class FixedClock final : public Clock {
 public:
  // REQUIRES: start.nanos < 1e9 (else ProgrammingError).
  explicit FixedClock(UnixTime start = {}) { set(start); }
  static FixedClock at_unix_millis(int64_t millis) {
    return FixedClock(UnixTime::from_unix_millis(millis));
  }

  UnixTime now() const override;
  void set(UnixTime instant);
  void set_unix_millis(int64_t millis);
  // Moves the clock forward (or back, for a negative value) by millis.
  void advance_millis(int64_t millis);

  FixedClock(const FixedClock& other) : now_(other.now()) {}
  FixedClock& operator=(const FixedClock& other);

 private:
  mutable std::mutex mutex_;
  UnixTime now_;
};

}  // namespace qm_base
