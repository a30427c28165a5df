// Trusted-device transfer: signed statements and shard sealing between devices.
#include "qm_crypto/trusted_device.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>
#include <qm_base/unicode.h>

#include "internal.h"
#include "qm_base/testing.h"
#include "qm_crypto/testing_backend.h"

namespace qm_crypto {
namespace {

namespace td = trusted_device;

bool signature_valid(const DidKeyPair& key, const std::string& message,
                     const std::string& signature_hex) {
  const auto signature = qm_base::hex_decode(signature_hex);
  return signature &&
         detail::ed25519_verify_strict(*signature, key.public_key(), as_bytes(message));
}

TEST(TrustedDevice, SignedStatements) {
  const DidKeyPair individual = DidKeyPair::generate_individual();
  ASSERT_OK_AND_ASSIGN(const auto qr, td::generate_qr_payload(individual, "a:b", 7));
  EXPECT_EQ(qr.did, individual.did().id);
  EXPECT_EQ(td::qr_payload_message(qr),
            "trusted-device-qr:" + individual.did().id + ":a:b:7:" + qr.timestamp);
  EXPECT_TRUE(signature_valid(individual, td::qr_payload_message(qr), qr.signature_hex));
  EXPECT_EQ(qr.signature_hex.size(), 128u);

  ASSERT_OK_AND_ASSIGN(const auto auth, td::create_trusted_device_auth(individual, "a:b", 7));
  EXPECT_TRUE(signature_valid(individual, td::auth_message(auth), auth.signature_hex));
  EXPECT_FALSE(signature_valid(individual, td::qr_payload_message(auth), auth.signature_hex));

  const DidKeyPair device = DidKeyPair::generate_device();
  const auto refused = td::generate_qr_payload(device, "x", 1);
  ASSERT_IS_ERROR(refused);
  EXPECT_ERROR_TEXT(refused, "Wrong subject class: expected individual, got device");
  EXPECT_ERROR_KIND(td::create_trusted_device_auth(device, "x", 1),
                    DidError::Kind::WrongSubjectClass);
}

TEST(TrustedDevice, ShardTransferBetweenTwoDevices) {
  testing::TestCryptoBackend backend;
  const X25519KeyPair a = X25519KeyPair::generate();
  const X25519KeyPair b = X25519KeyPair::generate();
  ASSERT_OK_AND_ASSIGN(const auto a_to_b, a.derive_shared_key(b.public_key));
  ASSERT_OK_AND_ASSIGN(const auto b_to_a, b.derive_shared_key(a.public_key));
  EXPECT_TRUE(ct_equal(a_to_b.span(), b_to_a.span()));

  const Bytes shard(32, 0x5C);
  auto transfer = td::encrypt_shard_for_transfer(backend, shard, a,
                                                 qm_base::ascii_upper(b.public_key_hex()), 2);
  ASSERT_OK(transfer);
  EXPECT_EQ(transfer->ciphertext.size(), 24 + 32 + 16u);
  EXPECT_EQ(transfer->sender_pubkey_hex, a.public_key_hex());
  auto opened = td::decrypt_shard_from_transfer(backend, *transfer, b);
  ASSERT_OK(opened);
  EXPECT_TRUE(ct_equal(opened->span(), shard));

  auto other_version = *transfer;
  other_version.version = 1;
  EXPECT_ERROR_KIND(td::decrypt_shard_from_transfer(backend, other_version, b),
                    VaultCryptoError::Kind::DecryptionFailed);
  EXPECT_ERROR_KIND(td::decrypt_shard_from_transfer(backend, *transfer, X25519KeyPair::generate()),
                    VaultCryptoError::Kind::DecryptionFailed);
  auto short_blob = *transfer;
  short_blob.ciphertext.resize(23);
  {
    auto failed = td::decrypt_shard_from_transfer(backend, short_blob, b);
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "ciphertext too short for nonce");
  }
}

TEST(TrustedDevice, PeerKeyChecks) {
  testing::TestCryptoBackend backend;
  const X25519KeyPair a = X25519KeyPair::generate();
  const std::pair<std::string, std::string> cases[] = {
      {std::string(62, 'a'), "remote pubkey must be 32 bytes"},
      {std::string(63, 'a'), "bad remote pubkey hex"},
      {std::string(63, 'a') + "g", "bad remote pubkey hex"},
      {std::string(64, '0'), "remote pubkey is a low-order point"},
  };
  for (const auto& [hex, detail] : cases) {
    auto result = td::encrypt_shard_for_transfer(backend, Bytes(32, 1), a, hex, 1);
    ASSERT_IS_ERROR(result) << hex;
    EXPECT_EQ(result.error(), (VaultCryptoError{VaultCryptoError::Kind::InvalidInput, detail}));
    EXPECT_ERROR_TEXT(result, "Invalid input");
  }
  EncryptedShardTransfer transfer{Bytes(60, 0), "zz", 1};
  {
    auto failed = td::decrypt_shard_from_transfer(backend, transfer, a);
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "bad sender pubkey hex");
  }
  transfer.sender_pubkey_hex = std::string(62, '1');
  {
    auto failed = td::decrypt_shard_from_transfer(backend, transfer, a);
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "sender pubkey must be 32 bytes");
  }
}

}  // namespace
}  // namespace qm_crypto
