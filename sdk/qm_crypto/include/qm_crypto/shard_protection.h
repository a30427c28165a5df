// Protection of the iCloud shard (shard 2) and the phrase shard (shard 3).
//
// Shard-2 blob, version 3: 0x03, the 24-byte nonce, then the ciphertext of
// the 32-byte shard with its tag (73 bytes). Its key is HKDF (salt
// "icloud-shard-v3", info "shard-encrypt") over the length-prefixed passkey
// credential public key, binding value and server secret; its associated
// data is "shard-2" || individual DID || 0x03.
//
// Shard 3 is derived from the recovery phrase and the individual DID; it can
// also be sealed under the phrase (Argon2id of the phrase as typed, then HKDF
// salt "shard-derive", info "shard-3-wrap").
//
// Errors are VaultCryptoError, almost all InvalidInput with a fixed detail.
// Derived keys and key inputs are wiped on every path. Stateless.
#pragma once

#include <string_view>

#include "qm_crypto/bytes.h"
#include "qm_crypto/identity.h"
#include "qm_crypto/secret_bytes.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {

inline constexpr std::uint8_t kShard2Version = 0x03;

// "shard-2" || DID || 0x03; InvalidInput "shard2 individual_did is empty".
VaultCryptoResult<Bytes> shard2_aad_v3(std::string_view individual_did);

// The 32-byte shard-2 key. Checks in order: empty credential key, binding
// value not 32 bytes, server secret not 32 bytes, credential key too long for
// its 4-byte length field.
[[nodiscard]] VaultCryptoResult<SecretBytes> derive_shard2_key_v3(
    ByteView passkey_credential_pubkey, ByteView binding_value, ByteView server_secret);

// The version-3 blob of a 32-byte shard.
VaultCryptoResult<Bytes> encrypt_shard2_v3(const VaultCryptoBackend& backend, ByteView shard,
                                           ByteView passkey_credential_pubkey,
                                           ByteView binding_value, ByteView server_secret,
                                           std::string_view individual_did);

// The shard of a version-3 blob. "encrypted shard too short" for 40 bytes or
// fewer, "unsupported shard2 version" for another first byte; a wrong input
// of any kind shows as DecryptionFailed.
[[nodiscard]] VaultCryptoResult<SecretBytes> decrypt_shard2_v3(
    const VaultCryptoBackend& backend, ByteView blob, ByteView passkey_credential_pubkey,
    ByteView binding_value, ByteView server_secret, std::string_view individual_did);

struct Shard2BlobParts {
  ByteView nonce;       // bytes 1..24 of the blob
  ByteView ciphertext;  // bytes 25.. of the blob
};
// The views into a version-3 blob, after the length and version checks.
VaultCryptoResult<Shard2BlobParts> parse_shard2_v3_blob(ByteView blob);

// Seals a shard under the recovery phrase (used as typed, not canonicalised)
// bound to the DID. The phrase must canonicalise to 12 valid words
// (InvalidInput "recovery phrase is not 12 valid words").
VaultCryptoResult<Bytes> wrap_shard3_with_mnemonic(const VaultCryptoBackend& backend,
                                                   ByteView shard, std::string_view phrase,
                                                   std::string_view individual_did);

// Opens such a wrap: "wrapped shard3 too short" for 24 bytes or fewer, the
// phrase check as above, DecryptionFailed for a phrase typed differently.
[[nodiscard]] VaultCryptoResult<SecretBytes> unwrap_shard3_from_mnemonic(
    const VaultCryptoBackend& backend, ByteView wrapped, std::string_view phrase,
    std::string_view individual_did);

// Shard 3 of the phrase and DID: HKDF (salt "zp-recovery-v1" || DID, info
// "shard-3") of the phrase seed. Errors are the phrase seed's.
DidResult<SecretBytes> derive_shard3_from_mnemonic(const VaultCryptoBackend& backend,
                                                   std::string_view phrase,
                                                   std::string_view individual_did);

// Shard 3 from a phrase seed the caller derived itself. REQUIRES: 32-byte seed.
SecretBytes derive_shard3_from_seed(ByteView seed, std::string_view individual_did);

}  // namespace qm_crypto
