// The baseline entry points the core interface calls: the key under which a
// kind's baseline is held, the UTC day of a time, the baseline with an
// estimate of the days of ordinary readings it still needs to be known, the
// same estimate over a sliding window, and a per-day summary of a kind's
// readings with their units.
//
// Days are UTC epoch days counted from the Unix epoch (negative before 1970).
// Day and millisecond arithmetic is checked: a time that cannot be
// represented ends an estimate instead of wrapping.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_baseline/baseline.h"

namespace qm_baseline {

inline constexpr std::int64_t kMsPerDay = 86'400'000;

// "lab:..." kinds, "symptom" and "symptom:..." kinds as given; every other
// kind through `rules::canonical_kind`.
std::string baseline_key(std::string_view kind);

// floor(ms / 86,400,000): -1 ms is day -1.
std::int64_t day_of(std::int64_t ms);

// The baseline with `known_in_days`: 0 when known; empty for lab kinds, kinds
// without rules and baselines that a year (or the class's window) of ordinary
// daily readings would not make known.
SignalBaseline compute(const BaselineInput& input);

// Whether a baseline judged on the last `window_days` days only becomes known,
// and after how many more days of ordinary readings (meaningful only when it
// does).
std::pair<bool, std::uint32_t> known_in_days_sliding(const BaselineInput& input,
                                                     std::int64_t window_days);

// One day of a kind's readings.
struct DayUnits {
  // Distinct unit texts of the day's readings, ascending byte-wise.
  std::vector<std::string> units;
  // The unit of the readings kept for the day (one unit per day).
  std::optional<std::string> unit;
  std::int64_t day = 0;
  // Largest reading when `daily_sum`, else the mean.
  double value = 0;
  std::uint32_t readings = 0;
};

// The days of the readings of `source` with finite values, ascending.
std::vector<DayUnits> day_units(std::span<const BaselineReading> readings, ReadingSource source,
                                bool daily_sum);

}  // namespace qm_baseline
