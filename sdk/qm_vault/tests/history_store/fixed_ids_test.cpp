// Rows and edges under fixed ids, and the edges that travel with segments.
#include "history_test_util.h"

namespace qm_vault::testing {
namespace {

using FixedIdsTest = StoreTest;

TEST_F(FixedIdsTest, RowUnderAFixedIdReadsBackThroughTheVault) {
  auto request = node_request("fixed");
  request.dedup_key = "signal:fixed:1";
  must(store->insert_row_with_id("row-1", request, key_of(1), "imp"));
  ASSERT_OK_AND_ASSIGN(auto node, store->get_node("row-1"));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->payload, request.payload);
  EXPECT_EQ(must(store->pending_import_of("row-1")), "imp");
  EXPECT_EQ(must(store->row_dedup_key("row-1")),
            must(store->vault().dedup_digest("signal:fixed:1")));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM envelopes WHERE node_id = 'row-1'"), "1");

  // The same id, or the same dedup key under another id: present already.
  const std::string before = dump(*store);
  EXPECT_ERROR(store->insert_row_with_id("row-1", node_request("x"), key_of(1), "imp"),
               VaultErrorKind::DuplicateDedupKey, "Duplicate dedup_key: row-1");
  EXPECT_ERROR(store->insert_row_with_id("row-2", request, key_of(1), "imp"),
               VaultErrorKind::DuplicateDedupKey, "Duplicate dedup_key: row-2");
  EXPECT_TRUE(dump(*store) == before);
}

TEST_F(FixedIdsTest, RawEdges) {
  ASSERT_OK_AND_ASSIGN(auto id, store->insert_edge_raw("a", "b", "related_to", 7, 0.5, {}));
  EXPECT_EQ(must(store->edges_to("b")).at(0).edge_id, id);
  EXPECT_ERROR(store->insert_edge_raw("a", "a", "related_to", {}, {}, {}),
               VaultErrorKind::InvalidInput, "Invalid input: an edge from a row to itself");
  EXPECT_ERROR(store->insert_edge_raw("a", "b", "Related To", {}, {}, {}),
               VaultErrorKind::InvalidInput, "Invalid input: unknown edge type Related To");
  must(store->insert_edges_raw({}));
  must(store->insert_edges_raw({{"a", "a", "related_to"}, {"b", "c", "related_to", 1.0, {}}}));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM edges"), "2");
  EXPECT_FALSE(store->insert_edges_raw({{"c", "d", "related_to"}, {"d", "e", "nope"}}));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM edges"), "2");
}

TEST_F(FixedIdsTest, EdgesOfSegmentsAndOfTheVault) {
  // r1, r2 go into the segment; o is a row of another segment (predicate B);
  // v is in the vault (neither predicate).
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"r1", "r2"}, {"r1", "o"}, {"r1", "v"}, {"o", "r1"}, {"v", "r2"}}) {
    must(store->insert_edge_raw(from, to, "related_to", {}, {}, {}));
  }
  auto edge_of = [&](const std::string& from, const std::string& to) {
    return scalar(*store, "SELECT edge_id FROM edges WHERE from_node_id = '" + from +
                              "' AND to_node_id = '" + to + "'");
  };
  auto in_b = [](const std::string& id) { return id == "o"; };
  auto none = [](const std::string&) { return false; };
  ASSERT_OK_AND_ASSIGN(auto ids, store->segment_edge_ids({"r1", "r2"}, none, in_b,
                                                         std::numeric_limits<std::int64_t>::max()));
  std::set<std::string> got(ids.begin(), ids.end());
  EXPECT_EQ(got,
            (std::set<std::string>{edge_of("r1", "r2"), edge_of("r1", "v"), edge_of("v", "r2")}));
  ASSERT_OK_AND_ASSIGN(ids, store->segment_edge_ids({"r1"}, none, in_b, 0));
  EXPECT_TRUE(ids.empty());

  // Edges outside the import's segments that touch its pending rows.
  must(store->mark_pending({"p"}, "imp"));
  must(store->write_segment_plan("imp", {{"r1", 0}}));
  must(store->insert_edge_raw("p", "v", "related_to", {}, {}, {}));
  ASSERT_OK_AND_ASSIGN(auto ends, store->vault_edges_of_import("imp", {"o"}));
  // v->r2 touches neither a planned nor a pending row nor the set: left out.
  EXPECT_EQ(ends, (std::vector<EdgeEnds>{{edge_of("p", "v"), "p", "v"}}));
  ASSERT_OK_AND_ASSIGN(ends, store->vault_edges_of_import("imp", {"r2"}));
  EXPECT_EQ(ends.size(), 2u);
  ASSERT_OK_AND_ASSIGN(auto touching, store->edge_ids_touching({"o"}));
  ASSERT_EQ(touching.size(), 2u);
  EXPECT_EQ(touching[0].edge_id, edge_of("r1", "o"));
}

}  // namespace
}  // namespace qm_vault::testing
