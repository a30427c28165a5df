// Correlation findings, pair statistics and the numeric routines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "qm_base/time.h"
#include "qm_vault/insight_builders.h"

namespace qm_vault {
namespace {

const InsightDay kDay = *qm_base::days_from_civil(qm_base::CivilDate{2024, 3, 5});

DailySeries series(InsightDay first, InsightDay last, const std::function<double(InsightDay)>& f,
                   const char* unit) {
  DailySeries out;
  for (InsightDay d = first; d <= last; ++d)
    out[d] = DailyPoint{"r" + std::to_string(d - kDay), std::string(unit), f(d)};
  return out;
}

// Steps that jump around without a pattern (a small linear congruential walk).
double steps_on(InsightDay d) {
  const auto k = static_cast<std::uint64_t>(d - kDay + 100);
  return 4000.0 + static_cast<double>((k * 7919 + k * k * 104729) % 9001);
}

TEST(NumericRoutinesTest, KnownValues) {
  EXPECT_NEAR(ln_gamma(5.0), std::log(24.0), 1e-12);
  EXPECT_NEAR(ln_gamma(0.5), std::log(std::sqrt(3.14159265358979323846)), 1e-12);
  EXPECT_NEAR(incomplete_beta(0.5, 3.0, 3.0), 0.5, 1e-12);
  EXPECT_NEAR(incomplete_beta(0.3, 1.0, 1.0), 0.3, 1e-12);
  EXPECT_NEAR(incomplete_beta(0.4, 2.0, 1.0), 0.16, 1e-12);
  EXPECT_EQ(incomplete_beta(0.0, 2.0, 3.0), 0.0);
  EXPECT_EQ(incomplete_beta(1.0, 2.0, 3.0), 1.0);
  // Two-sided p of Student's t = 2.228 with 10 degrees of freedom is 0.05.
  const double df = 10, t = 2.228;
  EXPECT_NEAR(incomplete_beta(df / (t * t + df), df / 2, 0.5), 0.05, 2e-4);
}

TEST(NumericRoutinesTest, LagOneAutocorrelation) {
  EXPECT_EQ(lag1_autocorrelation({1, 2, 3}, {1, 2, 3}), 0.0);  // two pairs only
  EXPECT_NEAR(lag1_autocorrelation({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}), 1.0, 1e-12);
  EXPECT_EQ(lag1_autocorrelation({1, 2, 3, 4, 5}, {7, 7, 7, 7, 7}), 0.0);  // no variance
  EXPECT_EQ(lag1_autocorrelation({1, 3, 5, 7, 9}, {1, 2, 3, 4, 5}), 0.0);  // no neighbouring days
}

TEST(CollectLaggedPairsTest, WalksBackFromTheLaterSeriesEnd) {
  const DailySeries a = series(
      kDay - 10, kDay, [](InsightDay d) { return double(d - kDay); }, "");
  const DailySeries b = series(
      kDay - 10, kDay - 2, [](InsightDay d) { return double(d - kDay) * 10; }, "");
  // b ends two days early: those days count against n = 4.
  auto points = collect_lagged_pairs(a, b, kDay, 1, 4);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], (LaggedPoint{-3, -20, kDay - 3, kDay - 2}));
  EXPECT_EQ(points[1], (LaggedPoint{-4, -30, kDay - 4, kDay - 3}));
  EXPECT_TRUE(collect_lagged_pairs(a, b, kDay, 0, 2).empty());
  EXPECT_TRUE(collect_lagged_pairs(a, b, kDay - 20, 0, 5).empty());
  EXPECT_TRUE(collect_lagged_pairs(a, {}, kDay, 0, 5).empty());
}

