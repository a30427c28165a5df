// The deterministic insight builders: from a person's daily signal values
// they find trends (the last three days against the two weeks before),
// anomalies (the last day against the three weeks before), streaks at or
// above a goal, gaps in readings, and relationships between two signals
// (day-to-day changes correlated the same day or one day apart, corrected for
// the number of tests). Signal kinds of one construct share one slot per kind
// of finding. Everything runs in memory and reads no clock: the same input
// gives the same output. Also the pair statistics shown for two chosen
// signals, and the numeric routines behind the p values.
//
// Thread safety: pure functions and plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qm_vault/insights.h"

namespace qm_vault {

// One signal's value on one day, taken from that day's daily-summary record.
struct DailyPoint {
  std::string source_ref;
  std::optional<std::string> unit;
  double value = 0.0;
};

using DailySeries = std::map<InsightDay, DailyPoint>;
// Signal kind name -> its series, both in ascending order.
using DailySignalMap = std::map<std::string, DailySeries>;

// What the builders know of the insight already stored under a dedup key.
struct ExistingInsight {
  std::optional<std::int64_t> band;
  std::vector<std::string> signals;
  bool has_pattern = false;
  std::uint32_t pattern_lag_days = 0;

  friend bool operator==(const ExistingInsight&, const ExistingInsight&) = default;
};
using ExistingInsights = std::map<std::string, ExistingInsight>;

struct DayValue {
  double value = 0.0;
  InsightDay day = 0;
  std::string source_ref;
};

// The day the builders take as "today" for the caller's day `day`: one past
// the latest day with a point on or before `day`, kept within [day - 1, day];
// `day` itself when no signal has such a point.
InsightDay insight_reference_day(const DailySignalMap& series, InsightDay day);

// The points of the n days end_day, end_day - 1, ..., latest first.
std::vector<DayValue> collect_day_window(const DailySeries& points, InsightDay end_day,
                                         std::int64_t n);

// Trend, anomaly, streak and coverage findings, one per slot in ascending
// dedup key order, followed by the correlation findings.
std::vector<InsightNode> build_signal_insights(const DailySignalMap& series,
                                               InsightDay reference_day, std::int64_t now_ms,
                                               const ExistingInsights& existing);

// Correlation findings only, in ascending dedup key order.
std::vector<InsightNode> build_correlation_insights(const DailySignalMap& series,
                                                    InsightDay reference_day, std::int64_t now_ms,
                                                    const ExistingInsights& existing);

struct LaggedPoint {
  double a = 0.0;
  double b = 0.0;
  InsightDay a_day = 0;
  InsightDay b_day = 0;

  friend bool operator==(const LaggedPoint&, const LaggedPoint&) = default;
};

// Days d walked back from end_day (or from B's last point when that is
// earlier, the gap counting against n) where B has a point on d and A one on
// d - lag; latest first.
std::vector<LaggedPoint> collect_lagged_pairs(const DailySeries& a, const DailySeries& b,
                                              InsightDay end_day, std::uint32_t lag_days,
                                              std::int64_t n_days);

// Pearson correlation of neighbouring entries exactly one day apart; 0 with
// fewer than 3 such pairs or a variance below 2^-52.
double lag1_autocorrelation(const std::vector<InsightDay>& days, const std::vector<double>& values);

double ln_gamma(double x);
double beta_continued_fraction(double a, double b, double x);
// The regularised incomplete beta function I_x(a, b); 0 for x <= 0, 1 for x >= 1.
double incomplete_beta(double x, double a, double b);

enum class PairStrength : std::uint8_t { waiting = 0, unclear = 1, moderate = 2, strong = 3 };

struct PairLagStats {
  std::uint32_t lag_days = 0;
  std::optional<double> r;
  std::vector<LaggedPoint> points;  // oldest first
  std::uint32_t paired_days = 0;
};

struct SignalPairReport {
  std::string kind_a;
  std::string kind_b;
  InsightDay end_day = 0;
  std::uint32_t window_days = 0;
  PairLagStats lags[2];
  std::optional<std::uint32_t> kept_lag;
  std::optional<double> r;
  std::uint32_t paired_days = 0;
  PairStrength strength = PairStrength::waiting;
};

// The earlier correlation finding of a signal pair, as the ranking of its
// candidates reads it: its signal names (lead, follow) and its lag, if any.
struct CorrelationFocus {
  std::vector<std::string> signals;
  std::optional<std::uint32_t> lag_days;
};

// One tested pairing: indices into the pass's signal names, lag and p value.
struct CorrelationCandidate {
  std::size_t lead = 0;
  std::size_t follow = 0;
  std::uint32_t lag_days = 0;
  double p_value = 0.0;
};

// Strict sorts-before test for a stable sort of one pair's candidates: a
// candidate matching the focus first, then ascending q (a q that is not a
// number orders neither way and ends the comparison), then ascending p (the
// same rule), then the same-day pairing before the next-day ones.
bool correlation_candidate_order(std::size_t a, std::size_t b,
                                 const std::optional<CorrelationFocus>& focus,
                                 const std::vector<CorrelationCandidate>& candidates,
                                 const std::vector<std::string>& signal_names,
                                 const std::vector<double>& q_values);

SignalPairReport compute_signal_pair_stats(const std::string& kind_a, const DailySeries& series_a,
                                           const std::string& kind_b, const DailySeries& series_b,
                                           InsightDay end_day, std::uint32_t window_days);

}  // namespace qm_vault
