// Merging a cloud snapshot into a real vault file, with a stand-in row merge.
#include "qm_transport/snapshot_merge.h"

#include <gtest/gtest.h>
#include <qm_base/testing.h>

#include <functional>

#include "qm_transport/snapshot_export.h"
#include "qm_transport/snapshot_vault_provider.h"
#include "qm_transport/vault_identity.h"
#include "snapshot_fixture.h"

namespace qm_transport {
namespace {

using namespace qm_transport::testing;
using qm_base::testing::TempDir;

// "Merges" by taking the cloud copy as the result; remembers which base it
// was given (by the marker row the test put into each base) and can run a
// hook meanwhile, standing in for a concurrent local write.
class CloudWinsMerger final : public VaultMerger {
 public:
  mutable std::optional<std::string> base_marker;
  mutable bool called = false;
  std::function<void()> during;

  std::optional<MergeRefused> merge_vault_files(const std::optional<std::string>& base,
                                                const std::string& local, const std::string& cloud,
                                                const std::string& output, const MergeCodec*,
                                                const std::string&) const override {
    called = true;
    EXPECT_TRUE(std::filesystem::exists(local));
    base_marker = base ? std::optional(scalar(*base,
                                              "SELECT value FROM vault_state WHERE key = "
                                              "'base_marker'"))
                       : std::nullopt;
    if (during) during();
    write_all(output, read_all(cloud));
    return std::nullopt;
  }
};

class NoCodec final : public MergeCodec {};

std::vector<std::uint8_t> bytes_of(const std::string& vault) {
  auto bytes = export_vault_file(vault);
  if (!bytes) throw std::runtime_error(bytes.error().message());
  return {bytes->span().begin(), bytes->span().end()};
}

std::string print(const std::string& vault) {
  auto r = vault_file_fingerprint(vault);
  return r ? r->hex : "error";
}

class SnapshotMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_vault(vault, 2);
    cloud_ids = make_vault(cloud, 4);
    cloud_bytes = bytes_of(cloud);
  }
  // A base made from `source`'s export, marked, with `change` applied.
  std::vector<std::uint8_t> base_from(const std::string& source, const std::string& marker,
                                      const std::string& change = "") {
    const std::string path = dir.file(marker + ".db");
    write_all(path, bytes_of(source));
    sql(path, "INSERT INTO vault_state VALUES ('base_marker', '" + marker + "');" + change);
    return read_all(path);
  }
  SyncResult<bool> merge(const std::optional<std::vector<std::uint8_t>>& committed,
                         const std::optional<std::vector<std::uint8_t>>& pending) {
    auto span = [](const std::optional<std::vector<std::uint8_t>>& v) {
      return v ? std::optional<std::span<const std::uint8_t>>(*v) : std::nullopt;
    };
    return merge_into_vault_file(vault, span(committed), span(pending), cloud_bytes, codec, "dev",
                                 merger);
  }

  TempDir dir;
  std::string vault = dir.file("vault.db");
  std::string cloud = dir.file("cloud.db");
  std::vector<std::string> cloud_ids;
  std::vector<std::uint8_t> cloud_bytes;
  NoCodec codec;
  CloudWinsMerger merger;
};

