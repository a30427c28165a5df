// The production backend: XChaCha20-Poly1305 against the published vector,
// its refusals, the random source, and Argon2id against libsodium's
// independent implementation of the same parameters.
#include "qm_vault_core/crypto_backend.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto_internal.h"
#include "qm_base/encoding.h"

namespace qm_vault_core {
namespace {

Bytes unhex(std::string_view text) { return *detail::hex_decode(text); }
ByteView bytes_of(std::string_view text) { return qm_base::as_bytes(text); }

class BackendTest : public ::testing::Test {
 protected:
  ChaChaVaultCryptoBackend backend;
  Bytes key = Bytes(32, 0x11);
  Bytes nonce = Bytes(24, 0x22);
};

// draft-irtf-cfrg-xchacha, appendix A.3.1.
TEST_F(BackendTest, MatchesPublishedXChaCha20Poly1305Vector) {
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  const Bytes aad = unhex("50515253c0c1c2c3c4c5c6c7");
  const Bytes vector_key =
      unhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const Bytes iv = unhex("404142434445464748494a4b4c4d4e4f5051525354555657");
  const std::string expected =
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
      "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
      "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
      "21f9664c97637da9768812f615c68b13b52e"
      "c0875924c1c7987947deafd8780acf49";
  auto sealed = backend.encrypt_aead(bytes_of(plaintext), vector_key, iv, aad);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(qm_base::hex_encode(*sealed), expected);
  auto opened = backend.decrypt_aead(*sealed, vector_key, iv, aad);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->data(), opened->data() + opened->size()), plaintext);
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
    EXPECT_EQ(sealed.error().to_string(), "Encryption failed: Invalid Length");
    auto opened = backend.decrypt_aead(Bytes(40, 0), bad_key, Bytes(3, 0), {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().to_string(), "Decryption failed: Invalid Length");
  }
}

TEST_F(BackendTest, NonceOfAnotherLengthIsRefusedBeforeTheCipher) {
  EXPECT_THROW((void)backend.encrypt_aead(bytes_of("x"), key, Bytes(12, 0), {}),
               qm_base::ProgrammingError);
  EXPECT_THROW((void)backend.decrypt_aead(Bytes(40, 0), key, Bytes(25, 0), {}),
               qm_base::ProgrammingError);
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
  EXPECT_EQ(refused.error().to_string(), "KDF failed: salt is too short");
}

// The one slow test: Argon2id at 64 MiB. libsodium implements the same
// function independently (with 16-byte salts and one lane only), so equal
// output proves the version, passes, memory and lanes.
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
