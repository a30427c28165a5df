// The VMK check sentinel, the dedup secret, legacy dedup keys converted at
// open, and the file rewrite they ask for.
#include "crypto_internal.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"
#include "vault_test_util.h"

namespace qm_vault_core::testing {
namespace {

class VaultSentinelTest : public ::testing::Test {
 protected:
  std::shared_ptr<const VaultCryptoBackend> backend = std::make_shared<ChaChaVaultCryptoBackend>();
  TempDir dir;
  std::string path = dir.file("v.db");

  VaultCore open(std::uint8_t key) {
    auto core = VaultCore::open(path, backend, key_of(key), "d");
    if (!core) throw std::runtime_error(core.error().message());
    return std::move(*core);
  }
  static std::string state(VaultCore& core, const std::string& key) {
    return scalar(core, "SELECT value FROM vault_state WHERE key = '" + key + "'");
  }
  static void set_state(VaultCore& core, const std::string& key, const std::string& value) {
    exec(core,
         "INSERT OR REPLACE INTO vault_state (key, value) VALUES ('" + key + "', '" + value + "')");
  }
  // Seals `plaintext` under `key` with the given artifact type and associated
  // data, as hex.
  std::string sealed_hex(std::uint8_t key, std::string_view type, std::string_view aad,
                         ByteView plaintext) {
    const auto vmk = key_of(key);
    const Key32 artifact_key = derive_artifact_key(vmk.span(), type);
    auto artifact =
        encrypt_artifact(*backend, plaintext, artifact_key.span(), qm_base::as_bytes(aad));
    return qm_base::hex_encode(artifact->to_blob());
  }
};

TEST_F(VaultSentinelTest, NewVaultIsSealedAndChecksItsVmk) {
  {
    auto core = open(1);
    EXPECT_TRUE(core.validate_vmk());
  }
  auto other = open(2);
  auto mismatch = other.validate_vmk();
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(),
            "VMK mismatch: the supplied key does not decrypt this vault's sentinel");
}

TEST_F(VaultSentinelTest, VaultWithRowsButNoSentinelIsSealedOnlyAfterEveryRowOpens) {
  {
    auto core = open(1);
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(core.insert_node(node_request("Claim", Json::object({{"i", i}}))));
    exec(core, "DELETE FROM vault_state WHERE key = 'vmk_check'");
  }
  {
    auto wrong = open(2);  // open does not seal: the vault has rows
    EXPECT_TRUE(wrong.validate_vmk());
    auto refused = wrong.seal_vmk_sentinel_if_rows_decrypt();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, VaultError::Kind::Crypto);
    EXPECT_EQ(state(wrong, "vmk_check"), "");
  }
  auto right = open(1);
  auto sealed = right.seal_vmk_sentinel_if_rows_decrypt();
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*sealed, (SentinelSealOutcome{SentinelSealOutcome::Kind::Sealed, 3}));
  EXPECT_EQ(state(right, "vmk_check").size(), 132u);
  EXPECT_EQ(must(right.seal_vmk_sentinel_if_rows_decrypt()).kind,
            SentinelSealOutcome::Kind::AlreadyPresent);
  EXPECT_TRUE(right.validate_vmk());
}

TEST_F(VaultSentinelTest, EmptyVaultWithoutSentinelReportsNoRows) {
  auto core = open(1);
  exec(core, "DELETE FROM vault_state WHERE key = 'vmk_check'");
  EXPECT_EQ(must(core.seal_vmk_sentinel_if_rows_decrypt()).kind, SentinelSealOutcome::Kind::NoRows);
  EXPECT_EQ(state(core, "vmk_check"), "");
  ASSERT_TRUE(core.lazily_seal_vmk_sentinel());
  EXPECT_TRUE(core.validate_vmk());
}

TEST_F(VaultSentinelTest, DamagedSentinelValues) {
  auto core = open(1);
  struct Case {
    std::string stored;
    VaultError::Kind kind;
    std::string text_prefix;
  };
  const std::string wrong_text = sealed_hex(1, "__vmk_check__", "vmk_check:1",
                                            qm_base::as_bytes("qm-vault-core:vmk-check:v2"));
  const std::string wrong_aad =
      sealed_hex(1, "__vmk_check__", "vmk_check:2", qm_base::as_bytes(kVmkSentinelText));
  const Case cases[] = {
      {"abc", VaultError::Kind::Crypto, "Crypto error: vmk_check blob not valid hex: "},
      {"zz", VaultError::Kind::Crypto, "Crypto error: vmk_check blob not valid hex: "},
      {std::string(46, 'a'), VaultError::Kind::Crypto,
       "Crypto error: vmk_check blob shorter than nonce"},
      {wrong_text, VaultError::Kind::VmkMismatch, "VMK mismatch"},
      {wrong_aad, VaultError::Kind::VmkMismatch, "VMK mismatch"},
      {std::string(48, '0'), VaultError::Kind::VmkMismatch, "VMK mismatch"},
  };
  for (const auto& c : cases) {
    set_state(core, "vmk_check", c.stored);
    auto r = core.validate_vmk();
    ASSERT_FALSE(r) << c.stored;
    EXPECT_EQ(r.error().kind, c.kind) << c.stored;
    EXPECT_EQ(r.error().message().rfind(c.text_prefix, 0), 0u) << r.error().message();
  }
}

