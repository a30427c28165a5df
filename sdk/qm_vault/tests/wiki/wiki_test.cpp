// Health wiki pages on a real vault file: one active page per domain, a
// repeated write that keeps its page, and pages outside the vocabulary.
#include "qm_vault/wiki.h"

#include <gtest/gtest.h>

#include <string>

#include "../adapter/adapter_test_util.h"
#include "qm_base/testing.h"
#include "qm_vault/insight_pass.h"

namespace qm_vault {
namespace {

HealthWiki page(std::string domain, std::int64_t at, std::string title) {
  HealthWiki w;
  w.id = "wiki:" + domain + ":" + std::to_string(at);
  w.domain = std::move(domain);
  w.title = std::move(title);
  w.body = "Body of " + w.title;
  w.producer = "on-device-synthesis";
  w.confidence = 0.8;
  w.generated_at_ms = at;
  return w;
}

class Wiki : public testing::AdapterFixture {
 protected:
  qm_vault_core::VaultResult<bool> write(const HealthWiki& w) {
    return wiki::write_health_wiki(adapter(), w, testing::kSubject);
  }
};

TEST_F(Wiki, OneActivePagePerDomain) {
  ASSERT_OK_AND_ASSIGN(const bool first, write(page("mind", 1700000000000, "Sleep and mood")));
  EXPECT_TRUE(first);
  ASSERT_OK_AND_ASSIGN(const bool second, write(page("mind", 1700000100000, "Mood lately")));
  EXPECT_TRUE(second);
  auto pages = wiki::query_health_wikis(adapter(), 10);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "Mood lately");

  ASSERT_OK_AND_ASSIGN(auto node, vault().get_node_by_dedup_key("health_wiki:mind:1700000100000"));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->node_class, "Derived");
  EXPECT_EQ(node->ring, "R5");
  EXPECT_EQ(node->payload.at("derived_kind"), "summary");
  EXPECT_EQ(node->payload.at("source_refs"), qm_base::Json::array({"wiki:mind"}));
  EXPECT_EQ(node->payload.at("extensions").at("domain"), "mind");

  // The same page again: found under its key, and it stays the active page.
  ASSERT_OK_AND_ASSIGN(const bool again, write(page("mind", 1700000100000, "Mood lately")));
  EXPECT_FALSE(again);
  pages = wiki::query_health_wikis(adapter(), 10);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "Mood lately");
  EXPECT_TRUE(wiki::query_health_wikis(adapter(), 0).empty());
}

TEST_F(Wiki, PagesOutsideTheVocabularyAreRetired) {
  ASSERT_OK(write(page("mind", 1700000000000, "Mind")));
  ASSERT_OK(write(page("not_a_domain", 1700000000000, "Odd")));
  EXPECT_EQ(wiki::retire_wikis_outside_health_domains(adapter(), testing::kSubject), 1u);
  const auto pages = wiki::query_health_wikis(adapter(), 10);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].domain, "mind");
}

TEST_F(Wiki, PassWritesPagesOfCurrentInsightsAndRetiresTheRest) {
  ASSERT_OK(write(page("mind", 1700000000000, "Mind")));
  ASSERT_OK(write(page("not_a_domain", 1700000000000, "Odd")));
  const auto stored_insight = [&](std::string id, double confidence) {
    InsightNode insight;
    insight.id = std::move(id);
    insight.dedup_key = "insight:" + insight.id;
    insight.domains = {"cardio"};
    insight.producer = "elsewhere";
    insight.confidence = confidence;
    insight.generated_at_ms = testing::kNowMillis;
    insight.expires_at_ms = testing::kNowMillis + kMsPerDay;
    ASSERT_OK(insight_pass::write_insight_node(adapter(), insight, testing::kSubject,
                                               testing::kNowMillis));
  };
  stored_insight("sure", 0.8);
  stored_insight("unsure", 0.3);

  std::vector<std::string> seen;
  const wiki::WikiPageBuilder build = [&](const std::vector<InsightNode>& insights,
                                          std::int64_t now_ms) {
    std::vector<HealthWiki> pages;
    for (const InsightNode& insight : insights) {
      seen.push_back(insight.id);
      pages.push_back(page(insight.domains.at(0), now_ms, "Heart lately"));
    }
    return pages;
  };
  const InsightDay today = testing::kNowMillis / kMsPerDay;
  EXPECT_EQ(wiki::run_wiki_pass_as_of(adapter(), today, testing::kSubject, build),
            (wiki::WikiPassReport{1, 1}));
  EXPECT_EQ(seen, std::vector<std::string>{"sure"});
  auto pages = wiki::query_health_wikis(adapter(), 10);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].domain, "cardio");

  // The same page again, built later: nothing is written.
  env_.fixed_clock().advance_millis(60'000);
  EXPECT_EQ(wiki::run_wiki_pass(adapter(), testing::kSubject, build), (wiki::WikiPassReport{0, 1}));
  pages = wiki::query_health_wikis(adapter(), 10);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].generated_at_ms, testing::kNowMillis);

  // The pass's own builder writes the page of the domain from the insight.
  env_.fixed_clock().advance_millis(60'000);
  EXPECT_EQ(wiki::run_wiki_pass(adapter(), testing::kSubject).built, 1u);
  pages = wiki::query_health_wikis(adapter(), 10);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].domain, "cardio");
  EXPECT_EQ(pages[0].producer, "on-device-synthesis");
}

}  // namespace
}  // namespace qm_vault
