// The selections the roll-up, the summary revision and the wiki pass make
// before they write: active candidates, the other active ids, the signal
// kinds present and the domains of the built pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "qm_base/testing.h"
#include "qm_vault/day_revision.h"
#include "qm_vault/rollup.h"
#include "qm_vault/wiki.h"

namespace qm_vault {
namespace {

using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultResult;

DecryptedNode node(std::string id, std::string status) {
  DecryptedNode n;
  n.node_id = std::move(id);
  n.status = std::move(status);
  return n;
}

std::vector<std::string> ids_of(const std::vector<const DecryptedNode*>& nodes) {
  std::vector<std::string> ids;
  for (const DecryptedNode* n : nodes) ids.push_back(n->node_id);
  return ids;
}

TEST(RollupStepsTest, ActiveCandidatesCompareTheStatusExactly) {
  const std::vector<DecryptedNode> nodes = {node("a", "active"), node("b", "Active"),
                                            node("c", "active "), node("d", "superseded"),
                                            node("e", "active")};
  std::vector<const DecryptedNode*> candidates;
  for (const DecryptedNode& n : nodes) candidates.push_back(&n);
  const auto active = active_summary_candidates(candidates);
  EXPECT_EQ(ids_of(active), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(active.front(), &nodes[0]);  // references into the candidate list

  EXPECT_EQ(other_active_candidate_ids(active, nodes[0]), (std::vector<std::string>{"e"}));
  EXPECT_TRUE(other_active_candidate_ids({active.data(), 1}, nodes[0]).empty());
  // A candidate that shares the chosen id is left out with it.
  const DecryptedNode twin = node("a", "active");
  const std::vector<const DecryptedNode*> with_twin = {&nodes[0], &twin, &nodes[4]};
  EXPECT_EQ(other_active_candidate_ids(with_twin, nodes[0]), (std::vector<std::string>{"e"}));
  EXPECT_TRUE(active_summary_candidates({}).empty());
}

TEST(RollupStepsTest, WithoutActiveCandidatesThePlanRestoresThePreferredOfAll) {
  std::vector<SummaryVersion> versions = {{node("v0", "superseded"), 0},
                                          {node("v1", "disputed"), 1}};
  ASSERT_OK_AND_ASSIGN(
      const RevisionPlan plan,
      plan_summary_revision(versions, {},
                            [](const std::string&) -> VaultResult<bool> { return true; }));
  EXPECT_EQ(plan.kind, RevisionPlan::Kind::Restore);
  ASSERT_TRUE(plan.base.has_value());
  EXPECT_EQ(plan.base->node_id, "v0");
  EXPECT_TRUE(plan.supersede.empty());
}

TEST(RollupStepsTest, SignalKindsOncePerKey) {
  rollup::SignalGroups groups;
  groups[{*qm_base::parse_ymd("2024-01-01"), "heart_rate"}];
  groups[{*qm_base::parse_ymd("2024-01-02"), "heart_rate"}];
  groups[{*qm_base::parse_ymd("2024-01-02"), "steps"}];
  std::vector<std::string> kinds = rollup::present_signal_kinds(groups);
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"heart_rate", "heart_rate", "steps"}));
  EXPECT_TRUE(rollup::present_signal_kinds({}).empty());
}

TEST(RollupStepsTest, WikiDomainsInPageOrderWithRepeats) {
  std::vector<HealthWiki> pages(3);
  pages[0].domain = "sleep";
  pages[1].domain = "sleep";
  pages[2].domain = "heart";
  EXPECT_EQ(wiki::current_wiki_domains(pages),
            (std::vector<std::string>{"sleep", "sleep", "heart"}));
  EXPECT_TRUE(wiki::current_wiki_domains({}).empty());
}

}  // namespace
}  // namespace qm_vault
