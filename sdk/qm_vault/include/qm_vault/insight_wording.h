// The wording pieces every insight sentence shares: a number with its unit,
// durations in minutes and hours, English dates, the comparative word of a
// kind of measurement and a capitalised first letter. Deterministic and
// independent of the locale (comma thousands separator, point decimals).
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qm_domain/signal_kinds.h"
#include "qm_vault/insights.h"

namespace qm_vault {

// "h", "hr", "hrs", "hour" or "hours", ASCII case-insensitive.
bool is_hours_unit(std::string_view unit);

// A value with its unit: "8,000", "62 bpm", "7 h 30 min", "36.6°C", "62.4 kg".
// A value that is not finite is written as "nan", "inf" or "-inf" with the
// unit, never rounded to an integer.
std::string format_insight_value(std::string_view unit, double x);

std::string format_month_day(InsightDay day);                     // "March 5"
std::string format_on_date(InsightDay day);                       // "On March 5"
std::string format_days_through(std::int64_t n, InsightDay day);  // "the 3 days through March 5"
std::string format_weekday(InsightDay day);                       // "Monday"
std::string format_ymd_day(InsightDay day);                       // "2024-03-05"

// The first character upper-cased (full mapping), the rest unchanged.
std::string upper_first(std::string_view text);

// "more"/"fewer", "more"/"less", "longer"/"shorter", "higher"/"lower"; the
// second word also for a difference of exactly 0.
std::string_view comparative_word(qm_domain::Measure measure, bool positive);

}  // namespace qm_vault
