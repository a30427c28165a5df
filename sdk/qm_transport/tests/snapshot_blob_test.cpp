// Sealing and opening whole-vault snapshot blobs.
#include <gtest/gtest.h>
#include <qm_base/digest.h>
#include <qm_base/testing.h>

#include "qm_transport/snapshot_export.h"
#include "qm_transport/snapshot_staging.h"
#include "qm_transport/snapshot_vault_provider.h"
#include "qm_transport/vault_identity.h"
#include "snapshot_fixture.h"

namespace qm_transport {
namespace {

using namespace qm_transport::testing;
using qm_base::testing::TempDir;

qm_base::SecretBytes snapshot_key(std::uint8_t fill) {
  auto vmk = vmk_of(fill);
  auto key = derive_snapshot_dek(vmk.span());
  if (!key) throw std::runtime_error(key.error().message());
  return std::move(*key);
}

SnapshotVaultProvider provider(const std::string& vault, std::uint8_t fill = 1) {
  return SnapshotVaultProvider(vault, snapshot_key(fill), nullptr);
}

TEST(SnapshotBlobTest, KeyAndAssociatedDataValues) {
  const struct {
    std::uint8_t fill;
    const char* key;
  } keys[] = {
      {0x00, "a9ec6c8fa03b7c84119d5c24fb9ca1d66cefc832f28bf64a45b12fe66ec9b5b0"},
      {0x11, "f7f22b41d44747e44f6d54dca87088f470de76e2d93296dc7eda347169df9e2b"},
  };
  for (const auto& k : keys) {
    EXPECT_EQ(hex_lower(snapshot_key(k.fill).span()), k.key);
  }
  const std::vector<std::uint8_t> short_vmk(31, 0);
  auto refused = derive_snapshot_dek(short_vmk);
  EXPECT_ERROR_KIND(refused, SyncErrorKind::VaultKeyInvalidLength);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().first, 31u);

