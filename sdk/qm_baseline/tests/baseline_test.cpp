#include "qm_baseline/baseline.h"

#include <gtest/gtest.h>

#include <vector>

#include "baseline_fixture.h"

namespace qm_baseline {
namespace {

using namespace qm_baseline::testing;
using R = BaselineReason;
using Reasons = std::vector<BaselineReason>;

TEST(DayBaseline, DenseDailyFormsThenIsKnown) {
  const SignalBaseline forming = evaluate_baseline(input("heart_rate", daily(-20, 0)));
  EXPECT_EQ(forming.readiness, BaselineReadiness::Forming);
  EXPECT_EQ(forming.valid_units, 21u);
  EXPECT_EQ(forming.span_days, 21u);
  EXPECT_EQ(forming.basis_days, 21u);
  EXPECT_EQ(forming.coverage, 1.0);
  EXPECT_EQ(forming.reasons, Reasons{R::ShortSpan});
  EXPECT_EQ(forming.more_needed, 7u);
  EXPECT_EQ(forming.confidence, BaselineConfidence::Partial);
  EXPECT_EQ(forming.band_source, BandSource::Personal);
  EXPECT_EQ(forming.kind, "heart_rate");
  EXPECT_EQ(forming.value_unit, "bpm");
  EXPECT_EQ(forming.window_days, 365u);

  const SignalBaseline known = evaluate_baseline(input("heart_rate", daily(-27, 0)));
  EXPECT_EQ(known.readiness, BaselineReadiness::Known);
  EXPECT_EQ(known.more_needed, 0u);
  EXPECT_TRUE(known.reasons.empty());
  EXPECT_EQ(known.confidence, BaselineConfidence::Full);
  EXPECT_EQ(known.band, (BaselineBand{60, 60, 60}));
  EXPECT_EQ(known.recent_median, 60);
  EXPECT_EQ(known.recent_units, 28u);
  EXPECT_EQ(known.first_reading_ms, noon(-27));
  EXPECT_EQ(known.last_updated_ms, noon(0));
  // Rolling points from the first day with 7 days behind them.
  ASSERT_EQ(known.rolling.size(), 22u);
  EXPECT_EQ(known.rolling.front(), (BaselineRollingPoint{(kToday - 21) * kMsPerDay, 60, 7}));
  EXPECT_EQ(known.rolling.back(), (BaselineRollingPoint{kToday * kMsPerDay, 60, 28}));
  EXPECT_FALSE(known.year_to_compare);
}

TEST(DayBaseline, LowCoverageInAWindowShorterThanItsClass) {
  std::vector<BaselineReading> rs;
  for (std::int64_t d = -88; d <= 0; d += 2) rs.push_back(reading(d, 60));
  const SignalBaseline b = evaluate_baseline(input("heart_rate", rs));
  EXPECT_EQ(b.valid_units, 45u);
  EXPECT_EQ(b.basis_days, 89u);
  EXPECT_EQ(b.coverage, 0.506);
  EXPECT_EQ(b.readiness, BaselineReadiness::Forming);
  EXPECT_EQ(b.reasons, Reasons{R::LowCoverage});
  EXPECT_EQ(b.more_needed, 21u);
}

TEST(DayBaseline, StaleAfterFourteenDays) {
  const SignalBaseline stale = evaluate_baseline(input("heart_rate", daily(-44, -15)));
  EXPECT_EQ(stale.readiness, BaselineReadiness::Stale);
  EXPECT_EQ(stale.reasons, Reasons{R::Stale});
  EXPECT_EQ(stale.more_needed, 1u);
  EXPECT_TRUE(stale.band.has_value());
  const SignalBaseline fresh = evaluate_baseline(input("heart_rate", daily(-43, -14)));
  EXPECT_EQ(fresh.readiness, BaselineReadiness::Known);
}

TEST(DayBaseline, DailyTotalsTakeTheLargestReadingAndLeaveTodayOut) {
  std::vector<BaselineReading> rs = daily(-30, -1, 5000);
  rs.push_back(reading(-3, 4000, ReadingSource::Device, "watch"));
  rs.push_back(reading(-3, 9000, ReadingSource::Device, "phone"));
  for (int i = 0; i < 3; ++i) rs.push_back(reading(0, 100.0 * i));
  const SignalBaseline b = evaluate_baseline(input("steps", rs));
  EXPECT_EQ(b.reasons, Reasons{R::PartialDayExcluded});
  EXPECT_EQ(b.valid_units, 30u);
  EXPECT_EQ(b.readings, 32u);
  EXPECT_EQ(b.readiness, BaselineReadiness::Known);
  // The 9,000 day is no outlier: daily totals skip the outlier step.
  EXPECT_EQ(b.excluded_outliers, 0u);
  EXPECT_EQ(b.band->high, 5000);
  const auto days = day_units(rs, ReadingSource::Device, true);
  ASSERT_EQ(days.size(), 31u);
  EXPECT_EQ(days[27].day, kToday - 3);
  EXPECT_EQ(days[27].value, 9000);
  EXPECT_EQ(days[27].readings, 3u);
}

TEST(DayBaseline, OneUnitPerDayPrefersTheMoreFrequentUnit) {
  std::vector<BaselineReading> rs;
  for (std::int64_t d = -3; d <= -1; ++d) {
    rs.push_back(reading(d, 70, ReadingSource::Device, std::nullopt, "kg"));
  }
  rs.push_back(reading(-1, 150, ReadingSource::Device, std::nullopt, "lb"));
  const auto days = day_units(rs, ReadingSource::Device, false);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[2].units, (std::vector<std::string>{"kg", "lb"}));
  EXPECT_EQ(days[2].unit, "kg");
  EXPECT_EQ(days[2].value, 70);
  EXPECT_EQ(days[2].readings, 1u);

