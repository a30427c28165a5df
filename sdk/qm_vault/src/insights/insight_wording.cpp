// Wording of insight values, dates and comparisons.
#include "qm_vault/insight_wording.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "qm_base/time.h"
#include "qm_base/unicode.h"

namespace qm_vault {
namespace {

constexpr std::string_view kDegree = "\xC2\xB0";

bool is_temperature_unit(std::string_view u) {
  return u.find(kDegree) != std::string_view::npos || u == "C" || u == "F" || u == "degC" ||
         u == "degF";
}

std::string grouped(std::uint64_t magnitude) {
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Largest magnitude that rounds to a 64-bit integer without overflow.
constexpr double kIntegerLimit = 9.2e18;

std::string number_text(double x, double threshold) {
  if (std::abs(x) >= threshold) {
    const long long n = std::llround(x);
    const std::uint64_t magnitude =
        n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
    return n < 0 ? "-" + grouped(magnitude) : grouped(magnitude);
  }
  const double h = std::round(x * 10.0) / 10.0;
  if (std::abs(h - std::round(h)) < 1e-9) return std::to_string(std::llround(h));
  return fmt::format("{:.1f}", h);
}

}  // namespace

bool is_hours_unit(std::string_view unit) {
  const std::string lower = qm_base::ascii_lower(unit);
  return lower == "h" || lower == "hr" || lower == "hrs" || lower == "hour" || lower == "hours";
}

std::string format_insight_value(std::string_view unit, double x) {
  const std::string_view u = qm_base::trim_white_space(unit);
  if (!std::isfinite(x) || std::abs(x) * 60.0 >= kIntegerLimit) {
    // Rounding such a value to an integer is undefined; say what it is.
    std::string text = fmt::format("{}", x);
    return u.empty() ? text : text + " " + std::string(u);
  }
  const bool hours = is_hours_unit(u);
  if (hours || qm_base::eq_ignore_ascii_case(u, "min")) {
    const long long m = std::llround(hours ? x * 60.0 : x);
    if (m >= -59 && m <= 59) return fmt::format("{} min", m);
    if (m % 60 != 0) return fmt::format("{} h {} min", m / 60, m % 60);
    return fmt::format("{} h", m / 60);
  }
  const std::string n = number_text(x, is_temperature_unit(u) ? 100.0 : 40.0);
  const std::string lower = qm_base::ascii_lower(u);
  if (lower.empty()) return n;
  if (lower == "%") return n + std::string(u);
  if (lower == "bpm" || lower == "count/min" || lower == "beats/min") return n + " bpm";
  if (lower.size() == kDegree.size() + 1 && lower.starts_with(kDegree) &&
      (lower.back() == 'c' || lower.back() == 'f')) {
    return n + std::string(u);
  }
  if (lower == "count" || lower == "steps" || lower == "count/day") return n;
  return n + " " + std::string(u);
}

std::string format_month_day(InsightDay day) {
  const qm_base::CivilDate date = qm_base::civil_from_days(day);
  return fmt::format("{} {}", qm_base::month_name(date.month), date.day);
}

std::string format_on_date(InsightDay day) { return "On " + format_month_day(day); }

std::string format_days_through(std::int64_t n, InsightDay day) {
  return fmt::format("the {} days through {}", n, format_month_day(day));
}

std::string format_weekday(InsightDay day) {
  return std::string(qm_base::weekday_name(qm_base::weekday_from_days(day)));
}

std::string format_ymd_day(InsightDay day) {
  return qm_base::format_ymd(qm_base::civil_from_days(day));
}

std::string upper_first(std::string_view text) {
  const auto first = qm_base::decode_utf8(text, 0);
  if (!first) {
    if (text.empty()) return {};
    return std::string(text);
  }
  std::string head;
  qm_base::append_utf8(head, first->code_point);
  return qm_base::to_upper(head) + std::string(text.substr(first->length));
}

std::string_view comparative_word(qm_domain::Measure measure, bool positive) {
  switch (measure) {
    case qm_domain::Measure::Count:
      return positive ? "more" : "fewer";
    case qm_domain::Measure::Amount:
      return positive ? "more" : "less";
    case qm_domain::Measure::Duration:
      return positive ? "longer" : "shorter";
    case qm_domain::Measure::Level:
      return positive ? "higher" : "lower";
  }
  return {};
}

}  // namespace qm_vault
