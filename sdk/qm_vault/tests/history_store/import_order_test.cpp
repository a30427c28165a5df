// One import in the order the history import drives it: begin, rows written
// pending, checkpoints, end, plan, segment files, staging, commit into the
// vault, remove, settle; then upload confirmation and eviction.
#include "history_test_util.h"
#include "qm_vault/staging.h"

namespace qm_vault::testing {
namespace {

TEST(ImportOrderTest, AnImportEndToEnd) {
  TempDir tmp;
  const std::string vault_path = tmp.file("v.db");
  open_vault(vault_path);
  auto store = must(ResidencyStore::open(vault_path, key_of(1), "device-1"));
  const std::string import_id = "imp-1";

  must(store->begin_import_writes(import_id));
  std::vector<std::string> history_rows;
  std::int64_t mark = 0;
  for (int i = 0; i < 4; ++i) {
    history_rows.push_back(must(store->insert_row(node_request("h" + std::to_string(i)))));
    mark = must(store->pending_residency_since(import_id, mark));
  }
  // One row belongs in the vault; the import fixed its id.
  must(store->insert_row_with_id("fixed-1", node_request("for the vault"), key_of(1), import_id));
  must(store->insert_edges_raw({{history_rows[0], history_rows[1], "related_to"},
                                {history_rows[2], "fixed-1", "related_to"}}));
  must(store->end_import_writes());

  must(store->write_segment_plan(
      import_id,
      {{history_rows[0], 0}, {history_rows[1], 0}, {history_rows[2], 1}, {history_rows[3], 1}}));
  std::vector<std::string> segments;
  for (std::uint32_t part = 0; part < 2; ++part) {
    ASSERT_OK_AND_ASSIGN(TempFile file, store->temp_file("segment"));
    ASSERT_OK_AND_ASSIGN(const std::string segment_id, uuid_hex());
    ASSERT_OK_AND_ASSIGN(auto stats, store->build_planned_segment_file(file.path(), segment_id,
                                                                       "run-1", import_id, part));
    EXPECT_EQ(stats.node_count, 2);
    segments.push_back(segment_id);  // sealed and uploaded by the caller
  }
  must(store->add_unconfirmed(segments, 100));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    must(store->record_row_segments(segments[i], {history_rows[2 * i], history_rows[2 * i + 1]}));
  }

  // The vault row goes through a staging vault, created seeded on first open;
  // the import copies the row into it still sealed, then commits it.
  const std::string staging_path = store->dir() + "/staging.db";
  must(open_staging_vault(vault_path, staging_path, key_of(1), "device-1"));
  {
    auto conn = must(sql::Connection::open(staging_path));
    must(conn.exec("ATTACH DATABASE '" + store->path() +
                   "' AS h;"
                   "INSERT INTO nodes SELECT * FROM h.nodes WHERE node_id = 'fixed-1';"
                   "INSERT INTO envelopes SELECT * FROM h.envelopes WHERE node_id = 'fixed-1';"
                   "DETACH DATABASE h;"));
  }
  ASSERT_OK_AND_ASSIGN(auto outcome,
                       commit_into_vault(vault_path, 1, {}, {{staging_path, {"fixed-1"}, {}}}));
  EXPECT_EQ(outcome, (CommitOutcome{CommitOutcome::Kind::Committed, 1, 0}));
  must(store->remove_rows({"fixed-1"}));
  EXPECT_EQ(must(store->settle_import(import_id, {history_rows[0]}, {}, true)), 3u);
  EXPECT_TRUE(must(store->pending_imports()).empty());

  VaultCore vault = open_vault(vault_path);
  ASSERT_OK_AND_ASSIGN(auto committed, vault.get_node("fixed-1"));
  ASSERT_TRUE(committed.has_value());
  EXPECT_EQ(committed->payload, node_request("for the vault").payload);

  // Until the uploads are confirmed, nothing may be evicted.
  const std::int64_t far_future = 4'000'000'000'000;
  ASSERT_OK_AND_ASSIGN(auto report, store->evict(far_future, 0));
  EXPECT_EQ(report, EvictionReport{});
  must(store->remove_unconfirmed(segments));
  ASSERT_OK_AND_ASSIGN(report, store->evict(far_future, 0));
  EXPECT_EQ(report, (EvictionReport{3, 0}));  // the pinned row stays
  EXPECT_EQ(must(store->node_ids()), (std::set<std::string>{history_rows[0]}));
}

}  // namespace
}  // namespace qm_vault::testing
