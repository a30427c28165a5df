#include "qm_transport/snapshot_types.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "qm_base/testing.h"

namespace qm_transport {
namespace {

using MK = MonotonicityErrorKind;

const std::string kZeros(64, '0');

ManifestHead head(std::uint64_t version, std::string hash, std::optional<std::uint64_t> epoch = {},
                  std::optional<std::uint64_t> rotation = {}, std::uint64_t size = 10) {
  ManifestHead h;
  h.manifest.individual_ref = "ind-1";
  h.manifest.vault_version = version;
  h.manifest.vault_blob_hash = std::move(hash);
  h.manifest.vault_blob_size_bytes = size;
  h.manifest.updated_at = "2025-01-01T00:00:00Z";
  h.manifest.epoch = epoch;
  h.manifest.rotation_counter = rotation;
  return h;
}

TEST(SnapshotTypesTest, BackoffAndFailureCount) {
  const std::pair<std::uint32_t, std::uint64_t> cases[] = {
      {0, 0},   {1, 10},  {2, 20},
      {3, 40},  {4, 80},  {5, 160},
      {6, 300}, {7, 300}, {std::numeric_limits<std::uint32_t>::max(), 300},
  };
  for (const auto& [failures, seconds] : cases) {
    SnapshotSyncState state;
    state.consecutive_failures = failures;
    EXPECT_EQ(state.backoff_seconds(), seconds) << failures;
  }
  SnapshotSyncState state;
  state.consecutive_failures = std::numeric_limits<std::uint32_t>::max();
  state.record_sync_failure();
  EXPECT_EQ(state.consecutive_failures, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(state.backoff_seconds(), 300u);
}

TEST(SnapshotTypesTest, Placeholders) {
  EXPECT_TRUE(is_snapshot_placeholder(kZeros, 0));
  EXPECT_FALSE(is_snapshot_placeholder(kZeros, 1));
  EXPECT_FALSE(is_snapshot_placeholder(std::string(63, '0'), 0));
  EXPECT_FALSE(is_snapshot_placeholder(std::string(65, '0'), 0));
  std::string one_off = kZeros;
  one_off[40] = '1';
  EXPECT_FALSE(is_snapshot_placeholder(one_off, 0));
  EXPECT_EQ(sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SnapshotTypesTest, MonotonicityChecks) {
  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> cloud_version;
    std::optional<std::string> cloud_hash;
    std::optional<std::uint64_t> cloud_epoch, cloud_rotation;
    ManifestHead head;
    std::optional<std::string_view> refusal;  // debug text, or accepted
  };
  const Case cases[] = {
      {"no version held", {}, {}, {}, {}, head(1, "zz"), {}},
      {"version regressed",
       7,
       "aa",
       9,
       {},
       head(5, "aa", 1),
       "VersionRegressed { local: 7, remote: 5 }"},
      {"same version no hash held",
       7,
       {},
       {},
       {},
       head(7, "bb"),
       R"(BrokenHashChain { expected: None, actual: "bb" })"},
      {"same version other hash",
       7,
       "aa",
       {},
       {},
       head(7, "bb"),
       R"(BrokenHashChain { expected: Some("aa"), actual: "bb" })"},
      {"same version placeholder", 7, "aa", {}, {}, head(7, kZeros, {}, {}, 0), {}},
      {"placeholder then epoch decides",
       7,
       "aa",
       3,
       {},
       head(7, kZeros, 2, {}, 0),
       "EpochRegressed { local: 3, remote: 2 }"},
      {"rotation regressed at equal epoch", 7, "aa", 2, 5, head(8, "bb", 2, 4),
       "RotationRegressed { local: 5, remote: 4 }"},
      {"higher epoch resets rotation", 7, "aa", 2, 5, head(8, "bb", 3, 0), {}},
      {"held epoch, head without", 7, "aa", 2, 5, head(8, "bb", {}, 0), {}},
      {"head epoch, none held", 7, "aa", {}, 5, head(8, "bb", 1, 0), {}},
      {"neither epoch: rotation compared",
       7,
       "aa",
       {},
       5,
       head(8, "bb", {}, 4),
       "RotationRegressed { local: 5, remote: 4 }"},
  };
  for (const Case& c : cases) {
    SnapshotSyncState state;
    state.cloud_version = c.cloud_version;
    state.cloud_head_hash = c.cloud_hash;
    state.cloud_epoch = c.cloud_epoch;
    state.cloud_rotation_counter = c.cloud_rotation;
    const auto result = state.check_monotonicity(c.head);
    if (!c.refusal) {
      EXPECT_OK(result) << c.name;
    } else {
      EXPECT_ERROR_TEXT(result, std::string(*c.refusal)) << c.name;
    }
  }
  SnapshotSyncState state;
  state.cloud_version = 7;
  const auto refused = state.check_monotonicity(head(5, "x"));
  ASSERT_ERROR_KIND(refused, MK::VersionRegressed);
  EXPECT_EQ(refused.error().to_sync_error().message(),
            "Sync manifest rollback rejected: VersionRegressed { local: 7, remote: 5 }");
}

TEST(SnapshotTypesTest, SuccessAdoptAndManifestHead) {
  qm_base::TestEnv env(qm_base::UnixTime{1735689600, 0});
  SnapshotSyncState state = SnapshotSyncState::fresh("vault-1");
  state.dirty = true;
  state.is_offline = true;
  state.consecutive_failures = 4;
  state.last_error_code = "network";
  state.pending_commit = PendingCommit{3, "h", "m", 2, {}, {}};
  state.record_sync_success(3, "blob", env);
  EXPECT_EQ(state.cloud_version, 3u);
  EXPECT_EQ(state.cloud_head_hash, "blob");
  EXPECT_FALSE(state.dirty);
  EXPECT_EQ(state.last_sync_at, "2025-01-01T00:00:00+00:00");
  EXPECT_EQ(state.consecutive_failures, 0u);
  EXPECT_TRUE(state.is_offline);
  EXPECT_EQ(state.last_error_code, "network");
  EXPECT_TRUE(state.pending_commit.has_value());

  env.fixed_clock().set(qm_base::UnixTime{1735689600, 120000000});
  state.dirty = true;
  state.adopt_pending(4, "blob4", "mh", true, 2, {}, env);
  EXPECT_TRUE(state.dirty);
  EXPECT_EQ(state.last_sync_at, "2025-01-01T00:00:00.120+00:00");
  EXPECT_EQ(state.cloud_version, 4u);
  EXPECT_EQ(state.cloud_epoch, 2u);
  EXPECT_FALSE(state.cloud_rotation_counter.has_value());
  EXPECT_EQ(state.last_manifest_hash, "mh");
  EXPECT_TRUE(state.last_manifest_hash_verified);

  ManifestHead h = head(5, "x", 3, 1);
  state.record_manifest_head(h.manifest);
  EXPECT_EQ(state.cloud_epoch, 3u);
  EXPECT_EQ(state.cloud_rotation_counter, 1u);
  EXPECT_EQ(state.last_manifest_hash, sha256_hex(h.manifest.canonical_signing_payload()));
}

TEST(SnapshotTypesTest, StateJson) {
  const SnapshotSyncState empty;
  const std::string text = qm_base::to_json_text(empty);
  EXPECT_EQ(text,
            R"({"local_version":0,"cloud_version":null,"cloud_head_hash":null,"dirty":false,)"
            R"("last_sync_at":null,"is_offline":false,"consecutive_failures":0,"cloud_epoch":null,)"
            R"("cloud_rotation_counter":null,"last_manifest_hash":null,)"
            R"("last_manifest_hash_verified":false,"last_error_code":null,)"
            R"("synced_fingerprint":null,"vault_file_id":null,"pending_commit":null,)"
            R"("pending_import":null,"merge_held":null,"revocation":null})");

  ASSERT_OK_AND_ASSIGN(
      const SnapshotSyncState minimal,
      qm_base::read_json_text<SnapshotSyncState>(
          R"({"local_version":3,"dirty":true,"is_offline":false,"consecutive_failures":2,"x":[1]})"));
  EXPECT_EQ(minimal.local_version, 3u);
  EXPECT_FALSE(minimal.last_manifest_hash_verified);
  EXPECT_FALSE(minimal.vault_file_id.has_value());
  EXPECT_EQ(qm_base::to_json_text(minimal).find("\"x\""), std::string::npos);

  EXPECT_ERROR_TEXT(qm_base::read_json_text<SnapshotSyncState>(
                        R"({"local_version":3,"is_offline":false,"consecutive_failures":2})"),
                    "missing field `dirty`");
  EXPECT_ERROR_TEXT(qm_base::read_json_text<SnapshotSyncState>(
                        R"({"local_version":3,"dirty":true,"dirty":false,"is_offline":false,)"
                        R"("consecutive_failures":2})"),
                    "duplicate field `dirty`");

  SnapshotSyncState full = SnapshotSyncState::fresh("vault-1");
  full.pending_import = PendingImport{9, "b", "m", 1, 2, "fp", true};
  full.merge_held = MergeHeld{"merge_failed", "unclassified", std::string(40, 'a'), "b"};
  full.revocation = qm_crypto::VerifiedRevocationList::empty("did:key:ind");
  full.revocation->entries.push_back({"did:key:dev", 4, std::string(64, 'c')});
  ASSERT_OK_AND_ASSIGN(const SnapshotSyncState back,
                       qm_base::read_json_text<SnapshotSyncState>(qm_base::to_json_text(full)));
  EXPECT_EQ(back, full);

  EXPECT_EQ(qm_base::to_json_text(SyncDirection::Pull), "\"pull\"");
}

}  // namespace
}  // namespace qm_transport
