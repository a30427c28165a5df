// The calendar core of the engine: civil days, date validity, month words,
// the time and compact date-time recognisers the finders share, the reading
// of one date text into a civil day, and the tier-2 date shifter.
//
// A civil day is a signed count of days from 1970-01-01 (day 0) in the
// proleptic Gregorian calendar. Day arithmetic is checked: a calendar date or
// day further than 10^9 days from the epoch is malformed and gives none, so no
// input can overflow. Character tests are on ASCII bytes unless a function
// says otherwise. Every function is pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm_deident {

// Days further than this from 1970-01-01 are not days the engine handles.
inline constexpr std::int64_t kMaxCivilDayMagnitude = 1'000'000'000;
// A calendar date is only a date when its year lies in this range.
inline constexpr std::int64_t kMinDateYear = 1800;
inline constexpr std::int64_t kMaxDateYear = 2200;

struct CivilDate {
  std::int64_t year = 0;
  std::int64_t month = 0;  // 1..12
  std::int64_t day = 0;    // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The civil day of a calendar date. Months and days out of range are carried
// (month 13 is January of the next year). None when the result lies further
// than kMaxCivilDayMagnitude from the epoch.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month,
                                            std::int64_t day);
// The calendar date of a civil day; none beyond kMaxCivilDayMagnitude.
std::optional<CivilDate> civil_from_days(std::int64_t day);
// 1800 <= year <= 2200, a real month, and a day that exists in that month.
bool is_valid_civil_date(std::int64_t year, std::int64_t month, std::int64_t day);
// Month number of an already lower-cased month word in English, German,
// French or Spanish ("sept", "märz", "août"); exact words only.
std::optional<int> month_from_name(std::string_view lower_word);

// End of a time of day (10:30, 10:30:15 pm EST, 10:30Z) starting at pos.
std::optional<std::size_t> time_suffix_at(std::string_view text, std::size_t pos);
// End of a compact date-time YYYYMMDD[HH[MM[SS[.f]]]][+-ZZZZ] starting at pos.
std::optional<std::size_t> compact_datetime_at(std::string_view text, std::size_t pos);
// Exactly three signed decimal 64-bit integers separated by `separator`.
std::optional<std::array<std::int64_t, 3>> split_three_numbers(std::string_view text,
                                                               char separator);
// 2020.03.05 or 05.03.2020 as (year, month, day); month and day unchecked.
std::optional<CivilDate> dotted_date_parts(std::string_view text);

struct WordedDate {
  std::int64_t year = 0;
  int month = 0;
  std::optional<std::int64_t> day;
};
// A date written with a month word (5th of March, 2020; March 2020).
std::optional<WordedDate> worded_date_parts(std::string_view text);

// The text without a trailing time of day that follows a blank
// ("2020-03-05 10:30 am" gives "2020-03-05").
std::string_view without_time_of_day(std::string_view text);

enum class DatePrecision : std::uint8_t { Day = 0, Month = 1 };

struct ParsedDate {
  std::int64_t civil_day = 0;
  DatePrecision precision = DatePrecision::Day;
  friend bool operator==(const ParsedDate&, const ParsedDate&) = default;
};

// Reads one isolated date text. `day_first` says the document writes numeric
// dates day first. A month-precision date stands for the first of the month.
std::optional<ParsedDate> parse_date_civil_day(std::string_view text, bool day_first);

// The date text moved by `offset_days` and written back (ISO, slash or
// month form); the time of day is dropped. None when the text is no date the
// shifter reads or the shifted day is out of range.
std::optional<std::string> shift_date_text(std::string_view text, std::int64_t offset_days);

}  // namespace qm_deident
