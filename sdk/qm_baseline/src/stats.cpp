#include "qm_baseline/stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qm_baseline::stats {

std::vector<double> sorted_finite(std::span<const double> values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) {
    if (std::isfinite(v)) out.push_back(v);
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

std::optional<double> quantile_sorted(std::span<const double> sorted, double p) {
  const std::size_t n = sorted.size();
  // floor(NaN) has no index to give.
  if (n == 0 || std::isnan(p)) return std::nullopt;
  p = std::clamp(p, 0.0, 1.0);
  const double pos = p * static_cast<double>(n - 1);
  const std::size_t lo = std::min(static_cast<std::size_t>(std::floor(pos)), n - 1);
  const std::size_t hi = std::min(static_cast<std::size_t>(std::ceil(pos)), n - 1);
  const double f = pos - static_cast<double>(lo);
  const double a = sorted[lo];
  const double b = sorted[hi];
  if (lo == hi) return a;
  const double diff = b - a;
  if (std::isfinite(diff)) return a + f * diff;
  // Huge values of opposite sign: the difference overflows, the weighted sum
  // does not.
  return a * (1.0 - f) + b * f;
}

std::optional<double> median(std::span<const double> values) {
  const std::vector<double> sorted = sorted_finite(values);
  return quantile_sorted(sorted, 0.5);
}

std::optional<double> mad(std::span<const double> values) {
  const std::optional<double> m = median(values);
  if (!m) return std::nullopt;
  std::vector<double> deviations;
  deviations.reserve(values.size());
  for (double x : values) deviations.push_back(std::fabs(x - *m));
  return median(deviations);
}

}  // namespace qm_baseline::stats
