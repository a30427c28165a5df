// The adapter's joined reads and its supersede / reinstate operations over a
// real vault file and the history store beside it.
#include <gtest/gtest.h>

#include "edge_resolution/edge_test_util.h"
#include "qm_base/testing.h"

namespace qm_vault::testing {
namespace {

using qm_vault_core::EdgeType;
using qm_vault_core::VaultErrorKind;

class UnionReadsTest : public EdgeFixture {};

TEST_F(UnionReadsTest, WithoutAHistoryStoreEveryReadIsTheVaultsOwn) {
  const std::string a = vault_row("a");
  const std::string b = vault_row("b");
  const std::string h = history_row("h");
  edge(a, b);
  NodeQuery query;
  ASSERT_OK_AND_ASSIGN(auto joined, adapter.query_nodes_union(query));
  EXPECT_EQ(joined, must(vault->query_nodes(query)));
  ASSERT_OK_AND_ASSIGN(auto missing, adapter.get_node_union(h));
  EXPECT_EQ(missing, std::nullopt);
  ASSERT_OK_AND_ASSIGN(auto walk, adapter.traverse_union(a, 3));
  EXPECT_EQ(walk, must(vault->traverse_edges(a, 3)));
  ASSERT_OK_AND_ASSIGN(auto rows, adapter.history_rows(query));
  EXPECT_TRUE(rows.empty());
  ASSERT_OK_AND_ASSIGN(auto overlay, adapter.history_status_overlay());
  EXPECT_EQ(overlay, nullptr);
  ASSERT_OK_AND_ASSIGN(auto pending, adapter.history_pending_import_of(h));
  EXPECT_EQ(pending, std::nullopt);
  EXPECT_EQ(adapter.history(), nullptr);
}

TEST_F(UnionReadsTest, TheVaultWinsAndTheLimitCountsBothStores) {
  attach();
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    const std::string v = vault_row("v");
    const std::string h = history_row("h");
    set_created_at(v, 1000 + 2 * i);
    set_created_at(h, 1001 + 2 * i, true);
  }
  NodeQuery query;
  query.limit = 10;
  ASSERT_OK_AND_ASSIGN(auto rows, adapter.query_nodes_union(query));
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front().created_at, 1015);
  EXPECT_EQ(rows.back().created_at, 1006);

  // A second attachment is ignored.
  const auto first = adapter.history();
  attach();
  EXPECT_EQ(adapter.history(), first);
}

TEST_F(UnionReadsTest, HistoryRowsCarryTheirOverlaidStatusAndEdgesOfBothStores) {
  attach();
  const std::string h = history_row("h");
  const std::string quiet = history_row("q");
  const std::string v = vault_row("v");
  const std::string v2 = vault_row("v2");
  index_node({h, quiet});
  ASSERT_OK_AND_ASSIGN(const bool written,
                       adapter.supersede(h, "superseded", "restated", kSubjectRef));
  EXPECT_TRUE(written);
  ASSERT_OK_AND_ASSIGN(auto row, adapter.get_node_union(h));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "superseded");
  ASSERT_OK_AND_ASSIGN(auto other, adapter.get_node_union(quiet));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, "active");
  ASSERT_OK_AND_ASSIGN(const bool listed, adapter.is_history_row(h));
  EXPECT_TRUE(listed);
  ASSERT_OK_AND_ASSIGN(const bool vault_node, adapter.is_history_row(v));
  EXPECT_FALSE(vault_node);

  // A cycle among history rows, walked from the vault.
  edge(v, v2);
  must(history->insert_edge_raw(h, quiet, "related_to", std::nullopt, std::nullopt, std::nullopt));
  must(history->insert_edge_raw(quiet, h, "related_to", std::nullopt, std::nullopt, std::nullopt));
  ASSERT_OK_AND_ASSIGN(auto deep, adapter.traverse_union(h, 2));
  EXPECT_EQ(ids_of(deep.nodes), (std::vector<std::string>{h, quiet}));
  EXPECT_EQ(deep.nodes.front().status, "superseded");
  EXPECT_EQ(deep.edges.size(), 2u);
  ASSERT_OK_AND_ASSIGN(auto shallow, adapter.traverse_union(h, 1));
  EXPECT_EQ(shallow.edges.size(), 1u);
  ASSERT_OK_AND_ASSIGN(auto from_vault, adapter.traverse_union(v, 5));
  EXPECT_EQ(ids_of(from_vault.nodes), (std::vector<std::string>{v, v2}));
  ASSERT_OK_AND_ASSIGN(auto none, adapter.traverse_union("nowhere", 0));
  EXPECT_TRUE(none.nodes.empty());
  ASSERT_OK_AND_ASSIGN(auto row_edges, adapter.edges_of_row(quiet));
  EXPECT_EQ(row_edges.first.size(), 1u);
  EXPECT_EQ(row_edges.second.size(), 1u);
  ASSERT_OK_AND_ASSIGN(auto pairs, adapter.history_edges_into(quiet));
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"related_to", h}}));
}

