// The relative date plan (what each date of a text stands for, as a civil day
// or as a tag when it cannot be placed), the earliest date of a text, and the
// date tokens (day+12, day-3~m) that relative-strict texts carry.
//
// Every function is pure; positions are byte offsets into the text given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_deident/calendar.h"
#include "qm_deident/date_finders.h"
#include "qm_deident/records.h"

namespace qm_deident {

inline constexpr std::string_view kDateInvalidTag = "[REDACTED-DATEINVALID]";
inline constexpr std::string_view kDateAmbiguousTag = "[REDACTED-DATEAMBIGUOUS]";

struct ResolvedDate {
  std::size_t start = 0;
  std::size_t end = 0;
  std::int64_t civil_day = 0;
  DatePrecision precision = DatePrecision::Day;
  friend bool operator==(const ResolvedDate&, const ResolvedDate&) = default;
};

struct DateTag {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view tag;  // kDateInvalidTag or kDateAmbiguousTag
  friend bool operator==(const DateTag&, const DateTag&) = default;
};

struct RelativeDatePlan {
  std::vector<ResolvedDate> resolved;       // sorted by start
  std::vector<DateTag> tags;                // in the order found
  std::vector<std::size_t> century_starts;  // starts of placed two-digit-year dates
};

// Reads reference_day, birth_year and median_day of the options.
RelativeDatePlan plan_relative_dates(std::string_view text, const RelativeStrictOptions& options);

// The start of a weekday word written just before a date (Monday, March 5,
// 2020), or `start` itself.
std::size_t weekday_start(std::string_view text, std::size_t start);

// The earliest date of the text that is not a birth date (glued dates
// spaced first; numeric dates month first).
std::optional<std::int64_t> earliest_date_civil_day(std::string_view text);
// The same from the relative date plan with the run's options: two-digit
// years count, numeric dates follow the text's day-first order.
std::optional<std::int64_t> earliest_date_civil_day_with(std::string_view text,
                                                         const RelativeStrictOptions& options);

// The date tokens of a text, in text order.
std::vector<ByteRange> date_token_regions(std::string_view text);
// A copy in which every date token is disarmed by a space after its "day".
std::string escape_date_tokens(std::string_view text);

}  // namespace qm_deident
