// Apple Health workouts into Encounter nodes.
#include "qm_ingestion/healthkit_workouts.h"

#include <set>

#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_protocol/schema_payload_builders.h"
#include "qm_protocol/schema_payload_healthkit.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

struct ActivityRow {
  std::string_view type;
  std::string_view display;
};

constexpr ActivityRow kActivities[] = {
    {"HKWorkoutActivityTypeRunning", "Running"},
    {"HKWorkoutActivityTypeWalking", "Walking"},
    {"HKWorkoutActivityTypeCycling", "Cycling"},
    {"HKWorkoutActivityTypeSwimming", "Swimming"},
    {"HKWorkoutActivityTypeHiking", "Hiking"},
    {"HKWorkoutActivityTypeYoga", "Yoga"},
    {"HKWorkoutActivityTypeFunctionalStrengthTraining", "Strength Training"},
    {"HKWorkoutActivityTypeTraditionalStrengthTraining", "Strength Training"},
    {"HKWorkoutActivityTypeHighIntensityIntervalTraining", "HIIT"},
    {"HKWorkoutActivityTypeCoreTraining", "Core Training"},
    {"HKWorkoutActivityTypePilates", "Pilates"},
    {"HKWorkoutActivityTypeDance", "Dance"},
    {"HKWorkoutActivityTypeElliptical", "Elliptical"},
    {"HKWorkoutActivityTypeRowing", "Rowing"},
    {"HKWorkoutActivityTypeStairClimbing", "Stair Climbing"},
    {"HKWorkoutActivityTypeCrossTraining", "Cross Training"},
    {"HKWorkoutActivityTypeMixedCardio", "Mixed Cardio"},
    {"HKWorkoutActivityTypeTennis", "Tennis"},
};

constexpr std::string_view kUnknown = "unknown";

Json statistic_json(const WorkoutStatistic& stat) {
  const qm_protocol::SignalKind kind = qm_protocol::map_hk_event_to_signal_kind(stat.type);
  Json out{
      {"hk_type", stat.type},
      {"signal_kind", kind == qm_protocol::SignalKind::other ? signal_kind_for_hk_type(stat.type)
                                                             : qm_protocol::as_str(kind)}};
  if (stat.average) out["average"] = *stat.average;
  if (stat.minimum) out["minimum"] = *stat.minimum;
  if (stat.maximum) out["maximum"] = *stat.maximum;
  if (stat.sum) out["sum"] = *stat.sum;
  if (stat.count) out["count"] = *stat.count;
  return out;
}

CanonicalNode workout_node(const WorkoutRecord& workout, std::string_view issuer,
                           std::string_view subject) {
  const std::string id =
      hk_workout_node_id(issuer, workout.source_name.value_or(std::string(kUnknown)),
                         workout.start_date.value_or(std::string(kUnknown)));
  Json extensions{{"activity_type", workout.workout_activity_type},
                  {"activity_display", workout_activity_display(workout.workout_activity_type)}};
  if (workout.duration) extensions["duration_seconds"] = *workout.duration;
  if (workout.total_distance) extensions["total_distance"] = *workout.total_distance;
  if (workout.total_energy_burned) extensions["total_energy_burned"] = *workout.total_energy_burned;
  if (workout.source_name) extensions["source_name"] = *workout.source_name;
  if (workout.statistics && !workout.statistics->empty()) {
    Json stats = Json::array();
    for (const WorkoutStatistic& stat : *workout.statistics) stats.push_back(statistic_json(stat));
    extensions["statistics"] = std::move(stats);
  }

  qm_protocol::EncounterPayloadInput input;
  input.event_time = workout.start_date.value_or("1970-01-01T00:00:00Z");
  input.subject_ref = std::string(subject);
  input.encounter_kind = qm_protocol::EncounterKind::other;
  input.service_type = "workout";
  input.extensions = std::move(extensions);

  CanonicalNode node;
  node.id = id;
  node.node_type = "Encounter";
  node.node_class = "Event";
  node.subject_ref = std::string(subject);
  node.source_resource_type = "HKWorkout";
  node.source_resource_id = id.substr(id.rfind(':') + 1);
  node.issuer_id = std::string(issuer);
  node.ring = "R3";
  node.subtype = "workout";
  if (workout.start_date) node.time = CanonicalTime{*workout.start_date, *workout.start_date};
  node.payload = qm_protocol::build_encounter_payload(std::move(input));
  node.provenance_level = ProvenanceLevel::Verified;
  return node;
}

}  // namespace

std::string_view workout_activity_display(std::string_view activity_type) {
  for (const ActivityRow& row : kActivities) {
    if (row.type == activity_type) return row.display;
  }
  return "Other Workout";
}

std::string hk_workout_node_id(std::string_view issuer, std::string_view source,
                               std::string_view start) {
  std::string key;
  key.append(issuer).append(":").append(source).append(":").append(start);
  const qm_base::Sha256Digest digest = qm_base::sha256(key);
  constexpr std::size_t kIdBytes = 8;
  return std::string(issuer) +
         ":HKWorkout:" + qm_base::hex_encode(std::span(digest.data(), kIdBytes));
}

std::vector<CanonicalNode> workout_to_nodes(const WorkoutRecord& workout, std::string_view issuer,
                                            std::string_view subject) {
  return {workout_node(workout, issuer, subject)};
}

WorkoutBatch workouts_to_nodes(std::span<const WorkoutRecord> workouts, std::string_view issuer,
                               std::string_view subject) {
  WorkoutBatch batch;
  std::set<std::string> ids;
  std::set<std::pair<std::string, std::string>> seen;  // (plain id, activity)
  for (const WorkoutRecord& workout : workouts) {
    CanonicalNode node = workout_node(workout, issuer, subject);
    if (!seen.emplace(node.id, workout.workout_activity_type).second) {
      ++batch.skipped_duplicates;
      continue;
    }
    if (ids.contains(node.id)) {
      // The activity tells two workouts of one start apart; the first keeps
      // the plain id that stored records rely on.
      node.id += ":" + workout.workout_activity_type;
    }
    ids.insert(node.id);
    batch.nodes.push_back(std::move(node));
  }
  return batch;
}

}  // namespace qm_ingestion
