// Trusted-device transfer: handing a VMK shard from one of the person's
// trusted devices to another over an untrusted channel.
//
// Each exchange uses a fresh X25519 key pair per side; the transfer key is
// derive_subkey(X25519 shared secret, "trusted-device-shard"), and the shard
// is sealed with XChaCha20-Poly1305 through the crypto backend, the format
// version bound into the associated data ("trusted-device-shard:v<version>").
// Two signed statements by the Individual DID key travel beside it: one to be
// shown as a QR code, one to authenticate.
//
// No state; a key pair may be shared between threads for reading.
#pragma once

#include <qm_base/env.h>
#include <qm_base/result.h>
#include <qm_base/secret.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qm_crypto/bytes.h"
#include "qm_crypto/identity.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {

// An X25519 key pair; the private key is wiped when the pair is destroyed.
// Move-only.
struct X25519KeyPair {
  qm_base::SecretArray<32> secret;
  std::array<std::uint8_t, 32> public_key{};

  // A new pair whose private key comes from the environment's random source
  // (a failing source is a ProgrammingError).
  static X25519KeyPair generate(const qm_base::Env& env = qm_base::Env::system());
  // The public key as 64 lower-case hex digits.
  std::string public_key_hex() const;
  // The 32-byte transfer key agreed with the remote public key. Returns
  // InvalidInput "remote pubkey is a low-order point" when the agreement
  // gives the all-zero secret that anyone could compute.
  VaultCryptoResult<SecretBytes> derive_shared_key(
      const std::array<std::uint8_t, 32>& remote_public_key) const;
};

// A statement signed by the Individual DID key. The QR payload and the
// authentication share this shape and differ in the signed prefix.
struct TrustedDeviceStatement {
  std::string did;            // the signing Individual DID
  std::string data;           // the caller's text, signed unchanged
  std::uint32_t value = 0;    // the caller's number, signed in decimal
  std::string timestamp;      // current UTC time, RFC 3339
  std::string signature_hex;  // 128 lower-case hex digits
  bool operator==(const TrustedDeviceStatement&) const = default;
};
using TrustedDeviceQRPayload = TrustedDeviceStatement;
using TrustedDeviceAuth = TrustedDeviceStatement;

struct EncryptedShardTransfer {
  Bytes ciphertext;               // 24-byte nonce || ciphertext with tag
  std::string sender_pubkey_hex;  // the sender's X25519 public key, lower-case hex
  std::uint32_t version = 0;      // bound into the associated data
};

namespace trusted_device {

// The signed texts: "trusted-device-qr:" / "trusted-device-auth:" followed by
// did ":" data ":" value ":" timestamp, nothing escaped.
std::string qr_payload_message(const TrustedDeviceQRPayload& payload);
std::string auth_message(const TrustedDeviceAuth& auth);

// Signs a QR statement now. WrongSubjectClass unless the key pair is Individual.
DidResult<TrustedDeviceQRPayload> generate_qr_payload(
    const DidKeyPair& individual, std::string_view data, std::uint32_t value,
    const qm_base::Env& env = qm_base::Env::system());
// Signs an authentication statement now. WrongSubjectClass unless the key pair is Individual.
DidResult<TrustedDeviceAuth> create_trusted_device_auth(
    const DidKeyPair& individual, std::string_view data, std::uint32_t value,
    const qm_base::Env& env = qm_base::Env::system());

// Seals the shard for the remote public key (hex of either case). Errors:
// InvalidInput "bad remote pubkey hex", "remote pubkey must be 32 bytes",
// "remote pubkey is a low-order point"; the backend's failures unchanged.
VaultCryptoResult<EncryptedShardTransfer> encrypt_shard_for_transfer(
    const VaultCryptoBackend& backend, ByteView shard, const X25519KeyPair& own,
    std::string_view remote_public_key_hex, std::uint32_t version);

// Opens a transfer with the own key pair. Errors: InvalidInput "bad sender
// pubkey hex", "sender pubkey must be 32 bytes", "sender pubkey is a
// low-order point", "ciphertext too short for nonce"; the backend's
// decryption failure for a wrong key, version or ciphertext.
VaultCryptoResult<SecretBytes> decrypt_shard_from_transfer(const VaultCryptoBackend& backend,
                                                           const EncryptedShardTransfer& transfer,
                                                           const X25519KeyPair& own);

}  // namespace trusted_device
}  // namespace qm_crypto
