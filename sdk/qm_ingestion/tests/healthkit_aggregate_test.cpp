// Per-day aggregation of phone samples and the Signal nodes made from it.
#include "qm_ingestion/healthkit_aggregate.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

HealthRecord record(std::string type, std::optional<std::string> value,
                    std::optional<std::string> end,
                    std::optional<std::string> start = std::nullopt) {
  return HealthRecord{std::move(type), std::move(value), std::move(start),
                      std::move(end),  std::nullopt,     std::nullopt};
}

AggregateResult only(const std::vector<HealthRecord>& records) {
  const auto results = aggregate_records(records);
  EXPECT_EQ(results.size(), 1u);
  return results.empty() ? AggregateResult{} : results[0];
}

constexpr const char* kHeartRate = "HKQuantityTypeIdentifierHeartRate";
constexpr const char* kBodyMass = "HKQuantityTypeIdentifierBodyMass";

TEST(HkNodeId, WorkedExample) {
  EXPECT_EQ(hk_node_id("healthkit-device", kHeartRate, "2024-03-05"),
            "healthkit-device:HK:bc597931b80fc8e1");
}

TEST(AggregateRecords, ContinuousStatsWorkedExamples) {
  struct Case {
    std::vector<const char*> values;
    Json expected;
  };
  const Case cases[] = {
      {{"60", "72", "80"},
       Json{{"count", 3},
            {"min", 60.0},
            {"max", 80.0},
            {"mean", 70.7},
            {"std", 8.2},
            {"p50", 72.0},
            {"p95", 79.2}}},
      {{"1", "2", "3", "4"},
       Json{{"count", 4},
            {"min", 1.0},
            {"max", 4.0},
            {"mean", 2.5},
            {"std", 1.1},
            {"p50", 2.5},
            {"p95", 3.9}}},
      {{"70"},
       Json{{"count", 1},
            {"min", 70.0},
            {"max", 70.0},
            {"mean", 70.0},
            {"std", 0.0},
            {"p50", 70.0},
            {"p95", 70.0}}},
      // Texts that are no number, absent values and NaN are left out.
      {{"abc", "NaN", "70"},
       Json{{"count", 1},
            {"min", 70.0},
            {"max", 70.0},
            {"mean", 70.0},
            {"std", 0.0},
            {"p50", 70.0},
            {"p95", 70.0}}},
      {{"abc"}, Json::object()},
  };
  for (const Case& c : cases) {
    std::vector<HealthRecord> records;
    for (const char* v : c.values) records.push_back(record(kHeartRate, v, "2024-03-05T07:00:00Z"));
    EXPECT_EQ(only(records).aggregates, c.expected) << c.expected.dump();
  }
}

TEST(AggregateRecords, DailySumLatestAndNonFinite) {
  const auto steps =
      only({record("HKQuantityTypeIdentifierStepCount", "1000", "2024-03-05 09:00:00 +0000"),
            record("HKQuantityTypeIdentifierStepCount", "2500", "2024-03-05 18:00:00 +0000")});
  EXPECT_EQ(steps.aggregates, (Json{{"count", 2}, {"sum", 3500.0}, {"mean_per_record", 1750.0}}));

  const auto inf = only({record("HKQuantityTypeIdentifierStepCount", "inf", "2024-03-05")});
  EXPECT_TRUE(inf.aggregates["sum"].is_null());
  const auto nodes = aggregates_to_nodes(std::vector{inf}, "healthkit-device", "s");
  EXPECT_TRUE(nodes[0].payload["payload"]["values"][0]["v"].is_null());

  const auto mass = only({record(kBodyMass, "80.04", "2024-03-05 07:00:00 +0000"),
                          record(kBodyMass, "79.96", "2024-03-05 21:00:00 +0000")});
  EXPECT_EQ(mass.aggregates,
            (Json{{"count", 2}, {"latest", 80.0}, {"min", 79.96}, {"max", 80.04}, {"mean", 80.0}}));

  const auto tie = only({record(kBodyMass, "70", "2024-03-05T07:00:00Z"),
                         record(kBodyMass, "71", "2024-03-05T07:00:00Z")});
  EXPECT_EQ(tie.aggregates["latest"], 71.0);
  EXPECT_EQ(only({record(kBodyMass, "x", "2024-03-05")}).aggregates, Json::object());
}

TEST(AggregateRecords, SleepCountsEachRecordsOwnDuration) {
  const char* sleep = "HKCategoryTypeIdentifierSleepAnalysis";
  const auto result = only({
      record(sleep, std::nullopt, "2024-03-05 06:30:00 -0800",
             "2024-03-04 23:00:00 -0800"),                                 // 7.5 h
      record(sleep, "1", "2024-03-05T07:00:00Z", "2024-03-05T06:30:00Z"),  // 30 min
      record(sleep, std::nullopt, "2024-03-05T08:00:00Z"),                 // no start: nothing
  });
  EXPECT_EQ(result.aggregates, (Json{{"count", 3}, {"duration_total_seconds", 27000.0 + 1800.0}}));
  const auto nodes = aggregates_to_nodes(std::vector{result}, "healthkit-device", "s");
  EXPECT_EQ(nodes[0].payload["payload"]["values"][0]["v"], 3);
}