TEST_F(VaultSentinelTest, DedupSecretOfTheWrongLengthIsRefused) {
  auto core = open(1);
  const Bytes short_secret(31, 7);
  set_state(core, "dedup_secret",
            sealed_hex(1, "__dedup_secret__", "dedup_secret:1", short_secret));
  auto r = core.dedup_digest("k");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Crypto error: dedup_secret has the wrong length");
  set_state(core, "dedup_secret", "0");
  auto not_hex = core.dedup_digest("k");
  ASSERT_ERROR_KIND(not_hex, VaultError::Kind::Crypto);
  EXPECT_TRUE(
      not_hex.error().message().starts_with("Crypto error: dedup_secret blob not valid hex: "))
      << not_hex.error().message();
  set_state(core, "dedup_secret", std::string(40, 'f'));
  EXPECT_ERROR_TEXT(core.dedup_digest("k"), "Crypto error: dedup_secret blob shorter than nonce");
  set_state(core, "dedup_secret",
            sealed_hex(2, "__dedup_secret__", "dedup_secret:1", Bytes(32, 1)));
  EXPECT_ERROR_KIND(core.dedup_digest("k"), VaultError::Kind::VmkMismatch);
}

TEST_F(VaultSentinelTest, DifferentVmksKeyDedupKeysDifferently) {
  ASSERT_OK_AND_ASSIGN(auto a, VaultCore::open_in_memory(backend, key_of(1), "d"));
  ASSERT_OK_AND_ASSIGN(auto b, VaultCore::open_in_memory(backend, key_of(2), "d"));
  EXPECT_NE(must(a.dedup_digest("same")), must(b.dedup_digest("same")));
}

TEST_F(VaultSentinelTest, LegacyKeysAreConvertedAtOpenAndAskForOneRewrite) {
  std::string legacy_id;
  std::string keyed_id;
  {
    auto core = open(1);
    legacy_id = must(core.insert_node(node_request("Claim", Json::object({{"n", 1}}))));
    keyed_id = must(core.insert_node(node_request("Claim", Json::object({{"n", 2}}))));
    exec(core, "UPDATE nodes SET dedup_key = 'abc' WHERE node_id = '" + legacy_id + "'");
    exec(core, "UPDATE nodes SET dedup_key = 'dk1:already' WHERE node_id = '" + keyed_id + "'");
    EXPECT_EQ(must(core.file_rewrite_pending()), false);
  }
  {
    auto wrong = open(2);  // cannot prove its key: keys stay, the open succeeds
    EXPECT_EQ(scalar(wrong, "SELECT dedup_key FROM nodes WHERE node_id = '" + legacy_id + "'"),
              "abc");
    EXPECT_EQ(must(wrong.file_rewrite_pending()), false);
    EXPECT_EQ(state(wrong, "dedup_secret"), "");
  }
  auto core = open(1);
  const std::string converted =
      scalar(core, "SELECT dedup_key FROM nodes WHERE node_id = '" + legacy_id + "'");
  EXPECT_EQ(converted, must(core.dedup_digest("abc")));
  EXPECT_EQ(scalar(core, "SELECT dedup_key FROM nodes WHERE node_id = '" + keyed_id + "'"),
            "dk1:already");
  EXPECT_EQ(state(core, "dedup_vacuum_pending"), "1");
  EXPECT_EQ((must(core.get_node_by_dedup_key("abc")))->node_id, legacy_id);
  EXPECT_EQ(must(core.file_rewrite_pending()), true);
  EXPECT_EQ(must(core.rewrite_file_if_pending()), true);
  EXPECT_EQ(must(core.rewrite_file_if_pending()), false);
  EXPECT_EQ(must(core.file_rewrite_pending()), false);
}

