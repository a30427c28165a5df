// Row readers: columns are read with their declared types, and a row that
// does not convert fails the whole listing instead of being read loosely.
#include "history_test_util.h"

namespace qm_vault::testing {
namespace {

using RowReadersTest = StoreTest;

TEST_F(RowReadersTest, EdgeWeightsWidenIntegersAndRefuseText) {
  exec(*store,
       "INSERT INTO edges (edge_id, from_node_id, to_node_id, edge_type, created_at, weight)"
       " VALUES ('e1', 'a', 'b', 'related_to', 1, 3)");
  ASSERT_OK_AND_ASSIGN(auto edges, store->edges_to("b"));
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].weight, 3.0);
  exec(*store,
       "INSERT INTO edges (edge_id, from_node_id, to_node_id, edge_type, created_at, weight)"
       " VALUES ('e2', 'c', 'b', 'related_to', 1, 'heavy')");
  EXPECT_ERROR(store->edges_to("b"), VaultErrorKind::Sqlite,
               "SQLite error: invalid column type Text at index 6, name weight");
}

TEST_F(RowReadersTest, AnUnreadableRowFailsTheWholeListing) {
  exec(*store,
       "INSERT INTO residency VALUES ('a', 'rule', 0, 1);"
       "INSERT INTO held_segments VALUES ('s', 1);");
  EXPECT_EQ(must(store->residency_rows()).size(), 1u);
  // A reason that is not text (the column has no type check of its own).
  exec(*store, "INSERT INTO residency VALUES ('b', x'07', 0, 0)");
  EXPECT_ERROR(store->residency_rows(), VaultErrorKind::Sqlite,
               "SQLite error: invalid column type Blob at index 1, name reason");
  exec(*store, "INSERT INTO unconfirmed VALUES ('u', 'soon')");
  EXPECT_ERROR_KIND(store->unconfirmed_since(), VaultErrorKind::Sqlite);
  EXPECT_EQ(must(store->held_segments()), (std::set<std::string>{"s"}));
}

}  // namespace
}  // namespace qm_vault::testing
