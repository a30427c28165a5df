// Break-zeruz emergency subset sealing, opened here as a recipient would.
#include "qm_crypto/break_zeruz.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "qm_base/testing.h"
#include "qm_crypto/testing_backend.h"

namespace qm_crypto {
namespace {

using Kind = BreakZeruzError::Kind;

struct Recipient {
  std::array<std::uint8_t, 32> secret{};
  std::array<std::uint8_t, 32> public_key{};
  Recipient() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    randombytes_buf(secret.data(), secret.size());
    crypto_scalarmult_base(public_key.data(), secret.data());
  }
};

// The opening the layout fixes for the recipient.
qm_base::Result<SecretBytes, BreakZeruzError> open_blob(const VaultCryptoBackend& backend,
                                                        const Recipient& r, ByteView blob,
                                                        std::string_view aad) {
  if (blob.size() < break_zeruz::kBlobOverhead)
    return qm_base::make_unexpected(BreakZeruzError{Kind::BlobTooShort});
  std::array<std::uint8_t, 32> shared{};
  if (crypto_scalarmult(shared.data(), r.secret.data(), blob.data()) != 0) {
    return qm_base::make_unexpected(BreakZeruzError{Kind::AeadFailed});
  }
  Bytes salt(blob.begin(), blob.begin() + 32);
  salt.insert(salt.end(), r.public_key.begin(), r.public_key.end());
  const SecretBytes key = hkdf_sha256_32(shared, salt, as_bytes(break_zeruz::kSealInfo));
  auto opened =
      backend.decrypt_aead(blob.subspan(56), key.span(), blob.subspan(32, 24), as_bytes(aad));
  if (!opened) return qm_base::make_unexpected(BreakZeruzError{Kind::AeadFailed});
  return std::move(*opened);
}

TEST(BreakZeruz, SealAndOpen) {
  testing::TestCryptoBackend backend;
  const Recipient recipient;
  const std::string subset = R"({"blood_type":"O+","code_status":"full"})";
  auto blob = break_zeruz::seal_emergency_subset(backend, as_bytes(subset), recipient.public_key);
  ASSERT_OK(blob);
  EXPECT_EQ(blob->size(), subset.size() + 72);
  auto opened = open_blob(backend, recipient, *blob, break_zeruz::kAssociatedData);
  ASSERT_OK(opened);
  EXPECT_EQ(std::string(opened->span().begin(), opened->span().end()), subset);

  // Fresh ephemeral key and nonce on every seal.
  ASSERT_OK_AND_ASSIGN(auto again, break_zeruz::seal_emergency_subset(backend, as_bytes(subset),
                                                                      recipient.public_key));
  EXPECT_FALSE(std::equal(blob->begin(), blob->begin() + 32, again.begin()));
  EXPECT_FALSE(std::equal(blob->begin() + 32, blob->begin() + 56, again.begin() + 32));
  EXPECT_FALSE(std::equal(blob->begin() + 56, blob->end(), again.begin() + 56));

  for (std::size_t i : {std::size_t{0}, std::size_t{40}, blob->size() - 1}) {
    Bytes changed = *blob;
    changed[i] ^= 1;
    EXPECT_FALSE(open_blob(backend, recipient, changed, break_zeruz::kAssociatedData).has_value())
        << i;
  }
  EXPECT_ERROR_TEXT(open_blob(backend, recipient, *blob, "zp-break-zeruz-emergency-subset-v2"),
                    "aead failed");
  EXPECT_ERROR_TEXT(
      open_blob(backend, recipient, ByteView(*blob).first(71), break_zeruz::kAssociatedData),
      "sealed blob too short");
}

TEST(BreakZeruz, EmptySubsetIs72Bytes) {
  testing::TestCryptoBackend backend;
  const Recipient recipient;
  auto blob = break_zeruz::seal_emergency_subset(backend, {}, recipient.public_key);
  ASSERT_OK(blob);
  EXPECT_EQ(blob->size(), 72u);
  ASSERT_OK_AND_ASSIGN(const SecretBytes opened,
                       open_blob(backend, recipient, *blob, break_zeruz::kAssociatedData));
  EXPECT_EQ(opened.size(), 0u);
}

TEST(BreakZeruz, RecipientKeyChecks) {
  testing::TestCryptoBackend backend;
  EXPECT_ERROR_TEXT(break_zeruz::seal_emergency_subset(backend, {}, Bytes(31, 9)),
                    "recipient key is not 32 bytes");
  EXPECT_ERROR_KIND(break_zeruz::seal_emergency_subset(backend, {}, Bytes(33, 9)),
                    Kind::RecipientKeyLength);
  // Low-order keys give a shared secret anyone can compute: refused.
  Bytes order_four(32, 0);
  order_four[0] = 1;
  EXPECT_ERROR_KIND(break_zeruz::seal_emergency_subset(backend, {}, Bytes(32, 0)),
                    Kind::RecipientKeyWeak);
  EXPECT_ERROR_KIND(break_zeruz::seal_emergency_subset(backend, {}, order_four),
                    Kind::RecipientKeyWeak);
}

// The test backend with a cipher that refuses to seal.
class FailingSealBackend final : public VaultCryptoBackend {
 public:
  SecretBytes generate_vmk() const override { return inner_.generate_vmk(); }
  Bytes generate_random(std::size_t n) const override { return inner_.generate_random(n); }
  VaultCryptoResult<Bytes> encrypt_aead(ByteView, ByteView, ByteView, ByteView) const override {
    return qm_base::make_unexpected(
        VaultCryptoError{VaultCryptoError::Kind::EncryptionFailed, "cipher detail"});
  }
  VaultCryptoResult<SecretBytes> decrypt_aead(ByteView c, ByteView k, ByteView n,
                                              ByteView a) const override {
    return inner_.decrypt_aead(c, k, n, a);
  }
  VaultCryptoResult<SecretBytes> derive_key_argon2id(ByteView p, ByteView s) const override {
    return inner_.derive_key_argon2id(p, s);
  }

 private:
  testing::TestCryptoBackend inner_;
};

TEST(BreakZeruz, BackendFailureIsCrypto) {
  FailingSealBackend backend;
  const Recipient recipient;
  const auto result =
      break_zeruz::seal_emergency_subset(backend, as_bytes("x"), recipient.public_key);
  ASSERT_IS_ERROR(result);
  EXPECT_ERROR_KIND(result, Kind::Crypto);
  EXPECT_EQ(result.error().crypto.detail, "cipher detail");
  EXPECT_ERROR_TEXT(result, "aead failed");
}

}  // namespace
}  // namespace qm_crypto
