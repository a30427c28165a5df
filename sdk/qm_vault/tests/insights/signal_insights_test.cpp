// Trend, anomaly, streak and coverage findings on small synthetic series.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "qm_base/time.h"
#include "qm_vault/insight_builders.h"

namespace qm_vault {
namespace {

const InsightDay kDay = *qm_base::days_from_civil(qm_base::CivilDate{2024, 3, 5});  // a Tuesday

// Points on the days first..last (inclusive) with value f(day).
DailySeries series(InsightDay first, InsightDay last, const std::function<double(InsightDay)>& f,
                   const char* unit = "bpm") {
  DailySeries out;
  for (InsightDay d = first; d <= last; ++d) {
    out[d] = DailyPoint{"ref-" + std::to_string(d - kDay), std::string(unit), f(d)};
  }
  return out;
}

std::vector<InsightNode> of_kind(const std::vector<InsightNode>& nodes, InsightKind kind) {
  std::vector<InsightNode> out;
  for (const InsightNode& n : nodes) {
    if (n.kind == kind) out.push_back(n);
  }
  return out;
}

// Fourteen baseline days at `usual`, then three recent days at `recent`.
DailySignalMap step_series(double usual, double recent) {
  return {{"resting_heart_rate",
           series(kDay - 16, kDay, [&](InsightDay d) { return d > kDay - 3 ? recent : usual; })}};
}

TEST(InsightReferenceDayTest, ClampedToTheDayAndTheDayBefore) {
  EXPECT_EQ(insight_reference_day({}, kDay), kDay);
  EXPECT_EQ(insight_reference_day(
                {{"steps", series(kDay - 9, kDay - 5, [](InsightDay) { return 1.0; })}}, kDay),
            kDay - 1);
  EXPECT_EQ(insight_reference_day(
                {{"steps", series(kDay - 9, kDay - 1, [](InsightDay) { return 1.0; })}}, kDay),
            kDay);
  EXPECT_EQ(insight_reference_day(
                {{"steps", series(kDay - 9, kDay + 3, [](InsightDay) { return 1.0; })}}, kDay),
            kDay);
}

TEST(TrendInsightTest, StepOverAFlatBaselineSkipsTheSpreadTest) {
  const auto trends =
      of_kind(build_signal_insights(step_series(60, 66), kDay, 5000, {}), InsightKind::trend);
  ASSERT_EQ(trends.size(), 1u);
  const InsightNode& t = trends[0];
  EXPECT_EQ(t.title, "Higher resting heart rate than usual");
  EXPECT_EQ(t.detail,
            "Your resting heart rate averaged 66 bpm over the 3 days through March 5, against your "
            "usual 60 bpm in "
            "the 14 days before (10% higher).");
  EXPECT_EQ(t.dedup_key, "insight:trend:heart_rate");
  EXPECT_EQ(t.id, derive_insight_id("insight:trend:heart_rate", "trend|resting_heart_rate|up|0"));
  EXPECT_EQ(t.band, 0);
  EXPECT_EQ(t.metric, (InsightMetric{66, "bpm", 60, 6, MetricDirection::up}));
  EXPECT_DOUBLE_EQ(t.confidence, 0.7);  // 0.4 + 0.1 + 0.2
  EXPECT_DOUBLE_EQ(t.priority, 0.45);
  EXPECT_EQ(t.window.start_ms, start_of_day_ms(kDay - 16));
  EXPECT_EQ(t.window.end_ms, end_of_day_ms(kDay));
  ASSERT_EQ(t.evidence_refs.size(), 17u);
  EXPECT_EQ(t.evidence_refs.front(), "ref-0");
  EXPECT_EQ(t.domains, std::vector<std::string>{"cardio"});
}

TEST(TrendInsightTest, ConstantShortAndSmallChangesGiveNothing) {
  EXPECT_TRUE(build_signal_insights(step_series(60, 60), kDay, 0, {}).empty());
  // Six baseline days are fewer than the seven required.
  DailySignalMap short_base{{"resting_heart_rate", series(kDay - 8, kDay, [](InsightDay d) {
                               return d > kDay - 3 ? 70.0 : 60.0;
                             })}};
  EXPECT_TRUE(of_kind(build_signal_insights(short_base, kDay, 0, {}), InsightKind::trend).empty());
  // A 10 % rise that the wording cannot show: 0.22 and 0.2 both read "0.2".
  auto small = [](double recent) {
    return DailySignalMap{
        {"resting_heart_rate",
         series(
             kDay - 16, kDay, [=](InsightDay d) { return d > kDay - 3 ? recent : 0.2; }, "")}};
  };
  EXPECT_TRUE(of_kind(build_signal_insights(small(0.22), kDay, 0, {}), InsightKind::trend).empty());
  const auto shown = of_kind(build_signal_insights(small(0.26), kDay, 0, {}), InsightKind::trend);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].detail.find("averaged 0.3 over") != std::string::npos) << shown[0].detail;
}

