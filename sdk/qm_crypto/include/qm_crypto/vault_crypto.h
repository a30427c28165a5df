// Keys and sealing of the cryptography core: the crypto backend interface,
// the key hierarchy directly below the vault master key (VMK), the sealed-blob
// format (24-byte XChaCha20 nonce, then ciphertext with its 16-byte tag, no
// header), the one accepted AEAD scheme identifier and the API base64 codec.
//
// Every seal and open goes through the VaultCryptoBackend the caller passes;
// nothing here opens a random source or a cipher of its own. The operations
// keep no state and may run on any thread, as far as the backend allows.
#pragma once

#include <qm_base/json.h>
#include <qm_base/result.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "qm_crypto/bytes.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

enum class VaultCryptoErrorKind : std::uint8_t {
  EncryptionFailed,
  DecryptionFailed,
  KdfFailed,
  InvalidInput,
  UnsupportedAeadScheme
};

}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::VaultCryptoErrorKind> {
  using K = qm_crypto::VaultCryptoErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::EncryptionFailed, "encryption_failed", "Encryption failed"},
      {K::DecryptionFailed, "decryption_failed", "Decryption failed"},
      {K::KdfFailed, "kdf_failed", "KDF failed"},
      {K::InvalidInput, "invalid_input", "Invalid input"},
      {K::UnsupportedAeadScheme, "unsupported_aead_scheme", "Unsupported AEAD scheme"},
  };
};

namespace qm_crypto {

// The error of everything in the key and sealing module. The detail names
// the specific reason (never a secret); the display text is the fixed
// sentence alone ("Encryption failed", "KDF failed", ...).
struct VaultCryptoError : qm_base::Error<VaultCryptoErrorKind> {
  using Error::Error;
};

template <class T>
using VaultCryptoResult = qm_base::Result<T, VaultCryptoError>;

// The cipher, random source and Argon2id that the key-custody operations use.
// Implementations hold no per-call state and must be callable from any thread
// that calls the operations given them.
class VaultCryptoBackend {
 public:
  virtual ~VaultCryptoBackend() = default;
  // A fresh 32-byte VMK from the operating system's random source.
  virtual SecretBytes generate_vmk() const = 0;
  // n bytes from the operating system's random source.
  virtual Bytes generate_random(std::size_t n) const = 0;
  // XChaCha20-Poly1305 with a 32-byte key and a 24-byte nonce; the result is
  // the plaintext's length plus the 16-byte tag.
  virtual VaultCryptoResult<Bytes> encrypt_aead(ByteView plaintext, ByteView key, ByteView nonce,
                                                ByteView associated_data) const = 0;
  // The inverse of encrypt_aead; a wrong key, nonce, associated data or a
  // changed ciphertext fails with DecryptionFailed.
  [[nodiscard]] virtual VaultCryptoResult<SecretBytes> decrypt_aead(
      ByteView ciphertext, ByteView key, ByteView nonce, ByteView associated_data) const = 0;
  // Argon2id (RFC 9106, version 0x13). The production parameters (65,536 KiB,
  // 3 passes, 1 lane, 32 bytes out) are part of every stored format.
  virtual VaultCryptoResult<SecretBytes> derive_key_argon2id(ByteView password,
                                                             ByteView salt) const = 0;
};

inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kKeySize = 32;

// The one accepted AEAD scheme and the parameter key that names it.
inline constexpr std::string_view kAeadSchemeKey = "aead_scheme";
inline constexpr std::string_view kAeadSchemeXChaCha20Poly1305 = "xchacha20-poly1305-v1";

// HKDF-SHA256 (RFC 5869) with one 32-byte output block. Cannot fail.
SecretBytes hkdf_sha256_32(ByteView ikm, ByteView salt, ByteView info);

// The 32-byte HKDF with salt "zephrane-vmk-domain-v1" and the caller's info.
// The input keying material is whatever the purpose calls for (the VMK, the
// passkey material, ...). Cannot fail.
SecretBytes derive_subkey(ByteView ikm, ByteView info);

// HMAC-SHA256 keyed with the VMK (any length) over "artifact_key:" + type.
SecretBytes derive_artifact_key(ByteView vmk, std::string_view artifact_type);

// A vault sealed as a whole: the nonce, the ciphertext with its tag, and the
// SHA-256 (lowercase hex) of nonce || ciphertext.
struct EncryptedVault {
  Bytes ciphertext;
  Bytes nonce;
  std::string vault_hash;

