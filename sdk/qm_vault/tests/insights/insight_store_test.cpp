// Stored insights: grouping, as-of view and ranking.
#include "qm_vault/insight_store.h"

#include <gtest/gtest.h>

namespace qm_vault {
namespace {

InsightNode node(std::string key, std::string id, std::int64_t generated,
                 std::optional<std::int64_t> dismissed = std::nullopt) {
  InsightNode n;
  n.dedup_key = std::move(key);
  n.id = std::move(id);
  n.generated_at_ms = generated;
  n.dismissed_at_ms = dismissed;
  n.producer = std::string(kDeterministicProducer);
  n.confidence = 0.6;
  return n;
}

TEST(GroupStoredInsightsTest, RepresentativeAndSuperseded) {
  // Same finding twice, the older copy dismissed: the dismissal wins.
  auto g =
      group_stored_insights({{"n-new", node("k", "k#1", 20)}, {"n-old", node("k", "k#1", 10, 15)}});
  EXPECT_EQ(g.current.at("k").first, "n-old");
  EXPECT_EQ(g.superseded, std::vector<std::string>{"n-new"});
  // Different findings of one key: the newer is current whatever the dismissal.
  g = group_stored_insights({{"n-old", node("k", "k#1", 10, 15)}, {"n-new", node("k", "k#2", 20)}});
  EXPECT_EQ(g.current.at("k").first, "n-new");
  EXPECT_EQ(g.superseded, std::vector<std::string>{"n-old"});
  // Equal times: the smaller node id first.
  g = group_stored_insights(
      {{"b", node("k", "k#1", 10)}, {"a", node("k", "k#1", 10)}, {"c", node("j", "j#1", 1)}});
  EXPECT_EQ(g.current.at("k").first, "a");
  EXPECT_EQ(g.current.at("j").first, "c");
  EXPECT_EQ(g.superseded, std::vector<std::string>{"b"});
  EXPECT_TRUE(group_stored_insights({}).current.empty());
}

TEST(ViewInsightAsOfTest, DeterministicFollowsTheFreshRun) {
  const StoredInsight stored{"n1", node("k", "k#1", 10)};
  InsightNode finding = node("k", "k#1", 99);
  finding.title = "New wording";
  finding.confidence = 0.5;
  std::map<std::string, InsightNode> fresh{{"k", finding}};
  auto view = view_insight_as_of(stored, 1000, 0.5, fresh);  // equal to the minimum: shown
  ASSERT_TRUE(view);
  EXPECT_EQ(view->title, "New wording");
  EXPECT_EQ(view->generated_at_ms, 10);
  EXPECT_EQ(view->expires_at_ms, 1000 + kMsPerDay);
  EXPECT_FALSE(view_insight_as_of(stored, 1000, 0.51, fresh));
  fresh["k"].id = "k#2";  // the finding changed band: new id
  EXPECT_FALSE(view_insight_as_of(stored, 1000, 0.0, fresh));
  EXPECT_FALSE(view_insight_as_of(stored, 1000, 0.0, {}));
  const StoredInsight dismissed{"n1", node("k", "k#1", 10, 12)};
  EXPECT_FALSE(view_insight_as_of(dismissed, 1000, 0.0, {{"k", node("k", "k#1", 99)}}));
}

TEST(ViewInsightAsOfTest, OtherProducersExpireExclusively) {
  InsightNode n = node("k", "k#1", 10);
  n.producer = "model";
  n.expires_at_ms = 500;
  EXPECT_TRUE(view_insight_as_of({"n", n}, 499, 0.0, {}));
  EXPECT_FALSE(view_insight_as_of({"n", n}, 500, 0.0, {}));
}

TEST(InsightRankScoreTest, WorkedExamples) {
  InsightNode n;
  n.priority = 0.45;
  n.changed_at_ms = 1;
  EXPECT_DOUBLE_EQ(insight_rank_score(n, 1 + 7 * kMsPerDay), 0.3375);
  EXPECT_DOUBLE_EQ(insight_rank_score(n, 1), 0.45);
  EXPECT_DOUBLE_EQ(insight_rank_score(n, 0), 0.45);  // age never below 0
  n.priority = 0;
  n.confidence = 0.8;
  n.changed_at_ms = 0;
  n.generated_at_ms = 1;
  EXPECT_DOUBLE_EQ(insight_rank_score(n, 1), 0.4);
  EXPECT_DOUBLE_EQ(insight_rank_score(n, 1 + 14 * kMsPerDay), 0.25);
}

TEST(RankInsightsTest, ScoreThenIdThenLimit) {
  InsightNode a = node("k", "b", 0), b = node("k", "a", 0), c = node("k", "c", 0);
  a.priority = 0.4;
  b.priority = 0.4;
  c.priority = 0.9;
  const auto ranked = rank_insights({a, b, c}, 0, 2);
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].id, "c");
  EXPECT_EQ(ranked[1].id, "a");
}

TEST(ExistingInsightSummariesTest, BandSignalsAndPattern) {
  InsightNode n = node("k", "k#1", 0);
  n.band = 1;
  n.signals = {"steps", "resting_heart_rate"};
  n.pattern = PatternStats{};
  n.pattern->lag_days = 1;
  const auto e = existing_insight_summaries({{"k", {"n", n}}});
  EXPECT_EQ(e.at("k"), (ExistingInsight{1, {"steps", "resting_heart_rate"}, true, 1}));
}

}  // namespace
}  // namespace qm_vault
