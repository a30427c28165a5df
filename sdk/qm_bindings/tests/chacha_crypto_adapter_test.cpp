// The adapter gives the cryptography core the vault store's production
// backend: the shared table of published and pinned vectors, the production
// Argon2id cost, and error cases carried across unchanged.
#include "qm_bindings/chacha_crypto_adapter.h"

#include <gtest/gtest.h>

#include <string>

#include "qm_base/crypto_vectors.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"
#include "qm_crypto/mnemonic.h"
#include "qm_vault_core/crypto_backend.h"

namespace qm_bindings {
namespace {

using Kind = qm_crypto::VaultCryptoError::Kind;
using qm_crypto::Bytes;

Bytes hex(std::string_view text) { return qm_base::hex_decode(text).value(); }

// Both backend interfaces, the cryptography core's (through the adapter) and
// the vault store's, meet the same rows.
TEST(ChaChaCryptoAdapter, XChaCha20Poly1305VectorsOnBothInterfaces) {
  const ChaChaCryptoAdapter adapter;
  const qm_vault_core::ChaChaVaultCryptoBackend vault;
  for (const auto& v : qm_base::testing::kXChaCha20Poly1305Vectors) {
    SCOPED_TRACE(v.source);
    const Bytes key = hex(v.key_hex);
    const Bytes nonce = hex(v.nonce_hex);
    const Bytes aad = hex(v.aad_hex);
    const auto plaintext = qm_base::as_bytes(v.plaintext);
    ASSERT_OK_AND_ASSIGN(const Bytes sealed, adapter.encrypt_aead(plaintext, key, nonce, aad));
    ASSERT_OK_AND_ASSIGN(const Bytes vault_sealed, vault.encrypt_aead(plaintext, key, nonce, aad));
    EXPECT_EQ(qm_base::hex_encode(sealed), v.sealed_hex);
    EXPECT_EQ(qm_base::hex_encode(vault_sealed), v.sealed_hex);
    ASSERT_OK_AND_ASSIGN(const auto opened, adapter.decrypt_aead(sealed, key, nonce, aad));
    EXPECT_EQ(std::string(opened.span().begin(), opened.span().end()), v.plaintext);

    Bytes altered = sealed;
    altered[0] ^= 1;
    EXPECT_ERROR_KIND(adapter.decrypt_aead(altered, key, nonce, aad), Kind::DecryptionFailed);
  }
}

TEST(ChaChaCryptoAdapter, Argon2idPinnedVectorsOnBothInterfaces) {
  const ChaChaCryptoAdapter adapter;
  const qm_vault_core::ChaChaVaultCryptoBackend vault;
  for (const auto& v : qm_base::testing::kArgon2idVectors) {
    SCOPED_TRACE(v.source);
    const auto password = qm_base::as_bytes(v.password);
    const auto salt = qm_base::as_bytes(v.salt);
    ASSERT_OK_AND_ASSIGN(const auto key, adapter.derive_key_argon2id(password, salt));
    EXPECT_EQ(qm_base::hex_encode(key.span()), v.key_hex);
    ASSERT_OK_AND_ASSIGN(const auto vault_key, vault.derive_key_argon2id(password, salt));
    EXPECT_EQ(qm_base::hex_encode(vault_key.span()), v.key_hex);
  }
}

TEST(ChaChaCryptoAdapter, ErrorCasesCrossUnchanged) {
  const ChaChaCryptoAdapter backend;
  auto wrong_key = backend.encrypt_aead(Bytes{1}, Bytes(31, 0), Bytes(24, 0), {});
  ASSERT_IS_ERROR(wrong_key);
  EXPECT_EQ(wrong_key.error().kind, Kind::EncryptionFailed);
  EXPECT_EQ(wrong_key.error().detail, "Invalid Length");

  // A nonce of the wrong size is the caller's mistake on both interfaces: a
  // value, never an exception.
  for (std::size_t len : {23u, 25u, 0u}) {
    EXPECT_ERROR_KIND(backend.encrypt_aead(Bytes{1}, Bytes(32, 0), Bytes(len, 0), {}),
                      Kind::InvalidInput);
    EXPECT_ERROR_KIND(backend.decrypt_aead(Bytes(17, 0), Bytes(32, 0), Bytes(len, 0), {}),
                      Kind::InvalidInput);
  }
  EXPECT_ERROR_KIND(backend.decrypt_aead(Bytes(15, 0), Bytes(32, 0), Bytes(24, 0), {}),
                    Kind::DecryptionFailed);

  // Argon2id refuses a salt under 8 bytes before it spends any memory.
  auto kdf = backend.derive_key_argon2id(qm_base::as_bytes("pw"), qm_base::as_bytes("short"));
  ASSERT_IS_ERROR(kdf);
  EXPECT_EQ(kdf.error().kind, Kind::KdfFailed);
  EXPECT_EQ(kdf.error().detail, "salt is too short");

  EXPECT_EQ(backend.generate_vmk().size(), 32u);
  EXPECT_TRUE(backend.generate_random(0).empty());
  EXPECT_EQ(backend.generate_random(24).size(), 24u);
}

// The phrase seed pinned with the argon2 command-line tool at the production
// cost; only the production backend reproduces it.
TEST(ChaChaCryptoAdapter, ProductionArgon2idCost) {
  const ChaChaCryptoAdapter backend;
  ASSERT_OK_AND_ASSIGN(
      const auto seed,
      qm_crypto::derive_mnemonic_seed(
          backend,
          "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
          "about"));
  EXPECT_EQ(qm_base::hex_encode(seed.span()),
            "54d1644e7450fbd175cd98fea99e465f6fab4572d4bcb1ef247a73095a739cf6");
}

}  // namespace
}  // namespace qm_bindings
