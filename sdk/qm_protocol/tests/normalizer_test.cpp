// The sample normaliser: times, value rules, refusals and identifiers.
#include "qm_protocol/normalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qm_base/digest.h"
#include "qm_base/testing.h"

namespace qm_protocol {
namespace {

using qm_base::Json;
using K = NormalizeErrorKind;

constexpr std::string_view kNow = "2024-02-01T00:00:00Z";

IntermediateSource watch_source() {
  IntermediateSource source;
  source.platform = "IOS";
  source.bundle_id = "com.apple.health";
  source.source_name = "Watch";
  source.device_type = "Apple Watch";
  return source;
}

TEST(TimeToUtc, AcceptedForms) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"2024-01-15T10:30:00Z", "2024-01-15T10:30:00Z"},
      {"2024-01-15T10:30:00.123Z", "2024-01-15T10:30:00Z"},
      {"2024-01-15T15:30:00+05:00", "2024-01-15T10:30:00Z"},
      {"2024-01-15T15:30:00+0500", "2024-01-15T10:30:00Z"},
      {"2024-01-15T15:30:00+05", "2024-01-15T10:30:00Z"},
      {"2024-01-15T15:30:00.5+0500", "2024-01-15T10:30:00Z"},
      {"2024-01-15T05:30:00-05:00", "2024-01-15T10:30:00Z"},
      {"2024-01-15T10:30:00", "2024-01-15T10:30:00Z"},
      {"2024-01-15T10:30:00.999", "2024-01-15T10:30:00Z"},
      {"1705314600", "2024-01-15T10:30:00Z"},
      {"1705314600000", "2024-01-15T10:30:00Z"},
      {"  1705314600\n", "2024-01-15T10:30:00Z"},
      {"\u3000"
       "2024-01-15T10:30:00Z ",
       "2024-01-15T10:30:00Z"},
      {"1000000000000", "+33658-09-27T01:46:40Z"},
      {"1000000000001", "2001-09-09T01:46:40Z"},
      {"-86400", "1969-12-31T00:00:00Z"},
      {"0", "1970-01-01T00:00:00Z"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
  };
  for (const auto& c : cases) {
    ASSERT_OK_AND_ASSIGN(const std::string out, normalize_time_to_utc(c.in));
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(TimeToUtc, Refusals) {
  for (std::string_view text :
       {"2024-01-15", "2024-01-15 10:30:00", "+1705314600", "-", "2024-01-15T10:30:00+25:00",
        "99999999999999999999", "noon", "2024-02-30T00:00:00Z", "9223372036854775807"}) {
    EXPECT_ERROR(normalize_time_to_utc(text), K::UnsupportedTimeFormat,
                 "Unsupported time format: " + std::string(text));
  }
  EXPECT_ERROR(normalize_time_to_utc("  2024-01-15 "), K::UnsupportedTimeFormat,
               "Unsupported time format: 2024-01-15");
  EXPECT_ERROR(normalize_time_to_utc(""), K::EmptyTime, "Empty time string");
  EXPECT_ERROR(normalize_time_to_utc(" \t "), K::EmptyTime, "Empty time string");
}

TEST(TimeToUtc, HugeOffsetHoursDoNotWrap) {
  // 1193047 hours times 3600 passes 2^32: computed in 64 bits it is far out of
  // range and the text is refused rather than read with a wrapped offset.
  EXPECT_ERROR_KIND(normalize_time_to_utc("2024-01-15T10:30:00+1193047"), K::UnsupportedTimeFormat);
  EXPECT_ERROR_KIND(normalize_time_to_utc("2024-01-15T10:30:00+2147483647:59"),
                    K::UnsupportedTimeFormat);
}

TEST(Duration, WholeSecondsNeverNegative) {
  ASSERT_OK_AND_ASSIGN(auto d, compute_duration_seconds("2024-01-15T10:00:00Z", "1705314600"));
  EXPECT_EQ(d, 1800u);
  ASSERT_OK_AND_ASSIGN(auto zero,
                       compute_duration_seconds("2024-01-15T10:00:00Z", "2024-01-15T09:00:00Z"));
  EXPECT_EQ(zero, 0u);
  EXPECT_ERROR_KIND(compute_duration_seconds("", "2024-01-15T09:00:00Z"), K::EmptyTime);
}

TEST(Steps, RulesAndEnd) {
  StepsSample sample{"s1", "nonsense", std::nullopt, std::nullopt, -1};
  EXPECT_ERROR(normalize_steps(sample, kNow), K::NegativeSteps, "Negative steps value");

  sample = {"s1", "2024-01-15T10:30:00Z", std::nullopt, std::nullopt, 1234.9};
  ASSERT_OK_AND_ASSIGN(const auto event, normalize_steps(sample, kNow));
  EXPECT_EQ(canonical_json(event.value), "1234");
  EXPECT_EQ(event.end_time, event.start_time);
  EXPECT_EQ(event.unit, "count");
  EXPECT_EQ(event.dedup_key,
            qm_base::sha256_hex("nqm.v0.1|STEPS|s1|2024-01-15T10:30:00Z|2024-01-15T10:30:00Z|1234|"
                                "unknown|unknown"));

  // Conversions of huge or missing counts saturate instead of being undefined.
  sample.value = 1e300;
  ASSERT_OK_AND_ASSIGN(const auto huge, normalize_steps(sample, kNow));
  EXPECT_EQ(huge.value, Json(std::numeric_limits<std::int64_t>::max()));
  sample.value = std::numeric_limits<double>::quiet_NaN();
  ASSERT_OK_AND_ASSIGN(const auto nan, normalize_steps(sample, kNow));
  EXPECT_EQ(nan.value, Json(0));
}

TEST(HeartRate, RoundingAndRefusal) {
  const struct {
    double in;
    std::string_view out;
  } cases[] = {{72.46, "72.5"}, {72.44, "72.4"}, {72, "72.0"}, {0.05, "0.1"}};
  for (const auto& c : cases) {
    ASSERT_OK_AND_ASSIGN(const auto event,
                         normalize_heart_rate({"h", "1705314600", std::nullopt, {}, c.in}, kNow));
    EXPECT_EQ(canonical_json(event.value), c.out) << c.in;
  }
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_ERROR(normalize_heart_rate({"h", "1705314600", std::nullopt, {}, bad}, kNow),
                 K::NonPositiveHeartRate, "Heart rate must be positive");
  }
}

TEST(HeartRate, DedupTextOfTheWorkedExample) {
  IntermediateSource source;
  source.platform = "IOS";
  source.bundle_id = "com.apple.health";
  source.source_name = "Watch";
  ASSERT_OK_AND_ASSIGN(
      const auto event,
      normalize_heart_rate({"ABC", "2024-01-15T10:30:00Z", std::nullopt, source, 72}, kNow));
  EXPECT_EQ(event.dedup_key, qm_base::sha256_hex("nqm.v0.1|HEART_RATE|ABC|2024-01-15T10:30:00Z|"
                                                 "null|72.0|com.apple.health|Watch"));
  EXPECT_EQ(event.provenance_hash,
            qm_base::sha256_hex("DEVICE|com.apple.health|Watch|unknown|IOS"));
  EXPECT_EQ(event.schema_version, "nqm.v0.1");
  EXPECT_EQ(event.ingested_at, kNow);
  EXPECT_TRUE(event.flags.empty());
}

TEST(FloatVital, ValueRules) {
  const struct {
    std::string_view type;
    double value;
    std::string_view unit;
    std::string_view event_type;
    std::string_view out;
    std::string_view out_unit;
  } cases[] = {
      {"spo2", 0.97, "", "OXYGEN_SATURATION", "97.0", "%"},
      {"BODY_WEIGHT", 154, "lb", "BODY_WEIGHT", "69.9", "kg"},
      {"BODY_TEMPERATURE", 98.6, "degF", "BODY_TEMPERATURE", "37.0", "\u00b0C"},
      {"temperature", 310.15, "K", "BODY_TEMPERATURE", "37.0", "\u00b0C"},
      {"height", 70, "in", "HEIGHT", "177.8", "cm"},
      {"glucose", 5.5, "mmol/L", "BLOOD_GLUCOSE", "99.1", "mg/dL"},
      {"ACTIVE_ENERGY", -0.04, "kcal", "ACTIVE_ENERGY", "0.0", "kcal"},
      {"steps", 1234.9, "", "STEPS", "1234", "count"},
      {"FLIGHTS_CLIMBED", -0.5, "", "FLIGHTS_CLIMBED", "0", "count"},
      {"SLEEPING_BREATHING_DISTURBANCES", 3, "", "SLEEPING_BREATHING_DISTURBANCES", "3.0", "count"},
      {"VO2_MAX", 41.26, "", "VO2_MAX", "41.3", "mL/kg\u00b7min"},
      {"bmi", 22.04, "", "BODY_MASS_INDEX", "22.0", "kg/m\u00b2"},
      {"distance", 1.5, "km", "DISTANCE_WALKING_RUNNING", "1500.0", "m"},
      {"DIETARY_ENERGY", 1000, "kJ", "DIETARY_ENERGY", "1000.0", "kcal"},
      {"hr", std::numeric_limits<double>::quiet_NaN(), "", "HEART_RATE", "null", "bpm"},
  };
  for (const auto& c : cases) {
    FloatVitalSample sample{"v",     "2024-01-15T10:30:00Z", std::nullopt,
                            c.value, std::string(c.unit),    std::nullopt};
    ASSERT_OK_AND_ASSIGN(const auto event, normalize_float_vital(c.type, sample, kNow));
    EXPECT_EQ(event.event_type, c.event_type) << c.type;
    EXPECT_EQ(canonical_json(event.value), c.out) << c.type;
    EXPECT_EQ(event.unit, c.out_unit) << c.type;
  }
}

TEST(FloatVital, RefusalsInOrder) {
  FloatVitalSample sample{"v", "2024-01-15T10:30:00Z", std::nullopt, 1, "", std::nullopt};
  EXPECT_ERROR(normalize_float_vital("vo2_max", sample, kNow), K::UnknownEventType,
               "Unknown event type: vo2_max");
  sample.value = -0.06;
  EXPECT_ERROR(normalize_float_vital("ACTIVE_ENERGY", sample, kNow), K::NegativeValue,
               "Negative value is invalid for ACTIVE_ENERGY");
  EXPECT_ERROR(normalize_float_vital("steps", {"v", "t", std::nullopt, -2, "", {}}, kNow),
               K::UnsupportedTimeFormat, "Unsupported time format: t");
  sample.start_time = "bad";
  // An unknown type is reported only when the times are readable.
  EXPECT_ERROR_KIND(normalize_float_vital("vo2_max", sample, kNow), K::UnsupportedTimeFormat);
  sample.start_time = "1705314600";
  sample.end_time = "";
  EXPECT_ERROR_KIND(normalize_float_vital("hr", sample, kNow), K::EmptyTime);
  sample.end_time.reset();
  EXPECT_ERROR_KIND(normalize_float_vital("hr", sample, "x"), K::UnsupportedTimeFormat);
  sample.value = -5;
  EXPECT_ERROR(normalize_float_vital("steps", sample, kNow), K::NegativeValue,
               "Negative value is invalid for STEPS");
}

TEST(BloodPressure, ValueAndRefusals) {
  BloodPressureSample sample{"bp", "2024-01-15T10:30:00Z", std::nullopt, 120, 80, std::nullopt};
  ASSERT_OK_AND_ASSIGN(const auto event, normalize_blood_pressure(sample, kNow));
  EXPECT_EQ(canonical_json(event.value), R"({"diastolic":80.0,"systolic":120.0})");
  EXPECT_EQ(event.unit, "mmHg");
  ASSERT_OK_AND_ASSIGN(const auto text, canonical_value_string("bp", event.value));
  EXPECT_EQ(text, "120.0:80.0");
  for (auto [s, d] : {std::pair{80.0, 80.0}, {80.0, 120.0}, {120.0, 0.0}}) {
    sample.systolic = s;
    sample.diastolic = d;
    EXPECT_ERROR(normalize_blood_pressure(sample, kNow), K::InvalidBloodPressure,
                 "Blood pressure invalid: systolic must be positive and greater than diastolic");
  }
}

TEST(SleepInterval, StagesAndDurations) {
  SleepIntervalSample sample{"z", "2024-01-15T00:00:00Z", "2024-01-15T06:00:00Z", watch_source(),
                             3};
  ASSERT_OK_AND_ASSIGN(const auto event, normalize_sleep_interval(sample, kNow));
  EXPECT_EQ(canonical_json(event.value), R"({"is_user_entered":false,"stage":"ASLEEP"})");
  EXPECT_EQ(event.unit, "interval");
  sample.source.reset();
  ASSERT_OK_AND_ASSIGN(const auto bare, normalize_sleep_interval(sample, kNow));
  EXPECT_EQ(canonical_json(bare.value), R"({"is_user_entered":false,"stage":"UNKNOWN"})");
  for (std::string_view end :
       {"2024-01-15T00:00:00Z", "2024-01-14T23:00:00Z", "2024-01-15T00:00:00.900Z"}) {
    sample.end_time = end;
    EXPECT_ERROR(normalize_sleep_interval(sample, kNow), K::NonPositiveSleepDuration,
                 "Sleep interval must have positive duration");
  }
}

TEST(MindfulSession, Duration) {
  MindfulSessionSample sample{"m", "2024-01-15T00:00:00Z", "2024-01-15T00:10:00Z", std::nullopt};
  ASSERT_OK_AND_ASSIGN(const auto event, normalize_mindful_session(sample, kNow));
  EXPECT_EQ(canonical_json(event.value), R"({"duration_seconds":600})");
  EXPECT_EQ(event.unit, "session");
  sample.end_time = sample.start_time;
  EXPECT_ERROR(normalize_mindful_session(sample, kNow), K::NonPositiveMindfulDuration,
               "Mindful session must have positive duration");
}

TEST(Workout, ValueAndText) {
  WorkoutSample sample;
  sample.platform_id = "w";
  sample.start_time = "2024-01-15T10:00:00Z";
  sample.end_time = "2024-01-15T10:30:00Z";
  sample.source = watch_source();
  sample.activity_type = 37;
  sample.duration_seconds = -5;
  ASSERT_OK_AND_ASSIGN(const auto negative, normalize_workout(sample, kNow));
  EXPECT_EQ(canonical_json(negative.value),
            R"({"activity_type":"running","distance_m":null,"duration_seconds":0,)"
            R"("energy_kcal":null})");

  sample.duration_seconds.reset();
  sample.energy = 1000;
  sample.energy_unit = "kJ";
  ASSERT_OK_AND_ASSIGN(const auto measured, normalize_workout(sample, kNow));
  EXPECT_EQ(measured.value["duration_seconds"], Json(1800));
  EXPECT_EQ(canonical_json(measured.value["energy_kcal"]), "239.0");
  EXPECT_EQ(measured.unit, "workout");

  const Json value = {{"activity_type", "running"},
                      {"duration_seconds", 1800},
                      {"energy_kcal", nullptr},
                      {"distance_m", 5000.0}};
  ASSERT_OK_AND_ASSIGN(const auto text, canonical_value_string("WORKOUT", value));
  EXPECT_EQ(text, "running:1800:null:5000.0");
}

TEST(CanonicalValue, FormsAndUnknownType) {
  const struct {
    std::string_view type;
    Json value;
    std::string_view text;
  } cases[] = {
      {"HEART_RATE", Json(0.25), "0.2"},
      {"HEART_RATE", Json(0.35), "0.3"},
      {"HEART_RATE", Json(-0.0), "-0.0"},
      {"HEART_RATE", Json(1e308), std::string_view()},
      {"HEART_RATE", Json("72"), "0.0"},
      {"STEPS", Json(std::uint64_t{18446744073709551615u}), "0"},
      {"STEPS", Json(-3), "-3"},
      {"STEPS", Json(12.7), "0"},
      {"MINDFUL_SESSION", Json::object(), "0"},
      {"sleep", Json{{"stage", 1}, {"is_user_entered", true}}, "UNKNOWN:true"},
  };
  for (const auto& c : cases) {
    ASSERT_OK_AND_ASSIGN(const auto text, canonical_value_string(c.type, c.value));
    if (c.text.empty()) {
      // 1e308 in fixed form: 309 digits, the point and one decimal.
      EXPECT_EQ(text.size(), 311u);
      EXPECT_EQ(text.substr(0, 4), "1000");
      EXPECT_EQ(text.substr(text.size() - 2), ".0");
    } else {
      EXPECT_EQ(text, c.text) << c.type;
    }
  }
  EXPECT_ERROR(canonical_value_string("FOO", Json(1)), K::UnknownEventType,
               "Unknown event type: FOO");
}

TEST(Identifiers, FallbackIdAndStability) {
  FloatVitalSample sample{"", "2024-01-15T10:30:00Z", std::nullopt, 72, "", watch_source()};
  ASSERT_OK_AND_ASSIGN(const auto a, normalize_float_vital("hr", sample, kNow));
  ASSERT_OK_AND_ASSIGN(const auto b, normalize_float_vital("hr", sample, "2030-01-01T00:00:00Z"));
  EXPECT_EQ(a.id.size(), 64u);
  EXPECT_EQ(a.id, qm_base::sha256_hex(
                      "HEART_RATE|2024-01-15T10:30:00Z|null|72.0|com.apple.health|Watch"));
  EXPECT_EQ(a.flags, std::vector<std::string>{"id_fallback"});
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.dedup_key, b.dedup_key);

