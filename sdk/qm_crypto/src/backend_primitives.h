// The cipher and key stretching behind the component's test backend:
// XChaCha20-Poly1305 and Argon2id version 0x13 from qm_base (the one
// implementation of each), at an Argon2id cost the test chooses. Production
// code gets its backend from the core interface, which forwards to the vault
// store's.
#pragma once

#include <qm_base/argon2id.h>

#include <cstdint>

#include "qm_crypto/vault_crypto.h"

namespace qm_crypto::detail {

using Argon2Cost = qm_base::Argon2idCost;

// The ciphertext with its 16-byte tag. EncryptionFailed "Invalid Length" for a
// key that is not 32 bytes, then InvalidInput "nonce must be 24 bytes" for a
// nonce that is not 24 bytes, both before the cipher runs.
VaultCryptoResult<Bytes> xchacha20poly1305_seal(ByteView plaintext, ByteView key, ByteView nonce,
                                                ByteView associated_data);

// The plaintext. InvalidInput "nonce must be 24 bytes" for a nonce that is
// not 24 bytes (with a 32-byte key); DecryptionFailed for any other failure,
// a wrong key size included.
VaultCryptoResult<SecretBytes> xchacha20poly1305_open(ByteView ciphertext, ByteView key,
                                                      ByteView nonce, ByteView associated_data);

// Argon2id (no secret value, no associated data). KdfFailed carrying
// libargon2's message when it refuses the inputs or the cost.
VaultCryptoResult<SecretBytes> argon2id(ByteView password, ByteView salt, const Argon2Cost& cost);

}  // namespace qm_crypto::detail
