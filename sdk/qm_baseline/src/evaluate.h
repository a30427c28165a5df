// The pieces of the baseline computation that the day path, the period, draw
// and week paths and the entry points share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_baseline/baseline.h"

namespace qm_baseline::detail {

// One used day.
struct DayRecord {
  std::optional<std::string> instrument;
  std::int64_t day = 0;
  double value = 0;
  std::int64_t first_ms = 0;
  std::int64_t last_ms = 0;
  std::uint32_t readings = 0;
};

// The kept readings of one day, in input order.
struct DayGroup {
  std::int64_t day = 0;
  std::vector<const BaselineReading*> readings;
};

// What the readiness decision looks at. Coverage is counted in the class's
// own units: days for the day path, periods for symptoms, weeks for workouts.
struct BaselineStats {
  std::int64_t first_day = 0;
  std::int64_t last_day = 0;
  std::int64_t span = 0;
  // Length of the coverage window, in units.
  std::int64_t coverage_units = 0;
  // The policy's full coverage window, in the same units.
  std::int64_t coverage_window_units = 0;
  // Unrounded.
  double coverage = 0;
  std::uint32_t units = 0;
  std::uint32_t readings = 0;
  // Units inside the coverage window.
  std::uint32_t covered = 0;
  std::uint32_t weeks = 0;
};

// The readings grouped by day, ascending, one unit per day: in a day whose
// readings carry two or more units (a missing unit counting as one), only
// those of the unit found on the most days overall stay (ties: a named unit
// before a missing one, then the text that sorts first).
std::vector<DayGroup> group_by_day(const std::vector<const BaselineReading*>& kept);

// The day value (largest reading when `daily_sum`, else the mean), readings,
// first and last time and most frequent source of one day.
DayRecord aggregate_day(const DayGroup& group, bool daily_sum);

// Sets readiness and more_needed and pushes reasons.
void decide_readiness(SignalBaseline& record, const RangePolicy& policy, const BaselineStats& stats,
                      std::int64_t today);

// The confidence rule shared by every class that reaches a readiness.
void apply_confidence(SignalBaseline& record, const RangePolicy& policy);

void push_reason(SignalBaseline& record, BaselineReason reason);

// Rounded half away from zero to 3 decimals.
double round3(double value);

// `a + b` saturating at the u32 maximum.
std::uint32_t add_sat(std::uint32_t a, std::uint64_t b);

// The counting weight of a reading: max(count, 1).
inline std::uint32_t reading_weight(const BaselineReading& r) { return r.count > 1 ? r.count : 1; }

// A count narrowed to u32, saturating; negative counts give 0.
std::uint32_t clamp_u32(std::int64_t value);

// The class paths that do not count days.
void evaluate_symptoms(const BaselineInput& input, const KindSpec& spec, const RangePolicy& policy,
                       std::int64_t today, SignalBaseline& record);
void evaluate_lab(const BaselineInput& input, std::int64_t today, SignalBaseline& record);
void evaluate_workouts(const BaselineInput& input, const KindSpec& spec, const RangePolicy& policy,
                       std::int64_t today, SignalBaseline& record);

}  // namespace qm_baseline::detail
