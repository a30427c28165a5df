// Personal baselines: what is usual for this person for one signal kind. From
// the dated readings the caller collects (values already in the kind's
// canonical unit), as of a reference time, a baseline gives a usual range
// (10th, 50th and 90th percentile of the person's day values), a rolling
// median per day, its readiness (no data, not enough, forming, known, stale),
// a confidence and the reasons that limited it.
//
// Days are UTC epoch days (`day_of`, entry.h); "today" is the day of the
// input's `as_of_ms`. Each usual-range class has a fixed policy
// (`range_policy`); symptoms count 28-day periods, workouts weeks, labs draws
// against the laboratory's reference range, and all other classes days.
//
// Nothing here fails or keeps state: the same input gives the same record.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_baseline/percentile.h"
#include "qm_baseline/rules.h"

namespace qm_baseline {

// One dated value.
struct BaselineReading {
  // The device or app that measured it (its instrument).
  std::optional<std::string> source;
  // The unit as delivered; used only to keep one unit per day.
  std::optional<std::string> unit;
  std::int64_t at_ms = 0;
  double value = 0;
  // Samples the reading stands for; 0 and 1 both count as one.
  std::uint32_t count = 0;
  ReadingSource origin = ReadingSource::Device;
};

// One laboratory result.
struct LabDraw {
  std::optional<std::string> unit;
  std::optional<std::string> reference_range;
  std::int64_t at_ms = 0;
  double value = 0;
};

// The input of a baseline computation.
struct BaselineInput {
  // The kind as the caller names it (any alias).
  std::string kind;
  // The kind's readings, any order, any age.
  std::vector<BaselineReading> readings;
  // Times of symptom episodes (symptom kinds only).
  std::vector<std::int64_t> moments;
  // Lab results (lab kinds only).
  std::vector<LabDraw> lab_draws;
  std::int64_t as_of_ms = 0;
};

enum class BaselineReadiness : std::uint8_t { NoData, NotEnough, Forming, Known, Stale };
// Ordered from least to most trusted.
enum class BaselineConfidence : std::uint8_t { Outline, Estimated, Partial, Full };
enum class BandSource : std::uint8_t { Personal, LabReference, NoBand };
enum class BaselineUnit : std::uint8_t { Day, Week, Period, Draw };

// What limited or shaped a baseline.
enum class BaselineReason : std::uint8_t {
  UnsupportedKind,
  NoReadings,
  FewUnits,
  FewReadings,
  ShortSpan,
  LowCoverage,
  FewWeeks,
  Stale,
  DeviceChange,
  OutliersExcluded,
  OtherSourcesExcluded,
  FirstDayDiscarded,
  PartialDayExcluded,
  SelfReportCap,
  EstimateCap,
  LabRangeOnly,
  NoLabRange,
};

// The text of a reason: "unsupported_kind", "no_readings", ... "no_lab_range".
std::string_view reason_text(BaselineReason reason);

// One point of the rolling median.
struct BaselineRollingPoint {
  std::int64_t day_ms = 0;
  double median = 0;
  // Days behind the median.
  std::uint32_t units = 0;

  friend bool operator==(const BaselineRollingPoint&, const BaselineRollingPoint&) = default;
};

// A personal baseline.
struct SignalBaseline {
  // Median of the recent window ending today.
  std::optional<double> recent_median;
  std::optional<std::int64_t> first_reading_ms;
  std::optional<std::int64_t> last_updated_ms;
  std::optional<BaselineBand> band;
  // The baseline key of the input kind.
  std::string kind;
  // The canonical unit of the key; for a lab kind the latest draw's unit.
  std::string value_unit;
  // Start of each day on which a new measuring source took over.
  std::vector<std::int64_t> instrument_changes_ms;
  // Rolling median per day, oldest first.
  std::vector<BaselineRollingPoint> rolling;
  // Sorted ascending, no duplicates.
  std::vector<BaselineReason> reasons;
  // The source of the last day used.
  std::optional<std::string> instrument;
  // Filled by `compute` (entry.h).
  std::optional<std::uint32_t> known_in_days;
  // Share of the coverage window's units that have a value, to 3 decimals.
  double coverage = 0;
  std::int64_t as_of_ms = 0;
  std::uint32_t recent_units = 0;
  std::uint32_t valid_units = 0;
  std::uint32_t readings = 0;
  std::uint32_t span_days = 0;
  std::uint32_t basis_days = 0;
  std::uint32_t window_days = 0;
  // More units needed for the next readiness step; 0 when known.
  std::uint32_t more_needed = 0;
  std::uint32_t excluded_outliers = 0;
  std::uint32_t excluded_other_sources = 0;
  std::uint32_t discarded_first_days = 0;
  bool year_to_compare = false;
  BandSource band_source = BandSource::NoBand;
  BaselineConfidence confidence = BaselineConfidence::Outline;
  BaselineUnit unit = BaselineUnit::Day;
  BaselineReadiness readiness = BaselineReadiness::NoData;
  BaselineClass metric_class = BaselineClass::Unsupported;
  UsualRangeClass range_class = UsualRangeClass::Unsupported;
};

// The fixed parameters of a usual-range class.
struct RangePolicy {
  // Outlier tolerance in scaled MADs.
  std::optional<double> outlier_k;
  std::uint64_t window_days = 0;
  std::uint64_t min_span_days = 0;
  double min_coverage = 0;
  std::uint64_t coverage_days = 0;
  std::uint32_t min_weeks = 0;
  std::uint32_t weeks_considered = 0;
  std::int64_t stale_after_days = 0;
  // Length of the rolling and recent window.
  std::uint64_t recent_days = 0;
  std::uint32_t min_units_forming = 0;
  std::uint32_t min_readings_forming = 0;
  std::uint32_t min_units_known = 0;
  std::uint32_t min_readings_known = 0;
  std::uint32_t min_rolling_units = 0;
  bool year_compare = false;
  std::uint32_t year_min_units = 0;
  bool band_while_forming = false;
  BaselineUnit unit = BaselineUnit::Day;
  BaselineConfidence confidence_cap = BaselineConfidence::Outline;
};

// The policy of a usual-range class.
const RangePolicy& range_policy(UsualRangeClass range_class);

// Days per counting unit: Day 1, Week 7, Period 28, Draw 1.
std::int64_t days_per_unit(BaselineUnit unit);

// The baseline of the input, without the time-to-known estimate
// (`known_in_days` stays empty; `compute` in entry.h adds it).
SignalBaseline evaluate_baseline(const BaselineInput& input);

}  // namespace qm_baseline
