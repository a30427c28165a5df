// The cipher and key stretching behind the component's test backend:
// XChaCha20-Poly1305 (libsodium) and Argon2id version 0x13 (libargon2) at a
// cost the test chooses. Production code gets its backend from the core
// interface, which forwards to the vault store's.
#pragma once

#include <cstdint>

#include "qm_crypto/vault_crypto.h"

namespace qm_crypto::detail {

struct Argon2Cost {
  std::uint32_t memory_kib;
  std::uint32_t passes;
  std::uint32_t lanes;
  std::uint32_t output_len;
};

// The ciphertext with its 16-byte tag. EncryptionFailed "Invalid Length" for a
// key that is not 32 bytes, EncryptionFailed for a nonce that is not 24 bytes.
VaultCryptoResult<Bytes> xchacha20poly1305_seal(ByteView plaintext, ByteView key, ByteView nonce,
                                                ByteView associated_data);

// The plaintext. DecryptionFailed for any failure, wrong sizes included.
VaultCryptoResult<SecretBytes> xchacha20poly1305_open(ByteView ciphertext, ByteView key,
                                                      ByteView nonce, ByteView associated_data);

// Argon2id (no secret value, no associated data). KdfFailed carrying
// libargon2's message when it refuses the inputs or the cost.
VaultCryptoResult<SecretBytes> argon2id(ByteView password, ByteView salt, const Argon2Cost& cost);

}  // namespace qm_crypto::detail
