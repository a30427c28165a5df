// VMK rotation and revert: epochs, refusals, paging, the dedup secret and the
// sentinel carried over, and all-or-nothing on failure.
#include "qm_base/testing.h"
#include "vault_test_util.h"

namespace qm_vault_core::testing {
namespace {

class VaultRotationTest : public ::testing::Test {
 protected:
  std::shared_ptr<const VaultCryptoBackend> backend = std::make_shared<ChaChaVaultCryptoBackend>();
  TempDir dir;
  std::string path = dir.file("v.db");
  VaultCore core = open(1);

  VaultCore open(std::uint8_t key) {
    auto opened = VaultCore::open(path, backend, key_of(key), "d");
    if (!opened) throw std::runtime_error(opened.error().message());
    return std::move(*opened);
  }
  // Everything a rotation may change, as text.
  std::string snapshot(VaultCore& c) {
    return scalar(c,
                  "SELECT group_concat(node_id || payload_hash || hex(payload_encrypted), ',') "
                  "FROM nodes") +
           scalar(c, "SELECT group_concat(key || '=' || value, ',') FROM vault_state");
  }
};

TEST_F(VaultRotationTest, RotateThenRevert) {
  const std::string id =
      must(core.insert_node(node_request("Claim", Json::object({{"a", 1}}), "k")));
  const std::string digest = must(core.dedup_digest("k"));
  const std::string head_before = must(core.status()).local_head_hash;
  // Read once before rotating: the handle remembers keys derived from the old
  // key, and must not open rows with them afterwards.
  EXPECT_EQ((must(core.get_node(id)))->payload, Json::object({{"a", 1}}));

  auto skipped = core.reencrypt_under(key_of(2), 3);
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message(), "Invalid input: key epoch must be 2");

  auto rotated = core.reencrypt_under(key_of(2), 2);
  ASSERT_TRUE(rotated) << rotated.error().message();
  EXPECT_EQ(rotated->key_epoch, 2u);
  EXPECT_EQ(rotated->nodes_reencrypted, 1u);
  EXPECT_NE(rotated->local_head_hash, head_before);
  EXPECT_EQ(rotated->local_head_hash, must(core.status()).local_head_hash);
  EXPECT_EQ(must(core.key_epoch()), 2u);
  EXPECT_TRUE(core.validate_vmk());
  EXPECT_EQ((must(core.get_node(id)))->payload, Json::object({{"a", 1}}));
  EXPECT_EQ(must(core.dedup_digest("k")), digest);
  EXPECT_EQ((must(core.get_node_by_dedup_key("k")))->node_id, id);
  EXPECT_TRUE(core.insert_node(node_request("Claim", Json::object())));
  {
    auto old_key = open(1);
    EXPECT_ERROR_KIND(old_key.validate_vmk(), VaultError::Kind::VmkMismatch);
  }

