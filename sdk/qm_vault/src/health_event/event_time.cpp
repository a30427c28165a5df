// Time and date resolution of Health Event statements: the ordered date
// rules, the clock time, the long-ago phrases, durations, 'all day' and
// 'until', each against a pinned now and a fixed UTC offset.
#include "qm_vault/health_event/event_time.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "health_event/patterns.h"
#include "qm_base/unicode.h"

namespace qm_vault::health_event {
namespace {

using qm_base::CivilDate;
namespace pt = patterns;

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kWeekMs = 604'800'000;

bool in_calendar(const CivilDate& date) { return qm_base::is_representable_year(date.year); }

std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// The local date of an instant; none when it leaves the calendar.
std::optional<CivilDate> local_date(std::int64_t ms, std::int32_t offset_seconds) {
  auto shifted = checked_add(ms, static_cast<std::int64_t>(offset_seconds) * 1000);
  if (!shifted) return std::nullopt;
  const CivilDate date = qm_base::civil_from_days(qm_base::days_from_unix_millis(*shifted));
  if (!in_calendar(date)) return std::nullopt;
  return date;
}

// The instant at which a date begins at the offset; none when it cannot be
// computed.
std::optional<std::int64_t> local_midnight(const CivilDate& date, std::int32_t offset_seconds) {
  if (!in_calendar(date)) return std::nullopt;
  auto days = qm_base::days_from_civil(date);
  if (!days) return std::nullopt;
  auto ms = qm_base::unix_millis_from_days(*days);
  if (!ms) return std::nullopt;
  return checked_add(*ms, -static_cast<std::int64_t>(offset_seconds) * 1000);
}

std::optional<CivilDate> add_days(const CivilDate& date, std::int64_t delta) {
  auto days = qm_base::days_from_civil(date);
  if (!days) return std::nullopt;
  auto moved = qm_base::add_days(*days, delta);
  if (!moved) return std::nullopt;
  CivilDate out = qm_base::civil_from_days(*moved);
  if (!in_calendar(out)) return std::nullopt;
  return out;
}

// Reads ASCII digits only: other digits that \d also matches, and runs too
// long for 64 bits, cannot be read.
std::optional<std::int64_t> ascii_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
      return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> count_value(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, std::int64_t>, 21> kWords = {{
      {"a", 1},         {"an", 1},      {"one", 1},     {"two", 2},     {"three", 3},
      {"four", 4},      {"five", 5},    {"six", 6},     {"seven", 7},   {"eight", 8},
      {"nine", 9},      {"ten", 10},    {"eleven", 11}, {"twelve", 12}, {"fifteen", 15},
      {"twenty", 20},   {"thirty", 30}, {"few", 3},     {"a few", 3},   {"a couple", 2},
      {"couple of", 2},
  }};
  if (!word.empty() && word.front() >= '0' && word.front() <= '9') return ascii_number(word);
  if (word == "a couple of") return 2;
  for (const auto& [name, value] : kWords) {
    if (name == word) return value;
  }
  // A group of non-ASCII digits.
  return ascii_number(word);
}

std::string_view unit_base(std::string_view unit) {
  while (!unit.empty() && unit.back() == 's') unit.remove_suffix(1);
  return unit;
}

std::optional<std::int64_t> unit_length_ms(std::string_view unit) {
  const std::string_view base = unit_base(unit);
  if (base == "min" || base == "minute") return kMinuteMs;
  if (base == "hr" || base == "hour") return kHourMs;
  if (base == "day") return kDayMs;
  if (base == "week") return kWeekMs;
  return std::nullopt;
}

std::optional<unsigned> month_number(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, unsigned>, 24> kMonths = {{
      {"jan", 1},  {"january", 1},  {"feb", 2},    {"february", 2},  {"mar", 3},  {"march", 3},
      {"apr", 4},  {"april", 4},    {"may", 5},    {"jun", 6},       {"june", 6}, {"jul", 7},
      {"july", 7}, {"aug", 8},      {"august", 8}, {"sep", 9},       {"sept", 9}, {"september", 9},
      {"oct", 10}, {"october", 10}, {"nov", 11},   {"november", 11}, {"dec", 12}, {"december", 12},
  }};
  for (const auto& [text, number] : kMonths) {
    if (text == name) return number;
  }
  return std::nullopt;
}

std::optional<unsigned> weekday_number(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  for (unsigned i = 0; i < kDays.size(); ++i) {
    if (kDays[i] == name) return i;
  }
  return std::nullopt;
}

// The context every rule works in.
struct Clock {
  std::int64_t now_ms;
  std::int32_t offset_seconds;
  CivilDate today;

