// Staging vaults and the commit into the vault: seeding, skips, outcomes,
// the head hash, a fault sweep and a kill in the middle of a commit.
#include "qm_vault/staging.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "history_test_util.h"
#include "qm_vault_core/hash_chain.h"

namespace qm_vault::testing {
namespace {

class StagingTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string vault_path = tmp.file("v.db");
  std::string staging_path = tmp.file("staging.db");

  void SetUp() override {
    VaultCore vault = open_vault(vault_path);
    auto keyed = node_request("vault row");
    keyed.dedup_key = "signal:taken:1";
    must(vault.insert_node(std::move(keyed)));
  }
  VaultCore staging() { return must(open_staging_vault(vault_path, staging_path, key_of(1), "d")); }
  std::string vault_scalar(const std::string& sql) { return scalar_at(vault_path, sql); }
  std::string head() {
    return vault_scalar("SELECT value FROM vault_state WHERE key = 'local_head_hash'");
  }
  std::string vault_dump() {
    return vault_scalar(
        "SELECT (SELECT group_concat(node_id || payload_hash) FROM nodes) ||"
        " (SELECT group_concat(envelope_id) FROM envelopes) ||"
        " (SELECT IFNULL(group_concat(edge_id), '') FROM edges) ||"
        " (SELECT group_concat(key || value) FROM vault_state)");
  }
};

TEST_F(StagingTest, StagingVaultIsSeededWithTheVaultsKeys) {
  {
    VaultCore stage = staging();
    VaultCore vault = open_vault(vault_path);
    EXPECT_EQ(must(stage.dedup_digest("k")), must(vault.dedup_digest("k")));
  }
  EXPECT_EQ(mode_of(staging_path), 0600u);
  EXPECT_EQ(scalar_at(staging_path, "SELECT value FROM vault_state WHERE key = 'dedup_secret'"),
            vault_scalar("SELECT value FROM vault_state WHERE key = 'dedup_secret'"));
  {
    auto conn = must(sql::Connection::open(staging_path));
    must(conn.exec("INSERT OR REPLACE INTO vault_state VALUES ('marker', 'kept')"));
  }
  staging();
  EXPECT_EQ(scalar_at(staging_path, "SELECT value FROM vault_state WHERE key = 'marker'"), "kept");
}

TEST_F(StagingTest, CommitCopiesSkipsAndExtendsTheHead) {
  std::string a, b, dup;
  std::string hash_a, hash_b;
  {
    VaultCore stage = staging();
    a = must(stage.insert_node(node_request("a")));
    b = must(stage.insert_node(node_request("b")));
    auto keyed = node_request("same key as a vault row");
    keyed.dedup_key = "signal:taken:1";
    dup = must(stage.insert_node(std::move(keyed)));
  }
  const std::string edge = must(insert_edge_unchecked(staging_path, a, b, "related_to"));
  EXPECT_EQ(scalar_at(staging_path, "SELECT asserted_time = created_at FROM edges"), "1");
  EXPECT_ERROR(insert_edge_unchecked(staging_path, a, a, "related_to"),
               VaultErrorKind::InvalidInput, "Invalid input: an edge from a row to itself");
  hash_a = scalar_at(staging_path, "SELECT payload_hash FROM nodes WHERE node_id = '" + a + "'");
  hash_b = scalar_at(staging_path, "SELECT payload_hash FROM nodes WHERE node_id = '" + b + "'");
  const std::string old_head = head();

  ASSERT_OK_AND_ASSIGN(
      auto outcome,
      commit_into_vault(vault_path, 1, {}, {{staging_path, {a, dup, b, a}, {edge, "no-edge"}}}));
  EXPECT_EQ(outcome, (CommitOutcome{CommitOutcome::Kind::Committed, 2, 2}));
  EXPECT_EQ(head(), qm_vault_core::compute_head_hash(
                        qm_vault_core::compute_head_hash(old_head, a, hash_a), b, hash_b));
  VaultCore vault = open_vault(vault_path);
  ASSERT_OK_AND_ASSIGN(auto node, vault.get_node(b));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->payload, node_request("b").payload);
  EXPECT_EQ(must(vault.edges_from(a)).size(), 1u);
  EXPECT_FALSE(must(vault.get_node(dup)).has_value());
}

