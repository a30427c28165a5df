// A synthetic phone export of a few days with every HealthKit type the table
// knows, taken from ingest text through day aggregation to daily summaries.
#include <gtest/gtest.h>

#include <map>

#include "qm_base/testing.h"
#include "qm_ingestion/daily_summary.h"
#include "qm_ingestion/healthkit_aggregate.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

constexpr const char* kTypes[] = {
    "HKQuantityTypeIdentifierHeartRate",
    "HKQuantityTypeIdentifierRestingHeartRate",
    "HKQuantityTypeIdentifierWalkingHeartRateAverage",
    "HKQuantityTypeIdentifierHeartRateRecoveryOneMinute",
    "HKQuantityTypeIdentifierHeartRateVariabilitySDNN",
    "HKQuantityTypeIdentifierRespiratoryRate",
    "HKQuantityTypeIdentifierOxygenSaturation",
    "HKQuantityTypeIdentifierBodyTemperature",
    "HKQuantityTypeIdentifierBasalBodyTemperature",
    "HKQuantityTypeIdentifierBloodPressureSystolic",
    "HKQuantityTypeIdentifierBloodPressureDiastolic",
    "HKQuantityTypeIdentifierBloodGlucose",
    "HKQuantityTypeIdentifierBodyMass",
    "HKQuantityTypeIdentifierBodyMassIndex",
    "HKQuantityTypeIdentifierBodyFatPercentage",
    "HKQuantityTypeIdentifierLeanBodyMass",
    "HKQuantityTypeIdentifierHeight",
    "HKQuantityTypeIdentifierWaistCircumference",
    "HKQuantityTypeIdentifierVO2Max",
    "HKQuantityTypeIdentifierStepCount",
    "HKQuantityTypeIdentifierDistanceWalkingRunning",
    "HKQuantityTypeIdentifierDistanceCycling",
    "HKQuantityTypeIdentifierActiveEnergyBurned",
    "HKQuantityTypeIdentifierBasalEnergyBurned",
    "HKQuantityTypeIdentifierFlightsClimbed",
    "HKQuantityTypeIdentifierAppleExerciseTime",
    "HKQuantityTypeIdentifierAppleStandTime",
    "HKQuantityTypeIdentifierAppleMoveTime",
    "HKQuantityTypeIdentifierDietaryProtein",
    "HKQuantityTypeIdentifierDietaryCarbohydrates",
    "HKQuantityTypeIdentifierDietaryFiber",
    "HKQuantityTypeIdentifierDietaryEnergyConsumed",
    "HKQuantityTypeIdentifierDietaryWater",
    "HKQuantityTypeIdentifierDietaryFatTotal",
    "HKQuantityTypeIdentifierDietarySugar",
    "HKQuantityTypeIdentifierDietarySodium",
    "HKQuantityTypeIdentifierDietaryCaffeine",
    "HKCategoryTypeIdentifierSleepAnalysis",
    "HKCategoryTypeIdentifierMindfulSession",
};
constexpr int kDays = 3;
constexpr int kSamplesPerDay = 4;

// Samples as the phone writes them: local times with a numeric offset,
// values as decimal text, sleep and mindful sessions as spans.
std::string synthetic_export() {
  Json records = Json::array();
  for (int day = 0; day < kDays; ++day) {
    for (const char* type : kTypes) {
      for (int i = 0; i < kSamplesPerDay; ++i) {
        const int hour = 6 + i * 4;
        char start[64];
        char end[64];
        std::snprintf(start, sizeof start, "2024-03-%02d %02d:00:00 -0800", 10 + day, hour);
        std::snprintf(end, sizeof end, "2024-03-%02d %02d:30:00 -0800", 10 + day, hour);
        Json r{{"type", type},
               {"startDate", start},
               {"endDate", end},
               {"sourceName", "Synthetic Watch"}};
        if (std::string_view(type).starts_with("HKQuantity")) {
          r["value"] = std::to_string(50 + day * 3 + i * 7) + ".5";
          r["unit"] = "count";
        }
        records.push_back(std::move(r));
      }
    }
  }
  return records.dump();
}

TEST(PhoneExport, EveryTypeOfEveryDayReachesTheDailyRollUp) {
  ASSERT_OK_AND_ASSIGN(const auto records, parse_health_records(synthetic_export()));
  ASSERT_EQ(records.size(), std::size(kTypes) * kDays * kSamplesPerDay);
  const auto results = aggregate_records(records);
  ASSERT_EQ(results.size(), std::size(kTypes) * kDays);
  const auto nodes = aggregates_to_nodes(results, "healthkit-device", "local:patient:default");

  std::map<std::string, int> ids;
  for (const CanonicalNode& node : nodes) {
    ++ids[node.id];
    SCOPED_TRACE(node.source_resource_id);
    const Json* values = qm_base::json_pointer(node.payload, "/payload/values");
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->size(), 1u);
    // The roll-up reads every sample this path writes.
    ASSERT_TRUE(sample_of((*values)[0]).has_value()) << (*values)[0].dump();
    const std::string day = node.source_resource_id.substr(node.source_resource_id.size() - 10);
    const auto date = qm_base::parse_ymd(day);
    ASSERT_TRUE(date.has_value());
    const auto summary = compute_daily_summary(*node.subtype, *date, std::vector{node});
    ASSERT_TRUE(summary.has_value());
    // The last sample of a day ends 18:30 -0800, 02:30 UTC next day.
    EXPECT_EQ((*values)[0]["t"],
              "2024-03-" + std::to_string(std::stoi(day.substr(8)) + 1) + "T02:30:00+00:00");
  }
  EXPECT_EQ(ids.size(), nodes.size()) << "node ids collide";

  // Sleep: four half-hour spans a day.
  for (const AggregateResult& r : results) {
    if (r.hk_type == "HKCategoryTypeIdentifierSleepAnalysis") {
      EXPECT_EQ(r.aggregates["duration_total_seconds"], 4 * 1800.0);
    }
  }
}

}  // namespace
}  // namespace qm_ingestion
