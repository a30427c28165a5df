// Sealing through the backend: the XChaCha20-Poly1305 vector, vault and
// artifact sealing, sealed-blob splitting and the AEAD scheme identifier.
#include <gtest/gtest.h>

#include "qm_base/crypto_vectors.h"
#include "qm_base/testing.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/identity.h"
#include "qm_crypto/testing_backend.h"
#include "qm_crypto/vault_crypto.h"
#include "test_util.h"

namespace qm_crypto {
namespace {

using test::hex;
using test::to_hex;
using Kind = VaultCryptoError::Kind;

// The shared table: draft-irtf-cfrg-xchacha A.3.1.
TEST(TestCryptoBackend, XChaCha20Poly1305PublishedVectors) {
  const testing::TestCryptoBackend backend;
  for (const auto& v : qm_base::testing::kXChaCha20Poly1305Vectors) {
    SCOPED_TRACE(v.source);
    const Bytes key = hex(v.key_hex);
    const Bytes nonce = hex(v.nonce_hex);
    const Bytes aad = hex(v.aad_hex);
    ASSERT_OK_AND_ASSIGN(const Bytes sealed,
                         backend.encrypt_aead(as_bytes(v.plaintext), key, nonce, aad));
    EXPECT_EQ(to_hex(sealed), v.sealed_hex);
    ASSERT_OK_AND_ASSIGN(const auto opened, backend.decrypt_aead(sealed, key, nonce, aad));
    EXPECT_EQ(std::string(opened.span().begin(), opened.span().end()), v.plaintext);
  }
}

// Sizes are refused before the cipher runs, as values: a wrong nonce size is
// the caller's mistake (InvalidInput), after the key's size.
TEST(TestCryptoBackend, WrongSizesFailTheSealAndTheOpen) {
  const testing::TestCryptoBackend backend;
  auto sealed = backend.encrypt_aead(Bytes{1}, Bytes(31, 0), Bytes(24, 0), {});
  ASSERT_IS_ERROR(sealed);
  EXPECT_EQ(sealed.error().kind, Kind::EncryptionFailed);
  EXPECT_EQ(sealed.error().detail, "Invalid Length");
  EXPECT_ERROR(backend.encrypt_aead(Bytes{1}, Bytes(32, 0), Bytes(23, 0), {}), Kind::InvalidInput,
               "Invalid input");
  EXPECT_ERROR(backend.decrypt_aead(Bytes(17, 0), Bytes(33, 0), Bytes(24, 0), {}),
               Kind::DecryptionFailed, "Decryption failed");
  EXPECT_ERROR_KIND(backend.decrypt_aead(Bytes(17, 0), Bytes(32, 0), Bytes(25, 0), {}),
                    Kind::InvalidInput);
  EXPECT_ERROR_KIND(backend.decrypt_aead(Bytes(15, 0), Bytes(32, 0), Bytes(24, 0), {}),
                    Kind::DecryptionFailed);
}

// The shared table of pinned Argon2id keys, at each row's cost (64 MiB each).
TEST(TestCryptoBackend, Argon2idPinnedVectors) {
  for (const auto& v : qm_base::testing::kArgon2idVectors) {
    SCOPED_TRACE(v.source);
    const testing::TestCryptoBackend backend(
        testing::Argon2Params{v.cost.memory_kib, v.cost.passes, v.cost.lanes, v.cost.output_len});
    ASSERT_OK_AND_ASSIGN(const auto key,
                         backend.derive_key_argon2id(as_bytes(v.password), as_bytes(v.salt)));
    EXPECT_EQ(to_hex(key.span()), v.key_hex);
  }
}

TEST(EncryptVault, SealsCanonicalJsonBoundToIdAndVersion) {
  const testing::TestCryptoBackend backend;
  const Bytes key(32, 0x11);
  auto payload = VaultPayload::from_json(R"({"b": 1, "a": [true, null]})", 3, "tag");
  ASSERT_OK(payload);

  auto first = encrypt_vault(backend, *payload, key, "abc");
  auto second = encrypt_vault(backend, *payload, key, "abc");
  ASSERT_OK(first);
  ASSERT_OK(second);
  EXPECT_NE(first->nonce, second->nonce);
  EXPECT_NE(first->ciphertext, second->ciphertext);
  EXPECT_NE(first->vault_hash, second->vault_hash);
  EXPECT_EQ(first->vault_hash, hash_sha256(first->to_blob()));

  auto opened = decrypt_vault(backend, *first, key, "abc", 3);
  ASSERT_OK(opened);
  EXPECT_EQ(std::string(opened->span().begin(), opened->span().end()),
            R"({"a":[true,null],"b":1})");

  // The associated data is "abc:3": another version or id does not open.
  auto wrong_version = decrypt_vault(backend, *first, key, "abc", 4);
  ASSERT_IS_ERROR(wrong_version);
  EXPECT_ERROR_TEXT(wrong_version, "Decryption failed");
  EXPECT_FALSE(decrypt_vault(backend, *first, key, "abd", 3).has_value());
  const std::string aad = "abc:3";
  EXPECT_TRUE(
      backend.decrypt_aead(first->ciphertext, key, first->nonce, as_bytes(aad)).has_value());
}

TEST(VaultPayload, ParserErrorIsReturned) {
  EXPECT_FALSE(VaultPayload::from_json("{\"a\":", 1, "t").has_value());
  EXPECT_FALSE(VaultPayload::from_json(std::string(200, '['), 1, "t").has_value());
}

TEST(EncryptArtifact, RoundTripAndBlobSplit) {
  const testing::TestCryptoBackend backend;
  const Bytes key(32, 0x22);
  const Bytes aad = {'a', 'd'};
  auto sealed = encrypt_artifact(backend, Bytes{1, 2, 3}, key, aad);
  ASSERT_OK(sealed);
  EXPECT_EQ(sealed->ciphertext.size(), 3u + kTagSize);

  auto reread = EncryptedArtifact::from_blob(sealed->to_blob());
  ASSERT_OK(reread);
  EXPECT_EQ(reread->content_hash, sealed->content_hash);
  auto opened = decrypt_artifact(backend, *reread, key, aad);
  ASSERT_OK(opened);
  EXPECT_EQ(Bytes(opened->span().begin(), opened->span().end()), (Bytes{1, 2, 3}));
  EXPECT_FALSE(decrypt_artifact(backend, *reread, key, Bytes{'a'}).has_value());
}

TEST(EncryptArtifact, BlobOfExactlyTheNonceAndShorter) {
  const Bytes nonce_only(24, 5);
  auto record = EncryptedArtifact::from_blob(nonce_only);
  ASSERT_OK(record);
  EXPECT_TRUE(record->ciphertext.empty());
  EXPECT_EQ(record->to_blob(), nonce_only);

  auto too_short = EncryptedVault::from_blob(Bytes(23, 5));
  ASSERT_IS_ERROR(too_short);
  EXPECT_ERROR_KIND(too_short, Kind::InvalidInput);
  EXPECT_EQ(too_short.error().detail, "blob too short for nonce");
}

TEST(AeadScheme, ValidateReadAndStamp) {
  EXPECT_TRUE(validate_aead_scheme("xchacha20-poly1305-v1").has_value());
  for (const char* refused : {"aes-256-gcm-v0", "XCHACHA20-POLY1305-V1", ""}) {
    auto result = validate_aead_scheme(refused);
    ASSERT_IS_ERROR(result);
    EXPECT_ERROR_KIND(result, Kind::UnsupportedAeadScheme);
    EXPECT_EQ(result.error().detail, refused);
    EXPECT_ERROR_TEXT(result, "Unsupported AEAD scheme");
  }
  EXPECT_TRUE(validate_aead_scheme_or_default(std::nullopt).has_value());
  EXPECT_FALSE(validate_aead_scheme_or_default(std::string("aes-256-gcm-v0")).has_value());

  EXPECT_EQ(read_aead_scheme(nlohmann::json{{"aead_scheme", 1}}), std::nullopt);
  EXPECT_EQ(read_aead_scheme(std::nullopt), std::nullopt);
  EXPECT_EQ(read_aead_scheme(nlohmann::json{{"aead_scheme", "x"}}), "x");

  nlohmann::json null_value;
  stamp_canonical_aead_scheme(null_value);
  EXPECT_EQ(null_value, (nlohmann::json{{"aead_scheme", "xchacha20-poly1305-v1"}}));
  nlohmann::json other = {{"aead_scheme", "aes-256-gcm-v0"}, {"salt", "s"}};
  stamp_canonical_aead_scheme(other);
  EXPECT_EQ(other, (nlohmann::json{{"aead_scheme", "xchacha20-poly1305-v1"}, {"salt", "s"}}));
}

TEST(VaultCryptoError, DisplaysTheSentenceAndKeepsTheDetail) {
  const VaultCryptoError error{Kind::KdfFailed, "memory cost is too small"};
  EXPECT_EQ(error.message(), "KDF failed");
  EXPECT_EQ(error.code(), "kdf_failed");
  EXPECT_EQ(error.detail, "memory cost is too small");
  // The identity area keeps the case and detail for diagnostics, not for display.
  const DidError did_error = DidError::from(error);
  EXPECT_EQ(did_error.detail, "KdfFailed(\"memory cost is too small\")");
  EXPECT_EQ(did_error.message(), "KDF failed during DID derivation");
}

}  // namespace
}  // namespace qm_crypto
