// Health samples as the phone and watch platforms report them, the normalised
// event the normaliser makes of each, the event vocabularies, and the
// protocol's canonical JSON writer.
//
// `IntermediateSource`, `FloatVitalSample`, `BloodPressureSample` and
// `MindfulSessionSample` are read from the application's JSON with the strict
// record reader (qm_base::read_json_text<T>): unknown members skipped, a
// member given twice or a required one missing refused by name, a member of
// the wrong JSON type refused; the positional array form is accepted too. The
// other samples are built in memory only.
//
// Thread safety: plain values; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/record.h"

namespace qm_protocol {

// The version label of every normalised event and of every dedup key.
inline constexpr std::string_view kSchemaVersion = "nqm.v0.1";

enum class EventType : std::uint8_t {
  STEPS,
  FLIGHTS_CLIMBED,
  HEART_RATE,
  RESTING_HEART_RATE,
  WALKING_HEART_RATE,
  HEART_RATE_RECOVERY,
  HEART_RATE_VARIABILITY,
  RESPIRATORY_RATE,
  OXYGEN_SATURATION,
  BLOOD_GLUCOSE,
  BLOOD_PRESSURE,
  BODY_TEMPERATURE,
  BASAL_BODY_TEMPERATURE,
  SLEEPING_WRIST_TEMPERATURE,
  SLEEPING_BREATHING_DISTURBANCES,
  BODY_WEIGHT,
  LEAN_MASS,
  BODY_MASS_INDEX,
  BODY_FAT_PERCENTAGE,
  HEIGHT,
  WAIST_CIRCUMFERENCE,
  VO2_MAX,
  ACTIVE_ENERGY,
  BASAL_ENERGY,
  DISTANCE_WALKING_RUNNING,
  DISTANCE_CYCLING,
  EXERCISE_TIME,
  MOVE_TIME,
  STAND_TIME,
  STRESS_INDEX,
  PARASYMPATHETIC_ACTIVITY,
  CARDIAC_WORKLOAD,
  ENVIRONMENTAL_AUDIO_EXPOSURE,
  HEADPHONE_AUDIO_EXPOSURE,
  DIETARY_ENERGY,
  DIETARY_WATER,
  DIETARY_SODIUM,
  DIETARY_CAFFEINE,
  DIETARY_FAT,
  DIETARY_SUGAR,
  DIETARY_FIBER,
  DIETARY_PROTEIN,
  DIETARY_CARBOHYDRATES,
  FIBER,
  PROTEIN,
  CARBOHYDRATES,
  SLEEP_INTERVAL,
  MINDFUL_SESSION,
  WORKOUT,
};
enum class SleepStage : std::uint8_t { AWAKE, ASLEEP, IN_BED, UNKNOWN };
enum class SourceKind : std::uint8_t { WEARABLE, DEVICE, APP, IMPORT, UNKNOWN };
enum class OperatingSystem : std::uint8_t { IOS, ANDROID, MACOS, UNKNOWN };

// The upper-case text of a value, as events and sources carry it.
std::string_view as_str(EventType value);
std::string_view as_str(SleepStage value);
std::string_view as_str(SourceKind value);
std::string_view as_str(OperatingSystem value);

// Where a sample came from, as the platform reports it.
struct IntermediateSource {
  // "IOS", "MACOS" or "ANDROID" are recognised (case-sensitive).
  std::string platform;
  std::optional<std::string> bundle_id;
  std::optional<std::string> source_name;
  std::optional<std::string> device_model;
  // Free text ("watch", "phone" ...), matched by contained words.
  std::optional<std::string> device_type;
  bool is_user_entered = false;
};

// One numeric vital of any kind the normaliser knows.
struct FloatVitalSample {
  std::string platform_id;
  std::string start_time;
  std::optional<std::string> end_time;
  double value = 0;
  std::string unit;
  std::optional<IntermediateSource> source;
};

struct BloodPressureSample {
  std::string platform_id;
  std::string start_time;
  std::optional<std::string> end_time;
  double systolic = 0;   // mmHg
  double diastolic = 0;  // mmHg
  std::optional<IntermediateSource> source;
};

struct MindfulSessionSample {
  std::string platform_id;
  std::string start_time;
  std::string end_time;
  std::optional<IntermediateSource> source;
};

struct StepsSample {
  std::string platform_id;
  std::string start_time;
  std::optional<std::string> end_time;
  std::optional<IntermediateSource> source;
  double value = 0;  // steps
};

struct HeartRateSample {
  std::string platform_id;
  std::string start_time;
  std::optional<std::string> end_time;
  std::optional<IntermediateSource> source;
  double value = 0;  // beats per minute
};

struct SleepIntervalSample {
  std::string platform_id;
  std::string start_time;
  std::string end_time;
  std::optional<IntermediateSource> source;
  std::int32_t value = 0;  // the platform's sleep-stage code
};

std::string default_kcal();
std::string default_m();

struct WorkoutSample {
  std::string platform_id;
  std::string start_time;
  std::string end_time;
  std::optional<IntermediateSource> source;
  std::int32_t activity_type = 0;  // the platform's activity code
  std::optional<std::int64_t> duration_seconds;
  std::optional<double> energy;
  std::string energy_unit = default_kcal();
  std::optional<double> distance;
  std::string distance_unit = default_m();
};

// The normalised source of an event.
struct Source {
  std::string source_kind;   // a SourceKind text
  std::string bundle_id;     // or "unknown"
  std::string source_name;   // or "unknown"
  std::string device_model;  // or "unknown"
  std::string platform;      // an OperatingSystem text

