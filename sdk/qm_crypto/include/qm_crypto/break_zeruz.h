// Break-zeruz sealing of the emergency subset.
//
// The emergency subset (blood type, emergency contact, code status...) is
// sealed to one responder's X25519 public key, so that only the holder of the
// matching private key can read it and no vault key is shared: an ephemeral
// X25519 agreement, HKDF-SHA256 under "zp-break-zeruz-seal-v1", and an AEAD
// seal through the crypto backend.
//
// Blob layout (no header): ephemeral X25519 public key (32) || nonce (24) ||
// ciphertext with its 16-byte tag. An empty plaintext gives 72 bytes.
// Opening, for the recipient: X25519 of its private key and the ephemeral
// key; HKDF with salt ephemeral key || own public key; XChaCha20-Poly1305 with
// associated data "zp-break-zeruz-emergency-subset-v1".
//
// Stateless; any thread, as far as the backend allows.
#pragma once

#include <qm_base/env.h>
#include <qm_base/result.h>

#include <cstdint>
#include <string>

#include "qm_crypto/bytes.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {

enum class BreakZeruzErrorKind : std::uint8_t {
  Crypto,              // the backend's seal failed; carries `crypto`
  RecipientKeyLength,  // the recipient key is not 32 bytes
  AeadFailed,          // for an opener whose AEAD check fails
  BlobTooShort,        // for an opener given fewer bytes than the layout needs
  RecipientKeyWeak,    // a low-order recipient key: its shared secret is all zeros
};

}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::BreakZeruzErrorKind> {
  using K = qm_crypto::BreakZeruzErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Crypto, "crypto", "aead failed"},
      {K::RecipientKeyLength, "recipient_key_length", "recipient key is not 32 bytes"},
      {K::AeadFailed, "aead_failed", "aead failed"},
      {K::BlobTooShort, "blob_too_short", "sealed blob too short"},
      {K::RecipientKeyWeak, "recipient_key_weak", "recipient key is a low-order point"},
  };
};

namespace qm_crypto {

// The backend's detail carried by Crypto is not shown.
struct BreakZeruzError : qm_base::Error<BreakZeruzErrorKind> {
  using Error::Error;

  VaultCryptoError crypto{VaultCryptoError::Kind::EncryptionFailed};  // Crypto only

  static BreakZeruzError from_crypto(VaultCryptoError cause) {
    BreakZeruzError error(Kind::Crypto);
    error.crypto = std::move(cause);
    return error;
  }

  friend bool operator==(const BreakZeruzError& a, const BreakZeruzError& b) {
    return static_cast<const Error&>(a) == static_cast<const Error&>(b) && a.crypto == b.crypto;
  }
};

namespace break_zeruz {

inline constexpr std::string_view kSealInfo = "zp-break-zeruz-seal-v1";
inline constexpr std::string_view kAssociatedData = "zp-break-zeruz-emergency-subset-v1";
inline constexpr std::size_t kBlobOverhead = 72;

// Seals the plaintext to the recipient's X25519 public key with a fresh
// ephemeral key and nonce. Returns the blob, or RecipientKeyLength (before
// any random bytes are drawn), RecipientKeyWeak, or Crypto. The ephemeral key
// comes from the environment (a failing source is a ProgrammingError), the
// nonce from the backend.
qm_base::Result<Bytes, BreakZeruzError> seal_emergency_subset(
    const VaultCryptoBackend& backend, ByteView plaintext, ByteView recipient_public_key,
    const qm_base::Env& env = qm_base::Env::system());

}  // namespace break_zeruz
}  // namespace qm_crypto
