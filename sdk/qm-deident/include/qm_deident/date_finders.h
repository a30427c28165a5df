// Finders of dates in free text (clinical notes, converted documents, HL7,
// FHIR and CDA payloads). They report byte ranges; reading a range into a day
// is parse_date_civil_day's job. space_glued_dates prepares a text by
// separating dates that run into the next word or time.
//
// Character tests are on ASCII bytes unless a function says otherwise; a word
// character is an ASCII letter, digit or '_'. Every function is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_deident/records.h"

namespace qm_deident {

using ByteRange = std::pair<std::size_t, std::size_t>;

// Dates written with digits: ISO with dashes or slashes, numbers with dashes
// or slashes, 5JAN2020, compact HL7 date-times, dates with run-on digits and
// year-month numbers where the context says they are dates. Pushes `date`
// spans.
void find_numeric_dates(std::string_view text, std::vector<DeidentSpan>& spans);
// Dates with a month word in English, German, French or Spanish, and dotted
// dates. Pushes `date` spans.
void find_textual_dates(std::string_view text, std::vector<DeidentSpan>& spans);
// Day and English month without a year (12 March, March 12th) and visit
// dates without a year (seen 3/4).
std::vector<ByteRange> find_month_name_dates(std::string_view text);
// Year-month numbers that may or may not be dates (2019.11, 11-2019).
std::vector<ByteRange> find_digit_dates(std::string_view text);

struct TwoDigitYearDate {
  bool has_day = false;
  std::int64_t day = 0;  // as written
  std::size_t start = 0;
  std::size_t end = 0;
  std::int64_t month = 0;  // 1..12
  std::int64_t year = 0;   // two digits, 0..99
  bool swappable = false;  // day and month could be read the other way round
  friend bool operator==(const TwoDigitYearDate&, const TwoDigitYearDate&) = default;
};
// Dates with a two-digit year (3/4/85, 4.3.85, 5-Mar-85, March '85).
std::vector<TwoDigitYearDate> find_two_digit_year_dates(std::string_view text);

struct GluedDate {
  std::size_t date_end = 0;
  std::size_t run_on_digits = 0;  // at least one
};
// A date at pos followed directly by more digits (2020-01-0512345).
std::optional<GluedDate> glued_date_at(std::string_view text, std::size_t pos);
// HH:MM or HHMM with hours <= 23 and minutes <= 59 at pos.
bool time_hhmm_at(std::string_view text, std::size_t pos);
// Whether the text after a number at pos names a unit (mg, %, 3 x 4, mg/dl).
bool unit_after(std::string_view text, std::size_t pos);
// End of an ISO time part (T10:30:00.5+01:00) starting at pos.
std::optional<std::size_t> iso_time_part_end(std::string_view text, std::size_t pos);

struct SpacedText {
  std::string text;
  std::vector<std::size_t> breaks;  // offsets in the unspaced text, sorted, unique
};
// A copy with one space inserted before each position where a date runs into
// the next word or time (2020-03-15Visit, 2020-01-051230).
SpacedText space_glued_dates(std::string_view text);
// The offset in the unspaced text of offset x of the spaced copy: x less the
// blanks inserted before it (logarithmic in the number of breaks).
std::size_t unspaced_offset(const SpacedText& spaced, std::size_t x);

}  // namespace qm_deident
