// Crashes: a child process runs imports and eviction passes on a real store
// file and is killed (SIGKILL) at varying moments. Every reopen must find
// each confirmed row whole, no import half settled, every node with its
// envelope, and no import still marking new rows pending.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "history_test_util.h"

namespace qm_vault::testing {
namespace {

qm_vault_core::InsertNodeRequest import_row(const std::string& import_id, int i) {
  auto request = node_request(import_id + "/" + std::to_string(i), 300);
  request.source_kind = import_id;
  return request;
}

// One import through the whole local path: writing, checkpoint, plan,
// settlement; then an eviction pass with a budget of 0.
void run_import(ResidencyStore& store, const std::string& import_id) {
  must(store.begin_import_writes(import_id));
  std::int64_t mark = 0;
  std::vector<std::pair<std::string, std::uint32_t>> plan;
  for (int i = 0; i < 6; ++i) {
    plan.emplace_back(must(store.vault().insert_node(import_row(import_id, i))), i % 2);
    if (i % 3 == 2) mark = must(store.pending_residency_since(import_id, mark));
  }
  must(store.end_import_writes());
  must(store.write_segment_plan(import_id, plan));
  must(store.settle_import(import_id, {}, {}, true));
  must(store.evict(4'000'000'000'000, 0));
}

class HistoryCrashTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string vault_path = tmp.file("v.db");
  std::vector<std::string> confirmed;    // held in a confirmed segment; evictable
  std::vector<std::string> only_copies;  // segment unconfirmed or missing; never evicted

  void SetUp() override {
    open_vault(vault_path);
    auto store = must(ResidencyStore::open(vault_path, key_of(1), "device-1"));
    run_import(*store, "base");
    for (const auto& id : must(store->node_ids())) only_copies.push_back(id);
    // Rows fetched from segments: one confirmed, one awaiting confirmation,
    // one reported missing.
    std::map<std::string, std::vector<std::string>> by_segment;
    for (const char* segment : {"seg-ok", "seg-unconfirmed", "seg-missing"}) {
      for (int i = 0; i < 3; ++i) {
        const std::string id =
            must(store->vault().insert_node(node_request(std::string(segment), 300)));
        exec(*store, "INSERT INTO residency VALUES ('" + id + "', 'fetched', 1, 0)");
        by_segment[segment].push_back(id);
      }
      must(store->record_row_segments(segment, by_segment[segment]));
    }
    exec(*store,
         "INSERT INTO unconfirmed VALUES ('seg-unconfirmed', 1);"
         "INSERT INTO missing_segments VALUES ('seg-missing', 1, 1);");
    confirmed = by_segment["seg-ok"];
    for (const char* segment : {"seg-unconfirmed", "seg-missing"}) {
      for (const auto& id : by_segment[segment]) only_copies.push_back(id);
    }
  }

  void check_after_crash(ResidencyStore& store) {
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM writing_import"), "0");
    for (const auto& id : only_copies) {
      ASSERT_OK_AND_ASSIGN(auto node, store.get_node(id));
      EXPECT_TRUE(node.has_value()) << "lost the only copy of " << id;
    }
    // Confirmed rows may be evicted, but only whole.
    EXPECT_EQ(scalar(store,
                     "SELECT COUNT(*) FROM nodes n WHERE (SELECT COUNT(*) FROM envelopes e"
                     " WHERE e.node_id = n.node_id) != 1"),
              "0");
    EXPECT_EQ(scalar(store,
                     "SELECT COUNT(*) FROM envelopes e WHERE NOT EXISTS"
                     " (SELECT 1 FROM nodes n WHERE n.node_id = e.node_id)"),
              "0");
    // An import is either wholly pending (unfinished) or wholly settled.
    EXPECT_EQ(scalar(store,
                     "SELECT COUNT(*) FROM (SELECT n.source_kind, COUNT(p.node_id) AS pending,"
                     " COUNT(*) AS total FROM nodes n LEFT JOIN pending_rows p"
                     " ON p.node_id = n.node_id WHERE n.source_kind IS NOT NULL"
                     " GROUP BY n.source_kind) WHERE pending != 0 AND pending != total"),
              "0");
    // Every import row is pending (an unfinished import) or resident: settled
    // unpinned rows whose upload is not recorded are the only copy and survive
    // every eviction pass.
    EXPECT_EQ(scalar(store,
                     "SELECT COUNT(*) FROM nodes n WHERE n.source_kind IS NOT NULL"
                     " AND NOT EXISTS (SELECT 1 FROM pending_rows p WHERE"
                     " p.node_id = n.node_id) AND NOT EXISTS (SELECT 1 FROM residency r"
                     " WHERE r.node_id = n.node_id AND r.reason = 'rule')"),
              "0");
  }
};

TEST_F(HistoryCrashTest, KilledMidImportOrEvictionLosesNothing) {
  for (int round = 0; round < 6; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      auto store = ResidencyStore::open(vault_path, key_of(1), "device-1");
      if (!store) _exit(2);
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) _exit(2);
      for (int i = 0;; ++i) {
        run_import(**store, "r" + std::to_string(round) + "-" + std::to_string(i));
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + 37 * round));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;

    SCOPED_TRACE("round " + std::to_string(round));
    auto store = must(ResidencyStore::open(vault_path, key_of(1), "device-1"));
    check_after_crash(*store);
    // The interrupted import can be abandoned cleanly.
    for (const auto& import_id : must(store->pending_imports())) {
      must(store->drop_pending(import_id));
    }
    EXPECT_EQ(must(store->pending_imports()).size(), 0u);
  }
  auto store = must(ResidencyStore::open(vault_path, key_of(1), "device-1"));
  EXPECT_GT(must(store->row_count()), only_copies.size());
}

TEST_F(HistoryCrashTest, EvictionRemovesOnlyRowsHeldElsewhere) {
  auto store = must(ResidencyStore::open(vault_path, key_of(1), "device-1"));
  // Unpin everything: only the confirmed segment's rows may go.
  must(store->set_rule_pins({}));
  ASSERT_OK_AND_ASSIGN(auto report, store->evict(4'000'000'000'000, 0));
  EXPECT_EQ(report, (EvictionReport{3, 0}));
  for (const auto& id : confirmed) EXPECT_FALSE(must(store->contains(id)));
  for (const auto& id : only_copies) EXPECT_TRUE(must(store->contains(id)));
}

}  // namespace
}  // namespace qm_vault::testing
