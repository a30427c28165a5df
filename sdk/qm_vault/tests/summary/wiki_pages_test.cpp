// The health wiki overview pages built from one pass's insights.
#include "qm_vault/wiki_pages.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_domain/health_domain.h"
#include "qm_domain/placement.h"
#include "qm_domain/vocabulary.h"

namespace qm_vault {
namespace {

InsightNode insight(std::string id, InsightKind kind, std::vector<std::string> domains,
                    std::string title, double confidence, std::string key) {
  InsightNode node;
  node.id = std::move(id);
  node.kind = kind;
  node.domains = std::move(domains);
  node.title = std::move(title);
  node.confidence = confidence;
  node.dedup_key = std::move(key);
  return node;
}

TEST(WikiPagesTest, Sentences) {
  EXPECT_EQ(insight_sentence(insight("a", InsightKind::trend, {}, "  Sleep is up ", 0, "k")),
            "Sleep is up.");
  EXPECT_EQ(insight_sentence(insight("a", InsightKind::trend, {}, "Why?", 0, "k")), "Why?");
  EXPECT_EQ(insight_sentence(insight("a", InsightKind::trend, {}, "", 0, "k")), ".");
}

TEST(WikiPagesTest, FirstOfEachSentenceAndReferences) {
  const std::vector<InsightNode> nodes = {
      insight("a", InsightKind::trend, {}, "Sleep improved", 0, "a"),
      insight("b", InsightKind::trend, {}, "Sleep improved.", 0, "b"),
      insight("c", InsightKind::trend, {}, "Sleep improved!", 0, "c"),
      insight("d", InsightKind::trend, {}, "  Sleep improved ", 0, "d"),
      insight("e", InsightKind::trend, {}, "Sleep Improved", 0, "e")};
  std::vector<const InsightNode*> list;
  for (const InsightNode& node : nodes) list.push_back(&node);
  first_of_each_sentence(list);
  EXPECT_EQ(insight_reference_texts(list), (std::vector<std::string>{"a", "c", "e"}));
  std::vector<const InsightNode*> none;
  first_of_each_sentence(none);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(insight_reference_texts({}).empty());
}

TEST(WikiPagesTest, NothingToSay) {
  EXPECT_TRUE(build_wiki_pages({}, 1).empty());
  const std::vector<InsightNode> skipped = {
      insight("a", InsightKind::anomaly, {"x_y"}, "A", 1, "a"),
      insight("c", InsightKind::coverage, {"x_y"}, "C", 1, "c")};
  EXPECT_TRUE(build_wiki_pages(skipped, 1).empty());
}

TEST(WikiPagesTest, PagesPerDomain) {
  const std::vector<InsightNode> insights = {
      insight("i3", InsightKind::streak, {"my_area"}, "Streak of walks", 0.6, "k3"),
      insight("i1", InsightKind::trend, {"my_area", "zeta"}, "Steps rising", 0.8, "k1"),
      insight("i9", InsightKind::trend, {"my_area"}, "Steps rising.", 0.1, "k9"),
      insight("i2", InsightKind::trend, {"my_area"}, "Repeated key", 0.5, "k1"),
  };
  const auto pages = build_wiki_pages(insights, 1700000000000);
  ASSERT_EQ(pages.size(), 2u);
  const HealthWiki& area = pages[0];
  EXPECT_EQ(area.id, "wiki:my_area:1700000000000");
  EXPECT_EQ(area.domain, "my_area");
  EXPECT_EQ(area.title, "My area overview");
  EXPECT_EQ(area.body, "Steps rising.\nStreak of walks.");
  EXPECT_EQ(area.evidence_refs, (std::vector<std::string>{"i1", "i3"}));
  EXPECT_DOUBLE_EQ(area.confidence, 0.7);
  EXPECT_EQ(area.producer, "on-device-synthesis");
  EXPECT_EQ(area.generated_at_ms, 1700000000000);
  EXPECT_EQ(pages[1].domain, "zeta");
  EXPECT_EQ(pages[1].evidence_refs, (std::vector<std::string>{"i1"}));
}

TEST(WikiPagesTest, CorrelationFiledUnderItsSecondSignal) {
  const auto placement = qm_domain::place_signal_kind("heart_rate");
  ASSERT_NE(placement.primary, qm_domain::HealthDomain::Unplaced);
  const std::string domain(qm_domain::id(placement.primary));
  InsightNode correlation =
      insight("c1", InsightKind::correlation, {"elsewhere"}, "Linked", 0.9, "c1");
  correlation.signals = {"steps", "heart_rate"};
  const auto pages = build_wiki_pages(std::vector<InsightNode>{correlation}, 5);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].domain, domain);
  std::string label = qm_domain::info(placement.primary).label;
  EXPECT_EQ(pages[0].title.substr(1), label.substr(1) + " overview");
}

}  // namespace
}  // namespace qm_vault