TEST(TrendInsightTest, StoredSlotRelaxesTheThreshold) {
  // 4 %: below 5 % for a new trend, above 3 % with a stored trend in the slot.
  const DailySignalMap four = step_series(100, 104);
  EXPECT_TRUE(of_kind(build_signal_insights(four, kDay, 0, {}), InsightKind::trend).empty());
  const ExistingInsights existing{
      {"insight:trend:heart_rate", ExistingInsight{0, {"resting_heart_rate"}, false, 0}}};
  EXPECT_EQ(of_kind(build_signal_insights(four, kDay, 0, existing), InsightKind::trend).size(), 1u);
}

TEST(TrendInsightTest, BandHysteresis) {
  auto band_of = [](double recent, std::optional<std::int64_t> stored) {
    ExistingInsights existing;
    if (stored)
      existing["insight:trend:heart_rate"] =
          ExistingInsight{stored, {"resting_heart_rate"}, false, 0};
    const auto t = of_kind(build_signal_insights(step_series(100, recent), kDay, 0, existing),
                           InsightKind::trend);
    return t.empty() ? std::optional<std::int64_t>() : t[0].band;
  };
  // Over a baseline of 100 the percent is the difference; floating point puts
  // 27 % at 27.000000000000004 and 18 % at 17.999999999999996 or above, so the
  // edges are tested one point away from them where rounding could decide.
  EXPECT_EQ(band_of(127, 2), 2);
  EXPECT_EQ(band_of(126, 2), 1);
  EXPECT_EQ(band_of(117, 0), 0);
  EXPECT_EQ(band_of(119, 0), 1);
  EXPECT_EQ(band_of(132, 1), 1);
  EXPECT_EQ(band_of(132, std::nullopt), 2);
  EXPECT_EQ(band_of(116, std::nullopt), 1);
}

TEST(AnomalyInsightTest, OneDayFarFromTheThreeWeeksBefore) {
  // Alternating 60/62 for three weeks, then 70.
  DailySignalMap s{{"resting_heart_rate", series(kDay - 21, kDay, [](InsightDay d) {
                      return d == kDay ? 70.0 : (d % 2 ? 60.0 : 62.0);
                    })}};
  const auto a = of_kind(build_signal_insights(s, kDay, 0, {}), InsightKind::anomaly);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].title, "Higher resting heart rate than usual on March 5");
  EXPECT_EQ(a[0].detail,
            "On March 5 your resting heart rate averaged 70 bpm, against your usual 61 bpm over "
            "the previous 21 days.");
  EXPECT_EQ(a[0].id, derive_insight_id("insight:anomaly:heart_rate",
                                       "anomaly|resting_heart_rate|up|2024-03-05"));
  EXPECT_FALSE(a[0].band);
  EXPECT_DOUBLE_EQ(a[0].confidence, 0.95);
  // A constant baseline has no spread: no anomaly, however far the day is.
  DailySignalMap flat{{"resting_heart_rate", series(kDay - 21, kDay, [](InsightDay d) {
                         return d == kDay ? 90.0 : 60.0;
                       })}};
  EXPECT_TRUE(of_kind(build_signal_insights(flat, kDay, 0, {}), InsightKind::anomaly).empty());
}

TEST(AnomalyInsightTest, AWeeklyPatternExplainsTheDay) {
  // Every Tuesday runs about 10 bpm above the other days; this Tuesday (kDay)
  // is high against the last three weeks but usual for a Tuesday.
  auto value = [](InsightDay d) {
    const bool tuesday = qm_base::weekday_from_days(d) == qm_base::Weekday::Tuesday;
    const double wobble = (d / 7) % 2 ? 1.0 : -1.0;
    return (tuesday ? 70.0 : 60.0) + (d == kDay ? 0.0 : wobble);
  };
  DailySignalMap s{{"resting_heart_rate", series(kDay - 56, kDay, value)}};
  EXPECT_TRUE(of_kind(build_signal_insights(s, kDay, 0, {}), InsightKind::anomaly).empty());
  // With fewer than three of some weekday there is no weekday test: an anomaly.
  DailySignalMap short_history{{"resting_heart_rate", series(kDay - 20, kDay, value)}};
  EXPECT_EQ(of_kind(build_signal_insights(short_history, kDay, 0, {}), InsightKind::anomaly).size(),
            1u);
}

TEST(StreakInsightTest, StepsEndYesterdayAndUnitIgnoresCase) {
  // Steps are summed: today's total is incomplete, so the streak ends yesterday.
  DailySignalMap s{
      {"steps", series(
                    kDay - 20, kDay, [](InsightDay d) { return d >= kDay - 5 ? 9000.0 : 5000.0; },
                    "Count")}};
  const auto st = of_kind(build_signal_insights(s, kDay, 0, {}), InsightKind::streak);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].title, "Steps at 8,000 or more each day since February 29");
  EXPECT_EQ(st[0].detail, "Steps at 8,000 or more on each of the 5 days through March 4.");
  EXPECT_EQ(st[0].metric, (InsightMetric{5, "days", 8000, std::nullopt, MetricDirection::up}));
  EXPECT_EQ(st[0].id, derive_insight_id("insight:streak:activity_and_energy",
                                        "streak|steps|8000|2024-02-29"));
  s["steps"] = series(
      kDay - 20, kDay, [](InsightDay) { return 9000.0; }, "counts");
  EXPECT_TRUE(of_kind(build_signal_insights(s, kDay, 0, {}), InsightKind::streak).empty());
}

