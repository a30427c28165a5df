// The production backend: XChaCha20-Poly1305 against the published vector,
// its refusals, the random source, and Argon2id against libsodium's
// independent implementation of the same parameters.
#include "qm_vault_core/crypto_backend.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto_internal.h"
#include "qm_base/crypto_vectors.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"

namespace qm_vault_core {
namespace {

Bytes unhex(std::string_view text) { return qm_base::hex_decode(text).value(); }
ByteView bytes_of(std::string_view text) { return qm_base::as_bytes(text); }

class BackendTest : public ::testing::Test {
 protected:
  ChaChaVaultCryptoBackend backend;
  Bytes key = Bytes(32, 0x11);
  Bytes nonce = Bytes(24, 0x22);
};

// The shared table: draft-irtf-cfrg-xchacha A.3.1.
TEST_F(BackendTest, MatchesPublishedXChaCha20Poly1305Vectors) {
  for (const auto& v : qm_base::testing::kXChaCha20Poly1305Vectors) {
    SCOPED_TRACE(v.source);
    const Bytes vector_key = unhex(v.key_hex);
    const Bytes iv = unhex(v.nonce_hex);
    const Bytes aad = unhex(v.aad_hex);
    ASSERT_OK_AND_ASSIGN(const Bytes sealed,
                         backend.encrypt_aead(bytes_of(v.plaintext), vector_key, iv, aad));
    EXPECT_EQ(qm_base::hex_encode(sealed), v.sealed_hex);
    ASSERT_OK_AND_ASSIGN(const auto opened, backend.decrypt_aead(sealed, vector_key, iv, aad));
    EXPECT_EQ(std::string(opened.data(), opened.data() + opened.size()), v.plaintext);
  }
}

TEST_F(BackendTest, EmptyPlaintextSealsToTheTagAlone) {
  auto sealed = backend.encrypt_aead({}, key, nonce, {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 16u);
  auto opened = backend.decrypt_aead(*sealed, key, nonce, {});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST_F(BackendTest, AnyChangedByteFailsToOpen) {
  const Bytes aad = {1, 2, 3};
  auto sealed = backend.encrypt_aead(bytes_of("payload"), key, nonce, aad);
  ASSERT_TRUE(sealed);
  auto expect_refused = [&](ByteView ct, ByteView n, ByteView a) {
    auto opened = backend.decrypt_aead(ct, key, n, a);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, VaultCryptoError::Kind::DecryptionFailed);
  };
  for (std::size_t i = 0; i < sealed->size(); ++i) {  // ciphertext and tag
    Bytes altered = *sealed;
    altered[i] ^= 0x01;
    expect_refused(altered, nonce, aad);
  }
  Bytes other_nonce = nonce;
  other_nonce[23] ^= 0x80;
  expect_refused(*sealed, other_nonce, aad);
  expect_refused(*sealed, nonce, Bytes{1, 2, 4});
  expect_refused(ByteView(*sealed).first(15), nonce, aad);
  expect_refused({}, nonce, aad);
}

TEST_F(BackendTest, WrongKeyLengthIsReportedBeforeTheNonce) {
  for (std::size_t len : {31u, 33u, 0u}) {
    const Bytes bad_key(len, 1);
    auto sealed = backend.encrypt_aead(bytes_of("x"), bad_key, Bytes(3, 0), {});
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().message(), "Encryption failed: Invalid Length");
    auto opened = backend.decrypt_aead(Bytes(40, 0), bad_key, Bytes(3, 0), {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "Decryption failed: Invalid Length");
  }
}

// A nonce of another length is the caller's mistake, reported as a value
// before the cipher runs, never thrown.
TEST_F(BackendTest, NonceOfAnotherLengthIsInvalidInput) {
  for (std::size_t len : {12u, 23u, 25u, 0u}) {
    EXPECT_ERROR(backend.encrypt_aead(bytes_of("x"), key, Bytes(len, 0), {}),
                 VaultCryptoError::Kind::InvalidInput, "Invalid input: nonce must be 24 bytes");
    EXPECT_ERROR(backend.decrypt_aead(Bytes(40, 0), key, Bytes(len, 0), {}),
                 VaultCryptoError::Kind::InvalidInput, "Invalid input: nonce must be 24 bytes");
  }
}

TEST_F(BackendTest, RandomSource) {
  EXPECT_TRUE(backend.generate_random(0).empty());
  EXPECT_EQ(backend.generate_random(24).size(), 24u);
  const auto a = backend.generate_vmk();
  const auto b = backend.generate_vmk();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_FALSE(qm_base::ct_equal(a, b));
}

TEST_F(BackendTest, Argon2idRefusesShortSalts) {
  auto refused = backend.derive_key_argon2id(bytes_of("pw"), Bytes(7, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "KDF failed: salt is too short");
}

// The shared table of pinned Argon2id keys at the stored cost (64 MiB each).
TEST_F(BackendTest, Argon2idMatchesThePinnedVectors) {
  for (const auto& v : qm_base::testing::kArgon2idVectors) {
    SCOPED_TRACE(v.source);
    ASSERT_EQ(v.cost.memory_kib, kArgon2MemoryKib);
    ASSERT_OK_AND_ASSIGN(const auto derived,
                         backend.derive_key_argon2id(bytes_of(v.password), bytes_of(v.salt)));
    EXPECT_EQ(qm_base::hex_encode(derived.span()), v.key_hex);
  }
}

// Argon2id at 64 MiB against an independent implementation: libsodium has
// the same function (with 16-byte salts and one lane only), so equal output
// proves the version, passes, memory and lanes.
TEST_F(BackendTest, Argon2idMatchesAnIndependentImplementation) {
  const Bytes salt = unhex("000102030405060708090a0b0c0d0e0f");
  auto derived = backend.derive_key_argon2id(bytes_of("correct horse"), salt);
  ASSERT_TRUE(derived);
  ASSERT_EQ(derived->size(), 32u);
  std::uint8_t expected[32];
  const std::string password = "correct horse";
  ASSERT_EQ(crypto_pwhash(expected, sizeof expected, password.data(), password.size(), salt.data(),
                          3, 65536ull * 1024, crypto_pwhash_ALG_ARGON2ID13),
            0);
  EXPECT_TRUE(qm_base::ct_equal(derived->span(), expected));

  auto empty_password = backend.derive_key_argon2id({}, Bytes(8, 9));
  EXPECT_TRUE(empty_password);
}

}  // namespace
}  // namespace qm_vault_core