  sample.platform_id = "one";
  ASSERT_OK_AND_ASSIGN(const auto one, normalize_float_vital("hr", sample, kNow));
  sample.platform_id = "two";
  ASSERT_OK_AND_ASSIGN(const auto two, normalize_float_vital("hr", sample, kNow));
  EXPECT_NE(one.dedup_key, two.dedup_key);

  ASSERT_OK_AND_ASSIGN(const bool stable, HealthEventNormalizer::verify_dedup_key_stability(one));
  EXPECT_TRUE(stable);
  EXPECT_TRUE(HealthEventNormalizer::verify_provenance_hash_stability(one));
  auto changed = one;
  changed.value = 73.0;
  ASSERT_OK_AND_ASSIGN(const bool after_value,
                       HealthEventNormalizer::verify_dedup_key_stability(changed));
  EXPECT_FALSE(after_value);
  changed = one;
  changed.source.bundle_id = "other";
  ASSERT_OK_AND_ASSIGN(const bool after_bundle,
                       HealthEventNormalizer::verify_dedup_key_stability(changed));
  EXPECT_FALSE(after_bundle);
  for (std::string Source::*field : {&Source::source_kind, &Source::bundle_id, &Source::source_name,
                                     &Source::device_model, &Source::platform}) {
    changed = one;
    changed.source.*field += "x";
    EXPECT_FALSE(HealthEventNormalizer::verify_provenance_hash_stability(changed));
  }
}

