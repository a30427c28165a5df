// Insights over a real vault file: the pass after a roll-up, the listing,
// dismissal, retirement and pair statistics.
#include "qm_vault/insight_pass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "../adapter/adapter_test_util.h"
#include "qm_base/testing.h"
#include "qm_base/time.h"

namespace qm_vault {
namespace {

using insight_pass::InsightPassReport;
using qm_base::Json;

const InsightDay kToday = qm_base::days_from_unix_millis(testing::kNowMillis);
constexpr const char* kTrendKey = "insight:trend:heart_rate";

class InsightPass : public testing::AdapterFixture {
 protected:
  // A daily summary of `kind` on the day `day` with the given average.
  void summary(const std::string& kind, InsightDay day, double avg,
               std::optional<double> total = std::nullopt) {
    Json s{{"domain", kind},
           {"date", qm_base::format_ymd(qm_base::civil_from_days(day))},
           {"avg", avg},
           {"unit", "bpm"}};
    if (total) s["total"] = *total;
    qm_vault_core::InsertNodeRequest request;
    request.node_type = "Signal";
    request.node_class = "Derived";
    request.ring = "R3";
    request.schema_version = "1";
    request.source_kind = "rollup";
    request.device_id = testing::kDevice;
    request.dedup_key =
        "test-summary:" + kind + ":" + std::to_string(day) + ":" + std::to_string(++summaries_);
    request.wrapped_vmk = placeholder_wrapped_vmk();
    request.payload = Json{{"signal_kind", "daily_summary"}, {"summary", s}};
    ASSERT_OK(vault().insert_node(std::move(request)));
    // Each summary newer than the one before, on the adapter's clock and on
    // the store's, which stamps the node's creation time.
    env_.fixed_clock().advance_millis(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Fourteen usual days, then three recent days ending today.
  void heart_rate(double usual, double recent) {
    for (InsightDay d = kToday - 16; d <= kToday; ++d) {
      summary("resting_heart_rate", d, d > kToday - 3 ? recent : usual);
    }
  }
  InsightPassReport pass() {
    return insight_pass::run_insight_pass(adapter(), kToday, testing::kSubject);
  }
  std::vector<InsightNode> trends() {
    std::vector<InsightNode> out;
    for (auto& n : insight_pass::query_insights(adapter(), 50, 0.0)) {
      if (n.dedup_key == kTrendKey) out.push_back(n);
    }
    return out;
  }
  std::vector<StoredInsight> stored_trends() {
    auto stored = insight_pass::stored_insights(adapter());
    EXPECT_TRUE(qm_base::testing::is_ok(stored));
    std::vector<StoredInsight> out;
    if (!stored) return out;
    for (auto& s : *stored) {
      if (s.second.dedup_key == kTrendKey) out.push_back(s);
    }
    return out;
  }

  std::int64_t now() { return env_.now().unix_millis().value_or(0); }

  int summaries_ = 0;
};

TEST_F(InsightPass, NoDailySummariesWritesNothing) {
  const std::int64_t before = node_count();
  EXPECT_EQ(pass(), InsightPassReport{});
  EXPECT_EQ(node_count(), before);
  EXPECT_TRUE(insight_pass::query_insights(adapter(), 10, 0.0).empty());
}

TEST_F(InsightPass, DailySeriesTakesTheNewestSummaryAndSumsSummedKinds) {
  summary("resting_heart_rate", kToday - 1, 60);
  summary("resting_heart_rate", kToday - 1, 62);  // newer: counts
  summary("steps", kToday - 1, 500, 9000);
  summary("steps", kToday - 2, 400);  // no total: the average
  ASSERT_OK_AND_ASSIGN(const DailySignalMap series, insight_pass::daily_series(adapter()));
  ASSERT_EQ(series.size(), 2u);
  EXPECT_DOUBLE_EQ(series.at("resting_heart_rate").at(kToday - 1).value, 62);
  EXPECT_EQ(series.at("resting_heart_rate").at(kToday - 1).unit, "bpm");
  EXPECT_DOUBLE_EQ(series.at("steps").at(kToday - 1).value, 9000);
  EXPECT_DOUBLE_EQ(series.at("steps").at(kToday - 2).value, 400);
}

TEST_F(InsightPass, DailySeriesIsRebuiltOnlyWhenTheSummariesChange) {
  summary("resting_heart_rate", kToday - 1, 60);
  ASSERT_OK(insight_pass::daily_series(adapter()));
  const auto first = adapter().summary_cache().series;
  ASSERT_NE(first, nullptr);
  ASSERT_OK(insight_pass::daily_series(adapter()));
  EXPECT_EQ(adapter().summary_cache().series, first);

  summary("resting_heart_rate", kToday - 2, 61);
  ASSERT_OK_AND_ASSIGN(const DailySignalMap series, insight_pass::daily_series(adapter()));
  EXPECT_NE(adapter().summary_cache().series, first);
  EXPECT_EQ(series.at("resting_heart_rate").size(), 2u);
}

TEST_F(InsightPass, StoresOnceThenCountsUnchanged) {
  heart_rate(60, 66);
  const std::int64_t t0 = now();
  const InsightPassReport first = pass();
  EXPECT_GE(first.computed, 1u);
  EXPECT_EQ(first.inserted, first.computed);
  ASSERT_OK_AND_ASSIGN(
      auto node, vault().get_node_by_dedup_key(std::string(kTrendKey) + "@" + std::to_string(t0)));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->node_type, "DerivedArtifact");
  EXPECT_EQ(node->ring, "R5");
  EXPECT_EQ(node->schema_version, "v3");
  EXPECT_EQ(node->payload.at("subject_ref"), testing::kSubject);
  EXPECT_EQ(node->payload.at("first_seen_ms"), t0);

  const std::int64_t count = node_count();
  const InsightPassReport second = pass();
  EXPECT_EQ(second.inserted, 0u);
  EXPECT_EQ(second.updated, 0u);
  EXPECT_EQ(second.unchanged, first.computed);
  EXPECT_EQ(node_count(), count);
  ASSERT_EQ(trends().size(), 1u);
}

TEST_F(InsightPass, ChangedFiguresKeepFirstSeenAndRetireTheOldVersion) {
  heart_rate(60, 66);
  const std::int64_t t0 = now();
  ASSERT_GE(pass().inserted, 1u);
  const std::string first_id = stored_trends().at(0).second.id;
  env_.fixed_clock().advance_millis(60'000);
  for (InsightDay d = kToday - 2; d <= kToday; ++d) summary("resting_heart_rate", d, 90);
  const std::int64_t t1 = now();
  const InsightPassReport changed = pass();
  EXPECT_GE(changed.updated, 1u);
  const auto stored = stored_trends();
  ASSERT_EQ(stored.size(), 1u);  // the old version is superseded
  EXPECT_NE(stored[0].second.id, first_id);
  EXPECT_EQ(stored[0].second.first_seen_ms, t0);
  EXPECT_EQ(stored[0].second.changed_at_ms, t1);
}

TEST_F(InsightPass, DismissalHidesUntilTheFiguresChange) {
  heart_rate(60, 66);
  ASSERT_GE(pass().inserted, 1u);
  const std::string id = stored_trends().at(0).second.id;

  ASSERT_OK_AND_ASSIGN(const bool unknown,
                       insight_pass::dismiss_insight(adapter(), "no-such-id", testing::kSubject));
  EXPECT_FALSE(unknown);
  ASSERT_OK_AND_ASSIGN(const bool dismissed,
                       insight_pass::dismiss_insight(adapter(), id, testing::kSubject));
  EXPECT_TRUE(dismissed);
  ASSERT_OK_AND_ASSIGN(const bool again,
                       insight_pass::dismiss_insight(adapter(), id, testing::kSubject));
  EXPECT_FALSE(again);
  EXPECT_TRUE(trends().empty());
  ASSERT_EQ(stored_trends().size(), 1u);  // the dismissed version replaced the first

  const InsightPassReport kept = pass();
  EXPECT_EQ(kept.kept_dismissed, 1u);
  EXPECT_EQ(kept.inserted + kept.updated, 0u);
  EXPECT_EQ(kept.retired, 0u);
  EXPECT_TRUE(trends().empty());

  env_.fixed_clock().advance_millis(60'000);
  for (InsightDay d = kToday - 2; d <= kToday; ++d) summary("resting_heart_rate", d, 90);
  EXPECT_GE(pass().updated, 1u);
  const auto shown = trends();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].dismissed_at_ms.has_value());
}

TEST_F(InsightPass, AStatementThatNoLongerHoldsIsRetired) {
  heart_rate(60, 66);
  ASSERT_GE(pass().inserted, 1u);
  env_.fixed_clock().advance_millis(60'000);
  for (InsightDay d = kToday - 2; d <= kToday; ++d) summary("resting_heart_rate", d, 60);
  const InsightPassReport report = pass();
  EXPECT_GE(report.retired, 1u);
  EXPECT_TRUE(stored_trends().empty());
  EXPECT_TRUE(trends().empty());
}

TEST_F(InsightPass, ListingRanksByScoreThenId) {
  const std::int64_t now = testing::kNowMillis;
  const auto store = [&](std::string id, double priority, double confidence, std::int64_t changed,
                         std::int64_t expires) {
    InsightNode insight;
    insight.id = std::move(id);
    insight.dedup_key = "insight:" + insight.id;
    insight.producer = "elsewhere";
    insight.priority = priority;
    insight.confidence = confidence;
    insight.generated_at_ms = changed;
    insight.changed_at_ms = changed;
    insight.expires_at_ms = expires;
    ASSERT_OK(insight_pass::write_insight_node(adapter(), insight, testing::kSubject, now));
  };
  store("b", 1, 0.9, now, now + kMsPerDay);
  store("a", 1, 0.9, now, now + kMsPerDay);
  store("old", 1, 0.9, now - 8 * kMsPerDay, now + kMsPerDay);
  store("weak", 1, 0.2, now, now + kMsPerDay);
  store("expired", 5, 0.9, now, now);

  const auto listed = insight_pass::query_insights(adapter(), 10, 0.5);
  std::vector<std::string> ids;
  for (const InsightNode& n : listed) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "old"}));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_NEAR(insight_rank_score(listed[2], now), 0.73, 0.005);
  EXPECT_EQ(insight_pass::query_insights(adapter(), 1, 0.5).size(), 1u);
  // Days outside the years 1 to 9999 list nothing and pass nothing.
  for (const InsightDay bad : {InsightDay{-719163}, InsightDay{2932897}}) {
    EXPECT_TRUE(insight_pass::query_insights_as_of(adapter(), 10, bad, 0.0).empty());
    EXPECT_EQ(insight_pass::run_insight_pass(adapter(), bad, testing::kSubject),
              InsightPassReport{});
  }
}

TEST_F(InsightPass, EightVersionsUnderOneTimeThenNone) {
  InsightNode insight;
  insight.id = "x#1";
  insight.dedup_key = "insight:test";
  insight.producer = "elsewhere";
  for (int n = 0; n < 8; ++n) {
    ASSERT_OK_AND_ASSIGN(
        auto id, insight_pass::write_insight_node(adapter(), insight, testing::kSubject, 5));
    EXPECT_TRUE(id.has_value()) << n;
  }
  ASSERT_OK(vault().get_node_by_dedup_key("insight:test@5.7"));
  ASSERT_OK_AND_ASSIGN(auto none,
                       insight_pass::write_insight_node(adapter(), insight, testing::kSubject, 5));
  EXPECT_FALSE(none.has_value());

  // Numbers that are not finite are refused and nothing is written.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int field = 0; field < 4; ++field) {
    InsightNode bad = insight;
    bad.dedup_key = "insight:bad";
    if (field == 0) bad.confidence = nan;
    if (field == 1) bad.metric.value = inf;
    if (field == 2) bad.metric.delta = -inf;
    if (field == 3) bad.pattern = PatternStats{.r = nan};
    EXPECT_ERROR_KIND(insight_pass::write_insight_node(adapter(), bad, testing::kSubject, 5),
                      qm_vault_core::VaultErrorKind::InvalidInput);
  }
  ASSERT_OK_AND_ASSIGN(auto absent, vault().get_node_by_dedup_key("insight:bad@5"));
  EXPECT_FALSE(absent.has_value());
}

