// History events over a real vault file: the history row test, statuses,
// retraction and reinstatement, reasons, and the facts of many rows.
#include "qm_vault/history_events.h"

#include "history_union/union_test_util.h"
#include "qm_vault/history_status.h"

namespace qm_vault::testing {
namespace {

using namespace qm_vault::history_events;

Json retraction(std::optional<Json> reason = std::nullopt) {
  Json payload = Json::object({{"record_kind", "retraction"}, {"new_status", "disputed"}});
  if (reason) payload["reason"] = *reason;
  return payload;
}

Json reinstatement() { return Json::object({{"record_kind", "reinstatement"}}); }

class HistoryEventsTest : public UnionFixture {
 protected:
  std::uint64_t node_count() { return must(vault->status()).node_count; }
};

TEST_F(HistoryEventsTest, VaultRowsAndUnknownIdsAreNotHistoryRows) {
  const std::string live = vault_row("live");
  index_node({live});  // even when an index lists it
  const std::uint64_t before = node_count();
  for (const std::string& id : {live, std::string("unknown")}) {
    ASSERT_OK_AND_ASSIGN(bool is_row, is_history_row(*vault, id));
    EXPECT_FALSE(is_row) << id;
    ASSERT_OK_AND_ASSIGN(auto status, history_row_status(*vault, id));
    EXPECT_EQ(status, std::nullopt) << id;
    ASSERT_OK_AND_ASSIGN(bool written,
                         history_events::retract(*vault, id, "disputed", retraction(), "device-1"));
    EXPECT_FALSE(written) << id;
    ASSERT_OK_AND_ASSIGN(written,
                         history_events::reinstate(*vault, id, reinstatement(), "device-1"));
    EXPECT_FALSE(written) << id;
  }
  EXPECT_EQ(node_count(), before);
  ASSERT_OK_AND_ASSIGN(auto status, absent_row_status(*vault, "unknown"));
  EXPECT_EQ(status, "active");
  EXPECT_ERROR(absent_row_status(*vault, live), VaultErrorKind::InvalidInput,
               "Invalid input: absent_target_status: the target is a node of this vault");
}

TEST_F(HistoryEventsTest, RetractAndReinstateAHistoryRow) {
  index_node({"row"});
  ASSERT_OK_AND_ASSIGN(bool is_row, is_history_row(*vault, "row"));
  EXPECT_TRUE(is_row);
  ASSERT_OK_AND_ASSIGN(bool written, history_events::reinstate(*vault, "row", reinstatement(),
                                                               "device-1"));  // already active
  EXPECT_FALSE(written);

  const std::uint64_t before = node_count();
  EXPECT_ERROR_KIND(history_events::retract(*vault, "row", "archived", retraction(), "device-1"),
                    VaultErrorKind::InvalidInput);
  EXPECT_EQ(node_count(), before);

  ASSERT_OK_AND_ASSIGN(written, history_events::retract(*vault, "row", "disputed",
                                                        retraction(Json("wrong")), "device-1"));
  EXPECT_TRUE(written);
  ASSERT_OK_AND_ASSIGN(auto status, history_row_status(*vault, "row"));
  EXPECT_EQ(status, "disputed");
  ASSERT_OK_AND_ASSIGN(auto reason, latest_status_event_reason(*vault, "row"));
  EXPECT_EQ(reason, "wrong");

  ASSERT_OK_AND_ASSIGN(written,
                       history_events::reinstate(*vault, "row", reinstatement(), "device-1"));
  EXPECT_TRUE(written);
  ASSERT_OK_AND_ASSIGN(status, history_row_status(*vault, "row"));
  EXPECT_EQ(status, "active");
  // The reinstatement has no reason; the retraction's is not looked at.
  ASSERT_OK_AND_ASSIGN(reason, latest_status_event_reason(*vault, "row"));
  EXPECT_EQ(reason, std::nullopt);
  // The retraction stays the latest retraction, though undone.
  ASSERT_OK_AND_ASSIGN(reason, latest_retraction_reason(*vault, "row"));
  EXPECT_EQ(reason, "wrong");
}

TEST_F(HistoryEventsTest, RetiredImportStatusWins) {
  index_node({"retired-row", "both"}, "superseded");
  index_node({"both"});
  index_node({"unreadable-only"}, "superseded");
  retract("retired-row", "disputed");
  // An index node whose payload does not read lists nothing.
  qm_vault_core::InsertNodeRequest request = node_request("x");
  request.node_type = "HistoryIndex";
  request.payload = Json::object({{"lines", Json::array({Json::object({{"node_id", "bad"}})})}});
  must(vault->insert_node(std::move(request)));

  ASSERT_OK_AND_ASSIGN(auto status, history_row_status(*vault, "retired-row"));
  EXPECT_EQ(status, "superseded");
  ASSERT_OK_AND_ASSIGN(status, history_row_status(*vault, "both"));
  EXPECT_EQ(status, "active");
  ASSERT_OK_AND_ASSIGN(bool listed, is_listed(*vault, "bad"));
  EXPECT_FALSE(listed);

  ASSERT_OK_AND_ASSIGN(auto none, retired_with_import_among(*vault, {}));
  EXPECT_TRUE(none.empty());
  ASSERT_OK_AND_ASSIGN(none, retired_with_import_among(*vault, {"bad", "unknown"}));
  EXPECT_TRUE(none.empty());
  ASSERT_OK_AND_ASSIGN(auto retired,
                       retired_with_import_among(*vault, {"retired-row", "both", "unknown"}));
  EXPECT_EQ(retired, (std::unordered_map<std::string, std::string>{{"retired-row", "superseded"}}));
}

// A row retired twice takes the newest index node's status: created_at
// first, then rowid; the overlay and the events agree on it.
TEST_F(HistoryEventsTest, DoubleRetirementNewestDecidesEverywhere) {
  const std::string earlier = index_node({"row-a", "row-b"}, "superseded");
  const std::string later = index_node({"row-a"}, "merged");
  const std::string tie = index_node({"row-b"}, "redacted");
  set_created_at(earlier, 1000);
  set_created_at(later, 2000);
  set_created_at(tie, 1000);  // same instant as `earlier`, higher rowid

  auto cache = must(StatusOverlayCache::open(path));
  const auto overlay = must(cache->get(*vault));
  ASSERT_OK_AND_ASSIGN(auto facts, row_facts(*vault, {"row-a", "row-b"}));
  for (const auto& [row, expected] :
       {std::pair{"row-a", "merged"}, std::pair{"row-b", "redacted"}}) {
    ASSERT_OK_AND_ASSIGN(auto status, history_row_status(*vault, row));
    EXPECT_EQ(status, expected) << row;
    EXPECT_EQ(overlay->status_of(row), expected) << row;
    EXPECT_EQ(facts.retired.at(row), expected) << row;
  }
}

// Only an audit provenance record counts as a retraction, whatever a
// node's payload looks like.
TEST_F(HistoryEventsTest, LatestRetractionReason) {
  const std::string target = vault_row("target");
  must(vault->record_retraction(target, "disputed", retraction(Json("real")), "device-1",
                                qm_vault_core::WrappedVMK::placeholder()));
  qm_vault_core::InsertNodeRequest lookalike = node_request("x");
  lookalike.payload = retraction(Json("forged"));
  const std::string forged = must(vault->insert_node(std::move(lookalike)));
  qm_vault_core::InsertEdgeRequest edge;
  edge.from_node_id = forged;
  edge.to_node_id = target;
  edge.edge_type = qm_vault_core::EdgeType::Revokes;
  must(vault->insert_edge(edge));
  ASSERT_OK_AND_ASSIGN(auto reason, latest_retraction_reason(*vault, target));
  EXPECT_EQ(reason, "real");

  // The newest retraction decides even without a text reason.
  retract("row", "disputed", std::nullopt, "older reason");
  must(vault->record_retraction_of_absent(
      "row", "merged",
      Json::object({{"record_kind", "retraction"}, {"new_status", "merged"}, {"reason", 7}}),
      "device-1", qm_vault_core::WrappedVMK::placeholder()));
  ASSERT_OK_AND_ASSIGN(reason, latest_retraction_reason(*vault, "row"));
  EXPECT_EQ(reason, std::nullopt);
  ASSERT_OK_AND_ASSIGN(reason, latest_retraction_reason(*vault, "nothing"));
  EXPECT_EQ(reason, std::nullopt);
}

TEST_F(HistoryEventsTest, FactsOfManyRows) {
  // row-1: an active index (older) and a retired one (newer) list it.
  const std::string active = index_lines({{"row-1", "k-active"}, {"row-3", "k3"}});
  const std::string retired = index_lines({{"row-1", "k-retired"}}, "superseded");
  set_created_at(active, 1000);
  set_created_at(retired, 2000);
  // row-2: two retired indexes, the newer "superseded".
  const std::string newer = index_lines({{"row-2", "k2"}, {"no-key", std::nullopt}}, "superseded");
  const std::string older = index_lines({{"row-2", "k2"}}, "merged");
  set_created_at(newer, 3000);
  set_created_at(older, 2500);
  // Counterparts of row-2's key in run-1: two active indexes; the newer wins.
  const std::string current_old = index_lines({{"row-2-v2", "k2"}});
  const std::string current_new = index_lines({{"row-2-v3", "k2"}});
  set_created_at(current_old, 4000);
  set_created_at(current_new, 5000);
  // Another run carrying the key of row-4 gives it no counterpart.
  index_lines({{"row-4", "k4"}}, "superseded", "run-1");
  index_lines({{"row-4-other-run", "k4"}}, "active", "run-2");

  const IdSet ids{"row-1", "row-2", "row-3", "row-4", "no-key", "unlisted"};
  ASSERT_OK_AND_ASSIGN(auto lines, lines_for(*vault, ids));
  EXPECT_EQ(lines.size(), 5U);
  EXPECT_EQ(lines.at("row-1").dedup_key, "k-active");
  EXPECT_FALSE(lines.contains("unlisted"));

  ASSERT_OK_AND_ASSIGN(auto facts, row_facts(*vault, ids));
  EXPECT_EQ(facts.listed, (IdSet{"row-1", "row-2", "row-3", "row-4", "no-key"}));
  EXPECT_EQ(facts.retired,
            (std::unordered_map<std::string, std::string>{
                {"row-2", "superseded"}, {"row-4", "superseded"}, {"no-key", "superseded"}}));

  ASSERT_OK_AND_ASSIGN(auto counterparts, active_counterparts(*vault, ids));
  EXPECT_EQ(counterparts, (std::unordered_map<std::string, std::string>{{"row-2", "row-2-v3"}}));

  ASSERT_OK_AND_ASSIGN(auto listing, listing_records(*vault, "row-1"));
  EXPECT_EQ(listing, (std::vector<std::pair<std::string, std::string>>{{retired, "superseded"},
                                                                       {active, "active"}}));
  ASSERT_OK_AND_ASSIGN(listing, listing_records(*vault, "unlisted"));
  EXPECT_TRUE(listing.empty());

  for (const IdSet& empty : {IdSet{}}) {
    ASSERT_OK_AND_ASSIGN(auto no_lines, lines_for(*vault, empty));
    EXPECT_TRUE(no_lines.empty());
    ASSERT_OK_AND_ASSIGN(auto no_facts, row_facts(*vault, empty));
    EXPECT_TRUE(no_facts.listed.empty() && no_facts.retired.empty());
    ASSERT_OK_AND_ASSIGN(auto no_counterparts, active_counterparts(*vault, empty));
    EXPECT_TRUE(no_counterparts.empty());
  }
}

}  // namespace
}  // namespace qm_vault::testing
