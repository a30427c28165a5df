// Segment files: layout, row order, planned parts, restamping and reading.
#include "history_test_util.h"

namespace qm_vault::testing {
namespace {

class SegmentFilesTest : public StoreTest {
 protected:
  std::vector<std::string> rows;

  void SetUp() override {
    StoreTest::SetUp();
    for (int i = 0; i < 4; ++i) {
      rows.push_back(must(store->insert_pending(node_request("r" + std::to_string(i)), "imp")));
    }
  }
  std::string edge(const std::string& from, const std::string& to) {
    return must(store->insert_edge_raw(from, to, "related_to", {}, {}, {}));
  }
  std::string column(const std::string& path, const std::string& sql) {
    return scalar_at(path, "SELECT group_concat(x, ',') FROM (" + sql + ")");
  }
};

TEST_F(SegmentFilesTest, RowsStandInStoreOrderOncePerId) {
  const std::string e1 = edge(rows[0], rows[1]);
  const std::string outside = edge("elsewhere", "nowhere");
  const std::string path = tmp.file("seg.db");
  ASSERT_OK_AND_ASSIGN(auto stats, store->build_segment_file(path, "seg-1", "run-1",
                                                             {rows[2], rows[0], rows[2], "absent"},
                                                             {outside, e1, e1}));
  EXPECT_EQ(stats.node_count, 2);
  EXPECT_EQ(stats.edge_count, 2);
  EXPECT_EQ(stats.file_bytes, std::filesystem::file_size(path));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(exists(path + "-wal"));
  EXPECT_FALSE(exists(path + "-journal"));
  EXPECT_EQ(column(path, "SELECT node_id AS x FROM nodes ORDER BY rowid"), rows[0] + "," + rows[2]);
  EXPECT_EQ(column(path, "SELECT node_id AS x FROM envelopes ORDER BY rowid"),
            rows[0] + "," + rows[2]);
  EXPECT_EQ(column(path, "SELECT edge_id AS x FROM edges ORDER BY rowid"), e1 + "," + outside);
  // The payload stays sealed exactly as stored.
  EXPECT_EQ(scalar_at(path, "SELECT payload_hash FROM nodes WHERE node_id = '" + rows[0] + "'"),
            must(store->row_head(rows[0]))->first);
  ASSERT_OK_AND_ASSIGN(auto state, read_segment_state(path));
  EXPECT_EQ(state, (std::map<std::string, std::string>{
                       {"key_epoch", "1"}, {"run_id", "run-1"}, {"segment_id", "seg-1"}}));
  // A second build into the same file fails on its segment_state.
  EXPECT_ERROR_KIND(store->build_segment_file(path, "seg-2", "run-1", {}, {}),
                    VaultErrorKind::Sqlite);
}

TEST_F(SegmentFilesTest, PlannedPartTakesItsRowsAndTheirEdges) {
  must(store->write_segment_plan("imp", {{rows[0], 0}, {rows[1], 0}, {rows[2], 1}}));
  const std::string inside = edge(rows[0], rows[1]);
  const std::string out_to_other_part = edge(rows[1], rows[2]);
  edge(rows[2], rows[0]);  // belongs to part 1, its source's part
  const std::string in_from_unplanned = edge(rows[3], rows[0]);
  const std::string path = tmp.file("part0.db");
  ASSERT_OK_AND_ASSIGN(auto stats, store->build_planned_segment_file(path, "seg", "run", "imp", 0));
  EXPECT_EQ(stats.node_count, 2);
  EXPECT_EQ(column(path, "SELECT edge_id AS x FROM edges ORDER BY rowid"),
            inside + "," + out_to_other_part + "," + in_from_unplanned);

  const std::string empty = tmp.file("empty.db");
  ASSERT_OK_AND_ASSIGN(stats, store->build_planned_segment_file(empty, "s", "r", "imp", 9));
  EXPECT_EQ(stats, (SegmentFileStats{stats.file_bytes, 0, 0}));
  EXPECT_EQ(scalar_at(empty, "SELECT COUNT(*) FROM segment_state"), "3");
  EXPECT_EQ(scalar_at(empty,
                      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"
                      " AND name LIKE 'idx_%'"),
            "12");
}

TEST_F(SegmentFilesTest, RestampingChecksItChangedTheIdAndNeverCreates) {
  const std::string path = tmp.file("seg.db");
  must(store->build_segment_file(path, "old", "run", {rows[0]}, {}));
  must(set_segment_file_id(path, "new"));
  ASSERT_OK_AND_ASSIGN(auto state, read_segment_state(path));
  EXPECT_EQ(state["segment_id"], "new");
  EXPECT_EQ(state["run_id"], "run");
  EXPECT_EQ(state["key_epoch"], "1");

  const std::string absent = tmp.file("absent.db");
  EXPECT_ERROR_KIND(set_segment_file_id(absent, "x"), VaultErrorKind::Sqlite);
  EXPECT_FALSE(exists(absent));
  EXPECT_ERROR_KIND(read_segment_state(absent), VaultErrorKind::Sqlite);
  EXPECT_FALSE(exists(absent));

  auto conn = must(sql::Connection::open(tmp.file("bare.db")));
  must(conn.exec("CREATE TABLE segment_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
  EXPECT_ERROR(set_segment_file_id(tmp.file("bare.db"), "x"), VaultErrorKind::InvalidInput,
               "Invalid input: history store segment: no segment_id row");
}

}  // namespace
}  // namespace qm_vault::testing
