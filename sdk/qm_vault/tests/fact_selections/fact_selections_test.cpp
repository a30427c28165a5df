// Self-reported fact and day reading selections.
#include "qm_vault/fact_selections.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

DecryptedNode node(std::string id, Json payload, std::string status = "active") {
  DecryptedNode n;
  n.node_id = std::move(id);
  n.status = std::move(status);
  n.payload = std::move(payload);
  return n;
}

std::vector<std::string> ids(const std::vector<DecryptedNode>& nodes) {
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) out.push_back(n.node_id);
  return out;
}

Json fact(Json extensions) { return {{"extensions", std::move(extensions)}}; }

TEST(FactSelectionTest, SlotsAndCategories) {
  EXPECT_EQ(ids(select_slot_answers({node("a", fact({{"supersede_slot", "goal"}})),
                                     node("b", fact({{"label", "goal"}})),
                                     node("c", fact({{"supersede_slot", "Goal"}}))},
                                    "goal")),
            std::vector<std::string>{"a"});
  const std::vector<DecryptedNode> facts = {
      node("ok", fact({{"fact_category", "health_goal"}, {"fact_subject", "me"}})),
      node("case", fact({{"fact_category", "HealthGoal"}, {"fact_subject", "me"}})),
      node("plural", fact({{"fact_category", "health_goals"}, {"fact_subject", "me"}})),
      node("other-subject", fact({{"fact_category", "health_goal"}, {"fact_subject", "mom"}})),
      node("no-subject", fact({{"fact_category", "health_goal"}})),
  };
  EXPECT_EQ(ids(select_category_facts(facts, SelfReportedFactCategory::HealthGoal, "me")),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(fact_category_name(SelfReportedFactCategory::FamilyHistory), "family_history");
}

TEST(FactSelectionTest, DayReadingsSkipWhatCannotBeRead) {
  const std::vector<DecryptedNode> day = {
      node("r1", {{"signal_kind", "steps"}, {"v", 1}}),
      node("old", {{"signal_kind", "steps"}, {"v", 2}}, "superseded"),
      node("summary", {{"signal_kind", "daily_summary"}}),
      node("r2", {{"signal_kind", 5}, {"v", "unreadable"}}),
      node("r3", {{"v", 3}}),
  };
  const auto kept = select_day_readings(day);
  EXPECT_EQ(ids(kept), (std::vector<std::string>{"r1", "r2", "r3"}));
  // The unreadable second reading is skipped; the third still counts.
  const auto readings =
      convert_day_readings<int>(kept, [](const DecryptedNode& n) -> std::optional<int> {
        const Json& v = n.payload["v"];
        if (!v.is_number_integer()) return std::nullopt;
        return v.get<int>();
      });
  EXPECT_EQ(readings, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace qm_vault
