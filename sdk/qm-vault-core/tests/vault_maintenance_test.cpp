// Vault status figures and the deletion of derived rows.
#include "qm_base/testing.h"
#include "vault_test_util.h"

namespace qm_vault_core::testing {
namespace {

class VaultMaintenanceTest : public ::testing::Test {
 protected:
  std::shared_ptr<const VaultCryptoBackend> backend = std::make_shared<ChaChaVaultCryptoBackend>();
  VaultCore core = *VaultCore::open_in_memory(backend, key_of(1), "device-1");
};

TEST_F(VaultMaintenanceTest, FreshStatus) {
  auto status = core.status();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (VaultStatus{"1.0", "device-1", 0, 0, std::string(64, '0'), 0}));
}

TEST_F(VaultMaintenanceTest, LastSyncAtIsReadAsASignedInteger) {
  struct Case {
    const char* stored;
    std::int64_t value;
  };
  for (const Case& c : {Case{"1700000000000", 1700000000000}, Case{"-5", -5}, Case{"+7", 7},
                        Case{"abc", 0}, Case{"", 0}, Case{"-", 0}, Case{"1.5", 0},
                        Case{"9223372036854775808", 0}, Case{"-9223372036854775808", INT64_MIN}}) {
    exec(core, std::string("UPDATE vault_state SET value = '") + c.stored +
                   "' WHERE key = 'last_sync_at'");
    EXPECT_EQ(must(core.status()).last_sync_at, c.value) << c.stored;
  }
  exec(core, "DELETE FROM vault_state");
  auto defaults = core.status();
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, (VaultStatus{"1.0", "device-1", 0, 0, std::string(64, '0'), 0}));
}

TEST_F(VaultMaintenanceTest, OnlyDerivedTypesMayBeDeleted) {
  ASSERT_TRUE(core.insert_node(node_request("Claim", Json::object())));
  auto refused = core.delete_derived_rows("Claim");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not a derived node type: Claim");
  EXPECT_EQ(must(core.status()).node_count, 1);
}

TEST_F(VaultMaintenanceTest, DeletesOrphanedSnapshotsAndRebuildsTheHead) {
  TimeMs now = 100;
  detail::set_clock(core, [&now] { return now; });
  const std::string claim = must(core.insert_node(node_request("Claim", Json::object())));
  std::vector<std::string> snapshots;
  for (int i = 0; i < 3; ++i) {
    ++now;
    snapshots.push_back(
        must(core.insert_node(node_request("KgSnapshot", Json::object({{"i", i}})))));
  }
  InsertEdgeRequest edge;
  edge.from_node_id = snapshots[1];
  edge.to_node_id = claim;
  ASSERT_TRUE(core.insert_edge(edge));

  auto report = core.delete_derived_rows("KgSnapshot");
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(*report, (DerivedRowsReport{2, 2, 1}));
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM nodes"), "2");
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM envelopes"), "2");
  EXPECT_EQ(scalar(core, "SELECT value FROM vault_state WHERE key = 'dedup_vacuum_pending'"), "1");
  std::string expected(kInitialHeadHash);
  for (const auto& id : {claim, snapshots[1]}) {
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): two rounds of a test
    expected = compute_head_hash(
        expected, id, scalar(core, "SELECT payload_hash FROM nodes WHERE node_id = '" + id + "'"));
  }
  EXPECT_EQ(must(core.status()).local_head_hash, expected);
  EXPECT_EQ(scalar(core, "PRAGMA secure_delete"), "1");
  EXPECT_EQ(must(core.rewrite_file_if_pending()), true);
}

TEST_F(VaultMaintenanceTest, NothingToDeleteWritesNothing) {
  const std::string a = must(core.insert_node(node_request("KgSnapshot", Json::object())));
  InsertEdgeRequest edge;
  edge.from_node_id = a;
  edge.to_node_id = a;
  ASSERT_TRUE(core.insert_edge(edge));
  exec(core, "UPDATE vault_state SET value = 'custom' WHERE key = 'local_head_hash'");
  EXPECT_EQ(must(core.delete_derived_rows("KgSnapshot")), (DerivedRowsReport{0, 0, 1}));
  EXPECT_EQ(must(core.status()).local_head_hash, "custom");
  EXPECT_EQ(must(core.file_rewrite_pending()), false);
}

TEST_F(VaultMaintenanceTest, SecureDeleteIsRestoredAfterAFailure) {
  ASSERT_TRUE(core.insert_node(node_request("KgSnapshot", Json::object())));
  exec(core, "CREATE TRIGGER refuse BEFORE DELETE ON nodes BEGIN SELECT RAISE(ABORT, 'no'); END;");
  auto failed = core.delete_derived_rows("KgSnapshot");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, VaultError::Kind::Sqlite);
  EXPECT_EQ(scalar(core, "PRAGMA secure_delete"), "1");
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM envelopes"), "1");  // rolled back
}

}  // namespace
}  // namespace qm_vault_core::testing