TEST(Identifiers, BarsInValuesCannotMergeTwoSamples) {
  const auto key = [](std::string_view id, std::string_view bundle, std::string_view name) {
    auto out = compute_dedup_key("nqm.v0.1", "HEART_RATE", id, "2024-01-15T10:30:00Z", std::nullopt,
                                 Json(72.0), bundle, name);
    return out.has_value() ? *out : std::string();
  };
  // Split differently across the parts, the same joined text would come out.
  EXPECT_NE(key("x", "a|b", "c"), key("x", "a", "b|c"));
  EXPECT_NE(key("x|y", "a", "b"), key("x", "y|a", "b"));
  EXPECT_NE(key("x\\", "a|b", "c"), key("x\\|a", "b", "c"));
  // Parts without a bar keep the stored form, backslashes included.
  EXPECT_EQ(key("x\\", "a", "c"),
            qm_base::sha256_hex("nqm.v0.1|HEART_RATE|x\\|2024-01-15T10:30:00Z|null|72.0|a|c"));
  EXPECT_EQ(key("x", "a|b", "c"),
            qm_base::sha256_hex("nqm.v0.1|HEART_RATE|x|2024-01-15T10:30:00Z|null|72.0|a\\|b|c"));

  Source left{"APP", "a|b", "c", "d", "IOS"};
  Source right{"APP", "a", "b|c", "d", "IOS"};
  EXPECT_NE(compute_provenance_hash(left), compute_provenance_hash(right));
  EXPECT_EQ(compute_provenance_hash(normalize_source(std::nullopt)),
            qm_base::sha256_hex("UNKNOWN|unknown|unknown|unknown|UNKNOWN"));
}

