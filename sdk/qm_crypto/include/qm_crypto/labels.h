// The domain-separation labels of the cryptography core, each written once.
//
// Every derivation, seal and signature has its own fixed ASCII label so that
// no key or signed text of one purpose can stand in for another. These bytes
// are part of stored and exchanged formats: changing one changes every key
// derived under it. Used as raw UTF-8 bytes, without terminator.
#pragma once

#include <string_view>

namespace qm_crypto::labels {

// Key hierarchy below the VMK.
inline constexpr std::string_view kVmkDomainSalt =
    "zephrane-vmk-domain-v1";  // HKDF salt of derive_subkey
inline constexpr std::string_view kArtifactKeyPrefix = "artifact_key:";  // HMAC message prefix

// Recovery phrase and keys derived from its seed.
inline constexpr std::string_view kMnemonicSeedSalt =
    "zp-mnemonic-seed-v1";  // Argon2id salt of the phrase seed
inline constexpr std::string_view kDidDeriveSalt =
    "zp-did-derive-v1";  // HKDF salt, Individual Ed25519 seed
inline constexpr std::string_view kEd25519SeedInfo = "ed25519-seed";  // HKDF info of Ed25519 seeds
inline constexpr std::string_view kRecoverySaltPrefix =
    "zp-recovery-v1";  // HKDF salt prefix (shard 3, escrow), DID follows
inline constexpr std::string_view kShard3Info = "shard-3";  // HKDF info of shard 3
inline constexpr std::string_view kEscrowKeyInfo =
    "vmk-escrow-wrap";  // HKDF info of the escrow key

// VMK-proof key.
inline constexpr std::string_view kVmkProofSalt = "zp-vmk-proof-v1";

// Passkey and recovery-code wraps.
inline constexpr std::string_view kPasskeyWrapSalt = "vmk-passkey-wrap-v1";
inline constexpr std::string_view kPasskeyInfo = "passkey";
inline constexpr std::string_view kPasskeyAadPrefix = "passkey:";
inline constexpr std::string_view kRecoveryCodeAad = "recovery";

// Shard 2 (iCloud) and the phrase wrap of shard 3.
inline constexpr std::string_view kShard2AadPrefix = "shard-2";
inline constexpr std::string_view kShard2KeySalt = "icloud-shard-v3";
inline constexpr std::string_view kShard2KeyInfo = "shard-encrypt";
inline constexpr std::string_view kShard3Argon2SaltPrefix = "zephrane-shard3-v1";
inline constexpr std::string_view kShard3WrapSalt = "shard-derive";
inline constexpr std::string_view kShard3WrapInfo = "shard-3-wrap";
inline constexpr std::string_view kShard3AadPrefix = "shard-3:mnemonic:";

// SRP-6a salt.
inline constexpr std::string_view kSrpSaltHkdfSalt = "zp-srp6a-salt-v1";
inline constexpr std::string_view kSrpSaltHkdfInfo = "srp6a-mnemonic-salt";

// Signed device statements.
inline constexpr std::string_view kDeviceAttestV2 = "zp-device-attest-v2";
inline constexpr std::string_view kDeviceAttestV1Prefix = "attest:";
inline constexpr std::string_view kDeviceRevokePrefix = "revoke:";

}  // namespace qm_crypto::labels
