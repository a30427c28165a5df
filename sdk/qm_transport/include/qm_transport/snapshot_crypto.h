// The one authenticated-encryption interface through which snapshot blobs,
// history segments and bundle chunks are sealed and opened, and its
// XChaCha20-Poly1305 implementation.
//
// Failures are values with fixed texts; an open that fails says nothing about
// why, and hands out no partial plaintext. Opened plaintext is held in a
// SecretBytes and wiped when dropped.
//
// Thread safety: `XChaChaSnapshotCrypto` keeps no state; any thread.
#pragma once

#include <qm_base/error.h>
#include <qm_base/result.h>
#include <qm_base/secret.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qm_transport {

enum class SnapshotCryptoErrorKind : std::uint8_t {
  BadKeyLength,
  BadNonceLength,
  EncryptFailed,
  DecryptFailed,
  RandomFailed,
};

}  // namespace qm_transport

template <>
struct qm_base::ErrorCases<qm_transport::SnapshotCryptoErrorKind> {
  using K = qm_transport::SnapshotCryptoErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::BadKeyLength, "bad_key_length", "bad key length"},
      {K::BadNonceLength, "bad_nonce_length", "bad nonce length"},
      {K::EncryptFailed, "encrypt_failed", "encrypt failed"},
      {K::DecryptFailed, "decrypt_failed", "decrypt failed (wrong key, wrong version or tampered)"},
      {K::RandomFailed, "random_failed", "random source failed"},
  };
};

namespace qm_transport {

struct SnapshotCryptoError : qm_base::Error<SnapshotCryptoErrorKind> {
  using Error::Error;
};

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class SnapshotCrypto {
 public:
  virtual ~SnapshotCrypto() = default;

  // `count` bytes from a secure random source.
  virtual qm_base::Result<Bytes, SnapshotCryptoError> generate_random(std::size_t count) const = 0;
  // The ciphertext followed by its 16-byte tag.
  virtual qm_base::Result<Bytes, SnapshotCryptoError> encrypt_aead(ByteView plaintext, ByteView key,
                                                                   ByteView nonce,
                                                                   ByteView aad) const = 0;
  // The plaintext, or DecryptFailed when the tag does not authenticate.
  virtual qm_base::Result<qm_base::SecretBytes, SnapshotCryptoError> decrypt_aead(
      ByteView sealed, ByteView key, ByteView nonce, ByteView aad) const = 0;
};

// XChaCha20-Poly1305 (IETF): 32-byte keys, 24-byte nonces; the key length is
// checked before the nonce length.
class XChaChaSnapshotCrypto final : public SnapshotCrypto {
 public:
  qm_base::Result<Bytes, SnapshotCryptoError> generate_random(std::size_t count) const override;
  qm_base::Result<Bytes, SnapshotCryptoError> encrypt_aead(ByteView plaintext, ByteView key,
                                                           ByteView nonce,
                                                           ByteView aad) const override;
  qm_base::Result<qm_base::SecretBytes, SnapshotCryptoError> decrypt_aead(
      ByteView sealed, ByteView key, ByteView nonce, ByteView aad) const override;
};

}  // namespace qm_transport
