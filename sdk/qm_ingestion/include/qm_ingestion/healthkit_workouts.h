// Apple Health workouts: each workout becomes one Encounter node of service
// type "workout" carrying its activity, totals and per-type statistics. A
// workout's id depends on issuer, recording source and start, so the same
// workout ingested again keeps its id.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_ingestion/canonical.h"
#include "qm_ingestion/healthkit_types.h"

namespace qm_ingestion {

// The display name of an HKWorkoutActivityType ("Other Workout" for any text
// outside the table).
std::string_view workout_activity_display(std::string_view activity_type);

// issuer + ":HKWorkout:" + the first 8 bytes (hex) of SHA-256(issuer:source:start).
std::string hk_workout_node_id(std::string_view issuer, std::string_view source,
                               std::string_view start);

// The workout's Encounter node (always exactly one).
std::vector<CanonicalNode> workout_to_nodes(const WorkoutRecord& workout, std::string_view issuer,
                                            std::string_view subject);

struct WorkoutBatch {
  std::vector<CanonicalNode> nodes;
  // Workouts left out because an earlier one of the batch already has their
  // id and their activity; they are not stored and must not be counted.
  std::uint32_t skipped_duplicates = 0;
};

// The nodes of a batch of workouts. Two workouts of one source and start
// share an id: when their activities differ, the later one's id gains
// ":" and its activity type; otherwise the later one is skipped and counted.
WorkoutBatch workouts_to_nodes(std::span<const WorkoutRecord> workouts, std::string_view issuer,
                               std::string_view subject);

}  // namespace qm_ingestion
