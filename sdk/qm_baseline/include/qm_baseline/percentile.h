// Reference ranges and percentiles: a laboratory's reference range text read
// into numeric bounds, the interpolated percentile of a list of values, and
// the usual band (10th, 50th and 90th percentile) of a personal baseline.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace qm_baseline {

// Numeric bounds of a reference range: both (low <= high) or exactly one.
struct ReferenceRange {
  std::optional<double> low;
  std::optional<double> high;

  friend bool operator==(const ReferenceRange&, const ReferenceRange&) = default;
};

// A usual range. A personal band has all three; a lab reference band may lack
// the median and one end.
struct BaselineBand {
  std::optional<double> low;
  std::optional<double> median;
  std::optional<double> high;

  friend bool operator==(const BaselineBand&, const BaselineBand&) = default;
};

// Reads "3.5-5.1", "3.5 – 5.1", "<200", "≥ 40", "Up to 200", "-5 - -2" and
// the like. Numbers are whole runs of digits and points; a run that is no
// number ("1.2.3") or lies outside the range of a double gives no bound.
// Empty when the text gives no usable range (fewer than two numbers in a
// two-sided range, or low above high).
std::optional<ReferenceRange> parse_reference_range(std::string_view text);

// The interpolated percentile at `p` (clamped to 0..1) of the finite values;
// empty when none is finite or p is NaN.
std::optional<double> percentile(std::span<const double> values, double p);

// The 10th, 50th and 90th percentile of the finite values; empty when none is
// finite.
std::optional<BaselineBand> usual_band(std::span<const double> values);

}  // namespace qm_baseline