  friend bool operator==(const Source&, const Source&) = default;
};

// One normalised sample.
struct NormalizedHealthEvent {
  // The sample's platform id, or the derived fallback id (64 hex digits).
  std::string id;
  std::string schema_version;
  std::string event_type;
  // UTC, "YYYY-MM-DDTHH:MM:SSZ".
  std::string start_time;
  std::optional<std::string> end_time;
  // STEPS, FLIGHTS_CLIMBED: an integer; BLOOD_PRESSURE, SLEEP_INTERVAL,
  // MINDFUL_SESSION, WORKOUT: an object; otherwise a number (null when not
  // finite).
  qm_base::Json value;
  std::string unit;
  Source source;
  std::string ingested_at;
  std::string dedup_key;
  std::string provenance_hash;
  // "id_fallback" when `id` was derived.
  std::vector<std::string> flags;
};

// `value` written canonically: no white space, object keys in ascending byte
// order at every level, integers in decimal, doubles in the protocol's number
// forms (72.0, 12.5, 0.00001, 1e-6, 1000000000000000.0, 1e+16, -0.0), texts
// with the short escapes (\" \\ \b \t \n \f \r), other controls as \u00xx and
// everything else as its UTF-8 bytes. Never fails.
std::string canonical_json(const qm_base::Json& value);

}  // namespace qm_protocol

template <>
struct qm_base::RecordFields<qm_protocol::IntermediateSource> {
  using R = qm_protocol::IntermediateSource;
  static constexpr std::string_view name = "IntermediateSource";
  static inline const auto fields = std::tuple{
      qm_base::required("platform", &R::platform),
      qm_base::optional("bundle_id", &R::bundle_id),
      qm_base::optional("source_name", &R::source_name),
      qm_base::optional("device_model", &R::device_model),
      qm_base::optional("device_type", &R::device_type),
      qm_base::defaulted("is_user_entered", &R::is_user_entered),
  };
};

template <>
struct qm_base::RecordFields<qm_protocol::FloatVitalSample> {
  using R = qm_protocol::FloatVitalSample;
  static constexpr std::string_view name = "FloatVitalSample";
  static inline const auto fields = std::tuple{
      qm_base::required("platform_id", &R::platform_id),
      qm_base::required("start_time", &R::start_time),
      qm_base::optional("end_time", &R::end_time),
      qm_base::defaulted("value", &R::value),
      qm_base::defaulted("unit", &R::unit),
      qm_base::optional("source", &R::source),
  };
};

template <>
struct qm_base::RecordFields<qm_protocol::BloodPressureSample> {
  using R = qm_protocol::BloodPressureSample;
  static constexpr std::string_view name = "BloodPressureSample";
  static inline const auto fields = std::tuple{
      qm_base::required("platform_id", &R::platform_id),
      qm_base::required("start_time", &R::start_time),
      qm_base::optional("end_time", &R::end_time),
      qm_base::defaulted("systolic", &R::systolic),
      qm_base::defaulted("diastolic", &R::diastolic),
      qm_base::optional("source", &R::source),
  };
};

template <>
struct qm_base::RecordFields<qm_protocol::MindfulSessionSample> {
  using R = qm_protocol::MindfulSessionSample;
  static constexpr std::string_view name = "MindfulSessionSample";
  static inline const auto fields = std::tuple{
      qm_base::required("platform_id", &R::platform_id),
      qm_base::required("start_time", &R::start_time),
      qm_base::required("end_time", &R::end_time),
      qm_base::optional("source", &R::source),
  };
};
