// The cipher and key stretching behind every crypto backend of this
// component: XChaCha20-Poly1305 (libsodium) and Argon2id version 0x13
// (libargon2) at a given cost. The production adapter and the test backend
// differ only in the Argon2id cost they pass.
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

// The cost of every stored format (wraps, shards, phrase seeds). It is recorded
// nowhere: changing it makes every existing wrap unopenable.
inline constexpr Argon2Cost kProductionArgon2Cost{65536, 3, 1, 32};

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
