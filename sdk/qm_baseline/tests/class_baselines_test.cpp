#include <gtest/gtest.h>

#include <vector>

#include "baseline_fixture.h"
#include "qm_baseline/baseline.h"

namespace qm_baseline {
namespace {

using namespace qm_baseline::testing;
using R = BaselineReason;
using Reasons = std::vector<BaselineReason>;

TEST(SymptomBaseline, EpisodeMomentsOnly) {
  BaselineInput in = input("symptom:headache");
  in.moments = {noon(-3), noon(-60)};  // periods 0 and 2
  const SignalBaseline b = evaluate_baseline(in);
  EXPECT_EQ(b.valid_units, 2u);
  EXPECT_EQ(b.readings, 0u);
  EXPECT_EQ(b.span_days, 84u);
  EXPECT_EQ(b.basis_days, 84u);
  EXPECT_EQ(b.coverage, 0.667);
  EXPECT_EQ(b.readiness, BaselineReadiness::Forming);
  EXPECT_EQ(b.reasons, Reasons{R::FewUnits});
  EXPECT_EQ(b.more_needed, 1u);
  EXPECT_EQ(b.band, (BaselineBand{0, 0, 0}));
  EXPECT_EQ(b.confidence, BaselineConfidence::Partial);
  EXPECT_EQ(b.first_reading_ms, noon(-60));
  EXPECT_EQ(b.last_updated_ms, noon(-3));
  EXPECT_EQ(b.value_unit, "days/28 days");
  EXPECT_EQ(b.unit, BaselineUnit::Period);
  EXPECT_TRUE(b.rolling.empty());
}

TEST(SymptomBaseline, SelfReportedDaysPerPeriod) {
  std::vector<BaselineReading> rs;
  for (std::int64_t d : {0, -2, -4, -6, -8}) rs.push_back(reading(d, 1, ReadingSource::SelfReport));
  rs.push_back(reading(-4, 1, ReadingSource::SelfReport));  // same day again
  for (std::int64_t d : {-30, -40}) rs.push_back(reading(d, 1, ReadingSource::SelfReport));
  rs.push_back(reading(-10, 1, ReadingSource::Device));
  const SignalBaseline b = evaluate_baseline(input("symptom", rs));
  EXPECT_EQ(b.valid_units, 2u);
  EXPECT_EQ(b.readings, 7u);
  EXPECT_EQ(b.span_days, 56u);
  EXPECT_EQ(b.excluded_other_sources, 1u);
  EXPECT_EQ(b.readiness, BaselineReadiness::Forming);
  EXPECT_EQ(b.reasons, (Reasons{R::FewUnits, R::ShortSpan, R::OtherSourcesExcluded}));
  EXPECT_EQ(b.more_needed, 1u);
  ASSERT_TRUE(b.band.has_value());
  EXPECT_NEAR(*b.band->low, 2.3, 1e-12);
  EXPECT_EQ(b.band->median, 3.5);
  EXPECT_NEAR(*b.band->high, 4.7, 1e-12);
}

// Two covered periods of six ask for one more period, not 82 days.
TEST(SymptomBaseline, CoverageShortfallIsCountedInPeriods) {
  BaselineInput in = input("symptom:nausea");
  in.moments = {noon(-1), noon(-150)};  // periods 0 and 5
  const SignalBaseline b = evaluate_baseline(in);
  EXPECT_EQ(b.coverage, 0.333);
  EXPECT_EQ(b.reasons, (Reasons{R::FewUnits, R::LowCoverage}));
  EXPECT_EQ(b.more_needed, 1u);
}

TEST(SymptomBaseline, NoDataAndStale) {
  const SignalBaseline none = evaluate_baseline(input("symptom"));
  EXPECT_EQ(none.readiness, BaselineReadiness::NoData);
  EXPECT_EQ(none.reasons, Reasons{R::NoReadings});
  EXPECT_EQ(none.more_needed, 1u);

  BaselineInput old = input("symptom");
  old.moments = {noon(-200), noon(-300)};
  const SignalBaseline stale = evaluate_baseline(old);
  EXPECT_EQ(stale.readiness, BaselineReadiness::Stale);
  EXPECT_EQ(stale.reasons, Reasons{R::Stale});
  EXPECT_EQ(stale.last_updated_ms, noon(-200));
  EXPECT_EQ(stale.more_needed, 1u);

  BaselineInput future = input("symptom");
  future.moments = {noon(3)};
  EXPECT_EQ(evaluate_baseline(future).readiness, BaselineReadiness::NoData);
}

LabDraw draw(std::int64_t offset, double value, std::optional<std::string> range,
             std::optional<std::string> unit = "mmol/L") {
  return LabDraw{std::move(unit), std::move(range), noon(offset), value};
}

TEST(LabBaseline, LatestDrawsReferenceRange) {
  BaselineInput in = input("lab:potassium");
  in.lab_draws = {draw(-3000, 4.0, "3.4-5.0", "mEq/L"), draw(-10, 4.4, "3.5 \xE2\x80\x93 5.1"),
                  draw(-1000, 4.2, std::nullopt)};
  const SignalBaseline b = evaluate_baseline(in);
  EXPECT_EQ(b.readiness, BaselineReadiness::Known);
  EXPECT_EQ(b.band, (BaselineBand{3.5, std::nullopt, 5.1}));
  EXPECT_EQ(b.band_source, BandSource::LabReference);
  EXPECT_EQ(b.confidence, BaselineConfidence::Full);
  EXPECT_EQ(b.reasons, Reasons{R::LabRangeOnly});
  EXPECT_EQ(b.valid_units, 3u);
  EXPECT_EQ(b.readings, 3u);
  EXPECT_EQ(b.span_days, 2991u);
  EXPECT_EQ(b.first_reading_ms, noon(-3000));
  EXPECT_EQ(b.last_updated_ms, noon(-10));
  EXPECT_EQ(b.value_unit, "mmol/L");
  EXPECT_EQ(b.window_days, 3650u);

  in.lab_draws.push_back(draw(-1, 4.1, "Negative"));
  const SignalBaseline none = evaluate_baseline(in);
  EXPECT_EQ(none.readiness, BaselineReadiness::NotEnough);
  EXPECT_EQ(none.reasons, Reasons{R::NoLabRange});
  EXPECT_FALSE(none.band.has_value());
  EXPECT_EQ(none.confidence, BaselineConfidence::Outline);
  EXPECT_EQ(none.more_needed, 0u);

  in.lab_draws.push_back(draw(0, 180, "< 200", std::nullopt));
  const SignalBaseline upper = evaluate_baseline(in);
  EXPECT_EQ(upper.band, (BaselineBand{std::nullopt, std::nullopt, 200}));
  EXPECT_EQ(upper.value_unit, "");
}

TEST(LabBaseline, NoDrawInTenYears) {
  BaselineInput in = input("lab:ldl");
  in.lab_draws = {draw(-3650, 3.0, "0-3"), draw(1, 3.0, "0-3")};
  const SignalBaseline b = evaluate_baseline(in);
  EXPECT_EQ(b.readiness, BaselineReadiness::NoData);
  EXPECT_EQ(b.reasons, Reasons{R::NoReadings});
  EXPECT_EQ(b.more_needed, 1u);
}

TEST(WorkoutBaseline, WeeklyCounts) {
  const SignalBaseline b =
      evaluate_baseline(input("workout", {reading(-1, 30), reading(-8, 45), reading(-36, 20),
                                          reading(-2, 10, ReadingSource::SelfReport)}));
  EXPECT_EQ(b.valid_units, 6u);
  EXPECT_EQ(b.readings, 3u);
  EXPECT_EQ(b.coverage, 0.5);
  EXPECT_EQ(b.span_days, 42u);
  EXPECT_EQ(b.readiness, BaselineReadiness::Forming);
  EXPECT_EQ(b.reasons,
            (Reasons{R::FewUnits, R::FewReadings, R::ShortSpan, R::OtherSourcesExcluded}));
  EXPECT_EQ(b.more_needed, 2u);
  // Weekly values 1, 1, 0, 0, 0, 1.
  ASSERT_TRUE(b.band.has_value());
  EXPECT_EQ(b.band->low, 0);
  EXPECT_EQ(b.band->median, 0.5);
  EXPECT_EQ(b.band->high, 1);
  EXPECT_EQ(b.confidence, BaselineConfidence::Partial);
  EXPECT_EQ(b.unit, BaselineUnit::Week);
}

TEST(WorkoutBaseline, StaleNoDataAndNotEnough) {
  const SignalBaseline stale = evaluate_baseline(input("workout", {reading(-200, 30)}));
  EXPECT_EQ(stale.readiness, BaselineReadiness::Stale);
  EXPECT_EQ(stale.last_updated_ms, noon(-200));
  EXPECT_EQ(stale.reasons, Reasons{R::Stale});

  const SignalBaseline none = evaluate_baseline(input("workout"));
  EXPECT_EQ(none.readiness, BaselineReadiness::NoData);
  EXPECT_EQ(none.more_needed, 4u);

  const SignalBaseline other =
      evaluate_baseline(input("workout", {reading(-2, 30, ReadingSource::History)}));
  EXPECT_EQ(other.readiness, BaselineReadiness::NotEnough);
  EXPECT_EQ(other.reasons, (Reasons{R::NoReadings, R::OtherSourcesExcluded}));
}

TEST(UnsupportedBaseline, OnlyTheReason) {
  const SignalBaseline b = evaluate_baseline(input("Steps", daily(-30, 0)));
  EXPECT_EQ(b.reasons, Reasons{R::UnsupportedKind});
  EXPECT_EQ(b.readiness, BaselineReadiness::NoData);
  EXPECT_EQ(b.more_needed, 0u);
  EXPECT_EQ(b.window_days, 0u);
  EXPECT_EQ(b.valid_units, 0u);
  EXPECT_EQ(b.value_unit, "");
  EXPECT_EQ(b.metric_class, BaselineClass::Unsupported);
  EXPECT_EQ(b.range_class, UsualRangeClass::Unsupported);
}

}  // namespace
}  // namespace qm_baseline