  // Equal day counts: the unit that sorts first; a named unit before none.
  const std::vector<BaselineReading> tie{
      reading(-1, 150, ReadingSource::Device, std::nullopt, "lb"),
      reading(-1, 70, ReadingSource::Device, std::nullopt, "kg")};
  EXPECT_EQ(day_units(tie, ReadingSource::Device, false)[0].unit, "kg");
  const std::vector<BaselineReading> unnamed{
      reading(-1, 1, ReadingSource::Device),
      reading(-1, 70, ReadingSource::Device, std::nullopt, "kg")};
  EXPECT_EQ(day_units(unnamed, ReadingSource::Device, false)[0].value, 70);
}

TEST(DayBaseline, InstrumentChanges) {
  const auto run = [](std::vector<BaselineReading>& rs, std::int64_t from, int n, const char* src) {
    for (int i = 0; i < n; ++i) rs.push_back(reading(from + i, 60, ReadingSource::Device, src));
  };
  std::vector<BaselineReading> interrupted;
  run(interrupted, -11, 5, "watch A");
  run(interrupted, -6, 2, "phone B");
  run(interrupted, -4, 5, "watch A");
  const SignalBaseline a = evaluate_baseline(input("heart_rate", interrupted));
  EXPECT_TRUE(a.instrument_changes_ms.empty());
  EXPECT_EQ(a.valid_units, 12u);
  EXPECT_EQ(a.instrument, "watch A");

  std::vector<BaselineReading> changed;
  run(changed, -8, 5, "watch A");
  run(changed, -3, 4, "phone B");
  const SignalBaseline b = evaluate_baseline(input("heart_rate", changed));
  EXPECT_EQ(b.instrument_changes_ms, std::vector<std::int64_t>{(kToday - 3) * kMsPerDay});
  EXPECT_EQ(b.valid_units, 4u);
  EXPECT_EQ(b.instrument, "phone B");
  EXPECT_EQ(b.reasons, (Reasons{R::FewUnits, R::DeviceChange}));
}

TEST(DayBaseline, Outliers) {
  std::vector<BaselineReading> rs;
  rs.reserve(11);
  for (int i = 0; i < 10; ++i) rs.push_back(reading(-10 + i, 60 + i % 5));
  rs.push_back(reading(0, 120));
  const SignalBaseline b = evaluate_baseline(input("resting_heart_rate", rs));
  EXPECT_EQ(b.excluded_outliers, 1u);
  EXPECT_EQ(b.valid_units, 10u);
  EXPECT_EQ(b.reasons, (Reasons{R::FewUnits, R::ShortSpan, R::OutliersExcluded}));

  // Fewer than 7 days, or a MAD of 0: nothing is excluded.
  std::vector<BaselineReading> few{reading(-5, 60), reading(-4, 61), reading(-3, 62),
                                   reading(-2, 63), reading(-1, 64), reading(0, 120)};
  EXPECT_EQ(evaluate_baseline(input("resting_heart_rate", few)).excluded_outliers, 0u);
  std::vector<BaselineReading> flat = daily(-9, -1, 60);
  flat.push_back(reading(0, 120));
  EXPECT_EQ(evaluate_baseline(input("resting_heart_rate", flat)).excluded_outliers, 0u);
}

TEST(DayBaseline, HomeBloodPressureDropsTheFirstDayOfASeries) {
  // Days 1, 2, 3 and 30, 31 of the 90-day window.
  const std::vector<BaselineReading> series{reading(-89, 120), reading(-88, 121), reading(-87, 122),
                                            reading(-60, 118), reading(-59, 119)};
  const SignalBaseline b = evaluate_baseline(input("blood_pressure", series));
  EXPECT_EQ(b.discarded_first_days, 1u);
  EXPECT_EQ(b.valid_units, 4u);
  EXPECT_EQ(b.first_reading_ms, noon(-88));
  EXPECT_EQ(b.kind, "blood_pressure_systolic");
  EXPECT_EQ(b.value_unit, "mmHg");
  EXPECT_TRUE(std::find(b.reasons.begin(), b.reasons.end(), R::FirstDayDiscarded) !=
              b.reasons.end());

  // A measurement six days before the window continues the first series.
  std::vector<BaselineReading> continued = series;
  continued.push_back(reading(-95, 125));
  const SignalBaseline c = evaluate_baseline(input("blood_pressure", continued));
  EXPECT_EQ(c.discarded_first_days, 0u);
  EXPECT_EQ(c.valid_units, 5u);
}

TEST(DayBaseline, ConfidenceCaps) {
  const SignalBaseline mood =
      evaluate_baseline(input("mood", daily(-29, 0, 0.5, ReadingSource::SelfReport)));
  EXPECT_EQ(mood.readiness, BaselineReadiness::Known);
  EXPECT_EQ(mood.confidence, BaselineConfidence::Partial);
  EXPECT_EQ(mood.reasons, Reasons{R::SelfReportCap});

  std::vector<BaselineReading> vo2;
  for (std::int64_t d = -40; d <= 0; d += 5) vo2.push_back(reading(d, 42));
  const SignalBaseline v = evaluate_baseline(input("vo2_max", vo2));
  EXPECT_EQ(v.readiness, BaselineReadiness::Known);
  EXPECT_EQ(v.confidence, BaselineConfidence::Estimated);
  EXPECT_EQ(v.reasons, Reasons{R::EstimateCap});

  const SignalBaseline face = evaluate_baseline(
      input("stress_index",
            {reading(-2, 3, ReadingSource::FaceScan), reading(-1, 4, ReadingSource::FaceScan),
             reading(0, 5, ReadingSource::FaceScan), reading(0, 9)}));
  EXPECT_EQ(face.readiness, BaselineReadiness::Forming);
  EXPECT_FALSE(face.band.has_value());
  EXPECT_EQ(face.band_source, BandSource::NoBand);
  EXPECT_TRUE(face.rolling.empty());
  EXPECT_EQ(face.confidence, BaselineConfidence::Estimated);
  EXPECT_EQ(face.excluded_other_sources, 1u);
  EXPECT_EQ(face.reasons,
            (Reasons{R::FewUnits, R::ShortSpan, R::OtherSourcesExcluded, R::EstimateCap}));
}

TEST(DayBaseline, NothingUsable) {
  const SignalBaseline none = evaluate_baseline(input("heart_rate"));
  EXPECT_EQ(none.readiness, BaselineReadiness::NoData);
  EXPECT_EQ(none.reasons, Reasons{R::NoReadings});
  EXPECT_EQ(none.more_needed, 7u);
  EXPECT_EQ(none.confidence, BaselineConfidence::Outline);

  const SignalBaseline old =
      evaluate_baseline(input("heart_rate", {reading(-500, 60), reading(-400, 61)}));
  EXPECT_EQ(old.readiness, BaselineReadiness::Stale);
  EXPECT_EQ(old.reasons, Reasons{R::Stale});
  EXPECT_EQ(old.last_updated_ms, noon(-400));

  const SignalBaseline other =
      evaluate_baseline(input("heart_rate", daily(-5, 0, 60, ReadingSource::SelfReport)));
  EXPECT_EQ(other.readiness, BaselineReadiness::NotEnough);
  EXPECT_EQ(other.reasons, (Reasons{R::NoReadings, R::OtherSourcesExcluded}));
  EXPECT_EQ(other.excluded_other_sources, 6u);
}

TEST(DayBaseline, NonFiniteAndFutureReadingsAreSkipped) {
  std::vector<BaselineReading> rs = daily(-27, 0);
  rs.push_back(reading(-3, std::numeric_limits<double>::quiet_NaN()));
  rs.push_back(reading(2, 500));
  const SignalBaseline b = evaluate_baseline(input("heart_rate", rs));
  EXPECT_EQ(b.valid_units, 28u);
  EXPECT_EQ(b.band, (BaselineBand{60, 60, 60}));
  EXPECT_EQ(b.excluded_other_sources, 0u);
}

TEST(DayBaseline, HugeFiniteValuesKeepAFiniteMean) {
  const double big = std::numeric_limits<double>::max();
  const auto days = day_units(std::vector<BaselineReading>{reading(0, big), reading(0, big)},
                              ReadingSource::Device, false);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].value, big);
}

