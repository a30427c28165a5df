// The production crypto backend of the vault store.
//
// ChaChaVaultCryptoBackend seals and opens with XChaCha20-Poly1305 (32-byte
// key, 24-byte nonce, 16-byte tag appended), draws VMKs and nonces from the
// operating system's random source (getrandom), and stretches secrets with
// Argon2id (version 0x13, 64 MiB, 3 passes, 1 lane, 32-byte output, no secret
// value and no associated data). These parameters are stored in no wrap
// record: a key derived here is reproducible only with these exact values, so
// they can never change.
//
// Thread-safety: the backend has no state; one instance may be shared by every
// open store and called from any thread at once.
#pragma once

#include "qm_vault_core/crypto.h"

namespace qm_vault_core {

// Argon2id parameters fixed by the backend; part of every derived key.
inline constexpr std::uint32_t kArgon2MemoryKib = 65536;
inline constexpr std::uint32_t kArgon2Passes = 3;
inline constexpr std::uint32_t kArgon2Lanes = 1;
inline constexpr std::size_t kArgon2OutputLen = 32;

class ChaChaVaultCryptoBackend final : public VaultCryptoBackend {
 public:
  ChaChaVaultCryptoBackend();

  // Returns 32 random bytes. A failing random source is a fatal fault of the
  // system: throws qm_base::ProgrammingError, never returns weak bytes.
  [[nodiscard]] qm_base::SecretBytes generate_vmk() const override;
  // Returns `n` random bytes; n = 0 gives none without touching the source.
  // Throws qm_base::ProgrammingError if the random source fails.
  [[nodiscard]] Bytes generate_random(std::size_t n) const override;
  // Returns ciphertext || tag (plaintext length + 16 bytes). A key that is not
  // 32 bytes gives EncryptionFailed "Invalid Length", then a nonce that is not
  // 24 bytes InvalidInput "nonce must be 24 bytes", both before any cipher
  // call; a plaintext beyond the cipher's limit gives EncryptionFailed.
  [[nodiscard]] qm_base::Result<Bytes, VaultCryptoError> encrypt_aead(ByteView plaintext,
                                                                      ByteView key, ByteView nonce,
                                                                      ByteView aad) const override;
  // Returns the plaintext (input length - 16 bytes). A key that is not 32
  // bytes gives DecryptionFailed "Invalid Length", then a nonce that is not 24
  // bytes InvalidInput "nonce must be 24 bytes"; input under 16 bytes, a wrong
  // key, nonce or associated data, or any altered byte gives DecryptionFailed
  // with one generic text.
  [[nodiscard]] qm_base::Result<qm_base::SecretBytes, VaultCryptoError> decrypt_aead(
      ByteView ciphertext, ByteView key, ByteView nonce, ByteView aad) const override;
  // Returns the 32-byte Argon2id key of `password` and `salt`, or KdfFailed
  // with the fault ("salt is too short" under 8 bytes, "password is too long",
  // "salt is too long" beyond 2^32 - 1 bytes, or Argon2's own description).
  [[nodiscard]] qm_base::Result<qm_base::SecretBytes, VaultCryptoError> derive_key_argon2id(
      ByteView password, ByteView salt) const override;
};

}  // namespace qm_vault_core