TEST_F(VaultSentinelTest, InsertCreatingTheSecretConvertsLegacyKeysInItsTransaction) {
  auto core = open(1);
  const std::string old = must(core.insert_node(node_request("Claim", Json::object())));
  exec(core, "UPDATE nodes SET dedup_key = 'legacy' WHERE node_id = '" + old + "'");
  ASSERT_TRUE(core.insert_node(node_request("Claim", Json::object(), "fresh")));
  EXPECT_EQ(scalar(core, "SELECT dedup_key FROM nodes WHERE node_id = '" + old + "'"),
            must(core.dedup_digest("legacy")));
  EXPECT_EQ(state(core, "dedup_vacuum_pending"), "1");
}

TEST_F(VaultSentinelTest, WritesThroughAStaleHandleAreRefused) {
  auto stale = open(1);
  {
    auto current = open(1);
    ASSERT_TRUE(current.reencrypt_under(key_of(2), 2));
  }
  exec(stale, "DELETE FROM vault_state WHERE key = 'vmk_check'");
  EXPECT_ERROR_KIND(stale.seal_vmk_sentinel_if_rows_decrypt(), VaultError::Kind::KeyEpochChanged);
  EXPECT_ERROR_KIND(stale.lazily_seal_vmk_sentinel(), VaultError::Kind::KeyEpochChanged);
  EXPECT_ERROR_KIND(stale.insert_node(node_request("Claim", Json::object())),
                    VaultError::Kind::KeyEpochChanged);
  EXPECT_EQ(state(stale, "vmk_check"), "");
  EXPECT_EQ(scalar(stale, "SELECT COUNT(*) FROM nodes"), "0");
}

// A handle opened with another key never writes: every sealing write (and the
// status changes that act on the owner's records) is refused before it
// touches the database, and the owner's reads keep working.
TEST_F(VaultSentinelTest, AWrongKeyNeverWrites) {
  std::string target;
  {
    auto owner = open(1);
    ASSERT_OK_AND_ASSIGN(target, owner.insert_node(node_request("Claim", Json::object())));
  }
  const auto count_rows = [](VaultCore& core) {
    return scalar(core,
                  "SELECT (SELECT COUNT(*) FROM nodes) || '/' || (SELECT COUNT(*) FROM edges) || "
                  "'/' || (SELECT COUNT(*) FROM envelopes) || '/' || "
                  "(SELECT group_concat(status) FROM nodes)");
  };
  {
    auto wrong = open(2);
    const std::string before = count_rows(wrong);
    const std::string sentinel = state(wrong, "vmk_check");
    const Json retraction =
        Json::object({{"record_kind", "retraction"}, {"new_status", "disputed"}});
    InsertEdgeRequest sealed_edge;
    sealed_edge.from_node_id = target;
    sealed_edge.to_node_id = target;
    sealed_edge.metadata_encrypted = Bytes(40, 7);
    const auto wrap = WrappedVMK::placeholder();
    constexpr auto kMismatch = VaultError::Kind::VmkMismatch;

    EXPECT_ERROR(wrong.insert_node(node_request("Claim", Json::object())), kMismatch,
                 "VMK mismatch: the supplied key does not decrypt this vault's sentinel");
    EXPECT_ERROR_KIND(wrong.insert_edge(sealed_edge), kMismatch);
    EXPECT_ERROR_KIND(wrong.insert_edge_keyed("e1", 5, sealed_edge), kMismatch);
    EXPECT_ERROR_KIND(wrong.supersede_node(target, "superseded"), kMismatch);
    EXPECT_ERROR_KIND(wrong.record_retraction(target, "disputed", retraction, "d", wrap),
                      kMismatch);
    EXPECT_ERROR_KIND(
        wrong.record_retraction_of_absent("elsewhere", "disputed", retraction, "d", wrap),
        kMismatch);
    EXPECT_ERROR_KIND(wrong.lazily_seal_vmk_sentinel(), kMismatch);
    EXPECT_EQ(count_rows(wrong), before);
    EXPECT_EQ(state(wrong, "vmk_check"), sentinel);

    // An edge that carries no sealed bytes needs no proof.
    InsertEdgeRequest plain_edge = sealed_edge;
    plain_edge.metadata_encrypted.reset();
    EXPECT_OK(wrong.insert_edge(plain_edge));
  }
  auto owner = open(1);
  EXPECT_OK(owner.validate_vmk());
  ASSERT_OK_AND_ASSIGN(auto nodes, owner.query_nodes({}));
  EXPECT_EQ(nodes.size(), 1u);
  ASSERT_OK(owner.insert_node(node_request("Claim", Json::object())));
  ASSERT_OK(owner.supersede_node(target, "superseded"));
  ASSERT_OK_AND_ASSIGN(nodes, owner.query_nodes(NodeQuery{.include_inactive = true}));
  EXPECT_EQ(nodes.size(), 2u);
}

}  // namespace
}  // namespace qm_vault_core::testing