TEST(CorrelationInsightTest, StepsLowerTheNextDaysRestingHeartRate) {
  // The resting heart rate falls by 1 bpm for every 500 steps above 8,000 on
  // the day before: the next-day changes correlate perfectly (r = -1, p = 0).
  DailySignalMap s{
      {"steps", series(kDay - 40, kDay - 1, steps_on, "count")},
      {"resting_heart_rate",
       series(
           kDay - 40, kDay, [](InsightDay d) { return 60.0 - (steps_on(d - 1) - 8000.0) / 500.0; },
           "bpm")}};
  const auto found = build_correlation_insights(s, kDay, 77, {});
  ASSERT_EQ(found.size(), 1u);
  const InsightNode& c = found[0];
  EXPECT_EQ(c.kind, InsightKind::correlation);
  EXPECT_EQ(c.title, "More steps, lower resting heart rate the next day");
  EXPECT_EQ(c.dedup_key, "insight:correlation:activity_and_energy~heart_rate");
  EXPECT_EQ(c.signals, (std::vector<std::string>{"steps", "resting_heart_rate"}));
  EXPECT_EQ(c.domains, (std::vector<std::string>{"movement", "cardio"}));
  ASSERT_TRUE(c.pattern);
  EXPECT_EQ(c.pattern->lag_days, 1u);
  EXPECT_EQ(c.pattern->r, -1.0);
  EXPECT_EQ(c.pattern->p_value, 0.0);
  EXPECT_EQ(c.pattern->q_value, 0.0);
  EXPECT_EQ(c.pattern->tests, 3u);
  EXPECT_EQ(c.pattern->paired_days, 30u);
  EXPECT_EQ(c.band, 1);
  EXPECT_EQ(c.metric.direction, MetricDirection::down);
  EXPECT_DOUBLE_EQ(c.confidence, 0.95);
  // 0.2 x min(|effect| / 1.5, 1) + 0.4 (different domains) + 0.4 (behaviour leads body)
  EXPECT_NEAR(c.priority, 0.8 + 0.2 * std::min(std::abs(c.pattern->effect_sd) / 1.5, 1.0), 1e-3);
  EXPECT_EQ(c.expires_at_ms, 77 + kInsightLifetimeMs);
  EXPECT_TRUE(c.detail.starts_with(
      "After days with more steps than usual, your resting heart rate the next day averaged "))
      << c.detail;
  EXPECT_EQ(c.evidence_refs.size(), 2 * 30u);

  // The per-signal builder appends the correlation after its own findings.
  const auto all = build_signal_insights(s, kDay, 77, {});
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), c);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_NE(all[i].kind, InsightKind::correlation);

  // Signals of one construct are never tested against each other.
  DailySignalMap tied{{"resting_heart_rate", s["resting_heart_rate"]},
                      {"walking_heart_rate", s["resting_heart_rate"]}};
  EXPECT_TRUE(build_correlation_insights(tied, kDay, 0, {}).empty());
  // Thirteen usable day pairs make no test.
  DailySignalMap short_pair{{"steps", series(kDay - 14, kDay - 1, steps_on, "count")},
                            {"resting_heart_rate", s["resting_heart_rate"]}};
  EXPECT_TRUE(build_correlation_insights(short_pair, kDay, 0, {}).empty());
}

TEST(CorrelationCandidateOrderTest, FocusThenQThenPThenLag) {
  const std::vector<std::string> names{"steps", "resting_heart_rate"};
  const std::vector<CorrelationCandidate> c{
      {0, 1, 0, 0.01}, {0, 1, 1, 0.01}, {1, 0, 1, 0.5}, {0, 1, 1, 0.001}};
  const std::vector<double> q{0.02, 0.02, 0.3, 0.01};
  const std::optional<CorrelationFocus> none;
  auto before = [&](std::size_t a, std::size_t b, const std::optional<CorrelationFocus>& f,
                    const std::vector<double>& qs) {
    return correlation_candidate_order(a, b, f, c, names, qs);
  };
  // Equal q and p: the same-day pairing first.
  EXPECT_TRUE(before(0, 1, none, q));
  EXPECT_FALSE(before(1, 0, none, q));
  // The matching candidate first even with the larger q.
  const std::optional<CorrelationFocus> focus =
      CorrelationFocus{{"resting_heart_rate", "steps"}, 1u};
  EXPECT_TRUE(before(2, 3, focus, q));
  // Both unmatched: smaller q first whatever the p values.
  EXPECT_TRUE(before(3, 0, focus, q));
  // A focus without a lag, or without exactly two names, matches nothing.
  for (const CorrelationFocus& f :
       {CorrelationFocus{{"resting_heart_rate", "steps"}, std::nullopt},
        CorrelationFocus{{"resting_heart_rate"}, 1u}, CorrelationFocus{{}, 1u},
        CorrelationFocus{{"resting_heart_rate", "steps", "x"}, 1u}}) {
    EXPECT_FALSE(before(2, 3, f, q));
  }
  // A q that is not a number orders neither way; an index past the end too.
  const std::vector<double> nan_q{std::nan(""), 0.02, 0.3, 0.01};
  EXPECT_FALSE(before(0, 1, none, nan_q));
  EXPECT_FALSE(before(1, 0, none, nan_q));
  EXPECT_FALSE(before(0, 9, none, q));
}

TEST(SignalPairStatsTest, StrengthAndChosenLag) {
  const DailySeries line = series(
      kDay - 11, kDay, [](InsightDay d) { return double(d - kDay); }, "");
  const DailySeries flat = series(
      kDay - 11, kDay, [](InsightDay) { return 5.0; }, "");
  auto report = compute_signal_pair_stats("a", line, "b", line, kDay, 12);
  EXPECT_EQ(report.kept_lag, 0u);  // both lags r = 1: lag 1 only when stronger
  EXPECT_EQ(report.strength, PairStrength::strong);
  EXPECT_EQ(report.paired_days, 12u);
  EXPECT_EQ(report.lags[1].paired_days, 11u);
  EXPECT_EQ(report.lags[0].points.front().b_day, kDay - 11);  // oldest first
  report = compute_signal_pair_stats("a", line, "b", flat, kDay, 12);
  EXPECT_FALSE(report.kept_lag);
  EXPECT_FALSE(report.r);
  EXPECT_EQ(report.strength, PairStrength::unclear);
  report = compute_signal_pair_stats("a", line, "b", line, kDay, 9);
  EXPECT_EQ(report.strength, PairStrength::waiting);
  EXPECT_EQ(report.paired_days, 9u);
}

}  // namespace
}  // namespace qm_vault