TEST_F(StagingTest, OutcomesAndFailuresLeaveTheVaultAlone) {
  std::string a;
  {
    VaultCore stage = staging();
    a = must(stage.insert_node(node_request("a")));
  }
  const std::string before = vault_dump();
  ASSERT_OK_AND_ASSIGN(auto outcome,
                       commit_into_vault(vault_path, 2, {}, {{staging_path, {a}, {}}}));
  EXPECT_EQ(outcome.kind, CommitOutcome::Kind::EpochChanged);
  const std::string taken = must(open_vault(vault_path).dedup_digest("signal:taken:1"));
  ASSERT_OK_AND_ASSIGN(outcome,
                       commit_into_vault(vault_path, 1, {taken}, {{staging_path, {a}, {}}}));
  EXPECT_EQ(outcome.kind, CommitOutcome::Kind::GuardPresent);
  EXPECT_ERROR(commit_into_vault(vault_path, 1, {}, {{staging_path, {a, "ghost"}, {}}}),
               VaultErrorKind::NodeNotFound, "Node not found: ghost");
  EXPECT_EQ(vault_dump(), before);
  // A vault file that is not there is never created by a commit.
  EXPECT_ERROR_KIND(commit_into_vault(tmp.file("absent.db"), 1, {}, {}), VaultErrorKind::Sqlite);
  EXPECT_FALSE(exists(tmp.file("absent.db")));

  must(remove_staged_rows(staging_path, {a}));
  EXPECT_EQ(scalar_at(staging_path, "SELECT COUNT(*) FROM nodes"), "0");
  EXPECT_EQ(scalar_at(staging_path, "SELECT COUNT(*) FROM envelopes"), "0");
}

TEST_F(StagingTest, CommitFaultSweep) {
  std::vector<std::string> ids;
  {
    VaultCore stage = staging();
    for (int i = 0; i < 3; ++i) ids.push_back(must(stage.insert_node(node_request("s"))));
  }
  const std::string edge = must(insert_edge_unchecked(staging_path, ids[0], ids[1], "related_to"));
  {
    auto conn = must(sql::Connection::open(vault_path));
    std::string ddl =
        "CREATE TABLE fault_counter (remaining INTEGER NOT NULL);"
        "INSERT INTO fault_counter VALUES (0);";
    for (const char* table : {"nodes", "edges", "envelopes", "vault_state"}) {
      for (const char* op : {"INSERT", "UPDATE"}) {
        ddl += std::string("CREATE TRIGGER fault_") + table + "_" + op + " BEFORE " + op + " ON " +
               table +
               " BEGIN UPDATE fault_counter SET remaining = remaining - 1;"
               " SELECT RAISE(ABORT, 'injected fault')"
               " WHERE (SELECT remaining FROM fault_counter) = 0; END;";
      }
    }
    must(conn.exec(ddl));
  }
  int failures = 0;
  for (int n = 1; n < 50; ++n) {
    const std::string before = vault_dump();
    {
      auto conn = must(sql::Connection::open(vault_path));
      must(conn.exec("UPDATE fault_counter SET remaining = " + std::to_string(n)));
    }
    auto r = commit_into_vault(vault_path, 1, {}, {{staging_path, ids, {edge}}});
    if (r) {
      EXPECT_EQ(r->inserted, 3u);
      break;
    }
    ++failures;
    EXPECT_ERROR(r, VaultErrorKind::Sqlite, "SQLite error: injected fault");
    EXPECT_EQ(vault_dump(), before);
  }
  // The dedup secret, three nodes, three envelopes, one edge and the head.
  EXPECT_EQ(failures, 9);
}

TEST_F(StagingTest, KilledMidCommitLeavesTheVaultWholeOrUnchanged) {
  constexpr int kRows = 1500;
  std::vector<std::string> ids;
  {
    VaultCore stage = staging();
    for (int i = 0; i < kRows; ++i) ids.push_back(must(stage.insert_node(node_request("s", 200))));
  }
  const std::string before = vault_dump();
  const std::string before_count = vault_scalar("SELECT COUNT(*) FROM nodes");
  bool committed = false;
  for (int round = 0; round < 5 && !committed; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto r = commit_into_vault(vault_path, 1, {}, {{staging_path, ids, {}}});
      _exit(r ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + 6 * round));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string count = vault_scalar("SELECT COUNT(*) FROM nodes");
    if (count == before_count) {
      EXPECT_EQ(vault_dump(), before);
    } else {
      committed = true;
      EXPECT_EQ(std::stoi(count), std::stoi(before_count) + kRows);
      EXPECT_EQ(vault_scalar("SELECT COUNT(*) FROM envelopes"), count);
    }
  }
  // Whatever happened, a commit now completes or finds every row there.
  ASSERT_OK_AND_ASSIGN(auto outcome,
                       commit_into_vault(vault_path, 1, {}, {{staging_path, ids, {}}}));
  EXPECT_EQ(outcome.inserted + outcome.skipped, static_cast<std::uint64_t>(kRows));
  VaultCore vault = open_vault(vault_path);
  EXPECT_TRUE(must(vault.get_node(ids.back())).has_value());
}

}  // namespace
}  // namespace qm_vault::testing
