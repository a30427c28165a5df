// The sample normaliser: one raw health sample becomes one
// NormalizedHealthEvent with UTC times, a canonical event type and unit, a
// normalised source, and three identifiers that stay the same whenever the
// same sample is normalised again (id, dedup key, provenance hash).
//
// Every entry checks in one order: its own check of the measurement, the
// start time, the end time, the ingestion time, then the measurement steps;
// the first failure is returned and nothing partial. The ingestion time takes
// part in no identifier.
//
// Identifiers are SHA-256 over parts joined by "|", as 64 lower-case hex
// digits; an absent end time is the part "null". When no part holds a "|"
// the parts are joined as they are (the stored form). When any part holds a
// "|", every part is escaped ("\" as "\\", "|" as "\|") before joining, so
// two different samples can never share a key; such a text always has more
// than the plain form's separators, so it cannot meet a plain one either.
//
// Thread safety: no state; every function may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm_base/error.h"
#include "qm_base/json.h"
#include "qm_base/result.h"
#include "qm_protocol/schemas.h"

namespace qm_protocol {

enum class NormalizeErrorKind : std::uint8_t {
  EmptyTime,
  UnsupportedTimeFormat,
  NegativeSteps,
  NonPositiveHeartRate,
  NonPositiveSleepDuration,
  UnknownEventType,
  NegativeValue,
  InvalidBloodPressure,
  NonPositiveMindfulDuration,
};

}  // namespace qm_protocol

template <>
struct qm_base::ErrorCases<qm_protocol::NormalizeErrorKind> {
  using K = qm_protocol::NormalizeErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::EmptyTime, "empty_time", "Empty time string"},
      {K::UnsupportedTimeFormat, "unsupported_time_format", "Unsupported time format: {}"},
      {K::NegativeSteps, "negative_steps", "Negative steps value"},
      {K::NonPositiveHeartRate, "non_positive_heart_rate", "Heart rate must be positive"},
      {K::NonPositiveSleepDuration, "non_positive_sleep_duration",
       "Sleep interval must have positive duration"},
      {K::UnknownEventType, "unknown_event_type", "Unknown event type: {}"},
      {K::NegativeValue, "negative_value", "Negative value is invalid for {}"},
      {K::InvalidBloodPressure, "invalid_blood_pressure",
       "Blood pressure invalid: systolic must be positive and greater than diastolic"},
      {K::NonPositiveMindfulDuration, "non_positive_mindful_duration",
       "Mindful session must have positive duration"},
  };
};

namespace qm_protocol {

struct NormalizeError : qm_base::Error<NormalizeErrorKind> {
  using Error::Error;

  // The case name, and for the three cases that carry a text that text
  // quoted in parentheses: UnsupportedTimeFormat("2024-01-15"). The form the
  // ingestion log shows for a refused sample.
  std::string debug_text() const;
};

template <class T>
using NormalizeResult = qm_base::Result<T, NormalizeError>;

// ---- the entries ------------------------------------------------------------------------

NormalizeResult<NormalizedHealthEvent> normalize_steps(const StepsSample& sample,
                                                       std::string_view ingested_at);
NormalizeResult<NormalizedHealthEvent> normalize_heart_rate(const HeartRateSample& sample,
                                                            std::string_view ingested_at);
// `event_type` may be an alias ("hr", "spo2" ...); the canonical type selects
// the conversion, the unit written and the rounding.
NormalizeResult<NormalizedHealthEvent> normalize_float_vital(std::string_view event_type,
                                                             const FloatVitalSample& sample,
                                                             std::string_view ingested_at);
NormalizeResult<NormalizedHealthEvent> normalize_blood_pressure(const BloodPressureSample& sample,
                                                                std::string_view ingested_at);
NormalizeResult<NormalizedHealthEvent> normalize_sleep_interval(const SleepIntervalSample& sample,
                                                                std::string_view ingested_at);
NormalizeResult<NormalizedHealthEvent> normalize_mindful_session(const MindfulSessionSample& sample,
                                                                 std::string_view ingested_at);
NormalizeResult<NormalizedHealthEvent> normalize_workout(const WorkoutSample& sample,
                                                         std::string_view ingested_at);

// ---- building blocks --------------------------------------------------------------------

// floor(x * 10 + 0.5) / 10 in doubles: one decimal, halves up.
double round_one_decimal(double x);

// The UTC text "YYYY-MM-DDTHH:MM:SSZ" (seconds truncated; years outside
// 0..9999 with a sign) of an epoch number (seconds, or milliseconds above
// 10^12), an RFC 3339 date-time, a date-time with Z, a numeric offset
// (+05:00, +0500, +05) or none (UTC). Errors: EmptyTime for a blank text,
// UnsupportedTimeFormat carrying the trimmed text.
NormalizeResult<std::string> normalize_time_to_utc(std::string_view text);

// Whole seconds from start to end, 0 when the end is not after the start.
NormalizeResult<std::uint64_t> compute_duration_seconds(std::string_view start,
                                                        std::string_view end);

// The normalised source; "unknown" texts and "UNKNOWN" kinds stand in for
// what is absent.
Source normalize_source(const std::optional<IntermediateSource>& source);

// The canonical event type of an alias, or `event_type` unchanged.
std::string canonicalize_event_type(std::string_view event_type);

// The value's canonical text inside identifiers ("72.0", "120.0:80.0",
// "running:1800:null:5000.0" ...), or UnknownEventType.
NormalizeResult<std::string> canonical_value_string(std::string_view event_type,
                                                    const qm_base::Json& value);

NormalizeResult<std::string> compute_dedup_key(
    std::string_view version, std::string_view event_type, std::string_view id,
    std::string_view start, const std::optional<std::string>& end, const qm_base::Json& value,
    std::string_view bundle_id, std::string_view source_name);

NormalizeResult<std::string> compute_fallback_id(
    std::string_view event_type, std::string_view start, const std::optional<std::string>& end,
    const qm_base::Json& value, std::string_view bundle_id, std::string_view source_name);

std::string compute_provenance_hash(const Source& source);

// The two stability checks over an event's own fields.
struct HealthEventNormalizer {
  static NormalizeResult<bool> verify_dedup_key_stability(const NormalizedHealthEvent& event);
  static bool verify_provenance_hash_stability(const NormalizedHealthEvent& event);
};

}  // namespace qm_protocol