TEST(AggregateRecords, DaysAndOrdering) {
  const auto results = aggregate_records(std::vector{
      record("b", "1", std::nullopt),
      record("b", "1", "2024-3-5"),
      record("b", "1", "2024-03-06T00:00:00Z"),
      record("a", "1", "2024-03-06 00:00:00 -0800"),
      record("b", "1", "2024-03-05T23:00:00Z"),
      record("b", "1", "2024-03-05\xC3\xA9"),
      record("b", "1", "2024-03-0\xC3\xA9"),
  });
  std::vector<std::pair<std::string, std::string>> keys;
  keys.reserve(results.size());
  for (const auto& r : results) keys.emplace_back(r.day, r.hk_type);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"2024-03-05", "b"}, {"2024-03-06", "a"}, {"2024-03-06", "b"}, {"unknown", "b"}};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(results[0].record_count, 2u);
  EXPECT_EQ(results[3].record_count, 3u);
  EXPECT_EQ(results[0].first_date, "2024-03-05T23:00:00Z");
  EXPECT_EQ(results[0].last_date, "2024-03-05\xC3\xA9");
}

TEST(AggregatesToNodes, HeartRateNode) {
  const auto results =
      aggregate_records(std::vector{record(kHeartRate, "60", "2024-03-05 07:00:00 -0800"),
                                    record(kHeartRate, "72", "2024-03-05 08:00:00 -0800"),
                                    record(kHeartRate, "80", "2024-03-05 09:00:00 -0800")});
  const auto nodes = aggregates_to_nodes(results, "healthkit-device", "local:patient:default");
  ASSERT_EQ(nodes.size(), 1u);
  const CanonicalNode& node = nodes[0];
  EXPECT_EQ(node.id, "healthkit-device:HK:bc597931b80fc8e1");
  EXPECT_EQ(node.source_resource_id, "HKQuantityTypeIdentifierHeartRate:2024-03-05");
  EXPECT_EQ(node.subtype, "heart_rate");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Verified);
  ASSERT_TRUE(node.time.has_value());
  EXPECT_EQ(node.time->event_time, "2024-03-05 09:00:00 -0800");
  const Json& payload = node.payload;
  EXPECT_EQ(payload["signal_kind"], "heart_rate");
  EXPECT_EQ(payload["granularity"], "windowed_aggregate");
  EXPECT_EQ(payload["source"], (Json{{"app", "Apple Health"}}));
  EXPECT_EQ(payload["time"]["event_time"], "2024-03-05T00:00:00Z");
  // The sample time is RFC 3339 in UTC, whatever form the export wrote.
  EXPECT_EQ(payload["payload"]["values"],
            Json::parse(R"([{"t":"2024-03-05T17:00:00+00:00","v":70.7}])"));
  EXPECT_EQ(payload["extensions"]["codeable"],
            (Json{{"system", "RIVIVA"}, {"code", "HK-HR"}, {"display", "Heart Rate"}}));
  EXPECT_FALSE(payload["extensions"].contains("hk_signal_kind"));
}

TEST(AggregatesToNodes, KindsTheProtocolCannotTellApart) {
  const auto results = aggregate_records(std::vector{
      record("HKQuantityTypeIdentifierBloodPressureSystolic", "120", "2024-03-05"),
      record("HKQuantityTypeIdentifierBloodPressureDiastolic", "80", "2024-03-05"),
      record("HKCategoryTypeIdentifierMindfulSession", std::nullopt, "2024-03-05"),
      record("HKQuantityTypeIdentifierEnvironmentalAudioExposure", "60", std::nullopt),
  });
  const auto nodes = aggregates_to_nodes(results, "healthkit-device", "s");
  ASSERT_EQ(nodes.size(), 4u);
  // Category types sort before quantity types.
  EXPECT_EQ(nodes[0].payload["signal_kind"], "other");
  EXPECT_EQ(nodes[0].payload["extensions"]["hk_signal_kind"], "active_energy");
  // Systolic and diastolic keep their own kinds.
  EXPECT_EQ(nodes[1].payload["extensions"]["hk_signal_kind"], "blood_pressure_diastolic");
  EXPECT_EQ(nodes[1].subtype, "blood_pressure_diastolic");
  EXPECT_EQ(nodes[2].payload["extensions"]["hk_signal_kind"], "blood_pressure_systolic");
  EXPECT_EQ(nodes[2].payload["signal_kind"], "blood_pressure");
  // Outside the table: its own protocol kind, no coding, no day.
  const CanonicalNode& audio = nodes[3];
  EXPECT_EQ(audio.payload["signal_kind"], "environmental_audio_exposure");
  EXPECT_FALSE(audio.payload["extensions"].contains("hk_signal_kind"));
  EXPECT_FALSE(audio.payload["extensions"].contains("codeable"));
  EXPECT_FALSE(audio.time.has_value());
  EXPECT_EQ(audio.payload["payload"]["values"][0]["t"], "unknownT00:00:00Z");
}

TEST(ParseExportTime, AcceptsRfc3339AndTheExportForm) {
  EXPECT_EQ(parse_export_time("2024-03-05 23:40:00 -0800"), (qm_base::UnixTime{1709710800, 0}));
  EXPECT_EQ(parse_export_time("2024-03-06T07:40:00Z"), (qm_base::UnixTime{1709710800, 0}));
  for (const char* bad : {"2024-03-05", "2024-03-05 23:40:00", "2024-03-05 25:40:00 -0800",
                          "2024-03-05 23:40:00 0800"}) {
    EXPECT_FALSE(parse_export_time(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace qm_ingestion
