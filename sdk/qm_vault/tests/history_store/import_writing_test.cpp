// Import writing: pending rows and holds, residency at checkpoints, segment
// plans, settlement and removal of rows, with fault sweeps over every
// multi-row change.
#include "history_test_util.h"

namespace qm_vault::testing {
namespace {

class ImportWritingTest : public StoreTest {
 protected:
  std::string insert(const std::string& text) {
    return must(store->vault().insert_node(node_request(text)));
  }
  std::string edge(const std::string& from, const std::string& to) {
    return must(store->vault().insert_edge({.from_node_id = from, .to_node_id = to}));
  }
  std::string count(const std::string& sql) { return scalar(*store, "SELECT COUNT(*) " + sql); }
};

TEST_F(ImportWritingTest, RowsInsertedWhileWritingArePendingForTheImport) {
  must(store->begin_import_writes("first"));
  must(store->begin_import_writes("imp"));
  EXPECT_EQ(count("FROM writing_import"), "1");
  const std::string a = insert("a");
  const std::string b = insert("b");
  must(store->end_import_writes());
  const std::string later = insert("later");
  EXPECT_EQ(must(store->pending_rows("imp")), (std::vector<std::string>{a, b}));
  EXPECT_EQ(must(store->pending_import_of(later)), std::nullopt);
  EXPECT_EQ(must(store->pending_import_of(a)), "imp");
  EXPECT_EQ(must(store->pending_imports()), (std::vector<std::string>{"imp"}));

  // Checkpoints give residency to the rows pending since the last mark.
  const std::int64_t mark = must(store->pending_residency_since("imp", 0));
  EXPECT_EQ(count("FROM residency WHERE reason = 'pending' AND pinned_by_rule = 1"), "2");
  EXPECT_EQ(must(store->pending_residency_since("imp", mark)), mark);
  EXPECT_EQ(count("FROM residency"), "2");
}

TEST_F(ImportWritingTest, HoldsAndHandOver) {
  const std::string a = must(store->insert_pending(node_request("a"), "old"));
  const std::string b = must(store->insert_pending(node_request("b"), "old"));
  EXPECT_EQ(must(store->residency(a)), (ResidencyRow{a, std::string(kPendingReason), 0, true}));
  must(store->set_pending_hold(b, "primora_review_hold"));
  must(store->set_pending_hold("absent", "primora_review_hold"));
  EXPECT_EQ(must(store->pending_holds("old")),
            (std::vector<std::pair<std::string, std::string>>{{b, "primora_review_hold"}}));
  EXPECT_TRUE(must(store->take_pending(b, "new", std::string("primora_identity_set_aside"))));
  EXPECT_FALSE(must(store->take_pending("absent", "new", std::nullopt)));
  EXPECT_EQ(must(store->pending_holds("new")),
            (std::vector<std::pair<std::string, std::string>>{{b, "primora_identity_set_aside"}}));
  EXPECT_EQ(must(store->pending_imports()), (std::vector<std::string>{"new", "old"}));
  must(store->mark_pending({}, "x"));
  must(store->remove_rows({}));
}

TEST_F(ImportWritingTest, DropPendingRowRemovesEverythingThatHangsOnIt) {
  const std::string kept = insert("kept");
  const std::string a = must(store->insert_pending(node_request("a"), "imp"));
  edge(a, kept);
  edge(kept, a);
  must(store->write_segment_plan("imp", {{a, 1}}));
  const std::string before = dump(*store);
  EXPECT_FALSE(must(store->drop_pending_row(kept)));
  EXPECT_TRUE(dump(*store) == before);
  EXPECT_TRUE(must(store->drop_pending_row(a)));
  EXPECT_FALSE(must(store->contains(a)));
  EXPECT_EQ(count("FROM edges"), "0");
  EXPECT_EQ(count("FROM envelopes WHERE node_id = '" + a + "'"), "0");
  EXPECT_EQ(count("FROM residency"), "0");
  EXPECT_EQ(count("FROM segment_plan"), "0");
  EXPECT_TRUE(must(store->contains(kept)));
}

TEST_F(ImportWritingTest, SettleImport) {
  struct Case {
    const char* name;
    bool selective;
    std::uint64_t unpinned;
    const char* pinned;
  };
  const Case cases[] = {{"pin all", false, 0, "2"}, {"selective, empty pin set", true, 2, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string import_id = std::string("imp-") + c.name;
    const std::string a = must(store->insert_pending(node_request("a"), import_id));
    const std::string b = must(store->insert_pending(node_request("b"), import_id));
    const std::string dropped = must(store->insert_pending(node_request("d"), import_id));
    const std::string kept_edge = edge(dropped, a);
    edge(b, dropped);
    must(store->write_segment_plan(import_id, {{a, 0}, {b, 0}, {dropped, 1}}));
    EXPECT_EQ(must(store->settle_import(import_id, {}, {dropped}, c.selective)), c.unpinned);
    EXPECT_FALSE(must(store->contains(dropped)));
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): two rounds of a test
    EXPECT_EQ(count("FROM residency WHERE node_id IN ('" + a + "','" + b +
                    "') AND reason = 'rule' AND pinned_by_rule = 1 AND last_used_ms = 0"),
              c.pinned);
    // The edge out of the dropped row to a staying row stays; the one into it
    // goes.
    // NOLINTBEGIN(performance-inefficient-string-concatenation): two rounds of a test
    EXPECT_EQ(scalar(*store, "SELECT group_concat(edge_id) FROM edges WHERE to_node_id = '" + a +
                                 "' OR to_node_id = '" + dropped + "'"),
              kept_edge);
    // NOLINTEND(performance-inefficient-string-concatenation)
    EXPECT_EQ(must(store->pending_rows(import_id)).size(), 0u);
    EXPECT_EQ(count("FROM segment_plan WHERE import_id = '" + import_id + "'"), "0");
  }
}

TEST_F(ImportWritingTest, SegmentPlan) {
  const std::string a = must(store->insert_pending(node_request("a"), "imp"));
  const std::string b = must(store->insert_pending(node_request("b"), "imp"));
  must(store->write_segment_plan("imp", {{b, 0}, {a, 0}, {"no-row", 0}}));
  EXPECT_EQ(must(store->planned_rows("imp", 0)), (std::vector<std::string>{a, b}));
  must(store->move_planned_rows({b}, 3));
  EXPECT_EQ(must(store->planned_rows("imp", 3)), (std::vector<std::string>{b}));
  must(store->clear_segment_plan("imp"));
  EXPECT_TRUE(must(store->planned_rows("imp", 0)).empty());
  EXPECT_EQ(must(store->drop_pending("imp")), 2u);
  EXPECT_EQ(must(store->row_count()), 0u);
  EXPECT_FALSE(must(file_has_pending_rows(store->path())));
  must(store->insert_pending(node_request("c"), "imp2"));
  EXPECT_TRUE(must(file_has_pending_rows(store->path())));
  EXPECT_FALSE(must(file_has_pending_rows(tmp.file("absent.db"))));
  // A database without the table holds no import; a file that cannot be
  // read is an error, never "no pending rows".
  {
    auto other = must(sql::Connection::open(tmp.file("empty.db")));
    must(other.exec("CREATE TABLE t (x)"));
  }
  EXPECT_FALSE(must(file_has_pending_rows(tmp.file("empty.db"))));
  write_file(tmp.file("junk.db"), std::string(4096, 'j'));
  EXPECT_ERROR_KIND(file_has_pending_rows(tmp.file("junk.db")), VaultErrorKind::Sqlite);
}

// Every multi-row change either completes or leaves the store as it was.
TEST_F(ImportWritingTest, FaultSweeps) {
  const std::string kept = insert("kept");
  std::vector<std::string> ids;
  ids.reserve(3);
  for (int i = 0; i < 3; ++i) ids.push_back(must(store->insert_pending(node_request("p"), "imp")));
  edge(ids[0], kept);
  edge(ids[1], ids[0]);
  must(store->write_segment_plan("imp", {{ids[0], 0}, {ids[1], 0}, {ids[2], 1}}));

  EXPECT_GT(sweep_faults(*store, [&] { return store->mark_pending({kept}, "imp").has_value(); }),
            0);
  EXPECT_GT(sweep_faults(*store,
                         [&] {
                           auto r = store->write_segment_plan("imp", {{ids[0], 0}, {ids[1], 2}});
                           return r.has_value();
                         }),
            0);
  EXPECT_GT(sweep_faults(*store,
                         [&] {
                           return store->move_planned_rows({ids[0], ids[1]}, 4).has_value();
                         }),
            0);
  EXPECT_GT(sweep_faults(
                *store,
                [&] { return store->settle_import("imp", {ids[0]}, {ids[2]}, true).has_value(); }),
            0);
  EXPECT_GT(sweep_faults(*store,
                         [&] {
                           return store->remove_rows({ids[0], kept}).has_value();
                         }),
            0);
  EXPECT_EQ(must(store->row_count()), 1u);
}

TEST_F(ImportWritingTest, DropPendingFaultSweep) {
  std::vector<std::string> ids;
  ids.reserve(3);
  for (int i = 0; i < 3; ++i) ids.push_back(must(store->insert_pending(node_request("p"), "imp")));
  edge(ids[0], ids[1]);
  must(store->write_segment_plan("imp", {{ids[0], 0}}));
  EXPECT_GT(sweep_faults(*store, [&] { return store->drop_pending("imp").has_value(); }), 0);
  EXPECT_EQ(must(store->row_count()), 0u);
  const std::string d = must(store->insert_pending(node_request("d"), "imp"));
  EXPECT_GT(sweep_faults(*store, [&] { return store->drop_pending_row(d).has_value(); }), 0);
}

}  // namespace
}  // namespace qm_vault::testing
