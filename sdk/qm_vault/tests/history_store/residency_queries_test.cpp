// The history import's small queries on the store and on segment files.
#include "history_test_util.h"

namespace qm_vault::testing {
namespace {

using ResidencyQueriesTest = StoreTest;

TEST_F(ResidencyQueriesTest, MembershipTests) {
  must(store->mark_pending({"n"}, "imp"));
  must(store->write_segment_plan("imp", {{"n", 0}}));
  EXPECT_TRUE(must(store->is_pending("imp", "n")));
  EXPECT_FALSE(must(store->is_pending("other", "n")));
  EXPECT_FALSE(must(store->is_pending("n", "imp")));
  EXPECT_TRUE(must(store->is_planned("imp", "n")));
  EXPECT_FALSE(must(store->is_planned("other", "n")));

  must(store->insert_edge_raw("a", "b", "related_to", {}, {}, {}));
  must(store->insert_edge_raw("a", "b", "related_to", {}, {}, {}));
  const std::string e = must(store->insert_edge_raw("c", "b", "related_to", {}, {}, {}));
  EXPECT_TRUE(must(store->edge_exists("a", "b", "related_to")));
  EXPECT_FALSE(must(store->edge_exists("a", "b", "RELATED_TO")));
  EXPECT_EQ(must(store->edge_source(e)), "c");
  EXPECT_EQ(must(store->edge_source("absent")), std::nullopt);
  EXPECT_TRUE(must(store->edges_from("b")).empty());
}

TEST_F(ResidencyQueriesTest, DeleteRowsTakesEveryEdgeAndEntry) {
  must(store->begin_import_writes("imp"));
  const std::string gone = must(store->insert_row(node_request("gone")));
  must(store->end_import_writes());
  const std::string stays = must(store->insert_row(node_request("stays")));
  EXPECT_TRUE(must(store->is_pending("imp", gone)));
  must(store->insert_edge_raw(stays, gone, "related_to", {}, {}, {}));
  must(store->delete_rows({}));
  must(store->delete_rows({gone, gone}));
  EXPECT_FALSE(must(store->contains(gone)));
  EXPECT_TRUE(must(store->contains(stays)));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM edges"), "0");
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM pending_rows"), "0");
  EXPECT_GT(sweep_faults(*store, [&] { return store->delete_rows({stays}).has_value(); }), 0);
}

TEST_F(ResidencyQueriesTest, IdsOfASegmentFile) {
  const std::string a = must(store->insert_row(node_request("a")));
  const std::string b = must(store->insert_row(node_request("b")));
  const std::string e = must(store->insert_edge_raw(b, a, "related_to", {}, {}, {}));
  const std::string path = tmp.file("seg.db");
  must(store->build_segment_file(path, "s", "r", {b, a}, {e}));
  EXPECT_EQ(must(node_ids_of(path)), (std::vector<std::string>{a, b}));
  EXPECT_EQ(must(edge_ids_of(path)), (std::vector<std::string>{e}));
  const std::string absent = tmp.file("absent.db");
  EXPECT_ERROR_KIND(node_ids_of(absent), VaultErrorKind::Sqlite);
  EXPECT_FALSE(exists(absent));
  // A crafted file's schema cannot run code on the reader: views and
  // triggers calling functions are refused under the defensive settings.
  const std::string crafted = tmp.file("crafted.db");
  {
    auto conn = must(sql::Connection::open(crafted));
    must(conn.exec(
        "CREATE TABLE t (x); CREATE VIEW nodes AS SELECT load_extension('x') AS node_id"));
  }
  EXPECT_ERROR(node_ids_of(crafted), VaultErrorKind::Sqlite,
               "SQLite error: unsafe use of load_extension()");
}

TEST_F(ResidencyQueriesTest, CarryFileWithTrailingTextReadsAsEmpty) {
  const std::string dir = vault_path + ".history";
  for (const char* text : {R"({"a":1})", R"([["s",1]] x)"}) {
    SCOPED_TRACE(text);
    store.reset();
    write_file(dir + "/confirm-carry.json", text);
    store = must(ResidencyStore::open(vault_path, key_of(1), "device-1"));
    EXPECT_TRUE(must(store->unconfirmed()).empty());
    EXPECT_TRUE(must(store->confirm_all_owed()));
    must(store->clear_confirm_all());
  }
}

}  // namespace
}  // namespace qm_vault::testing