TEST(DayBaseline, ReadingCountsSaturate) {
  std::vector<BaselineReading> rs = daily(-27, 0);
  rs[0].count = 4'000'000'000u;
  rs[1].count = 4'000'000'000u;
  EXPECT_EQ(evaluate_baseline(input("heart_rate", rs)).readings, 4'294'967'295u);
}

TEST(DayBaseline, YearComparison) {
  const SignalBaseline year = evaluate_baseline(input("heart_rate", daily(-364, 0)));
  EXPECT_EQ(year.readiness, BaselineReadiness::Known);
  EXPECT_TRUE(year.year_to_compare);
  EXPECT_FALSE(evaluate_baseline(input("heart_rate", daily(-363, 0))).year_to_compare);
}

TEST(DayBaseline, ReasonTexts) {
  const char* texts[] = {"unsupported_kind",
                         "no_readings",
                         "few_units",
                         "few_readings",
                         "short_span",
                         "low_coverage",
                         "few_weeks",
                         "stale",
                         "device_change",
                         "outliers_excluded",
                         "other_sources_excluded",
                         "first_day_discarded",
                         "partial_day_excluded",
                         "self_report_cap",
                         "estimate_cap",
                         "lab_range_only",
                         "no_lab_range"};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(reason_text(static_cast<BaselineReason>(i)), texts[i]);
  }
}

}  // namespace
}  // namespace qm_baseline