TEST(StreakInsightTest, ThirtyDaysHashWithLookbackAndHoursGoal) {
  auto streak_of = [](InsightDay first) {
    DailySignalMap s{{"steps", series(
                                   first, kDay, [](InsightDay) { return 8000.0; }, "count")}};
    return of_kind(build_signal_insights(s, kDay, 0, {}), InsightKind::streak);
  };
  const auto thirty = streak_of(kDay - 30);
  const auto longer = streak_of(kDay - 40);
  ASSERT_EQ(thirty.size(), 1u);
  ASSERT_EQ(longer.size(), 1u);
  EXPECT_EQ(thirty[0].id, longer[0].id);
  EXPECT_EQ(thirty[0].title, "Steps at 8,000 or more every day for 30 days or more");
  EXPECT_EQ(thirty[0].metric.value, 30);

  DailySignalMap sleep{
      {"sleep_duration", series(
                             kDay - 4, kDay, [](InsightDay) { return 7.5; }, "hr")}};
  const auto st = of_kind(build_signal_insights(sleep, kDay, 0, {}), InsightKind::streak);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_TRUE(st[0].title.starts_with("Sleep at 7 h or more")) << st[0].title;
  EXPECT_EQ(st[0].metric.baseline, 7.0);
}

TEST(CoverageInsightTest, FewRecentReadingsOfAnOlderSignal) {
  DailySeries points = series(
      kDay - 30, kDay - 10, [](InsightDay) { return 8000.0; }, "count");
  points[kDay - 2] = DailyPoint{"late", std::string("count"), 100};
  const auto c =
      of_kind(build_signal_insights({{"steps", points}}, kDay, 0, {}), InsightKind::coverage);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].title, "Few step readings lately");
  EXPECT_EQ(c[0].detail, "Step readings on 1 of the 7 days through March 4.");
  EXPECT_EQ(c[0].evidence_refs, std::vector<std::string>{"late"});
  // Readings that all began within the window are not a gap.
  DailySeries fresh = series(
      kDay - 3, kDay - 2, [](InsightDay) { return 1.0; }, "count");
  EXPECT_TRUE(build_signal_insights({{"steps", fresh}}, kDay, 0, {}).empty());
  // Unknown kinds and kinds without a measure give nothing at all.
  EXPECT_TRUE(
      build_signal_insights({{"blood_pressure", points}, {"no_such_kind", points}}, kDay, 0, {})
          .empty());
}

TEST(SignalInsightSlotsTest, OneFindingPerConstruct) {
  // Both heart rates rise; the larger relative change wins the shared slot.
  DailySignalMap s{
      {"resting_heart_rate",
       series(kDay - 16, kDay, [](InsightDay d) { return d > kDay - 3 ? 66.0 : 60.0; })},
      {"walking_heart_rate",
       series(kDay - 16, kDay, [](InsightDay d) { return d > kDay - 3 ? 120.0 : 100.0; })}};
  auto trends = of_kind(build_signal_insights(s, kDay, 0, {}), InsightKind::trend);
  ASSERT_EQ(trends.size(), 1u);
  EXPECT_EQ(trends[0].signals, std::vector<std::string>{"walking_heart_rate"});
  // A stored trend about the resting heart rate keeps the slot with it.
  const ExistingInsights existing{
      {"insight:trend:heart_rate", ExistingInsight{0, {"resting_heart_rate"}, false, 0}}};
  trends = of_kind(build_signal_insights(s, kDay, 0, existing), InsightKind::trend);
  ASSERT_EQ(trends.size(), 1u);
  EXPECT_EQ(trends[0].signals, std::vector<std::string>{"resting_heart_rate"});
}

TEST(SignalInsightSlotsTest, EqualStreaksGoToTheFirstName) {
  DailySignalMap s{
      {"activity_energy", series(
                              kDay - 5, kDay, [](InsightDay) { return 500.0; }, "kcal")},
      {"steps", series(
                    kDay - 5, kDay, [](InsightDay) { return 9000.0; }, "count")}};
  auto st = of_kind(build_signal_insights(s, kDay, 0, {}), InsightKind::streak);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].signals, std::vector<std::string>{"activity_energy"});
  const ExistingInsights existing{
      {"insight:streak:activity_and_energy", ExistingInsight{std::nullopt, {"steps"}, false, 0}}};
  st = of_kind(build_signal_insights(s, kDay, 0, existing), InsightKind::streak);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].signals, std::vector<std::string>{"steps"});
}

}  // namespace
}  // namespace qm_vault