  EventTime day_start(const CivilDate& date) const {
    return EventTime{local_midnight(date, offset_seconds).value_or(now_ms), DatePrecision::Day, {}};
  }
  std::optional<EventTime> day_start(const std::optional<CivilDate>& date) const {
    if (!date) return std::nullopt;
    return day_start(*date);
  }
  std::optional<EventTime> month_start(std::int64_t year, std::int64_t month) const {
    if (month < 1 || month > 12) return std::nullopt;
    auto first = CivilDate::make(year, static_cast<unsigned>(month), 1);
    if (!first || !in_calendar(*first)) return std::nullopt;
    return EventTime{
        local_midnight(*first, offset_seconds).value_or(now_ms), DatePrecision::Month, {}};
  }
  std::optional<EventTime> year_start(std::int64_t year) const {
    if (!qm_base::is_representable_year(year)) return std::nullopt;
    return EventTime{local_midnight(CivilDate{year, 1, 1}, offset_seconds).value_or(now_ms),
                     DatePrecision::Year,
                     {}};
  }
  std::optional<CivilDate> previous_weekday(unsigned weekday) const {
    auto days = qm_base::days_from_civil(today);
    if (!days) return std::nullopt;
    const auto current = static_cast<std::int64_t>(qm_base::weekday_from_days(*days));
    std::int64_t back = (current - static_cast<std::int64_t>(weekday) + 7) % 7;
    if (back == 0) back = 7;
    return add_days(today, -back);
  }
  std::optional<CivilDate> latest_month_day(unsigned month, std::int64_t day) const {
    if (day < 1 || day > 31) return std::nullopt;
    const auto d = static_cast<unsigned>(day);
    if (auto date = CivilDate::make(today.year, month, d); date && *date <= today) return date;
    return CivilDate::make(today.year - 1, month, d);
  }
  // The instant `seconds` after the local midnight of date.
  std::optional<std::int64_t> at_clock(const CivilDate& date, std::int64_t seconds) const {
    auto midnight = local_midnight(date, offset_seconds);
    if (!midnight) return std::nullopt;
    return checked_add(*midnight, seconds * 1000);
  }
};

std::optional<EventTime> full_date(const Clock& clock, std::optional<std::int64_t> year,
                                   std::optional<unsigned> month, std::optional<std::int64_t> day) {
  if (!year || !month || !day || *day < 1 || *day > 31) return std::nullopt;
  return clock.day_start(CivilDate::make(*year, *month, static_cast<unsigned>(*day)));
}

std::optional<EventTime> date_of_rule(std::size_t rule, const qm_base::Captures& caps,
                                      const Clock& clock) {
  const CivilDate& today = clock.today;
  switch (rule) {
    case 0: {
      auto month = ascii_number(caps.str(2));
      if (!month || *month < 1 || *month > 12) return std::nullopt;
      return full_date(clock, ascii_number(caps.str(1)), static_cast<unsigned>(*month),
                       ascii_number(caps.str(3)));
    }
    case 1:
      return full_date(clock, ascii_number(caps.str(3)), month_number(caps.str(1)),
                       ascii_number(caps.str(2)));
    case 2:
      return full_date(clock, ascii_number(caps.str(3)), month_number(caps.str(2)),
                       ascii_number(caps.str(1)));
    case 3: {
      auto year = ascii_number(caps.str(2));
      auto month = month_number(caps.str(1));
      if (!year || !month) return std::nullopt;
      return clock.month_start(*year, *month);
    }
    case 4:
    case 5: {
      auto month = month_number(caps.str(rule == 4 ? 1 : 2));
      auto day = ascii_number(caps.str(rule == 4 ? 2 : 1));
      if (!month || !day) return std::nullopt;
      return clock.day_start(clock.latest_month_day(*month, *day));
    }
    case 6: {
      auto month = month_number(caps.str(1));
      if (!month) return std::nullopt;
      const std::int64_t year = *month > today.month ? today.year - 1 : today.year;
      return clock.month_start(year, *month);
    }
    case 7:
    case 18: {
      auto year = ascii_number(caps.str(1));
      if (!year) return std::nullopt;
      return clock.year_start(*year);
    }
    case 8: {
      auto n = count_value(caps.str(1));
      if (!n) return std::nullopt;
      const std::string_view unit = unit_base(caps.str(2));
      if (unit == "min" || unit == "minute" || unit == "hr" || unit == "hour") {
        auto back = checked_mul(*n, *unit_length_ms(unit));
        if (!back) return std::nullopt;
        auto at = checked_add(clock.now_ms, -*back);
        if (!at) return std::nullopt;
        return EventTime{*at, DatePrecision::Instant, {}};
      }
      if (unit == "day" || unit == "week") {
        auto days = unit == "day" ? std::optional<std::int64_t>(*n) : checked_mul(*n, 7);
        if (!days || *days == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        return clock.day_start(add_days(today, -*days));
      }
      if (unit == "month") {
        // Months counted from year 0, so that crossing years is plain arithmetic.
        auto index = checked_add(today.year * 12, static_cast<std::int64_t>(today.month) - 1);
        if (!index) return std::nullopt;
        auto back = checked_add(*index, -*n);
        if (!back) return std::nullopt;
        return clock.month_start(qm_base::floor_div(*back, 12), qm_base::floor_mod(*back, 12) + 1);
      }
      if (unit == "year") {
        auto year = checked_add(today.year, -*n);
        if (!year) return std::nullopt;
        return clock.year_start(*year);
      }
      return std::nullopt;
    }
    case 9:
      return clock.day_start(add_days(today, -2));
    case 10:
    case 11:
      return clock.day_start(add_days(today, -1));
    case 12:
      return clock.day_start(today);
    case 13: {
      auto weekday = weekday_number(caps.str(1));
      if (!weekday) return std::nullopt;
      return clock.day_start(clock.previous_weekday(*weekday));
    }
    case 14:
      return clock.day_start(add_days(today, -7));
    case 15: {
      const CivilDate previous = today.months_before(1);
      return clock.month_start(previous.year, previous.month);
    }
    case 16:
      return clock.year_start(today.year - 1);
    case 17: {
      auto at = checked_add(clock.now_ms, kDayMs);
      if (!at) return std::nullopt;
      return EventTime{*at, DatePrecision::Day, {}};
    }
    default:
      return std::nullopt;
  }
}

// The first match of a date rule. A weekday directly after "next " belongs to
// the future phrases, not to the weekday rule.
std::optional<qm_base::Captures> match_rule(std::size_t rule, std::string_view text) {
  const qm_base::Regex& re = pt::date_rules()[rule];
  if (rule != 13) return pt::captures(re, text);
  for (qm_base::Captures& caps : pt::captures_all(re, text)) {
    auto weekday = caps.get(1);
    if (weekday && weekday->start >= 5 && text.substr(weekday->start - 5, 5) == "next ") continue;
    return std::move(caps);
  }
  return std::nullopt;
}

// Seconds after midnight of the first clock time, or none when it is absent
// or not a time of day.
std::optional<std::pair<std::int64_t, TextSpan>> clock_time(std::string_view text) {
  auto caps = pt::captures(pt::clock_time_re(), text);
  if (!caps) return std::nullopt;
  std::optional<std::int64_t> hour;
  std::optional<std::int64_t> minute;
  if (caps->get(1)) {
    hour = ascii_number(caps->str(1));
    minute = caps->get(2) ? ascii_number(caps->str(2)) : std::optional<std::int64_t>(0);
    if (hour) {
      const std::string_view meridiem = caps->str(3);
      if (!meridiem.empty() && meridiem.front() == 'p') {
        if (*hour < 12) *hour += 12;
      } else if (*hour == 12) {
        *hour = 0;
      }
    }
  } else {
    hour = ascii_number(caps->str(4));
    minute = ascii_number(caps->str(5));
  }
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  const qm_base::Match& whole = caps->whole();
  return std::pair{*hour * 3600 + *minute * 60, TextSpan{whole.start, whole.end}};
}

TextSpan span_of(const qm_base::Match& match) { return TextSpan{match.start, match.end}; }

}  // namespace

std::string_view date_precision_name(DatePrecision precision) {
  switch (precision) {
    case DatePrecision::Instant:
      return "instant";
    case DatePrecision::Day:
      return "day";
    case DatePrecision::Month:
      return "month";
    case DatePrecision::Year:
      return "year";
  }
  return "instant";
}

std::int32_t clamp_offset_minutes(std::int32_t utc_offset_minutes) {
  return std::clamp<std::int32_t>(utc_offset_minutes, -840, 840);
}

TimeResolution resolve_event_time(std::string_view lowered, std::int64_t now_ms,
                                  std::int32_t offset_seconds) {
  const Clock clock{now_ms, offset_seconds,
                    local_date(now_ms, offset_seconds).value_or(CivilDate{1970, 1, 1})};
  TimeResolution out;

  // 1. The first date rule that matches anywhere wins.
  bool rule_matched = false;
  std::optional<EventTime> dated;
  for (std::size_t rule = 0; rule < pt::kDateRuleCount; ++rule) {
    auto caps = match_rule(rule, lowered);
    if (!caps) continue;
    rule_matched = true;
    out.spans.push_back(span_of(caps->whole()));
    dated = date_of_rule(rule, *caps, clock);
    break;
  }

  // 2. Clock time.
  std::optional<std::int64_t> clock_seconds;
  if (auto found = clock_time(lowered)) {
    clock_seconds = found->first;
    out.spans.push_back(found->second);
  }

  // 3. Only a long-ago phrase: no time at all.
  if (!rule_matched) {
    if (auto long_ago = pt::find(pt::long_ago_re(), lowered)) {
      out.spans.assign(1, span_of(*long_ago));
      out.vague_past = true;
      return out;
    }
  }

  // 4. Start and precision.
  EventTime start{now_ms, DatePrecision::Instant, {}};
  if (dated) {
    start = *dated;
    if (start.precision == DatePrecision::Day && clock_seconds) {
      if (auto date = local_date(start.event_time_ms, offset_seconds)) {
        if (auto at = clock.at_clock(*date, *clock_seconds)) {
          start = EventTime{*at, DatePrecision::Instant, {}};
        }
      }
    }
  } else if (rule_matched) {
    if (clock_seconds) {
      start.event_time_ms = clock.at_clock(clock.today, *clock_seconds).value_or(now_ms);
    }
  } else if (clock_seconds) {
    auto at = clock.at_clock(clock.today, *clock_seconds);
    if (at && *at > now_ms) {
      if (auto yesterday = add_days(clock.today, -1))
        at = clock.at_clock(*yesterday, *clock_seconds);
    }
    start.event_time_ms = at.value_or(now_ms);
  } else if (pt::matches(pt::all_day_re(), lowered)) {
    start = clock.day_start(clock.today);
  }

  // 5. End.
  std::optional<std::int64_t> end;
  if (auto duration = pt::captures(pt::duration_re(), lowered)) {
    out.spans.push_back(span_of(duration->whole()));
    auto n = count_value(duration->str(1));
    auto length = unit_length_ms(duration->str(2));
    if (n && length) {
      if (auto span = checked_mul(*n, *length)) end = checked_add(start.event_time_ms, *span);
    }
  } else if (auto all_day = pt::find(pt::all_day_re(), lowered)) {
    out.spans.push_back(span_of(*all_day));
    if (auto date = local_date(start.event_time_ms, offset_seconds)) {
      if (all_day->text.ends_with("day")) {
        if (auto next = add_days(*date, 1)) end = local_midnight(*next, offset_seconds);
      } else {
        end = clock.at_clock(*date, 17 * 3600);
        if (start.precision == DatePrecision::Day) {
          if (auto noon = clock.at_clock(*date, 12 * 3600)) {
            start = EventTime{*noon, DatePrecision::Instant, {}};
          }
        }
      }
    }
  } else if (auto until = pt::captures(pt::until_re(), lowered)) {
    out.spans.push_back(span_of(until->whole()));
    const std::string_view word = until->str(1);
    std::optional<CivilDate> until_date;
    if (word == "today" || word == "this morning") {
      until_date = clock.today;
    } else if (word == "yesterday") {
      until_date = add_days(clock.today, -1);
    } else if (auto weekday = weekday_number(word)) {
      until_date = clock.previous_weekday(*weekday);
    }
    if (until_date) {
      if (auto next = add_days(*until_date, 1)) {
        auto midnight = local_midnight(*next, offset_seconds);
        if (midnight && *midnight > start.event_time_ms) end = midnight;
      }
    }
  }

  // 6. An end never lies after now, unless the start itself does.
  if (end) end = std::min(*end, std::max(now_ms, start.event_time_ms));
  start.end_time_ms = end;
  out.time = start;
  return out;
}

std::optional<EventTime> event_time_from_text(std::string_view text, std::int64_t now_ms,
                                              std::int32_t utc_offset_minutes) {
  const std::string lowered = qm_base::ascii_lower(text);
  const std::int32_t offset_seconds = clamp_offset_minutes(utc_offset_minutes) * 60;
  TimeResolution resolution = resolve_event_time(lowered, now_ms, offset_seconds);
  if (resolution.vague_past || resolution.spans.empty()) return std::nullopt;
  return resolution.time;
}

bool after_now(const EventTime& event, std::int64_t now_ms, std::int32_t utc_offset_minutes) {
  const std::int32_t offset_seconds = clamp_offset_minutes(utc_offset_minutes) * 60;
  auto event_date = local_date(event.event_time_ms, offset_seconds);
  auto today = local_date(now_ms, offset_seconds);
  if (!event_date || !today) return event.event_time_ms > now_ms;
  switch (event.precision) {
    case DatePrecision::Instant:
      return event.event_time_ms > now_ms;
    case DatePrecision::Day:
      return *event_date > *today;
    case DatePrecision::Month:
      return std::pair{event_date->year, event_date->month} > std::pair{today->year, today->month};
    case DatePrecision::Year:
      return event_date->year > today->year;
  }
  return event.event_time_ms > now_ms;
}

bool before_birth(const EventTime& event, const CivilDate& birth_date,
                  std::int32_t utc_offset_minutes) {
  const std::int32_t offset_seconds = clamp_offset_minutes(utc_offset_minutes) * 60;
  auto date = local_date(event.event_time_ms, offset_seconds);
  if (!date) return false;
  switch (event.precision) {
    case DatePrecision::Instant:
    case DatePrecision::Day:
      return *date < birth_date;
    case DatePrecision::Month:
      return std::pair{date->year, date->month} < std::pair{birth_date.year, birth_date.month};
    case DatePrecision::Year:
      return date->year < birth_date.year;
  }
  return false;
}

std::optional<CivilDate> local_day(std::int64_t time_ms, std::int32_t utc_offset_minutes) {
  return local_date(time_ms, clamp_offset_minutes(utc_offset_minutes) * 60);
}

}  // namespace qm_vault::health_event