  EXPECT_ERROR_TEXT(core.revert_reencryption(key_of(1), 2), "Invalid input: key epoch must be 1");
  auto reverted = core.revert_reencryption(key_of(1), 1);
  ASSERT_TRUE(reverted) << reverted.error().message();
  EXPECT_EQ(reverted->key_epoch, 1u);
  EXPECT_EQ(reverted->nodes_reencrypted, 2u);
  EXPECT_EQ((must(core.get_node(id)))->payload, Json::object({{"a", 1}}));
  auto reopened = open(1);
  EXPECT_TRUE(reopened.validate_vmk());
  EXPECT_EQ(must(reopened.key_epoch()), 1u);
  EXPECT_EQ((must(reopened.get_node(id)))->payload, Json::object({{"a", 1}}));
  EXPECT_EQ(must(reopened.dedup_digest("k")), digest);
}

TEST_F(VaultRotationTest, Refusals) {
  EXPECT_ERROR_TEXT(core.revert_reencryption(key_of(2), 0), "Invalid input: nothing to revert");
  for (std::size_t len : {31u, 33u, 0u}) {
    qm_base::SecretBytes key(len);
    EXPECT_ERROR_TEXT(core.reencrypt_under(std::move(key), 2),
                      "Invalid input: new VMK must be 32 bytes");
  }
  EXPECT_ERROR_TEXT(core.reencrypt_under(key_of(1), 2),
                    "Invalid input: new VMK equals the current VMK");
  EXPECT_EQ(must(core.key_epoch()), 1u);
}

TEST_F(VaultRotationTest, EncryptedEdgeMetadataBlocksRotation) {
  const std::string a = must(core.insert_node(node_request("Claim", Json::object())));
  InsertEdgeRequest edge;
  edge.from_node_id = a;
  edge.to_node_id = a;
  edge.metadata_encrypted = Bytes{1, 2, 3};
  ASSERT_TRUE(core.insert_edge(edge));
  const std::string before = snapshot(core);
  EXPECT_ERROR_TEXT(
      core.reencrypt_under(key_of(2), 2),
      "Invalid input: edges.metadata_encrypted is present; rotation cannot re-key it");
  EXPECT_EQ(snapshot(core), before);
  EXPECT_TRUE(core.validate_vmk());
}

TEST_F(VaultRotationTest, EmptyVaultStillAdvancesTheEpochAndReseals) {
  const std::string sentinel =
      scalar(core, "SELECT value FROM vault_state WHERE key = 'vmk_check'");
  auto rotated = core.reencrypt_under(key_of(2), 2);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(*rotated, (ReencryptionReport{std::string(64, '0'), 0, 2}));
  EXPECT_NE(scalar(core, "SELECT value FROM vault_state WHERE key = 'vmk_check'"), sentinel);
  EXPECT_EQ(scalar(core, "SELECT value FROM vault_state WHERE key = 'key_epoch'"), "2");
  // The secret the vault never stored is derived from the old VMK and kept.
  EXPECT_EQ(scalar(core, "SELECT length(value) FROM vault_state WHERE key = 'dedup_secret'"),
            "144");
}

TEST_F(VaultRotationTest, PagesCoverEveryRowOnceEvenWithSharedTimes) {
  TimeMs now = 5000;
  detail::set_clock(core, [&now] { return now; });
  std::vector<std::pair<std::string, int>> ids;
  for (int i = 0; i < 600; ++i) {
    if (i % 7 == 0) ++now;  // runs of rows share one created_at
    ids.emplace_back(must(core.insert_node(node_request("Claim", Json::object({{"i", i}})))), i);
  }
  auto rotated = core.reencrypt_under(key_of(2), 2);
  ASSERT_TRUE(rotated) << rotated.error().message();
  EXPECT_EQ(rotated->nodes_reencrypted, 600u);
  // Rebuilt in (created_at, node_id) order, as a derived-row deletion would.
  auto fresh = detail::rebuild_head_hash(raw(core));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(rotated->local_head_hash, *fresh);
  for (const auto& [id, i] : ids) {
    auto node = core.get_node(id);
    ASSERT_TRUE(node && *node) << i;
    EXPECT_EQ((*node)->payload, Json::object({{"i", i}}));
  }
}

TEST_F(VaultRotationTest, ARowThatDoesNotOpenCancelsTheWholeRotation) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(core.insert_node(node_request("Claim", Json::object({{"i", i}}))));
  exec(core, "UPDATE nodes SET schema_version = '7' WHERE rowid = 3");
  const std::string before = snapshot(core);
  auto failed = core.reencrypt_under(key_of(2), 2);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, VaultError::Kind::Crypto);
  EXPECT_EQ(snapshot(core), before);
  EXPECT_EQ(must(core.key_epoch()), 1u);
  EXPECT_TRUE(core.validate_vmk());
  exec(core, "UPDATE nodes SET payload_encrypted = x'01' WHERE rowid = 3");
  EXPECT_ERROR_KIND(core.reencrypt_under(key_of(2), 2), VaultError::Kind::Crypto);
  EXPECT_EQ(must(core.key_epoch()), 1u);
}

TEST_F(VaultRotationTest, InMemoryStoreRotatesOnItsOwnConnection) {
  auto memory = VaultCore::open_in_memory(backend, key_of(1), "d");
  ASSERT_TRUE(memory);
  const std::string id =
      must(memory->insert_node(node_request("Claim", Json::object({{"m", true}}))));
  ASSERT_TRUE(memory->reencrypt_under(key_of(2), 2));
  EXPECT_EQ((must(memory->get_node(id)))->payload, Json::object({{"m", true}}));
  EXPECT_TRUE(memory->validate_vmk());
}

}  // namespace
}  // namespace qm_vault_core::testing
