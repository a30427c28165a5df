// The clinical time of a record payload: the fixed order of time fields per node
// type, the parsing of date and timestamp texts, the precision and source
// overrides of a payload's extensions, and the period a time covers.
//
// Payloads come from outside: every member is read leniently (a member of the
// wrong JSON type counts as missing) and every number is range-checked before
// any arithmetic, so no payload reaches undefined behaviour.
#include "qm_domain/clinical_time.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_base/unicode.h"

namespace qm_domain {

std::string_view as_str(DateSource source) {
  switch (source) {
    case DateSource::Event:
      return "event";
    case DateSource::Effective:
      return "effective";
    case DateSource::Observed:
      return "observed";
    case DateSource::ClinicalDate:
      return "clinical_date";
    case DateSource::Recorded:
      return "recorded";
    case DateSource::Document:
      return "document";
    case DateSource::Entered:
      return "entered";
  }
  return "event";
}

namespace clinical_time {
namespace {

using json = qm_base::Json;

// The text at a pointer, or nullopt when absent or not a JSON text.
std::optional<std::string_view> text_at(const json& root, std::string_view pointer) {
  const json* value = qm_base::json_pointer(root, pointer);
  return value == nullptr ? std::nullopt : qm_base::as_str(*value);
}

// Noon UTC of a calendar day, or nullopt when the day cannot be counted.
std::optional<std::int64_t> noon_ms(const qm_base::CivilDate& date) {
  const auto days = qm_base::days_from_civil(date);
  if (!days) return std::nullopt;
  const auto midnight = qm_base::unix_millis_from_days(*days);
  std::int64_t noon = 0;
  if (!midnight || __builtin_add_overflow(*midnight, kNoonMs, &noon)) return std::nullopt;
  return noon;
}

// The UTC calendar date of an instant as "%Y-%m-%d", or nullopt when its year
// lies outside the representable date range.
std::optional<std::string> utc_date_text(std::int64_t ms) {
  const auto civil = qm_base::civil_from_days(qm_base::days_from_unix_millis(ms));
  if (!qm_base::is_representable_year(civil.year)) return std::nullopt;
  return qm_base::format_ymd(civil);
}

// A JSON value read as milliseconds since the epoch: a whole number that fits
// a signed 64-bit integer and whose magnitude exceeds the floor (both bounds are
// compared, so the smallest integer needs no absolute value).
std::optional<ParsedTime> time_from_millis(const json* value) {
  if (value == nullptr) return std::nullopt;
  const auto read = qm_base::as_i64(*value);
  if (!read) return std::nullopt;
  const std::int64_t ms = *read;
  if (!(ms > kMillisMagnitudeFloor || ms < -kMillisMagnitudeFloor)) return std::nullopt;
  auto date = utc_date_text(ms);
  if (!date) return std::nullopt;
  return ParsedTime{ms, std::move(*date)};
}

std::optional<ParsedTime> time_from_text(const json& payload, std::string_view pointer) {
  const auto text = text_at(payload, pointer);
  if (!text) return std::nullopt;
  return parse_time(*text);
}

// One step of a node type's order.
struct TimeField {
  enum class Read : std::uint8_t { TextAtPointer, MillisMember, MillisAtPointer };
  Read read;
  std::string_view where;
  DateSource source;
};

using Read = TimeField::Read;

std::optional<ClinicalTime> first_time(const json& payload,
                                       std::initializer_list<TimeField> fields) {
  for (const TimeField& field : fields) {
    std::optional<ParsedTime> found;
    switch (field.read) {
      case Read::TextAtPointer:
        found = time_from_text(payload, field.where);
        break;
      case Read::MillisMember:
        found = time_from_millis(qm_base::get_member(payload, field.where));
        break;
      case Read::MillisAtPointer:
        found = time_from_millis(qm_base::json_pointer(payload, field.where));
        break;
    }
    if (found) return ClinicalTime{std::move(found->date), found->ms, field.source};
  }
  return std::nullopt;
}

std::optional<ClinicalTime> native_fallback(const json& payload) {
  return first_time(payload, {
                                 {Read::TextAtPointer, "/clinical_date", DateSource::ClinicalDate},
                                 {Read::TextAtPointer, "/time/recorded_time", DateSource::Recorded},
                                 {Read::TextAtPointer, "/time/asserted_time", DateSource::Recorded},
                                 {Read::TextAtPointer, "/document_date", DateSource::Document},
                             });
}

std::optional<ClinicalTime> time_by_node_type(std::string_view node_type, const json& payload) {
  if (node_type == "Claim") {
    if (auto t = first_time(payload,
                            {{Read::TextAtPointer, "/time/effective_start", DateSource::Effective},
                             {Read::TextAtPointer, "/time/event_time", DateSource::Event}})) {
      return t;
    }
    return native_fallback(payload);
  }
  if (node_type == "Signal" || node_type == "DailySummary") {
    if (auto t = first_time(payload,
                            {
                                {Read::MillisMember, "timestamp_ms", DateSource::Observed},
                                {Read::TextAtPointer, "/extensions/day", DateSource::Observed},
                                {Read::TextAtPointer, "/time/event_time", DateSource::Observed},
                                {Read::TextAtPointer, "/values/0/t", DateSource::Observed},
                                {Read::TextAtPointer, "/payload/values/0/t", DateSource::Observed},
                                {Read::TextAtPointer, "/night", DateSource::Observed},
                                {Read::TextAtPointer, "/summary/date", DateSource::Observed},
                            })) {
      return t;
    }
    if (auto t = native_fallback(payload)) return t;
    return first_time(payload,
                      {{Read::TextAtPointer, "/time/effective_start", DateSource::Effective}});
  }
  if (auto t = first_time(
          payload, {
                       {Read::TextAtPointer, "/time/event_time", DateSource::Event},
                       {Read::TextAtPointer, "/time/effective_start", DateSource::Effective},
                       {Read::MillisMember, "timestamp_ms", DateSource::Observed},
                       {Read::MillisMember, "start_ms", DateSource::Event},
                       {Read::MillisAtPointer, "/extensions/observed_at_ms", DateSource::Document},
                   })) {
    return t;
  }
  return native_fallback(payload);
}

// Cuts a found time down to the precision the payload declares: a day, month
// or year value at noon of its first day.
void apply_date_precision(const json& payload, ClinicalTime& time) {
  const auto precision = text_at(payload, "/extensions/date_precision");
  if (!precision) return;
  const std::string lowered = qm_base::ascii_lower(*precision);
  std::size_t keep = 0;
  if (lowered == "day") {
    keep = 10;
  } else if (lowered == "month") {
    keep = 7;
  } else if (lowered == "year") {
    keep = 4;
  } else {
    return;
  }
  if (time.date.size() < keep || !qm_base::is_char_boundary(time.date, keep)) return;
  if (auto cut = parse_time(std::string_view(time.date).substr(0, keep))) {
    time.date = std::move(cut->date);
    time.ms = cut->ms;
  }
}

void apply_date_source(const json& payload, ClinicalTime& time) {
  const auto source = text_at(payload, "/extensions/date_source");
  if (source && source->size() == 8 && qm_base::eq_ignore_ascii_case(*source, "document")) {
    time.date_source = DateSource::Document;
  }
}

}  // namespace

std::optional<ParsedTime> parse_time(std::string_view text) {
  const std::string_view trimmed = qm_base::trim_white_space(text);
  const std::size_t length = trimmed.size();
  if (length == 7) {
    const auto first_day = qm_base::parse_ymd(std::string(trimmed) + "-01");
    if (!first_day) return std::nullopt;
    const auto ms = noon_ms(*first_day);
    if (!ms) return std::nullopt;
    return ParsedTime{*ms, std::string(trimmed)};
  }
  if (length == 4) {
    std::int64_t year = 0;
    for (const char c : trimmed) {
      if (c < '0' || c > '9') return std::nullopt;
      year = year * 10 + (c - '0');
    }
    const auto ms = noon_ms(qm_base::CivilDate{year, 1, 1});
    if (!ms) return std::nullopt;
    return ParsedTime{*ms, std::string(trimmed)};
  }
  if (length < 10) return std::nullopt;
  // The epoch date is what a missing time turns into upstream.
  if (trimmed.starts_with("1970-01-01")) return std::nullopt;
  if (!qm_base::is_char_boundary(trimmed, 10)) return std::nullopt;
  const std::string_view date_part = trimmed.substr(0, 10);
  const auto date = qm_base::parse_ymd(date_part);
  if (!date) return std::nullopt;
  const auto noon = noon_ms(*date);
  if (!noon) return std::nullopt;

  std::int64_t ms = *noon;
  // A bare date, and a date at exactly "T00:00:00Z" (what many exports write
  // for a date without a time), stand for the whole day.
  const bool whole_day = length == 10 || (length == 20 && trimmed.substr(10) == "T00:00:00Z");
  if (!whole_day) {
    if (const auto stamp = qm_base::parse_rfc3339(trimmed)) {
      if (const auto instant_ms = stamp->unix_millis()) ms = *instant_ms;
    }
  }
  return ParsedTime{ms, std::string(date_part)};
}

std::optional<ClinicalTime> clinical_time(std::string_view node_type,
                                          const nlohmann::json& payload) {
  auto time = time_by_node_type(node_type, payload);
  if (!time) return std::nullopt;
  apply_date_precision(payload, *time);
  apply_date_source(payload, *time);
  return time;
}

std::optional<ClinicalTime> clinical_time_of_payload(const nlohmann::json& payload) {
  if (const auto node_type = qm_base::get_str(payload, "node_type"))
    return clinical_time(*node_type, payload);
  if (qm_base::get_member(payload, "claim_kind") != nullptr) return clinical_time("Claim", payload);
  static constexpr std::array<std::string_view, 5> kSignalKeys = {
      "signal_kind", "values", "timestamp_ms", "summary", "night"};
  for (const std::string_view key : kSignalKeys) {
    if (qm_base::get_member(payload, key) != nullptr) return clinical_time("Signal", payload);
  }
  if (qm_base::json_pointer(payload, "/payload/values") != nullptr)
    return clinical_time("Signal", payload);
  return clinical_time("", payload);
}

std::optional<ClinicalTime> clinical_time_or_entered(std::string_view node_type,
                                                     std::optional<std::string_view> source_kind,
                                                     const nlohmann::json& payload,
                                                     std::int64_t created_at_ms) {
  if (auto time = clinical_time(node_type, payload)) return time;
  if (!source_kind) return std::nullopt;
  // Records the person typed or spoke in: their entry time is their clinical time.
  static constexpr std::array<std::string_view, 6> kEnteredKinds = {
      "app", "text", "voice", "manual", "voice_journal", "pre_visit_interview"};
  bool entered = false;
  for (const std::string_view kind : kEnteredKinds) {
    entered = entered || qm_base::eq_ignore_ascii_case(*source_kind, kind);
  }
  if (!entered) return std::nullopt;
  auto date = utc_date_text(created_at_ms);
  if (!date) return std::nullopt;
  return ClinicalTime{std::move(*date), created_at_ms, DateSource::Entered};
}

bool in_window(const std::optional<ClinicalTime>& time, std::int64_t start_ms,
               std::int64_t end_ms) {
  if (!time) return false;
  const auto [period_start, period_end] = time->period_ms();
  return period_end >= start_ms && end_ms >= period_start;
}

}  // namespace clinical_time

std::pair<std::int64_t, std::int64_t> ClinicalTime::period_ms() const {
  using clinical_time::kDayMs;
  using clinical_time::kNoonMs;
  const std::pair<std::int64_t, std::int64_t> instant{ms, ms};
  if (date_source == DateSource::Entered) return instant;
  if (qm_base::floor_mod(ms, kDayMs) != kNoonMs) return instant;

  if (date.size() == 10) {
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (__builtin_sub_overflow(ms, kNoonMs, &start) ||
        __builtin_add_overflow(ms, kNoonMs - 1, &end)) {
      return instant;
    }
    return {start, end};
  }

  // Midnight UTC that starts a day, or nullopt.
  const auto start_of = [](const qm_base::CivilDate& day) -> std::optional<std::int64_t> {
    const auto days = qm_base::days_from_civil(day);
    return days ? qm_base::unix_millis_from_days(*days) : std::nullopt;
  };
  // One millisecond before the next period starts, or nullopt.
  const auto end_before = [&](const qm_base::CivilDate& next) -> std::optional<std::int64_t> {
    const auto next_start = start_of(next);
    if (!next_start || *next_start == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return *next_start - 1;
  };

  if (date.size() == 7) {
    const auto first = qm_base::parse_ymd(date + "-01");
    if (!first) return instant;
    const auto start = start_of(*first);
    if (!start) return instant;
    qm_base::CivilDate next{first->year, first->month + 1, 1};
    if (first->month == 12) {
      if (first->year == std::numeric_limits<std::int64_t>::max()) return {*start, ms};
      next = qm_base::CivilDate{first->year + 1, 1, 1};
    }
    return {*start, end_before(next).value_or(ms)};
  }

  if (date.size() == 4) {
    // A signed whole number ("2024", "+999", "-999"); anything else counts
    // as 1970.
    std::string_view digits = date;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    std::int64_t year = 0;
    bool numeric = !digits.empty();
    for (const char c : digits) {
      numeric = numeric && c >= '0' && c <= '9';
      if (numeric) year = year * 10 + (c - '0');
    }
    if (!numeric) {
      year = 1970;
    } else if (negative) {
      year = -year;
    }
    const auto start = start_of(qm_base::CivilDate{year, 1, 1});
    const auto end = end_before(qm_base::CivilDate{year + 1, 1, 1});
    return {start.value_or(ms), end.value_or(ms)};
  }
  return instant;
}

}  // namespace qm_domain
