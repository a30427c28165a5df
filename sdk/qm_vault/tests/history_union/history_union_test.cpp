// The history union over a real vault file and its history store.
#include "qm_vault/history_union.h"

#include "history_union/union_test_util.h"

namespace qm_vault::testing {
namespace {

DecryptedNode row(std::string id, std::int64_t created_at) {
  DecryptedNode node;
  node.node_id = std::move(id);
  node.created_at = created_at;
  node.status = "active";
  return node;
}

TEST(UnionRowsTest, MergesSortsAndCuts) {
  NodeQuery limited;
  limited.limit = 1;
  // No history rows: the vault rows as they came, neither sorted nor cut.
  EXPECT_EQ(ids_of(history_union::union_rows({row("a", 1), row("b", 2)}, {}, limited)),
            (std::vector<std::string>{"a", "b"}));

  // A vault row wins over a history row with its id; equal times keep vault
  // rows first; the limit applies after the merge.
  auto vault_rows = std::vector{row("v1", 5), row("dup", 3)};
  auto history_rows = std::vector{row("h1", 5), row("dup", 9), row("h2", 7)};
  history_rows[1].status = "superseded";
  const auto all = history_union::union_rows(vault_rows, history_rows, NodeQuery{});
  EXPECT_EQ(ids_of(all), (std::vector<std::string>{"h2", "v1", "h1", "dup"}));
  EXPECT_EQ(all.back().status, "active");  // the vault's row
  NodeQuery two;
  two.limit = 2;
  EXPECT_EQ(ids_of(history_union::union_rows(vault_rows, history_rows, two)),
            (std::vector<std::string>{"h2", "v1"}));
}

TEST(UnionRowsTest, OverlayFilter) {
  const StatusOverlay overlay({{"b", "superseded"}}, {});
  const std::vector<DecryptedNode> rows{row("a", 2), row("b", 1)};
  const auto active = history_union::overlay_rows(rows, overlay, false);
  EXPECT_EQ(ids_of(active), (std::vector<std::string>{"a"}));
  const auto all = history_union::overlay_rows(rows, overlay, true);
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[1].status, "superseded");
}

class HistoryUnionTest : public UnionFixture {
 protected:
  std::shared_ptr<StatusOverlayCache> overlay = must(StatusOverlayCache::open(path));
  std::shared_ptr<HistoryRows> history_union =
      std::make_shared<SqliteHistoryUnion>(path, history, overlay, vault);
};

TEST_F(HistoryUnionTest, EmptyHistoryStoreGivesNothing) {
  ASSERT_OK_AND_ASSIGN(auto rows, history_union->rows(NodeQuery{}));
  EXPECT_TRUE(rows.empty());
  ASSERT_OK_AND_ASSIGN(auto one, history_union->get("nothing"));
  EXPECT_FALSE(one.has_value());
}

TEST_F(HistoryUnionTest, RowsCarryTheOverlaidStatus) {
  const std::string kept = history_row("kept");
  const std::string replaced = history_row("replaced");
  const std::string retired = history_row("retired");
  retract(replaced, "superseded");
  index_node({retired}, "merged");

  NodeQuery active;
  ASSERT_OK_AND_ASSIGN(auto rows, history_union->rows(active));
  EXPECT_EQ(ids_of(rows), (std::vector<std::string>{kept}));

  NodeQuery all;
  all.include_inactive = true;
  ASSERT_OK_AND_ASSIGN(rows, history_union->rows(all));
  ASSERT_EQ(rows.size(), 3U);
  for (const auto& r : rows) {
    const char* expected = r.node_id == kept       ? "active"
                           : r.node_id == replaced ? "superseded"
                                                   : "merged";
    EXPECT_EQ(r.status, expected) << r.node_id;
  }

  ASSERT_OK_AND_ASSIGN(auto one, history_union->get(retired));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->status, "merged");
}