TEST_F(InsightPass, PairStatisticsIgnoreTheOrderOfTheKinds) {
  for (InsightDay d = kToday - 20; d <= kToday; ++d) {
    summary("resting_heart_rate", d, 60 + static_cast<double>(d % 5));
    summary("steps", d, 0, 8000 + 100.0 * static_cast<double>(d % 7));
  }
  ASSERT_OK_AND_ASSIGN(const SignalPairReport ab,
                       insight_pass::signal_pair_stats(adapter(), "steps", "resting_heart_rate", 14,
                                                       testing::kNowMillis));
  ASSERT_OK_AND_ASSIGN(const SignalPairReport ba,
                       insight_pass::signal_pair_stats(adapter(), "resting_heart_rate", "steps", 14,
                                                       testing::kNowMillis));
  EXPECT_EQ(ab.kind_a, "resting_heart_rate");
  EXPECT_EQ(ab.r, ba.r);
  EXPECT_EQ(ab.paired_days, ba.paired_days);
  EXPECT_GT(ab.paired_days, 0u);

  // Times outside the years 1 to 9999 are refused, never taken as now.
  for (const std::int64_t bad : {std::int64_t{-62135596800001}, std::int64_t{253402300800000}}) {
    EXPECT_ERROR_KIND(
        insight_pass::signal_pair_stats(adapter(), "steps", "resting_heart_rate", 14, bad),
        qm_vault_core::VaultErrorKind::InvalidInput);
  }
}

}  // namespace
}  // namespace qm_vault