TEST_F(SnapshotMergeTest, TheMergedResultReplacesTheVault) {
  ASSERT_OK_AND_ASSIGN(bool changed, merge(std::nullopt, std::nullopt));
  EXPECT_FALSE(changed);
  EXPECT_EQ(merger.base_marker, std::nullopt);
  EXPECT_EQ(print(vault), print(cloud));
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

TEST_F(SnapshotMergeTest, TheBaseIsChosenByContainment) {
  const std::string drop_one = "DELETE FROM envelopes WHERE node_id = '" + cloud_ids[2] +
                               "'; DELETE FROM nodes WHERE node_id = '" + cloud_ids[2] + "';";
  // A derived row only in the pending base does not count against it.
  const std::string add_derived =
      "INSERT INTO nodes (node_id, node_type, node_class, ring, status, payload_encrypted,"
      " payload_hash, created_at, schema_version) VALUES ('kg-extra', 'KgSnapshot', 'Artifact',"
      " 'R2', 'active', x'00', 'h', 1, '0.1');";
  const auto contained = base_from(cloud, "pending", drop_one);
  const auto with_derived = base_from(cloud, "pending-derived", drop_one + add_derived);
  const auto stranger = base_from(vault, "pending");
  const auto committed = base_from(cloud, "committed");
  const struct {
    std::optional<std::vector<std::uint8_t>> committed, pending;
    std::optional<std::string> chosen;
  } cases[] = {
      {committed, contained, "pending"},      {committed, with_derived, "pending-derived"},
      {committed, stranger, "committed"},     {std::nullopt, stranger, std::nullopt},
      {committed, std::nullopt, "committed"}, {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_OK(merge(c.committed, c.pending));
    EXPECT_EQ(merger.base_marker, c.chosen);
  }
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

TEST_F(SnapshotMergeTest, ALocalChangeDuringTheMergeWins) {
  const std::string before = print(vault);
  merger.during = [&] {
    auto core = qm_vault_core::VaultCore::open(
        vault, std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(), vmk_of(7), "dev-a");
    ASSERT_TRUE(core.has_value());
    ASSERT_TRUE(core->insert_node(node_of("Claim", 42)).has_value());
  };
  ASSERT_OK_AND_ASSIGN(bool changed, merge(std::nullopt, std::nullopt));
  EXPECT_TRUE(changed);
  EXPECT_NE(print(vault), before);
  EXPECT_NE(print(vault), print(cloud));
  EXPECT_EQ(scalar(vault, "SELECT COUNT(*) FROM nodes WHERE node_type = 'Claim'"), "3");
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

TEST_F(SnapshotMergeTest, AStateOnlyChangeIsNotAChange) {
  merger.during = [&] { sql(vault, "INSERT INTO vault_state VALUES ('late', '1')"); };
  ASSERT_OK_AND_ASSIGN(bool changed, merge(std::nullopt, std::nullopt));
  EXPECT_FALSE(changed);
  EXPECT_EQ(print(vault), print(cloud));
}

TEST_F(SnapshotMergeTest, RefusalsAndBadInput) {
  const std::vector<std::uint8_t> junk(64, 'x');
  EXPECT_ERROR(merge_into_vault_file(vault, std::nullopt, std::nullopt, junk, codec, "", merger),
               SyncErrorKind::MergeNeedsRestore,
               SyncError::merge_needs_restore("not_a_vault_file").message());
  EXPECT_FALSE(merger.called);
  const RefusingVaultMerger stand_in;
  EXPECT_ERROR_KIND(
      merge_into_vault_file(vault, std::nullopt, std::nullopt, cloud_bytes, codec, "", stand_in),
      SyncErrorKind::MergeFailed);
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

TEST_F(SnapshotMergeTest, TheProviderOpensTheBlobs) {
  auto key = [] {
    auto vmk = vmk_of(9);
    return std::move(*derive_snapshot_dek(vmk.span()));
  };
  const SnapshotVaultProvider sender(cloud, key(), nullptr);
  ASSERT_OK_AND_ASSIGN(auto blob, sender.seal_snapshot(4));
  ASSERT_OK_AND_ASSIGN(auto base_blob, sender.seal_snapshot(3));

  const SnapshotVaultProvider no_codec(vault, key(), nullptr);
  EXPECT_ERROR_KIND(no_codec.merge_snapshot(blob.blob, 4, std::nullopt, std::nullopt),
                    SyncErrorKind::Diverged);

  auto merger_ptr = std::make_shared<CloudWinsMerger>();
  const SnapshotVaultProvider p(vault, key(), nullptr, std::make_shared<NoCodec>(), "dev",
                                merger_ptr);
  EXPECT_ERROR_KIND(p.merge_snapshot(blob.blob, 5, std::nullopt, std::nullopt),
                    SyncErrorKind::SnapshotKeyMismatch);
  EXPECT_FALSE(merger_ptr->called);
  // A base sealed under another version does not open and is ignored.
  const SnapshotVaultProvider::VersionedBlob wrong{base_blob.blob, 2};
  ASSERT_OK_AND_ASSIGN(bool changed, p.merge_snapshot(blob.blob, 4, wrong, std::nullopt));
  EXPECT_FALSE(changed);
  EXPECT_EQ(merger_ptr->base_marker, std::nullopt);
  EXPECT_EQ(print(vault), print(cloud));
  ASSERT_OK_AND_ASSIGN(auto mark, read_high_water(vault));
  EXPECT_EQ(mark, 4u);
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

}  // namespace
}  // namespace qm_transport