// A reader that takes the overlay once for an operation: only a found row
// reads it, and rows read later get that overlay's status while get stays
// current.
TEST_F(HistoryUnionTest, AnOverlayTakenOnceIsLaidOverLaterRows) {
  const std::string first = history_row("first");
  const std::string second = history_row("second");
  std::shared_ptr<const StatusOverlay> overlay;
  ASSERT_OK_AND_ASSIGN(auto none, history_union->get_with_overlay("nothing", overlay));
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(overlay, nullptr);
  ASSERT_OK_AND_ASSIGN(auto one, history_union->get_with_overlay(first, overlay));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->status, "active");
  ASSERT_NE(overlay, nullptr);

  retract(second, "superseded");
  ASSERT_OK_AND_ASSIGN(auto kept, history_union->get_with_overlay(second, overlay));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->status, "active");
  ASSERT_OK_AND_ASSIGN(auto current, history_union->get(second));
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->status, "superseded");
}

// The limit counts only rows the caller sees: inactive rows dropped by the
// overlay must not make a page short while more active rows exist.
TEST_F(HistoryUnionTest, FilterThenLimit) {
  const std::string oldest = history_row("oldest");
  const std::string middle = history_row("middle");
  const std::string newest = history_row("newest");
  set_created_at(oldest, 1000, true);
  set_created_at(middle, 2000, true);
  set_created_at(newest, 3000, true);
  retract(newest, "disputed");

  NodeQuery query;
  query.limit = 2;
  ASSERT_OK_AND_ASSIGN(auto rows, history_union->rows(query));
  EXPECT_EQ(ids_of(rows), (std::vector<std::string>{middle, oldest}));
  query.include_inactive = true;
  ASSERT_OK_AND_ASSIGN(rows, history_union->rows(query));
  EXPECT_EQ(ids_of(rows), (std::vector<std::string>{newest, middle}));
}

TEST_F(HistoryUnionTest, ListsFollowsTheIndexNodes) {
  ASSERT_OK_AND_ASSIGN(bool listed, history_union->lists("row-1"));
  EXPECT_FALSE(listed);
  const std::string index = index_node({"row-1"});
  ASSERT_OK_AND_ASSIGN(listed, history_union->lists("row-1"));
  EXPECT_TRUE(listed);
  // Retired indexes list their rows too.
  must(vault->supersede_node(index, "superseded"));
  ASSERT_OK_AND_ASSIGN(listed, history_union->lists("row-1"));
  EXPECT_TRUE(listed);
  index_node({"row-2"}, "merged");
  ASSERT_OK_AND_ASSIGN(listed, history_union->lists("row-2"));
  EXPECT_TRUE(listed);
  ASSERT_OK_AND_ASSIGN(listed, history_union->lists("row-3"));
  EXPECT_FALSE(listed);
}

TEST_F(HistoryUnionTest, WithoutAFilePathListsRebuildsEveryTime) {
  SqliteHistoryUnion no_file(std::nullopt, history, overlay, vault);
  index_node({"row-1"});
  ASSERT_OK_AND_ASSIGN(bool listed, no_file.lists("row-1"));
  EXPECT_TRUE(listed);
  index_node({"row-2"});
  ASSERT_OK_AND_ASSIGN(listed, no_file.lists("row-2"));
  EXPECT_TRUE(listed);
}

TEST_F(HistoryUnionTest, VaultThenHistoryReadsAsOne) {
  const std::string in_vault = vault_row("vault");
  const std::string in_history = history_row("history");
  set_created_at(in_vault, 1000);
  set_created_at(in_history, 2000, true);
  NodeQuery query;
  ASSERT_OK_AND_ASSIGN(auto from_vault, vault->query_nodes(query));
  ASSERT_OK_AND_ASSIGN(auto from_history, history_union->rows(query));
  const auto all = history_union::union_rows(from_vault, from_history, query);
  EXPECT_EQ(ids_of(all), (std::vector<std::string>{in_history, in_vault}));
}

}  // namespace
}  // namespace qm_vault::testing
