// Apple Health workouts into Encounter nodes.
#include "qm_ingestion/healthkit_workouts.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

WorkoutRecord workout(std::string activity) {
  WorkoutRecord w;
  w.workout_activity_type = std::move(activity);
  return w;
}

TEST(WorkoutActivityDisplay, Table) {
  EXPECT_EQ(workout_activity_display("HKWorkoutActivityTypeTraditionalStrengthTraining"),
            "Strength Training");
  EXPECT_EQ(workout_activity_display("HKWorkoutActivityTypeFunctionalStrengthTraining"),
            "Strength Training");
  EXPECT_EQ(workout_activity_display("HKWorkoutActivityTypeHighIntensityIntervalTraining"), "HIIT");
  for (const char* other : {"HKWorkoutActivityTypeBoxing", "", "hkworkoutactivitytyperunning"}) {
    EXPECT_EQ(workout_activity_display(other), "Other Workout") << other;
  }
}

TEST(WorkoutToNodes, NoSourceNoStartWorkedExample) {
  WorkoutRecord w = workout("HKWorkoutActivityTypeBoxing");
  w.duration = 0.0;
  w.statistics = std::vector<WorkoutStatistic>{};
  const auto nodes = workout_to_nodes(w, "healthkit-device", "local:patient:default");
  ASSERT_EQ(nodes.size(), 1u);
  const CanonicalNode& node = nodes[0];
  EXPECT_EQ(node.id, "healthkit-device:HKWorkout:7faeadb41f726899");
  EXPECT_EQ(node.source_resource_id, "7faeadb41f726899");
  EXPECT_FALSE(node.time.has_value());
  EXPECT_EQ(node.payload["time"]["event_time"], "1970-01-01T00:00:00Z");
  EXPECT_EQ(node.payload["service_type"], "workout");
  EXPECT_EQ(node.payload["encounter_kind"], "other");
  EXPECT_EQ(node.payload["extensions"], (Json{{"activity_type", "HKWorkoutActivityTypeBoxing"},
                                              {"activity_display", "Other Workout"},
                                              {"duration_seconds", 0.0}}));
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Verified);
}

TEST(WorkoutToNodes, StatisticsAndTotals) {
  WorkoutRecord w = workout("HKWorkoutActivityTypeRunning");
  w.start_date = "2024-03-05T06:00:00Z";
  w.source_name = "Watch";
  w.total_distance = 5000.0;
  w.statistics = std::vector<WorkoutStatistic>{
      {"HKQuantityTypeIdentifierHeartRate", 142.0, std::nullopt, std::nullopt, std::nullopt, 30u},
      {"HKCategoryTypeIdentifierMindfulSession", std::nullopt, std::nullopt, std::nullopt, 1.0,
       std::nullopt},
      {"HKMadeUpType", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  const CanonicalNode node = workout_to_nodes(w, "healthkit-device", "s")[0];
  ASSERT_TRUE(node.time.has_value());
  EXPECT_EQ(node.time->clinical_date, "2024-03-05T06:00:00Z");
  const Json& ext = node.payload["extensions"];
  EXPECT_EQ(ext["statistics"][0], Json::parse(R"({"hk_type":"HKQuantityTypeIdentifierHeartRate",
      "signal_kind":"heart_rate","average":142.0,"count":30})"));
  EXPECT_EQ(ext["statistics"][1]["signal_kind"], "active_energy");
  EXPECT_EQ(ext["statistics"][2]["signal_kind"], "other");
  EXPECT_EQ(ext["source_name"], "Watch");
  EXPECT_EQ(ext["total_distance"], 5000.0);
  EXPECT_FALSE(ext.contains("duration_seconds"));
}

TEST(WorkoutsToNodes, SharedIdsAreToldApartOrReportedSkipped) {
  WorkoutRecord run = workout("HKWorkoutActivityTypeRunning");
  run.source_name = "Watch";
  run.start_date = "2024-03-05T06:00:00Z";
  WorkoutRecord yoga = run;
  yoga.workout_activity_type = "HKWorkoutActivityTypeYoga";
  WorkoutRecord later = run;
  later.start_date = "2024-03-05T18:00:00Z";
  const std::vector<WorkoutRecord> batch_in = {run, yoga, run, later, yoga};
  const WorkoutBatch batch = workouts_to_nodes(batch_in, "healthkit-device", "s");
  ASSERT_EQ(batch.nodes.size(), 3u);
  EXPECT_EQ(batch.skipped_duplicates, 2u);
  // The first keeps the id of the single-workout path.
  EXPECT_EQ(batch.nodes[0].id, workout_to_nodes(run, "healthkit-device", "s")[0].id);
  EXPECT_EQ(batch.nodes[1].id, batch.nodes[0].id + ":HKWorkoutActivityTypeYoga");
  EXPECT_EQ(batch.nodes[2].id, workout_to_nodes(later, "healthkit-device", "s")[0].id);
}

}  // namespace
}  // namespace qm_ingestion
