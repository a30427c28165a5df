// Apple Health records as the phone sends them (samples and workouts), and
// the table that classifies every HealthKit type identifier: its coding, the
// way a day of its samples is summarised, and its signal-kind text.
//
// Reading an array of records is all or nothing: one record that breaks the
// reading rules fails the whole array, and the error says which record.
//
// Thread safety: the lookups read constant tables; records are plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/record.h"
#include "qm_base/result.h"

namespace qm_ingestion {

// One Apple Health sample.
struct HealthRecord {
  std::string type;
  // Decimal text ("72", "0.5"); a JSON number is refused.
  std::optional<std::string> value;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> source_name;
  std::optional<std::string> unit;

  friend bool operator==(const HealthRecord&, const HealthRecord&) = default;
};

// One per-type statistic inside a workout.
struct WorkoutStatistic {
  std::string type;
  std::optional<double> average;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<double> sum;
  std::optional<std::uint32_t> count;

  friend bool operator==(const WorkoutStatistic&, const WorkoutStatistic&) = default;
};

// One Apple Health workout.
struct WorkoutRecord {
  std::string workout_activity_type;
  std::optional<double> duration;
  std::optional<double> total_distance;
  std::optional<double> total_energy_burned;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> source_name;
  std::optional<std::vector<WorkoutStatistic>> statistics;

  friend bool operator==(const WorkoutRecord&, const WorkoutRecord&) = default;
};

// The coding of a HealthKit type; `system` is always "RIVIVA".
struct Codeable {
  std::string system;
  std::string code;
  std::string display;

  friend bool operator==(const Codeable&, const Codeable&) = default;
};

// How one day of one type is summarised. The texts ("ContinuousStats", ...)
// are written into payloads under "strategy".
enum class AggregationStrategy : std::uint8_t {
  ContinuousStats = 0,
  DailySum = 1,
  Latest = 2,
  EventCount = 3,
  WorkoutStatistics = 4,
};

std::string_view as_str(AggregationStrategy strategy);

// The row's coding; none outside the coded rows (aliases included).
std::optional<Codeable> codeable_for_hk_type(std::string_view type);
// The row's strategy; ContinuousStats for any other text.
AggregationStrategy strategy_for_hk_type(std::string_view type);
// The row's signal-kind text; "other" for any other text.
std::string_view signal_kind_for_hk_type(std::string_view type);

enum class AppleHealthErrorKind : std::uint8_t {
  InvalidJson,
  InvalidRecord,
};

}  // namespace qm_ingestion

template <>
struct qm_base::ErrorCases<qm_ingestion::AppleHealthErrorKind> {
  using K = qm_ingestion::AppleHealthErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidJson, "invalid_json", "{}"},
      {K::InvalidRecord, "invalid_record", "record {}"},
  };
};

namespace qm_ingestion {

// A refused Apple Health array. For a bad record the message is "record
// <index>: <the JSON reader's message>"; for a text that is no array of
// objects at all, the reader's message alone.
struct AppleHealthError : qm_base::Error<AppleHealthErrorKind> {
  using Error::Error;
};

// The samples of an ingest text (a JSON array of HealthRecord objects).
qm_base::Result<std::vector<HealthRecord>, AppleHealthError> parse_health_records(
    std::string_view json_text);
// The workouts of an ingest text (a JSON array of WorkoutRecord objects).
qm_base::Result<std::vector<WorkoutRecord>, AppleHealthError> parse_workout_records(
    std::string_view json_text);

}  // namespace qm_ingestion

template <>
struct qm_base::RecordFields<qm_ingestion::HealthRecord> {
  using R = qm_ingestion::HealthRecord;
  static constexpr std::string_view name = "HealthRecord";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("type", &R::type),
      qm_base::optional("value", &R::value),
      qm_base::optional("startDate", &R::start_date),
      qm_base::optional("endDate", &R::end_date),
      qm_base::optional("sourceName", &R::source_name),
      qm_base::optional("unit", &R::unit),
  };
};

template <>
struct qm_base::RecordFields<qm_ingestion::WorkoutStatistic> {
  using R = qm_ingestion::WorkoutStatistic;
  static constexpr std::string_view name = "WorkoutStatistic";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("type", &R::type),       qm_base::optional("average", &R::average),
      qm_base::optional("minimum", &R::minimum), qm_base::optional("maximum", &R::maximum),
      qm_base::optional("sum", &R::sum),         qm_base::optional("count", &R::count),
  };
};

template <>
struct qm_base::RecordFields<qm_ingestion::WorkoutRecord> {
  using R = qm_ingestion::WorkoutRecord;
  static constexpr std::string_view name = "WorkoutRecord";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("workoutActivityType", &R::workout_activity_type),
      qm_base::optional("duration", &R::duration),
      qm_base::optional("totalDistance", &R::total_distance),
      qm_base::optional("totalEnergyBurned", &R::total_energy_burned),
      qm_base::optional("startDate", &R::start_date),
      qm_base::optional("endDate", &R::end_date),
      qm_base::optional("sourceName", &R::source_name),
      qm_base::optional("statistics", &R::statistics),
  };
};
