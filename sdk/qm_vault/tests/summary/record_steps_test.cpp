// One-pass steps over vault nodes and document rows.
#include "qm_vault/record_steps.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qm_vault::selection {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

DecryptedNode node(std::string id, std::string status) {
  DecryptedNode n;
  n.node_id = std::move(id);
  n.status = std::move(status);
  return n;
}

TEST(RecordStepsTest, WithdrawnRecordsLeaveOnlyWhenNoLongerActive) {
  std::vector<DecryptedNode> nodes = {node("a", "active"), node("b", "superseded"),
                                      node("c", "redacted"), node("d", "active"),
                                      node("e", "Active")};
  without_listed_inactive(nodes, {"a", "b", "e", "zz"});
  std::vector<std::string> ids;
  for (const DecryptedNode& n : nodes) ids.push_back(n.node_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "d"}));
  std::vector<DecryptedNode> none;
  without_listed_inactive(none, {"a"});
  EXPECT_TRUE(none.empty());
}

TEST(RecordStepsTest, SubjectiveLinesInKeyOrder) {
  const Json subjective = {{"pain", "7/10"},
                           {"fever", false},
                           {"notes", nullptr},
                           {"scores", Json::array({1, 2})},
                           {"count", 2}};
  EXPECT_EQ(subjective_lines(subjective),
            (std::vector<std::string>{"count: 2", "fever: false", "notes: ", "pain: 7/10",
                                      "scores: [1,2]"}));
  EXPECT_TRUE(subjective_lines(Json::object()).empty());
  EXPECT_TRUE(subjective_lines(Json("feels fine")).empty());
}

TEST(RecordStepsTest, DatedMedicationNamesSkipRowsWithoutADay) {
  std::vector<MedicationRow> rows(3);
  rows[0] = {"Metformin", "500 mg", "active", "2024-03-01", std::nullopt};
  rows[1] = {"Aspirin", "", "active", "", std::nullopt};
  rows[2] = {"Statin", "", "historical", "2023-01-09", std::nullopt};
  EXPECT_EQ(dated_medication_names(rows),
            (std::vector<std::pair<std::string, std::string>>{{"2024-03-01", "Metformin"},
                                                              {"2023-01-09", "Statin"}}));
  EXPECT_TRUE(dated_medication_names({}).empty());
}

}  // namespace
}  // namespace qm_vault::selection
