// The HealthKit type table and the strict reading of phone exports.
#include "qm_ingestion/healthkit_types.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_protocol/schema_payload_healthkit.h"

namespace qm_ingestion {
namespace {

using S = AggregationStrategy;

TEST(HealthKitTypeTable, LookupsByWholeText) {
  struct Case {
    std::string_view type;
    std::optional<std::string_view> code;
    S strategy;
    std::string_view signal_kind;
    std::string_view protocol_kind;
  };
  const Case cases[] = {
      {"HKQuantityTypeIdentifierVO2Max", std::nullopt, S::Latest, "other", "vo2_max"},
      {"HKCategoryTypeIdentifierMindfulSession", "HK-MIND", S::EventCount, "active_energy",
       "other"},
      {"HKQuantityTypeIdentifierHeartRate", "HK-HR", S::ContinuousStats, "heart_rate",
       "heart_rate"},
      {"HKQuantityTypeIdentifierStepCount", "HK-STEPS", S::DailySum, "steps", "steps"},
      {"HKQuantityTypeIdentifierBloodPressureSystolic", "HK-BPS", S::ContinuousStats,
       "blood_pressure_systolic", "blood_pressure"},
      {"HKCategoryTypeIdentifierSleepAnalysis", "HK-SLEEP", S::EventCount, "sleep_stage",
       "sleep_stage"},
      {"heart_rate", std::nullopt, S::ContinuousStats, "heart_rate", "heart_rate"},
      {"HEART_RATE", std::nullopt, S::ContinuousStats, "other", "heart_rate"},
      {"VO2_MAX", std::nullopt, S::Latest, "other", "vo2_max"},
      {"DIETARY_PROTEIN", std::nullopt, S::DailySum, "other", "dietary_protein"},
      {" heart_rate", std::nullopt, S::ContinuousStats, "other", "other"},
      {"", std::nullopt, S::ContinuousStats, "other", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto codeable = codeable_for_hk_type(c.type);
    ASSERT_EQ(codeable.has_value(), c.code.has_value());
    if (codeable) {
      EXPECT_EQ(codeable->system, "RIVIVA");
      EXPECT_EQ(codeable->code, *c.code);
    }
    EXPECT_EQ(strategy_for_hk_type(c.type), c.strategy);
    EXPECT_EQ(signal_kind_for_hk_type(c.type), c.signal_kind);
    EXPECT_EQ(qm_protocol::as_str(qm_protocol::map_hk_event_to_signal_kind(c.type)),
              c.protocol_kind);
  }
  EXPECT_EQ(as_str(S::WorkoutStatistics), "WorkoutStatistics");
  EXPECT_EQ(codeable_for_hk_type("HKQuantityTypeIdentifierDistanceWalkingRunning")->display,
            "Walking + Running Distance");
}

TEST(ParseHealthRecords, ReadsCamelCaseKeysAndIgnoresExtras) {
  ASSERT_OK_AND_ASSIGN(const auto records, parse_health_records(R"([
    {"type":"HKQuantityTypeIdentifierHeartRate","value":"72","startDate":"2024-03-05 07:00:00 -0800",
     "endDate":"2024-03-05 07:00:00 -0800","sourceName":"Watch","unit":"count/min","device":"x"},
    {"type":"HKQuantityTypeIdentifierStepCount","value":null}])"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].value, "72");
  EXPECT_EQ(records[0].end_date, "2024-03-05 07:00:00 -0800");
  EXPECT_EQ(records[0].source_name, "Watch");
  EXPECT_FALSE(records[1].value.has_value());
  EXPECT_FALSE(records[1].end_date.has_value());
}

TEST(ParseHealthRecords, OneBadRecordFailsTheArrayAndIsNamed) {
  struct Case {
    const char* text;
    AppleHealthErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {R"([{"type":"a","value":"1"},{"type":"b","value":72}])", AppleHealthErrorKind::InvalidRecord,
       "record 1: invalid type: integer `72`, expected a string"},
      {R"([{"value":"1"}])", AppleHealthErrorKind::InvalidRecord, "record 0: missing field `type`"},
      {R"([{"type":"a"},{"type":"a","type":"b"}])", AppleHealthErrorKind::InvalidRecord,
       "record 1: duplicate field `type`"},
      {R"({"type":"a"})", AppleHealthErrorKind::InvalidJson,
       "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_ERROR(parse_health_records(c.text), c.kind, c.message);
  }
  EXPECT_ERROR_KIND(parse_health_records("[{"), AppleHealthErrorKind::InvalidJson);
}

TEST(ParseWorkoutRecords, StatisticsAndCountRange) {
  ASSERT_OK_AND_ASSIGN(const auto workouts, parse_workout_records(R"([
    {"workoutActivityType":"HKWorkoutActivityTypeRunning","duration":1800,"totalDistance":5000.5,
     "startDate":"2024-03-05T06:00:00Z","statistics":[{"type":"HKQuantityTypeIdentifierHeartRate",
     "average":150,"count":4294967295}]}])"));
  ASSERT_EQ(workouts.size(), 1u);
  EXPECT_EQ(workouts[0].duration, 1800.0);
  ASSERT_TRUE(workouts[0].statistics.has_value());
  EXPECT_EQ((*workouts[0].statistics)[0].count, 4294967295u);

  for (const char* count : {"-1", "4294967296", "1.5"}) {
    const std::string text =
        std::string(R"([{"workoutActivityType":"x","statistics":[{"type":"t","count":)") + count +
        "}]}]";
    EXPECT_ERROR_KIND(parse_workout_records(text), AppleHealthErrorKind::InvalidRecord);
  }
  EXPECT_ERROR(parse_workout_records(R"([{"duration":1}])"), AppleHealthErrorKind::InvalidRecord,
               "record 0: missing field `workoutActivityType`");
}

}  // namespace
}  // namespace qm_ingestion
