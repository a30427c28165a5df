// The sample normaliser.
#include "qm_protocol/normalizer.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qm_base/digest.h"
#include "qm_base/numbers.h"
#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_protocol/mappings.h"

namespace qm_protocol {
namespace {

using qm_base::Json;
using qm_base::make_unexpected;
using K = NormalizeErrorKind;

NormalizeError fail(K kind, std::string detail = {}) {
  return NormalizeError(kind, std::move(detail));
}

// ---- times ------------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to `max_digits` decimal digits at `pos`.
bool read_number(std::string_view text, std::size_t& pos, std::size_t max_digits,
                 std::int64_t& out) {
  std::size_t n = 0;
  out = 0;
  while (pos < text.size() && n < max_digits && is_digit(text[pos])) {
    out = out * 10 + (text[pos] - '0');
    ++pos;
    ++n;
  }
  return n > 0;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "year-month-day T hours:minutes:seconds" as UTC seconds since the epoch:
// the year with an optional sign, the other fields of one or two digits.
std::optional<std::int64_t> parse_naive(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  if (!read_number(text, pos, 9, year) || !expect(text, pos, '-') ||
      !read_number(text, pos, 2, month) || !expect(text, pos, '-') ||
      !read_number(text, pos, 2, day) || !expect(text, pos, 'T') ||
      !read_number(text, pos, 2, hour) || !expect(text, pos, ':') ||
      !read_number(text, pos, 2, minute) || !expect(text, pos, ':') ||
      !read_number(text, pos, 2, second) || pos != text.size()) {
    return std::nullopt;
  }
  if (negative) year = -year;
  if (!qm_base::is_representable_year(year) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const auto date =
      qm_base::CivilDate::make(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  if (!date) return std::nullopt;
  const auto days = qm_base::days_from_civil(*date);
  if (!days) return std::nullopt;
  return *days * qm_base::kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

void append_two(std::string& out, std::int64_t value) {
  out.push_back(static_cast<char>('0' + value / 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// The UTC text of an instant, or none outside the representable calendar.
std::optional<std::string> format_utc(std::int64_t seconds) {
  const std::int64_t days = qm_base::floor_div(seconds, qm_base::kSecondsPerDay);
  const std::int64_t of_day = qm_base::floor_mod(seconds, qm_base::kSecondsPerDay);
  const qm_base::CivilDate date = qm_base::civil_from_days(days);
  if (!qm_base::is_representable_year(date.year)) return std::nullopt;
  std::string out = qm_base::format_year(date.year);
  out.reserve(out.size() + 16);
  out.push_back('-');
  append_two(out, date.month);
  out.push_back('-');
  append_two(out, date.day);
  out.push_back('T');
  append_two(out, of_day / 3600);
  out.push_back(':');
  append_two(out, of_day / 60 % 60);
  out.push_back(':');
  append_two(out, of_day % 60);
  out.push_back('Z');
  return out;
}

std::string_view cut_at_point(std::string_view text) { return text.substr(0, text.find('.')); }

// An optional sign and decimal digits that fit 32 bits; 0 for anything else.
std::int64_t offset_piece(std::string_view piece) {
  const auto value = qm_base::parse_i64(piece);
  if (!value || piece.empty() || piece.back() < '0' || piece.back() > '9' ||
      *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  return *value;
}

// A date-time followed by a numeric offset without the RFC 3339 colon
// (+0500, +05) or with one. The offset is computed in 64 bits: hours near
// the 32-bit limit times 3600 do not fit 32.
std::optional<std::int64_t> parse_with_offset(std::string_view text) {
  std::size_t sep = text.rfind('+');
  if (sep == std::string_view::npos) sep = text.rfind('-');
  if (sep == std::string_view::npos || sep < 11) return std::nullopt;
  const auto local = parse_naive(cut_at_point(text.substr(0, sep)));
  if (!local) return std::nullopt;
  const std::string_view offset = text.substr(sep + 1);
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  if (const std::size_t colon = offset.find(':'); colon != std::string_view::npos) {
    hours = offset_piece(offset.substr(0, colon));
    const std::string_view rest = offset.substr(colon + 1);
    minutes = offset_piece(rest.substr(0, rest.find(':')));
  } else if (offset.size() == 4) {
    hours = offset_piece(offset.substr(0, 2));
    minutes = offset_piece(offset.substr(2, 2));
  } else {
    hours = offset_piece(offset);
  }
  std::int64_t seconds = hours * 3600 + minutes * 60;
  if (text[sep] == '-') seconds = -seconds;
  if (seconds < -86399 || seconds > 86399) return std::nullopt;
  return *local - seconds;
}

// Seconds since the epoch of a normalised-or-not time text.
NormalizeResult<std::int64_t> time_to_seconds(std::string_view raw) {
  const std::string_view text = qm_base::trim_white_space(raw);
  if (text.empty()) return make_unexpected(fail(K::EmptyTime));
  const auto unsupported = [&] {
    return make_unexpected(fail(K::UnsupportedTimeFormat, std::string(text)));
  };

  // Epoch numbers: digits with at most one leading minus.
  {
    std::string_view digits = text;
    if (digits.front() == '-') digits.remove_prefix(1);
    bool all_digits = true;
    for (const char c : digits) all_digits = all_digits && is_digit(c);
    if (all_digits) {
      const auto number = qm_base::parse_i64(text);
      if (!number || digits.empty()) return unsupported();
      const std::int64_t seconds = *number > 1'000'000'000'000 ? *number / 1000 : *number;
      const qm_base::CivilDate date =
          qm_base::civil_from_days(qm_base::floor_div(seconds, qm_base::kSecondsPerDay));
      if (!qm_base::is_representable_year(date.year)) return unsupported();
      return seconds;
    }
  }
  if (const auto rfc = qm_base::parse_rfc3339(text)) return rfc->instant.seconds;
  if (text.back() == 'Z') {
    if (const auto utc = parse_naive(cut_at_point(text.substr(0, text.size() - 1)))) return *utc;
  }
  if (const auto shifted = parse_with_offset(text)) return *shifted;
  if (const auto utc = parse_naive(cut_at_point(text))) return *utc;
  return unsupported();
}

// ---- values -----------------------------------------------------------------------------

Json number_json(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// Truncated toward zero; beyond the range the nearest limit, NaN 0.
std::int64_t saturating_i64(double x) {
  if (std::isnan(x)) return 0;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (x >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

enum class Conversion : std::uint8_t {
  kNone,
  kSpo2,
  kGlucose,
  kTemperature,
  kWeight,
  kLength,
  kEnergy,
  kDistance,
};

struct VitalRule {
  std::string_view unit;
  Conversion conversion = Conversion::kNone;
  bool integer = false;  // stored as a JSON integer, not rounded
};

const std::unordered_map<std::string_view, VitalRule>& vital_rules() {
  static const auto table = [] {
    std::unordered_map<std::string_view, VitalRule> out;
    const auto add = [&](std::initializer_list<std::string_view> types, VitalRule rule) {
      for (const auto type : types) out.emplace(type, rule);
    };
    add({"STEPS", "FLIGHTS_CLIMBED"}, {"count", Conversion::kNone, true});
    add({"HEART_RATE", "RESTING_HEART_RATE", "WALKING_HEART_RATE", "HEART_RATE_RECOVERY"}, {"bpm"});
    add({"HEART_RATE_VARIABILITY"}, {"ms"});
    add({"RESPIRATORY_RATE"}, {"breaths/min"});
    add({"OXYGEN_SATURATION"}, {"%", Conversion::kSpo2});
    add({"BODY_FAT_PERCENTAGE", "PARASYMPATHETIC_ACTIVITY"}, {"%"});
    add({"BLOOD_GLUCOSE"}, {"mg/dL", Conversion::kGlucose});
    add({"BODY_TEMPERATURE", "BASAL_BODY_TEMPERATURE", "SLEEPING_WRIST_TEMPERATURE"},
        {"\u00b0C", Conversion::kTemperature});
    add({"BODY_WEIGHT", "LEAN_MASS"}, {"kg", Conversion::kWeight});
    add({"HEIGHT", "WAIST_CIRCUMFERENCE"}, {"cm", Conversion::kLength});
    add({"BODY_MASS_INDEX"}, {"kg/m\u00b2"});
    add({"VO2_MAX"}, {"mL/kg\u00b7min"});
    add({"ACTIVE_ENERGY", "BASAL_ENERGY"}, {"kcal", Conversion::kEnergy});
    add({"DIETARY_ENERGY"}, {"kcal"});
    add({"DISTANCE_WALKING_RUNNING", "DISTANCE_CYCLING"}, {"m", Conversion::kDistance});
    add({"EXERCISE_TIME", "MOVE_TIME", "STAND_TIME"}, {"min"});
    add({"DIETARY_PROTEIN", "DIETARY_CARBOHYDRATES", "DIETARY_FIBER", "DIETARY_FAT",
         "DIETARY_SUGAR", "PROTEIN", "CARBOHYDRATES", "FIBER"},
        {"g"});
    add({"DIETARY_SODIUM", "DIETARY_CAFFEINE"}, {"mg"});
    add({"DIETARY_WATER"}, {"mL"});
    add({"STRESS_INDEX"}, {"unitless"});
    add({"CARDIAC_WORKLOAD"}, {"mmHg/s"});
    add({"ENVIRONMENTAL_AUDIO_EXPOSURE", "HEADPHONE_AUDIO_EXPOSURE"}, {"dBASPL"});
    add({"SLEEPING_BREATHING_DISTURBANCES"}, {"count"});
    return out;
  }();
  return table;
}

const VitalRule* vital_rule(std::string_view canonical_type) {
  const auto& rules = vital_rules();
  const auto it = rules.find(canonical_type);
  return it == rules.end() ? nullptr : &it->second;
}

double convert(Conversion conversion, double value, std::string_view unit) {
  switch (conversion) {
    case Conversion::kNone:
      return value;
    case Conversion::kSpo2:
      return normalize_spo2_to_percent(value, unit);
    case Conversion::kGlucose:
      return normalize_glucose_to_mg_dl(value, unit);
    case Conversion::kTemperature:
      return convert_temperature_to_celsius(value, unit);
    case Conversion::kWeight:
      return convert_weight_to_kg(value, unit);
    case Conversion::kLength:
      return convert_length_to_cm(value, unit);
    case Conversion::kEnergy:
      return convert_energy_to_kcal(value, unit);
    case Conversion::kDistance:
      return convert_distance_to_meters(value, unit);
  }
  return value;
}

// Integers as the identifiers read them: signed values, unsigned ones up to
// the signed limit, 0 for anything else.
std::int64_t identifier_integer(const Json* value) {
  if (value == nullptr) return 0;
  return qm_base::as_i64(*value).value_or(0);
}

std::string one_decimal(double x) { return qm_base::fixed_text(x, 1); }

std::string identifier_double(const Json* value) {
  return one_decimal(value == nullptr ? 0.0 : qm_base::as_f64(*value).value_or(0.0));
}

// ---- identifiers ------------------------------------------------------------------------

// The parts joined by "|": as they are when none holds a "|", otherwise each
// one escaped, so that different part lists never give one text.
std::string join_parts(std::initializer_list<std::string_view> parts) {
  bool plain = true;
  std::size_t size = 0;
  for (const auto part : parts) {
    plain = plain && part.find('|') == std::string_view::npos;
    size += part.size() + 1;
  }
  std::string out;
  out.reserve(size + (plain ? 0 : size / 4));
  bool first = true;
  for (const auto part : parts) {
    if (!first) out.push_back('|');
    first = false;
    if (plain) {
      out += part;
      continue;
    }
    for (const char c : part) {
      if (c == '|' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  }
  return out;
}

std::string_view end_part(const std::optional<std::string>& end) {
  return end ? std::string_view(*end) : std::string_view("null");
}

// ---- the shared skeleton ----------------------------------------------------------------

struct Times {
  std::string start;
  std::optional<std::string> end;
  std::string ingested;
};

NormalizeResult<Times> normalize_times(std::string_view start,
                                       const std::optional<std::string>& end,
                                       std::string_view ingested) {
  Times out;
  QM_TRY_ASSIGN(out.start, normalize_time_to_utc(start));
  if (end) {
    QM_TRY_ASSIGN(out.end, normalize_time_to_utc(*end));
  }
  QM_TRY_ASSIGN(out.ingested, normalize_time_to_utc(ingested));
  return out;
}

std::optional<std::string> optional_text(const std::optional<std::string>& text) { return text; }

NormalizeResult<NormalizedHealthEvent> finish(std::string event_type,
                                              const std::string& platform_id, Times times,
                                              Json value, std::string_view unit,
                                              const std::optional<IntermediateSource>& raw) {
  NormalizedHealthEvent event;
  event.source = normalize_source(raw);
  if (!platform_id.empty()) {
    event.id = platform_id;
  } else {
    QM_TRY_ASSIGN(event.id, compute_fallback_id(event_type, times.start, times.end, value,
                                                event.source.bundle_id, event.source.source_name));
    event.flags.emplace_back("id_fallback");
  }
  event.provenance_hash = compute_provenance_hash(event.source);
  QM_TRY_ASSIGN(event.dedup_key,
                compute_dedup_key(kSchemaVersion, event_type, event.id, times.start, times.end,
                                  value, event.source.bundle_id, event.source.source_name));
  event.schema_version = kSchemaVersion;
  event.event_type = std::move(event_type);
  event.start_time = std::move(times.start);
  event.end_time = std::move(times.end);
  event.value = std::move(value);
  event.unit = unit;
  event.ingested_at = std::move(times.ingested);
  return event;
}

std::string_view raw_platform(const std::optional<IntermediateSource>& source) {
  return source ? std::string_view(source->platform) : std::string_view("UNKNOWN");
}

}  // namespace

std::string NormalizeError::debug_text() const {
  static constexpr std::string_view kNames[] = {"EmptyTime",
                                                "UnsupportedTimeFormat",
                                                "NegativeSteps",
                                                "NonPositiveHeartRate",
                                                "NonPositiveSleepDuration",
                                                "UnknownEventType",
                                                "NegativeValue",
                                                "InvalidBloodPressure",
                                                "NonPositiveMindfulDuration"};
  std::string out(kNames[static_cast<std::size_t>(kind)]);
  if (kind == K::UnsupportedTimeFormat || kind == K::UnknownEventType || kind == K::NegativeValue) {
    out += "(\"";
    for (const char c : detail) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out += "\")";
  }
  return out;
}

double round_one_decimal(double x) { return std::floor(x * 10 + 0.5) / 10; }

NormalizeResult<std::string> normalize_time_to_utc(std::string_view text) {
  QM_TRY_ASSIGN(const std::int64_t seconds, time_to_seconds(text));
  auto formatted = format_utc(seconds);
  if (!formatted) {
    return make_unexpected(
        fail(K::UnsupportedTimeFormat, std::string(qm_base::trim_white_space(text))));
  }
  return std::move(*formatted);
}

NormalizeResult<std::uint64_t> compute_duration_seconds(std::string_view start,
                                                        std::string_view end) {
  QM_TRY_ASSIGN(const std::string start_utc, normalize_time_to_utc(start));
  QM_TRY_ASSIGN(const std::string end_utc, normalize_time_to_utc(end));
  const auto start_s = parse_naive(std::string_view(start_utc).substr(0, 19));
  if (!start_s) return make_unexpected(fail(K::UnsupportedTimeFormat, start_utc));
  const auto end_s = parse_naive(std::string_view(end_utc).substr(0, 19));
  if (!end_s) return make_unexpected(fail(K::UnsupportedTimeFormat, end_utc));
  if (*end_s <= *start_s) return std::uint64_t{0};
  return static_cast<std::uint64_t>(*end_s - *start_s);
}

Source normalize_source(const std::optional<IntermediateSource>& source) {
  Source out;
  if (!source) {
    out.source_kind = "UNKNOWN";
    out.bundle_id = out.source_name = out.device_model = "unknown";
    out.platform = "UNKNOWN";
    return out;
  }
  const std::string& platform = source->platform;
  out.platform =
      (platform == "IOS" || platform == "MACOS" || platform == "ANDROID") ? platform : "UNKNOWN";
  const auto view = [](const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  };
  out.source_kind = derive_source_kind(platform, view(source->device_type), source->is_user_entered,
                                       view(source->bundle_id));
  out.bundle_id = source->bundle_id.value_or("unknown");
  out.source_name = source->source_name.value_or("unknown");
  out.device_model = source->device_model.value_or("unknown");
  return out;
}

std::string canonicalize_event_type(std::string_view event_type) {
  static const auto aliases = [] {
    std::unordered_map<std::string_view, std::string_view> out;
    const auto add = [&](std::string_view canonical,
                         std::initializer_list<std::string_view> names) {
      for (const auto name : names) out.emplace(name, canonical);
    };
    add("STEPS", {"steps", "step_count"});
    add("FLIGHTS_CLIMBED", {"flights_climbed", "floors_climbed"});
    add("HEART_RATE", {"heart_rate", "hr"});
    add("RESTING_HEART_RATE", {"resting_heart_rate", "rhr"});
    add("WALKING_HEART_RATE", {"walking_heart_rate", "walking_hr"});
    add("HEART_RATE_VARIABILITY", {"heart_rate_variability", "hrv", "hrv_sdnn"});
    add("RESPIRATORY_RATE", {"respiratory_rate", "breathing_rate"});
    add("OXYGEN_SATURATION", {"oxygen_saturation", "blood_oxygen", "spo2"});
    add("BLOOD_GLUCOSE", {"blood_glucose", "glucose", "cgm_glucose"});
    add("BODY_TEMPERATURE", {"body_temperature", "temperature"});
    add("BASAL_BODY_TEMPERATURE", {"basal_body_temperature", "basal_temperature"});
    add("BODY_WEIGHT", {"body_weight", "weight"});
    add("LEAN_MASS", {"lean_mass", "lean_body_mass"});
    add("HEIGHT", {"height"});
    add("WAIST_CIRCUMFERENCE", {"waist_circumference", "waist"});
    add("BODY_MASS_INDEX", {"body_mass_index", "bmi"});
    add("BODY_FAT_PERCENTAGE", {"body_fat_percentage", "body_fat"});
    add("ACTIVE_ENERGY", {"active_energy", "active_calories", "active_energy_burned"});
    add("BASAL_ENERGY", {"basal_energy", "basal_calories", "basal_metabolic_rate"});
    add("DISTANCE_WALKING_RUNNING",
        {"distance_walking_running", "walking_running_distance", "distance"});
    add("DISTANCE_CYCLING", {"distance_cycling", "cycling_distance"});
    add("EXERCISE_TIME", {"exercise_time", "exercise_minutes"});
    add("STAND_TIME", {"stand_time", "stand_hours"});
    add("MOVE_TIME", {"move_time", "move_minutes"});
    add("STRESS_INDEX", {"stress_index", "stress"});
    add("PARASYMPATHETIC_ACTIVITY", {"parasympathetic_activity", "parasympathetic"});
    add("CARDIAC_WORKLOAD", {"cardiac_workload"});
    add("BLOOD_PRESSURE", {"blood_pressure", "bp"});
    add("SLEEP_INTERVAL", {"sleep_interval", "sleep"});
    add("MINDFUL_SESSION", {"mindful_session", "mindfulness", "meditation"});
    add("WORKOUT", {"workout", "exercise"});
    return out;
  }();
  const auto it = aliases.find(event_type);
  return std::string(it == aliases.end() ? event_type : it->second);
}

NormalizeResult<std::string> canonical_value_string(std::string_view event_type,
                                                    const Json& value) {
  const std::string type = canonicalize_event_type(event_type);
  const auto member = [&](std::string_view key) { return qm_base::get_member(value, key); };
  if (type == "STEPS" || type == "FLIGHTS_CLIMBED") {
    return std::to_string(identifier_integer(&value));
  }
  if (type == "MINDFUL_SESSION")
    return std::to_string(identifier_integer(member("duration_seconds")));
  if (type == "SLEEP_INTERVAL") {
    const auto stage = qm_base::get_str(value, "stage");
    const auto entered = qm_base::get_bool(value, "is_user_entered");
    std::string out(stage ? *stage : "UNKNOWN");
    out += entered.value_or(false) ? ":true" : ":false";
    return out;
  }
  if (type == "BLOOD_PRESSURE") {
    return identifier_double(member("systolic")) + ":" + identifier_double(member("diastolic"));
  }
  if (type == "WORKOUT") {
    const auto activity = qm_base::get_str(value, "activity_type");
    const auto decimal_or_null = [&](std::string_view key) {
      const auto number = qm_base::get_f64(value, key);
      return number ? one_decimal(*number) : std::string("null");
    };
    std::string out(activity ? *activity : "unknown");
    out += ':';
    out += std::to_string(identifier_integer(member("duration_seconds")));
    out += ':';
    out += decimal_or_null("energy_kcal");
    out += ':';
    out += decimal_or_null("distance_m");
    return out;
  }
  if (vital_rule(type) != nullptr) return identifier_double(&value);
  return make_unexpected(fail(K::UnknownEventType, type));
}

NormalizeResult<std::string> compute_dedup_key(std::string_view version,
                                               std::string_view event_type, std::string_view id,
                                               std::string_view start,
                                               const std::optional<std::string>& end,
                                               const Json& value, std::string_view bundle_id,
                                               std::string_view source_name) {
  QM_TRY_ASSIGN(const std::string value_text, canonical_value_string(event_type, value));
  return qm_base::sha256_hex(join_parts(
      {version, event_type, id, start, end_part(end), value_text, bundle_id, source_name}));
}

NormalizeResult<std::string> compute_fallback_id(std::string_view event_type,
                                                 std::string_view start,
                                                 const std::optional<std::string>& end,
                                                 const Json& value, std::string_view bundle_id,
                                                 std::string_view source_name) {
  QM_TRY_ASSIGN(const std::string value_text, canonical_value_string(event_type, value));
  return qm_base::sha256_hex(
      join_parts({event_type, start, end_part(end), value_text, bundle_id, source_name}));
}

std::string compute_provenance_hash(const Source& source) {
  return qm_base::sha256_hex(join_parts({source.source_kind, source.bundle_id, source.source_name,
                                         source.device_model, source.platform}));
}

NormalizeResult<bool> HealthEventNormalizer::verify_dedup_key_stability(
    const NormalizedHealthEvent& event) {
  QM_TRY_ASSIGN(const std::string key,
                compute_dedup_key(event.schema_version, event.event_type, event.id,
                                  event.start_time, event.end_time, event.value,
                                  event.source.bundle_id, event.source.source_name));
  return key == event.dedup_key;
}

bool HealthEventNormalizer::verify_provenance_hash_stability(const NormalizedHealthEvent& event) {
  return compute_provenance_hash(event.source) == event.provenance_hash;
}

// ---- the entries ------------------------------------------------------------------------

NormalizeResult<NormalizedHealthEvent> normalize_steps(const StepsSample& sample,
                                                       std::string_view ingested_at) {
  if (sample.value < 0) return make_unexpected(fail(K::NegativeSteps));
  QM_TRY_ASSIGN(Times times, normalize_times(sample.start_time, sample.end_time, ingested_at));
  if (!times.end) times.end = times.start;
  return finish("STEPS", sample.platform_id, std::move(times), Json(saturating_i64(sample.value)),
                "count", sample.source);
}

NormalizeResult<NormalizedHealthEvent> normalize_heart_rate(const HeartRateSample& sample,
                                                            std::string_view ingested_at) {
  if (!(sample.value > 0)) return make_unexpected(fail(K::NonPositiveHeartRate));
  QM_TRY_ASSIGN(Times times, normalize_times(sample.start_time, sample.end_time, ingested_at));
  return finish("HEART_RATE", sample.platform_id, std::move(times),
                number_json(round_one_decimal(sample.value)), "bpm", sample.source);
}

NormalizeResult<NormalizedHealthEvent> normalize_float_vital(std::string_view event_type,
                                                             const FloatVitalSample& sample,
                                                             std::string_view ingested_at) {
  std::string type = canonicalize_event_type(event_type);
  QM_TRY_ASSIGN(Times times, normalize_times(sample.start_time, sample.end_time, ingested_at));
  const VitalRule* rule = vital_rule(type);
  if (rule == nullptr) return make_unexpected(fail(K::UnknownEventType, std::move(type)));
  Json value;
  if (rule->integer) {
    const std::int64_t count = saturating_i64(sample.value);
    if (count < 0) return make_unexpected(fail(K::NegativeValue, std::move(type)));
    value = Json(count);
  } else {
    const double written = round_one_decimal(convert(rule->conversion, sample.value, sample.unit));
    if (written < 0) return make_unexpected(fail(K::NegativeValue, std::move(type)));
    value = number_json(written);
  }
  return finish(std::move(type), sample.platform_id, std::move(times), std::move(value), rule->unit,
                sample.source);
}

NormalizeResult<NormalizedHealthEvent> normalize_blood_pressure(const BloodPressureSample& sample,
                                                                std::string_view ingested_at) {
  if (!(sample.systolic > 0 && sample.diastolic > 0 && sample.systolic > sample.diastolic)) {
    return make_unexpected(fail(K::InvalidBloodPressure));
  }
  QM_TRY_ASSIGN(Times times, normalize_times(sample.start_time, sample.end_time, ingested_at));
  Json value = Json::object();
  value["systolic"] = number_json(round_one_decimal(sample.systolic));
  value["diastolic"] = number_json(round_one_decimal(sample.diastolic));
  return finish("BLOOD_PRESSURE", sample.platform_id, std::move(times), std::move(value), "mmHg",
                sample.source);
}

NormalizeResult<NormalizedHealthEvent> normalize_sleep_interval(const SleepIntervalSample& sample,
                                                                std::string_view ingested_at) {
  QM_TRY_ASSIGN(Times times,
                normalize_times(sample.start_time, optional_text(sample.end_time), ingested_at));
  QM_TRY_ASSIGN(const std::uint64_t duration,
                compute_duration_seconds(sample.start_time, sample.end_time));
  if (duration < 1) return make_unexpected(fail(K::NonPositiveSleepDuration));
  Json value = Json::object();
  value["stage"] = map_sleep_stage(raw_platform(sample.source), sample.value);
  value["is_user_entered"] = sample.source ? sample.source->is_user_entered : false;
  return finish("SLEEP_INTERVAL", sample.platform_id, std::move(times), std::move(value),
                "interval", sample.source);
}

NormalizeResult<NormalizedHealthEvent> normalize_mindful_session(const MindfulSessionSample& sample,
                                                                 std::string_view ingested_at) {
  QM_TRY_ASSIGN(Times times,
                normalize_times(sample.start_time, optional_text(sample.end_time), ingested_at));
  QM_TRY_ASSIGN(const std::uint64_t duration,
                compute_duration_seconds(sample.start_time, sample.end_time));
  if (duration < 1) return make_unexpected(fail(K::NonPositiveMindfulDuration));
  Json value = Json::object();
  value["duration_seconds"] = duration;
  return finish("MINDFUL_SESSION", sample.platform_id, std::move(times), std::move(value),
                "session", sample.source);
}

NormalizeResult<NormalizedHealthEvent> normalize_workout(const WorkoutSample& sample,
                                                         std::string_view ingested_at) {
  QM_TRY_ASSIGN(Times times,
                normalize_times(sample.start_time, optional_text(sample.end_time), ingested_at));
  Json value = Json::object();
  value["activity_type"] = map_activity_type(raw_platform(sample.source), sample.activity_type);
  if (sample.duration_seconds) {
    value["duration_seconds"] = std::max<std::int64_t>(*sample.duration_seconds, 0);
  } else {
    QM_TRY_ASSIGN(const std::uint64_t duration,
                  compute_duration_seconds(sample.start_time, sample.end_time));
    value["duration_seconds"] = duration;
  }
  value["energy_kcal"] = sample.energy
                             ? number_json(round_one_decimal(
                                   *sample.energy * energy_factor_to_kcal(sample.energy_unit)))
                             : Json(nullptr);
  value["distance_m"] = sample.distance ? number_json(round_one_decimal(convert_distance_to_meters(
                                              *sample.distance, sample.distance_unit)))
                                        : Json(nullptr);
  return finish("WORKOUT", sample.platform_id, std::move(times), std::move(value), "workout",
                sample.source);
}

}  // namespace qm_protocol
