// The crypto backend that the core interface hands to the cryptography core's
// operations (key-custody wraps, shard protection, the escrow wrap, pairing,
// the emergency-subset seal and the phrase seed).
//
// It forwards each operation to the vault store's production backend, so that
// one cipher, one random source and one Argon2id cost (65,536 KiB, 3 passes,
// 1 lane, 32 bytes out) serve every stored format of the core. Errors keep
// their case and detail text; the adapter never reports an unsupported AEAD
// scheme.
//
// Holds no state; may be shared and called from any thread.
#pragma once

#include "qm_crypto/vault_crypto.h"

namespace qm_bindings {

class ChaChaCryptoAdapter final : public qm_crypto::VaultCryptoBackend {
 public:
  // 32 bytes from the operating system's random source.
  qm_crypto::SecretBytes generate_vmk() const override;
  // n bytes from the operating system's random source (none for 0).
  qm_crypto::Bytes generate_random(std::size_t n) const override;
  // The ciphertext with its 16-byte tag. EncryptionFailed "Invalid Length" for
  // a key that is not 32 bytes; InvalidInput for a nonce that is not 24.
  qm_crypto::VaultCryptoResult<qm_crypto::Bytes> encrypt_aead(
      qm_crypto::ByteView plaintext, qm_crypto::ByteView key, qm_crypto::ByteView nonce,
      qm_crypto::ByteView associated_data) const override;
  // The plaintext. DecryptionFailed for a wrong key, nonce or associated data,
  // altered bytes, or a key or ciphertext of the wrong size; InvalidInput for
  // a nonce that is not 24 bytes.
  [[nodiscard]] qm_crypto::VaultCryptoResult<qm_crypto::SecretBytes> decrypt_aead(
      qm_crypto::ByteView ciphertext, qm_crypto::ByteView key, qm_crypto::ByteView nonce,
      qm_crypto::ByteView associated_data) const override;
  // The 32-byte Argon2id key. KdfFailed with the fault when the inputs are
  // refused (for example "salt is too short").
  qm_crypto::VaultCryptoResult<qm_crypto::SecretBytes> derive_key_argon2id(
      qm_crypto::ByteView password, qm_crypto::ByteView salt) const override;
};

}  // namespace qm_bindings