TEST(Source, Normalisation) {
  const Source bare = normalize_source(std::nullopt);
  EXPECT_EQ(bare, (Source{"UNKNOWN", "unknown", "unknown", "unknown", "UNKNOWN"}));
  IntermediateSource raw;
  raw.platform = "ios";
  raw.bundle_id = "com.example.app";
  EXPECT_EQ(normalize_source(raw),
            (Source{"APP", "com.example.app", "unknown", "unknown", "UNKNOWN"}));
  raw.platform = "ANDROID";
  raw.is_user_entered = true;
  EXPECT_EQ(normalize_source(raw).source_kind, "IMPORT");
  EXPECT_EQ(normalize_source(raw).platform, "ANDROID");
}

TEST(EventTypes, Aliases) {
  EXPECT_EQ(canonicalize_event_type("hr"), "HEART_RATE");
  EXPECT_EQ(canonicalize_event_type("meditation"), "MINDFUL_SESSION");
  EXPECT_EQ(canonicalize_event_type("exercise"), "WORKOUT");
  EXPECT_EQ(canonicalize_event_type("HR"), "HR");
  EXPECT_EQ(canonicalize_event_type(" hr"), " hr");
  EXPECT_EQ(canonicalize_event_type("HEART_RATE"), "HEART_RATE");
}

TEST(NormalizeError, DebugForm) {
  EXPECT_EQ(NormalizeError(K::UnsupportedTimeFormat, "x\"y").debug_text(),
            "UnsupportedTimeFormat(\"x\\\"y\")");
  EXPECT_EQ(NormalizeError(K::EmptyTime).debug_text(), "EmptyTime");
  EXPECT_EQ(NormalizeError(K::NegativeValue, "STEPS").code(), "negative_value");
}

}  // namespace
}  // namespace qm_protocol