  const struct {
    std::uint64_t version;
    const char* aad;
  } aads[] = {
      {1,
       "5a5056530101"
       "0000000000000001"},
      {0,
       "5a5056530101"
       "0000000000000000"},
      {0x0102030405060708ull,
       "5a5056530101"
       "0102030405060708"},
      {~0ull,
       "5a5056530101"
       "ffffffffffffffff"},
  };
  for (const auto& a : aads) EXPECT_EQ(hex_lower(v1_aad(a.version)), a.aad);
}

class SealedVault : public ::testing::Test {
 protected:
  void SetUp() override {
    make_vault(vault, 3);
    auto sealed = provider(vault).seal_snapshot(7);
    ASSERT_OK(sealed);
    blob = sealed->blob;
    hash = sealed->blob_hash;
  }
  TempDir dir;
  std::string vault = dir.file("vault.db");
  std::vector<std::uint8_t> blob;
  std::string hash;
};

TEST_F(SealedVault, OpensToTheStampedExportByteForByte) {
  ASSERT_OK_AND_ASSIGN(auto plain, provider(vault).open_snapshot(blob, 7));
  ASSERT_OK_AND_ASSIGN(auto expected, export_vault_file_stamped(vault, 7));
  EXPECT_TRUE(std::equal(plain.span().begin(), plain.span().end(), expected.span().begin(),
                         expected.span().end()));
  EXPECT_EQ(blob.size(), kSnapshotHeaderLen + expected.size() + kSnapshotTagLen);
  EXPECT_EQ(hash, qm_base::sha256_hex(std::span<const std::uint8_t>(blob)));
  const std::string copy = dir.file("copy.db");
  write_all(copy, plain.span());
  EXPECT_EQ(scalar(copy, "SELECT value FROM vault_state WHERE key = 'cloud_sync_high_water'"), "7");
  EXPECT_TRUE(staging_files(dir.path()).empty());
}

TEST_F(SealedVault, AnotherVersionOrKeyDoesNotOpen) {
  EXPECT_ERROR_KIND(provider(vault).open_snapshot(blob, 8), SyncErrorKind::SnapshotKeyMismatch);
  EXPECT_ERROR_KIND(provider(vault, 2).open_snapshot(blob, 7), SyncErrorKind::SnapshotKeyMismatch);
  const SnapshotVaultProvider keyless(vault, std::nullopt, nullptr);
  EXPECT_ERROR_KIND(keyless.open_snapshot(blob, 7), SyncErrorKind::SnapshotKeyMismatch);
  EXPECT_ERROR(keyless.seal_snapshot(7), SyncErrorKind::SnapshotError,
               SyncError::snapshot_error("encrypt: bad key length").message());
}

TEST_F(SealedVault, EverySingleByteChangeIsRefused) {
  const auto p = provider(vault);
  std::vector<std::uint8_t> bad = blob;
  for (std::size_t i = 0; i < blob.size(); ++i) {
    bad[i] ^= 0x01;
    auto r = p.open_snapshot(bad, 7);
    bad[i] = blob[i];
    ASSERT_FALSE(r.has_value()) << "byte " << i;
    EXPECT_EQ(r.error().kind,
              i < 6 ? SyncErrorKind::SnapshotError : SyncErrorKind::SnapshotKeyMismatch)
        << "byte " << i;
  }
  for (std::size_t cut : {std::size_t{1}, std::size_t{16}, blob.size() - 30}) {
    EXPECT_FALSE(p.open_snapshot(std::span(blob).first(blob.size() - cut), 7).has_value());
  }
}

TEST_F(SealedVault, TwoSealsDifferInNonceAndHash) {
  ASSERT_OK_AND_ASSIGN(auto again, provider(vault).seal_snapshot(7));
  EXPECT_NE(std::vector(blob.begin() + 6, blob.begin() + 30),
            std::vector(again.blob.begin() + 6, again.blob.begin() + 30));
  EXPECT_NE(hash, again.blob_hash);
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(SealedVault, FingerprintOfABlobIsTheVaultsFingerprint) {
  ASSERT_OK_AND_ASSIGN(std::string print, provider(vault).fingerprint_snapshot(blob, 7));
  ASSERT_OK_AND_ASSIGN(auto live, vault_file_fingerprint(vault));
  EXPECT_EQ(print, live.hex);
  EXPECT_ERROR_KIND(provider(vault).fingerprint_snapshot(blob, 6),
                    SyncErrorKind::SnapshotKeyMismatch);
}

// Header checks in order: length, magic, format, scheme. A blob whose
// ciphertext is shorter than its tag (30 to 45 bytes) is refused as not
// authentic before the cipher sees it.
TEST(SnapshotBlobTest, HeadersAreCheckedInOrder) {
  auto blob_of = [](std::size_t size, std::string_view head) {
    std::vector<std::uint8_t> b(size, 0);
    for (std::size_t i = 0; i < head.size() && i < size; ++i) b[i] = head[i];
    return b;
  };
  const std::string ok("ZPVS\x01\x01", 6);
  const struct {
    std::vector<std::uint8_t> blob;
    SyncErrorKind kind;
    const char* text;
  } cases[] = {
      {blob_of(10, "XXXX"), SyncErrorKind::SnapshotError, "snapshot too short"},
      {blob_of(29, ok), SyncErrorKind::SnapshotError, "snapshot too short"},
      {blob_of(60, "ZPVX\x01\x01"), SyncErrorKind::SnapshotError, "not a vault snapshot"},
      {blob_of(60, "ZPVS\x02\x02"), SyncErrorKind::SnapshotError, "unknown snapshot format"},
      {blob_of(60, "ZPVS\x01\x02"), SyncErrorKind::SnapshotError,
       "unknown snapshot key-derivation scheme"},
      {blob_of(30, ok), SyncErrorKind::SnapshotKeyMismatch, nullptr},
      {blob_of(45, ok), SyncErrorKind::SnapshotKeyMismatch, nullptr},
      {blob_of(46, ok), SyncErrorKind::SnapshotKeyMismatch, nullptr},
  };
  TempDir dir;
  const auto p = provider(dir.file("vault.db"));
  for (const auto& c : cases) {
    auto r = p.open_snapshot(c.blob, 1);
    ASSERT_FALSE(r.has_value()) << c.blob.size();
    EXPECT_EQ(r.error().kind, c.kind) << c.blob.size();
    if (c.text) {
      EXPECT_EQ(r.error().message(), SyncError::snapshot_error(c.text).message());
    }
  }
}

// A cipher that would read past a short ciphertext: the provider must not
// hand it a ciphertext shorter than the tag.
class LengthTrustingCipher final : public SnapshotCrypto {
 public:
  qm_base::Result<Bytes, SnapshotCryptoError> generate_random(std::size_t n) const override {
    return Bytes(n, 0);
  }
  qm_base::Result<Bytes, SnapshotCryptoError> encrypt_aead(ByteView, ByteView, ByteView,
                                                           ByteView) const override {
    return Bytes{};
  }
  qm_base::Result<qm_base::SecretBytes, SnapshotCryptoError> decrypt_aead(ByteView sealed, ByteView,
                                                                          ByteView,
                                                                          ByteView) const override {
    if (sealed.size() < 16) throw std::logic_error("short ciphertext reached the cipher");
    return qm_base::make_unexpected(SnapshotCryptoError(SnapshotCryptoErrorKind::DecryptFailed));
  }
};

TEST(SnapshotBlobTest, AShortCiphertextNeverReachesTheCipher) {
  TempDir dir;
  const SnapshotVaultProvider p(dir.file("vault.db"), snapshot_key(1),
                                std::make_shared<LengthTrustingCipher>());
  for (std::size_t size = 30; size <= 46; ++size) {
    std::vector<std::uint8_t> blob(size, 0);
    std::memcpy(blob.data(), "ZPVS\x01\x01", 6);
    EXPECT_ERROR_KIND(p.open_snapshot(blob, 1), SyncErrorKind::SnapshotKeyMismatch);
  }
}

}  // namespace
}  // namespace qm_transport
