#include "qm_transport/snapshot_crypto.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>

#include "qm_base/crypto_vectors.h"
#include "qm_base/testing.h"

namespace qm_transport {
namespace {

using K = SnapshotCryptoErrorKind;

Bytes hex(std::string_view text) { return qm_base::hex_decode(text).value(); }

TEST(XChaChaSnapshotCryptoTest, PublishedVectorsSealAndOpen) {
  const XChaChaSnapshotCrypto crypto;
  for (const auto& v : qm_base::testing::kXChaCha20Poly1305Vectors) {
    const Bytes key = hex(v.key_hex), nonce = hex(v.nonce_hex), aad = hex(v.aad_hex);
    ASSERT_OK_AND_ASSIGN(const Bytes sealed,
                         crypto.encrypt_aead(qm_base::as_bytes(v.plaintext), key, nonce, aad));
    EXPECT_EQ(qm_base::hex_encode(sealed), v.sealed_hex) << v.source;
    ASSERT_OK_AND_ASSIGN(const qm_base::SecretBytes opened,
                         crypto.decrypt_aead(sealed, key, nonce, aad));
    EXPECT_EQ(std::string(opened.span().begin(), opened.span().end()), v.plaintext);

    Bytes tampered = sealed;
    tampered[3] ^= 1;
    EXPECT_ERROR(crypto.decrypt_aead(tampered, key, nonce, aad), K::DecryptFailed,
                 "decrypt failed (wrong key, wrong version or tampered)");
  }
}

TEST(XChaChaSnapshotCryptoTest, LengthsAreCheckedKeyFirst) {
  const XChaChaSnapshotCrypto crypto;
  const Bytes key(32, 1), nonce(24, 2), short_key(31, 1), short_nonce(12, 2);
  EXPECT_ERROR(crypto.encrypt_aead({}, short_key, short_nonce, {}), K::BadKeyLength,
               "bad key length");
  EXPECT_ERROR(crypto.encrypt_aead({}, key, short_nonce, {}), K::BadNonceLength,
               "bad nonce length");
  EXPECT_ERROR(crypto.decrypt_aead(Bytes(16), short_key, nonce, {}), K::BadKeyLength,
               "bad key length");
  EXPECT_ERROR(crypto.decrypt_aead(Bytes(5), key, nonce, {}), K::DecryptFailed,
               "decrypt failed (wrong key, wrong version or tampered)");
  ASSERT_OK_AND_ASSIGN(const Bytes random, crypto.generate_random(24));
  EXPECT_EQ(random.size(), 24u);
}

}  // namespace
}  // namespace qm_transport
