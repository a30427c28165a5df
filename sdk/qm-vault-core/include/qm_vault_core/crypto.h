// Sealing and key derivation of the vault store.
//
// Pure functions (apart from the backend's random source) that turn the vault
// master key (VMK) into per-type artifact keys and the dedup secret, seal and
// open byte strings with XChaCha20-Poly1305 through a VaultCryptoBackend, lay
// out the sealed blob kept in the database (24-byte nonce, then ciphertext
// with its 16-byte tag), hash blobs, and write the canonical JSON text that is
// the plaintext of every node payload. They keep no state and never touch the
// database; the history store and the sync merge use them too.
//
// Thread-safety: every function may run on any thread at once; they share only
// the backend, whose operations must be callable concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/result.h"
#include "qm_base/secret.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"

namespace qm_vault_core {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kNonceLen = 24;
inline constexpr std::size_t kTagLen = 16;

// A 32-byte key held in a wiping container.
using Key32 = qm_base::SecretArray<kKeyLen>;

// The cipher and random source of the store. The store calls only
// generate_random (with n = 24), encrypt_aead and decrypt_aead, always with a
// 32-byte key and a 24-byte nonce; the other two serve the layers that create
// and wrap VMKs. Implementations hold no per-call state and must be callable
// from any thread at once.
class VaultCryptoBackend {
 public:
  virtual ~VaultCryptoBackend() = default;

  // Returns a fresh 32-byte VMK.
  [[nodiscard]] virtual qm_base::SecretBytes generate_vmk() const = 0;
  // Returns `n` random bytes (n = 0 gives none).
  [[nodiscard]] virtual Bytes generate_random(std::size_t n) const = 0;
  // Returns the ciphertext followed by its 16-byte tag, or an EncryptionFailed
  // error; a nonce that is not 24 bytes gives InvalidInput.
  [[nodiscard]] virtual qm_base::Result<Bytes, VaultCryptoError> encrypt_aead(
      ByteView plaintext, ByteView key, ByteView nonce, ByteView aad) const = 0;
  // Returns the plaintext, or a DecryptionFailed error for a wrong key, wrong
  // associated data or any altered byte. No partial plaintext is ever given
  // out. A nonce that is not 24 bytes gives InvalidInput.
  [[nodiscard]] virtual qm_base::Result<qm_base::SecretBytes, VaultCryptoError> decrypt_aead(
      ByteView ciphertext, ByteView key, ByteView nonce, ByteView aad) const = 0;
  // Returns a key stretched from `password` and `salt`, or a KdfFailed error.
  [[nodiscard]] virtual qm_base::Result<qm_base::SecretBytes, VaultCryptoError> derive_key_argon2id(
      ByteView password, ByteView salt) const = 0;
};

// A sealed value in memory.
struct EncryptedArtifact {
  Bytes ciphertext;          // encrypted plaintext followed by the 16-byte tag
  Bytes nonce;               // 24 bytes
  std::string content_hash;  // compute_content_hash(nonce || ciphertext)

  // Returns nonce || ciphertext, the form stored in the database.
  [[nodiscard]] Bytes to_blob() const;
  // Splits a stored blob. Fails with InvalidInput "blob too short for nonce"
  // when `blob` is shorter than 24 bytes; a 24-byte blob parses (and never
  // opens, having no tag).
  [[nodiscard]] static qm_base::Result<EncryptedArtifact, VaultCryptoError> from_blob(
      ByteView blob);

  friend bool operator==(const EncryptedArtifact&, const EncryptedArtifact&) = default;
};

// Returns HMAC-SHA256 under `vmk` (any length) over "artifact_key:" || type.
[[nodiscard]] Key32 derive_artifact_key(ByteView vmk, std::string_view artifact_type);

// Seals `plaintext` under `key` with a fresh nonce from the backend. Fails with
// InvalidInput when the backend's nonce is not 24 bytes, or with the backend's
// own error.
[[nodiscard]] qm_base::Result<EncryptedArtifact, VaultCryptoError> encrypt_artifact(
    const VaultCryptoBackend& backend, ByteView plaintext, ByteView key, ByteView aad);

// Opens `artifact`. Fails with InvalidInput when its nonce is not 24 bytes, or
// with the backend's DecryptionFailed. The content hash is not compared: the
// tag is the integrity proof.
[[nodiscard]] qm_base::Result<qm_base::SecretBytes, VaultCryptoError> decrypt_artifact(
    const VaultCryptoBackend& backend, const EncryptedArtifact& artifact, ByteView key,
    ByteView aad);

// Returns the 64 lowercase hex digits of SHA-256 over `bytes`.
[[nodiscard]] std::string compute_content_hash(ByteView bytes);
// Another name for compute_content_hash.
[[nodiscard]] std::string compute_vault_hash(ByteView bytes);

// Returns HKDF-SHA256 (no salt) of the VMK with info
// "qm-vault-core/dedup-key/v1", 32 bytes.
[[nodiscard]] Key32 derive_dedup_secret(ByteView vmk);

// Returns "dk1:" followed by the lowercase hex HMAC-SHA256 of `plaintext_key`
// under `dedup_secret`: the form in which a dedup key is stored.
[[nodiscard]] std::string dedup_digest(ByteView dedup_secret, std::string_view plaintext_key);

// The deepest nesting of arrays and objects canonical_json writes; the same
// bound as the store's JSON reader, so whatever is written reads back.
inline constexpr std::size_t kCanonicalJsonMaxDepth = qm_base::kJsonMaxDepth;

// Returns the canonical JSON text of `value`: no whitespace, object members in
// ascending key byte order with keys escaped like strings, integers in
// decimal, floating-point numbers in their shortest round-trip form (fixed
// notation for decimal exponents -5..15, else scientific with a signed
// exponent), non-finite numbers as null, and only quote, backslash and
// control characters escaped. Ill-formed UTF-8 in a string or key is written
// as U+FFFD (the store refuses such payloads before sealing). Fails with
// InvalidInput "recursion limit exceeded" when arrays and objects nest deeper
// than kCanonicalJsonMaxDepth; the depth is measured without recursion, so a
// hostile document cannot exhaust the stack.
[[nodiscard]] qm_base::Result<std::string, VaultCryptoError> canonical_json(const Json& value);

// True when arrays and objects in `value` nest deeper than `max_depth` (a
// scalar has depth 0, `[]` depth 1). Iterative: safe on any depth.
[[nodiscard]] bool json_nests_deeper_than(const Json& value, std::size_t max_depth);

}  // namespace qm_vault_core
