// The adapter gives the cryptography core the vault store's production
// backend: the published cipher vector, the production Argon2id cost, and
// error cases carried across unchanged.
#include "qm_bindings/chacha_crypto_adapter.h"

#include <gtest/gtest.h>

#include <string>

#include "qm_base/encoding.h"
#include "qm_crypto/mnemonic.h"

namespace qm_bindings {
namespace {

using Kind = qm_crypto::VaultCryptoError::Kind;
using qm_crypto::Bytes;

Bytes hex(std::string_view text) { return qm_base::hex_decode(text).value(); }

qm_crypto::ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// draft-irtf-cfrg-xchacha, appendix A.3.1.
TEST(ChaChaCryptoAdapter, XChaCha20Poly1305DraftVector) {
  const ChaChaCryptoAdapter backend;
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.";
  const Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  const Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const Bytes nonce = hex("404142434445464748494a4b4c4d4e4f5051525354555657");
  auto sealed = backend.encrypt_aead(bytes_of(plaintext), key, nonce, aad);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(qm_base::hex_encode(*sealed),
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
            "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
            "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
            "21f9664c97637da9768812f615c68b13b52e"
            "c0875924c1c7987947deafd8780acf49");
  auto opened = backend.decrypt_aead(*sealed, key, nonce, aad);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(std::string(opened->span().begin(), opened->span().end()), plaintext);

  Bytes altered = *sealed;
  altered[0] ^= 1;
  auto refused = backend.decrypt_aead(altered, key, nonce, aad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Kind::DecryptionFailed);
}

TEST(ChaChaCryptoAdapter, ErrorCasesCrossUnchanged) {
  const ChaChaCryptoAdapter backend;
  auto wrong_key = backend.encrypt_aead(Bytes{1}, Bytes(31, 0), Bytes(24, 0), {});
  ASSERT_FALSE(wrong_key.has_value());
  EXPECT_EQ(wrong_key.error().kind, Kind::EncryptionFailed);
  EXPECT_EQ(wrong_key.error().detail, "Invalid Length");

  auto wrong_nonce = backend.encrypt_aead(Bytes{1}, Bytes(32, 0), Bytes(23, 0), {});
  ASSERT_FALSE(wrong_nonce.has_value());
  EXPECT_EQ(wrong_nonce.error().kind, Kind::EncryptionFailed);
  EXPECT_EQ(backend.decrypt_aead(Bytes(17, 0), Bytes(32, 0), Bytes(25, 0), {}).error().kind,
            Kind::DecryptionFailed);
  EXPECT_EQ(backend.decrypt_aead(Bytes(15, 0), Bytes(32, 0), Bytes(24, 0), {}).error().kind,
            Kind::DecryptionFailed);

  // Argon2id refuses a salt under 8 bytes before it spends any memory.
  auto kdf = backend.derive_key_argon2id(bytes_of("pw"), bytes_of("short"));
  ASSERT_FALSE(kdf.has_value());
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
  auto seed = qm_crypto::derive_mnemonic_seed(
      backend,
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about");
  ASSERT_TRUE(seed.has_value());
  EXPECT_EQ(qm_base::hex_encode(seed->span()),
            "54d1644e7450fbd175cd98fea99e465f6fab4572d4bcb1ef247a73095a739cf6");
}

}  // namespace
}  // namespace qm_bindings