TEST_F(UnionReadsTest, ARowPendingForAnImportIsFoundByDedupKeyOnlyForThatImport) {
  attach();
  must(history->begin_import_writes("import-a"));
  const std::string row = put_history({.dedup_key = "lab:1"});
  must(history->end_import_writes());
  const std::string settled = put_history({.dedup_key = "lab:2"});
  const std::string in_vault = put({.dedup_key = "lab:2"});
  for (const auto& [import, found] : std::vector<std::pair<std::optional<std::string_view>, bool>>{
           {std::nullopt, false}, {"import-b", false}, {"import-a", true}}) {
    ASSERT_OK_AND_ASSIGN(auto node, adapter.get_node_by_dedup_key_union("lab:1", import));
    EXPECT_EQ(node.has_value(), found);
    if (node) {
      EXPECT_EQ(node->node_id, row);
    }
  }
  // The vault wins over the history store.
  ASSERT_OK_AND_ASSIGN(auto both, adapter.get_node_by_dedup_key_union("lab:2"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->node_id, in_vault);
  EXPECT_NE(settled, in_vault);
}

TEST_F(UnionReadsTest, SupersedeAndReinstateChooseTheirPath) {
  const std::string node = vault_row("n");
  const std::string row = history_row("r");
  index_node({row});

  EXPECT_ERROR_KIND(adapter.supersede(node, "archived", "x", kSubjectRef),
                    VaultErrorKind::InvalidInput);
  EXPECT_EQ(must(vault->get_node(node))->status, "active");
  ASSERT_OK_AND_ASSIGN(const bool nowhere,
                       adapter.supersede("no-such", "superseded", "x", kSubjectRef));
  EXPECT_FALSE(nowhere);

  ASSERT_OK_AND_ASSIGN(const bool replaced,
                       adapter.supersede_linked(node, "superseded", "x", kSubjectRef, row));
  EXPECT_TRUE(replaced);
  ASSERT_OK_AND_ASSIGN(const auto record, vault->latest_status_event(node));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->payload.at("replaced_by"), row);
  EXPECT_EQ(record->payload.at("recorded_at"), "2023-11-14T22:13:20.123+00:00");
  EXPECT_EQ(record->payload.at("subject_ref"), kSubjectRef);

  // Without a history store the vault's own index lets a row be retired,
  // but not reinstated.
  ASSERT_OK_AND_ASSIGN(const bool row_retired,
                       adapter.supersede(row, "disputed", "x", kSubjectRef));
  EXPECT_TRUE(row_retired);
  ASSERT_OK_AND_ASSIGN(const bool not_back, adapter.reinstate(row, "x", kSubjectRef));
  EXPECT_FALSE(not_back);
  ASSERT_OK_AND_ASSIGN(const bool back, adapter.reinstate_history_row(row, "x", kSubjectRef));
  EXPECT_TRUE(back);
  ASSERT_OK_AND_ASSIGN(const bool nowhere_back, adapter.reinstate("no-such", "x", kSubjectRef));
  EXPECT_FALSE(nowhere_back);
  EXPECT_ERROR_KIND(adapter.supersede_history_row(node, "superseded", "x", kSubjectRef),
                    VaultErrorKind::InvalidInput);

  // A row retired with its import stays retired.
  attach();
  const std::string retired = history_row("old import");
  index_node({retired}, "superseded");
  ASSERT_OK(adapter.supersede(retired, "redacted", "x", kSubjectRef));
  ASSERT_OK_AND_ASSIGN(const bool kept_retired, adapter.reinstate(retired, "x", kSubjectRef));
  EXPECT_FALSE(kept_retired);
}

}  // namespace
}  // namespace qm_vault::testing
