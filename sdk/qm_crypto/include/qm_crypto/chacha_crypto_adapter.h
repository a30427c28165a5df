// The production crypto backend that the core interface hands to the
// cryptography core's operations (key-custody wraps, shard protection, the
// escrow wrap, the phrase seed).
//
// XChaCha20-Poly1305 with a 32-byte key and a 24-byte nonce, the 16-byte tag
// after the ciphertext; Argon2id version 0x13 with memory 65,536 KiB, 3
// passes, parallelism 1 and 32 bytes out, no secret value and no associated
// data; randomness from the operating system. No wrap records these Argon2id
// parameters: they are part of every stored format and never change.
// Each derivation needs 64 MiB for its duration.
//
// Holds no state; may be shared and called from any thread.
#pragma once

#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {

class ChaChaCryptoAdapter final : public VaultCryptoBackend {
 public:
  // 32 bytes from the operating system's random source.
  SecretBytes generate_vmk() const override;
  // n bytes from the operating system's random source (empty for 0).
  Bytes generate_random(std::size_t n) const override;
  // The ciphertext with its tag. EncryptionFailed "Invalid Length" for a key
  // that is not 32 bytes; EncryptionFailed for a nonce that is not 24 bytes.
  VaultCryptoResult<Bytes> encrypt_aead(ByteView plaintext, ByteView key, ByteView nonce,
                                        ByteView associated_data) const override;
  // The plaintext. DecryptionFailed for a wrong key, nonce or associated
  // data, altered bytes, or wrong sizes.
  [[nodiscard]] VaultCryptoResult<SecretBytes> decrypt_aead(
      ByteView ciphertext, ByteView key, ByteView nonce, ByteView associated_data) const override;
  // The 32-byte Argon2id key. KdfFailed carrying libargon2's message when it
  // refuses the inputs.
  VaultCryptoResult<SecretBytes> derive_key_argon2id(ByteView password,
                                                     ByteView salt) const override;
};

}  // namespace qm_crypto