  // nonce || ciphertext.
  Bytes to_blob() const;
  // Splits a blob of at least 24 bytes; InvalidInput "blob too short for nonce" otherwise.
  static VaultCryptoResult<EncryptedVault> from_blob(ByteView blob);
};

// One sealed artifact: the same layout with its content hash.
struct EncryptedArtifact {
  Bytes ciphertext;
  Bytes nonce;
  std::string content_hash;

  Bytes to_blob() const;
  static VaultCryptoResult<EncryptedArtifact> from_blob(ByteView blob);
};

// The error of a JSON text that does not parse (the parser's message).
using JsonError = qm_base::JsonError;

// A JSON document to be sealed as a whole; `version` is bound into the
// associated data, `tag` is carried but not sealed.
struct VaultPayload {
  std::string tag;
  nlohmann::json data;
  std::uint32_t version = 0;

  // Parses the text (nesting at most 128). Returns the parser's error for text that is not JSON.
  static qm_base::Result<VaultPayload, JsonError> from_json(std::string_view json_text,
                                                            std::uint32_t version, std::string tag);
  // The canonical JSON text of `data`.
  std::string to_canonical_json() const;
};

// Seals the canonical JSON of the payload under the key with associated data
// "<vault id>:<version>". Backend failures are returned unchanged.
VaultCryptoResult<EncryptedVault> encrypt_vault(const VaultCryptoBackend& backend,
                                                const VaultPayload& payload, ByteView key,
                                                std::string_view vault_id);
// Opens a sealed vault with the associated data rebuilt from the arguments;
// returns the canonical JSON bytes (not parsed).
[[nodiscard]] VaultCryptoResult<SecretBytes> decrypt_vault(const VaultCryptoBackend& backend,
                                                           const EncryptedVault& sealed,
                                                           ByteView key, std::string_view vault_id,
                                                           std::uint32_t version);

VaultCryptoResult<EncryptedArtifact> encrypt_artifact(const VaultCryptoBackend& backend,
                                                      ByteView plaintext, ByteView key,
                                                      ByteView associated_data);
// Opens the artifact; its content_hash is not compared.
[[nodiscard]] VaultCryptoResult<SecretBytes> decrypt_artifact(const VaultCryptoBackend& backend,
                                                              const EncryptedArtifact& artifact,
                                                              ByteView key,
                                                              ByteView associated_data);

// The text under "aead_scheme" when the value is an object holding a string there.
std::optional<std::string> read_aead_scheme(const std::optional<nlohmann::json>& params);
// Succeeds only for "xchacha20-poly1305-v1" (exact); UnsupportedAeadScheme with the text otherwise.
VaultCryptoResult<void> validate_aead_scheme(std::string_view scheme);
// An absent scheme is the current one; a present one is validated.
VaultCryptoResult<void> validate_aead_scheme_or_default(const std::optional<std::string>& scheme);
// Sets "aead_scheme" to the accepted identifier; a non-object becomes a new object.
void stamp_canonical_aead_scheme(nlohmann::json& params);

// Standard base64 with padding (RFC 4648).
std::string encode_for_api(ByteView bytes);
// Strict standard base64: exact padding, no stray characters, zero trailing
// bits. Returns the decoder's complaint as InvalidInput otherwise.
VaultCryptoResult<Bytes> decode_from_api(std::string_view text);

}  // namespace qm_crypto
