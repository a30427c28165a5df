// Health samples as the application sends them, read with the strict record
// reader and put through the sample normaliser. A sample that reads writes
// back to text that reads to the same sample. A sample that normalises gives
// an event whose identifiers recompute from its own fields, and normalising
// it again gives the same identifiers. The event type of a numeric vital is
// picked by the input's length, so every type sees every input shape.
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_base/json_record.h"
#include "qm_protocol/normalizer.h"
#include "qm_protocol/schemas.h"

namespace {

constexpr std::string_view kIngestedAt = "2024-01-01T00:00:00Z";

// The numeric vitals and a few of their aliases; "steps" and "heart_rate" go
// through their own entries as well.
constexpr std::string_view kVitalTypes[] = {"HEART_RATE",
                                            "RESTING_HEART_RATE",
                                            "HEART_RATE_VARIABILITY",
                                            "RESPIRATORY_RATE",
                                            "OXYGEN_SATURATION",
                                            "BLOOD_GLUCOSE",
                                            "BODY_TEMPERATURE",
                                            "BODY_WEIGHT",
                                            "HEIGHT",
                                            "BODY_FAT_PERCENTAGE",
                                            "VO2_MAX",
                                            "ACTIVE_ENERGY",
                                            "DISTANCE_WALKING_RUNNING",
                                            "EXERCISE_TIME",
                                            "DIETARY_WATER",
                                            "FLIGHTS_CLIMBED",
                                            "STEPS",
                                            "hr",
                                            "spo2",
                                            "unknown_type"};

template <typename T>
void check_round_trip(const T& value) {
  auto again = qm_base::read_json_text<T>(qm_base::to_json_text(value));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(qm_base::to_json_text(*again) == qm_base::to_json_text(value));
}

void check_event(const qm_protocol::NormalizeResult<qm_protocol::NormalizedHealthEvent>& event,
                 const qm_protocol::NormalizeResult<qm_protocol::NormalizedHealthEvent>& again) {
  FUZZ_CHECK(event.has_value() == again.has_value());
  if (!event) {
    FUZZ_CHECK(event.error().code() == again.error().code());
    return;
  }
  FUZZ_CHECK(event->id == again->id);
  FUZZ_CHECK(event->dedup_key == again->dedup_key);
  FUZZ_CHECK(event->provenance_hash == again->provenance_hash);
  FUZZ_CHECK(qm_protocol::canonical_json(event->value) ==
             qm_protocol::canonical_json(again->value));
  FUZZ_CHECK(qm_protocol::HealthEventNormalizer::verify_provenance_hash_stability(*event));
  auto stable = qm_protocol::HealthEventNormalizer::verify_dedup_key_stability(*event);
  FUZZ_CHECK(stable.has_value());
  FUZZ_CHECK(*stable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  if (auto vital = qm_base::read_json_text<qm_protocol::FloatVitalSample>(text)) {
    check_round_trip(*vital);
    const std::string_view type = kVitalTypes[size % std::size(kVitalTypes)];
    check_event(qm_protocol::normalize_float_vital(type, *vital, kIngestedAt),
                qm_protocol::normalize_float_vital(type, *vital, kIngestedAt));

    const qm_protocol::StepsSample steps{vital->platform_id, vital->start_time, vital->end_time,
                                         vital->source, vital->value};
    check_event(qm_protocol::normalize_steps(steps, kIngestedAt),
                qm_protocol::normalize_steps(steps, kIngestedAt));
    const qm_protocol::HeartRateSample heart{vital->platform_id, vital->start_time, vital->end_time,
                                             vital->source, vital->value};
    check_event(qm_protocol::normalize_heart_rate(heart, kIngestedAt),
                qm_protocol::normalize_heart_rate(heart, kIngestedAt));

    // The sample's own times as free text.
    if (auto utc = qm_protocol::normalize_time_to_utc(vital->start_time);
        utc && utc->size() == 20) {
      auto twice = qm_protocol::normalize_time_to_utc(*utc);
      FUZZ_CHECK(twice.has_value());
      FUZZ_CHECK(*twice == *utc);
    }
    if (vital->end_time) {
      (void)qm_protocol::compute_duration_seconds(vital->start_time, *vital->end_time);
    }
  }

  if (auto pressure = qm_base::read_json_text<qm_protocol::BloodPressureSample>(text)) {
    check_round_trip(*pressure);
    check_event(qm_protocol::normalize_blood_pressure(*pressure, kIngestedAt),
                qm_protocol::normalize_blood_pressure(*pressure, kIngestedAt));
  }

  if (auto session = qm_base::read_json_text<qm_protocol::MindfulSessionSample>(text)) {
    check_round_trip(*session);
    check_event(qm_protocol::normalize_mindful_session(*session, kIngestedAt),
                qm_protocol::normalize_mindful_session(*session, kIngestedAt));
    const qm_protocol::SleepIntervalSample sleep{session->platform_id, session->start_time,
                                                 session->end_time, session->source,
                                                 static_cast<std::int32_t>(size % 7) - 1};
    check_event(qm_protocol::normalize_sleep_interval(sleep, kIngestedAt),
                qm_protocol::normalize_sleep_interval(sleep, kIngestedAt));
    qm_protocol::WorkoutSample workout{session->platform_id, session->start_time, session->end_time,
                                       session->source};
    workout.activity_type = static_cast<std::int32_t>(size % 90);
    workout.duration_seconds = static_cast<std::int64_t>(size) - 50;
    workout.distance = static_cast<double>(size) * 0.5;
    check_event(qm_protocol::normalize_workout(workout, kIngestedAt),
                qm_protocol::normalize_workout(workout, kIngestedAt));
  }

  if (auto source = qm_base::read_json_text<qm_protocol::IntermediateSource>(text)) {
    check_round_trip(*source);
    const qm_protocol::Source normalized = qm_protocol::normalize_source(*source);
    FUZZ_CHECK(qm_protocol::compute_provenance_hash(normalized) ==
               qm_protocol::compute_provenance_hash(qm_protocol::normalize_source(*source)));
  }
  return 0;
}
