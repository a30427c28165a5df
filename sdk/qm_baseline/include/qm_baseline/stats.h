// Robust statistics of a list of readings: the interpolated quantile of sorted
// values, the median and the median absolute deviation. Every function looks
// only at finite values; NaN and infinities are left out, and "none" means no
// finite value was there to work with.
//
// Quantiles interpolate linearly between the neighbouring sorted values at
// position p x (n - 1) (R's type 7), and the median is that quantile at 0.5
// for odd and even counts alike.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace qm_baseline::stats {

// The finite values of `values`, sorted ascending (stable), as a new list.
std::vector<double> sorted_finite(std::span<const double> values);

// The quantile at `p` of values already sorted ascending and finite; p is
// clamped to 0..1. None for an empty list or a NaN p.
std::optional<double> quantile_sorted(std::span<const double> sorted, double p);

// The median of the finite values; none when there is none.
std::optional<double> median(std::span<const double> values);

// The median of |x - median| over the values; not scaled. None when the median
// is none.
std::optional<double> mad(std::span<const double> values);

}  // namespace qm_baseline::stats
