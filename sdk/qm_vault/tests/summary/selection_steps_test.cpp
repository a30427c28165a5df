// One-pass selections over lists, JSON objects and summary entries.
#include "qm_vault/selection_steps.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_vault::selection {
namespace {

using qm_base::Json;

TEST(SelectionStepsTest, ObjectiveLinesSkipVitalsInKeyOrder) {
  const Json objective =
      Json::parse(R"({"weight": 72, "vitals": {"hr": 60}, "appearance": "well", "note": null})");
  EXPECT_EQ(objective_lines(objective),
            (std::vector<std::string>{"appearance: well", "note: ", "weight: 72"}));
  EXPECT_TRUE(objective_lines(Json("text")).empty());
}

TEST(SelectionStepsTest, ExtensionMembersLeaveBookkeepingOut) {
  EXPECT_TRUE(
      descriptive_extension_members(Json::parse(R"({"kind": "x", "created_at_ms": 1})")).empty());
  const auto kept = descriptive_extension_members(
      Json::parse(R"({"run_id": 1, "lab": "Acme", "filename": "a.pdf", "area": [1]})"));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].first, "area");
  EXPECT_EQ(kept[1].first, "lab");
}

TEST(SelectionStepsTest, DeterministicInsightsOnly) {
  std::map<std::string, InsightNode> insights;
  insights["a"].producer = "on-device-deterministic";
  insights["b"].producer = "";
  insights["c"].producer = "On-device-deterministic";
  const auto kept = deterministic_insight_entries(insights);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.contains("a"));
}

TEST(SelectionStepsTest, NumberSteps) {
  const std::vector<DayTriple> days = {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}};
  EXPECT_EQ(above_mean_values(days, 2), (std::vector<double>{300}));
  EXPECT_EQ(below_mean_values(days, 2), (std::vector<double>{100}));
  EXPECT_EQ(above_margin_values(days, 1, 0.5), (std::vector<double>{20, 30}));
  const std::vector<std::vector<double>> groups = {{1, 2, 3}, {}};
  EXPECT_EQ(group_means(groups), (std::vector<double>{2, 0}));
  const std::vector<std::optional<double>> values = {1.5, std::nullopt, 2};
  EXPECT_EQ(present_values(values), (std::vector<double>{1.5, 2}));
}

TEST(SelectionStepsTest, CurrentAndPastMedications) {
  const auto entry = [](bool active, std::optional<std::string> status) {
    SummaryEntry e;
    e.active = active;
    e.fhir_status = std::move(status);
    return e;
  };
  const SummaryEntry not_taken = entry(true, "Not Taken"), paused = entry(true, "paused"),
                     inactive = entry(false, std::nullopt), plain = entry(true, std::nullopt),
                     error = entry(true, "ENTERED-IN-ERROR");
  const std::vector<const SummaryEntry*> all = {&not_taken, &paused, &inactive, &plain, &error};
  EXPECT_EQ(current_medication_entries(all), (std::vector<const SummaryEntry*>{&paused, &plain}));
  EXPECT_EQ(past_medication_entries(all),
            (std::vector<const SummaryEntry*>{&not_taken, &inactive, &error}));
  const auto with_status = entries_with_fhir_status(all);
  ASSERT_EQ(with_status.size(), 3u);
  EXPECT_EQ(with_status[1].first, "paused");
  EXPECT_EQ(with_status[1].second, &paused);
}

TEST(SelectionStepsTest, StringItemsAndPieces) {
  const Json array = Json::parse(R"([1, "a", {"x": 1}, "b"])");
  EXPECT_EQ(json_string_items(array), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(json_string_refs(array), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_TRUE(json_string_items(Json("a")).empty());
  EXPECT_EQ(nonempty_pieces("a||b||||c||", "||"), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(nonempty_pieces("", ",").empty());
}

}  // namespace
}  // namespace qm_vault::selection
