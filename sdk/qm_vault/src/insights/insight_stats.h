// Small statistics shared by the insight builders. Every function is safe on
// an empty list (mean 0, deviation 0) so a short series never divides by zero.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "qm_vault/insight_builders.h"

namespace qm_vault::insight_stats {

inline constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52

inline double mean(const std::vector<double>& v) {
  if (v.empty()) return 0.0;
  double sum = 0.0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

// Sum of squared deviations from the mean.
inline double sum_sq_dev(const std::vector<double>& v) {
  const double m = mean(v);
  double s = 0.0;
  for (double x : v) s += (x - m) * (x - m);
  return s;
}

// Sample standard deviation (divisor n - 1); 0 with fewer than two values.
inline double sample_sd(const std::vector<double>& v) {
  if (v.size() < 2) return 0.0;
  return std::sqrt(sum_sq_dev(v) / static_cast<double>(v.size() - 1));
}

// Pearson correlation; none when a sum of squared deviations is below 2^-52
// or there are fewer than two pairs.
inline std::optional<double> pearson(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() < 2 || x.size() != y.size()) return std::nullopt;
  const double mx = mean(x);
  const double my = mean(y);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  if (sxx < kEpsilon || syy < kEpsilon) return std::nullopt;
  return sxy / std::sqrt(sxx * syy);
}

inline std::vector<double> values_of(const std::vector<DayValue>& window) {
  std::vector<double> out;
  out.reserve(window.size());
  for (const DayValue& v : window) out.push_back(v.value);
  return out;
}

// The unit of the earliest point that has one; the empty text when none has.
inline std::string series_unit(const DailySeries& series) {
  for (const auto& [day, point] : series) {
    if (point.unit) return *point.unit;
  }
  return {};
}

// The latest day with a point on or before `day`.
inline std::optional<InsightDay> latest_on_or_before(const DailySeries& series, InsightDay day) {
  auto it = series.upper_bound(day);
  if (it == series.begin()) return std::nullopt;
  return std::prev(it)->first;
}

// Benjamini-Hochberg adjusted p values, in the order of `p`: for rank k
// (ascending p, stable) the least of min(p_j * m / j, 1) over ranks j >= k.
inline std::vector<double> adjusted_q_values(const std::vector<double>& p) {
  const std::size_t m = p.size();
  std::vector<std::size_t> order(m);
  for (std::size_t i = 0; i < m; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  std::vector<double> q(m, 1.0);
  double running = 1.0;
  for (std::size_t k = m; k-- > 0;) {
    const double adjusted =
        std::min(p[order[k]] * static_cast<double>(m) / static_cast<double>(k + 1), 1.0);
    if (adjusted < running) running = adjusted;
    q[order[k]] = running;
  }
  return q;
}

inline int sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

}  // namespace qm_vault::insight_stats
