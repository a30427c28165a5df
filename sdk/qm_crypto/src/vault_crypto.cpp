// The key hierarchy below the VMK, vault and artifact sealing, the AEAD
// scheme identifier and the API base64 codec.
#include "qm_crypto/vault_crypto.h"

#include <qm_base/encoding.h>
#include <qm_base/json.h>

#include "internal.h"
#include "qm_crypto/canonical_json.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/labels.h"

namespace qm_crypto {
namespace {

VaultCryptoError too_short_for_nonce() {
  return VaultCryptoError{VaultCryptoError::Kind::InvalidInput, "blob too short for nonce"};
}

template <class Record>
VaultCryptoResult<Record> split_blob(ByteView blob) {
  if (blob.size() < kNonceSize) return qm_base::make_unexpected(too_short_for_nonce());
  Record record;
  record.nonce.assign(blob.begin(), blob.begin() + kNonceSize);
  record.ciphertext.assign(blob.begin() + kNonceSize, blob.end());
  return record;
}

Bytes join_blob(const Bytes& nonce, const Bytes& ciphertext) {
  Bytes blob;
  blob.reserve(nonce.size() + ciphertext.size());
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), ciphertext.begin(), ciphertext.end());
  return blob;
}

}  // namespace

SecretBytes hkdf_sha256_32(ByteView ikm, ByteView salt, ByteView info) {
  // HKDF's extract step with an empty salt and with 32 zero bytes agree, so
  // either form of "no salt" derives the same key.
  SecretBytes out(kKeySize);
  qm_base::hkdf_sha256(salt, ikm, info, out.span());
  return out;
}

SecretBytes derive_subkey(ByteView ikm, ByteView info) {
  return hkdf_sha256_32(ikm, as_bytes(labels::kVmkDomainSalt), info);
}

SecretBytes derive_artifact_key(ByteView vmk, std::string_view artifact_type) {
  std::array<std::uint8_t, 32> mac =
      detail::hmac_sha256(vmk, {as_bytes(labels::kArtifactKeyPrefix), as_bytes(artifact_type)});
  SecretBytes out(ByteView(mac.data(), mac.size()));
  wipe(mac);
  return out;
}

Bytes EncryptedVault::to_blob() const { return join_blob(nonce, ciphertext); }

VaultCryptoResult<EncryptedVault> EncryptedVault::from_blob(ByteView blob) {
  auto record = split_blob<EncryptedVault>(blob);
  if (record) record->vault_hash = hash_sha256(blob);
  return record;
}

Bytes EncryptedArtifact::to_blob() const { return join_blob(nonce, ciphertext); }

VaultCryptoResult<EncryptedArtifact> EncryptedArtifact::from_blob(ByteView blob) {
  auto record = split_blob<EncryptedArtifact>(blob);
  if (record) record->content_hash = hash_sha256(blob);
  return record;
}

qm_base::Result<VaultPayload, JsonError> VaultPayload::from_json(std::string_view json_text,
                                                                 std::uint32_t version,
                                                                 std::string tag) {
  QM_TRY_ASSIGN(auto parsed, qm_base::parse_json(json_text));
  return VaultPayload{std::move(tag), std::move(parsed), version};
}

std::string VaultPayload::to_canonical_json() const { return canonical_json(data); }

VaultCryptoResult<EncryptedVault> encrypt_vault(const VaultCryptoBackend& backend,
                                                const VaultPayload& payload, ByteView key,
                                                std::string_view vault_id) {
  std::string plaintext = payload.to_canonical_json();
  Bytes nonce = backend.generate_random(kNonceSize);
  const std::string aad = std::string(vault_id) + ":" + std::to_string(payload.version);
  auto ciphertext = backend.encrypt_aead(as_bytes(plaintext), key, nonce, as_bytes(aad));
  wipe(plaintext);
  QM_TRY(ciphertext);
  EncryptedVault sealed;
  sealed.nonce = std::move(nonce);
  sealed.ciphertext = std::move(*ciphertext);
  sealed.vault_hash = hash_sha256(sealed.to_blob());
  return sealed;
}

VaultCryptoResult<SecretBytes> decrypt_vault(const VaultCryptoBackend& backend,
                                             const EncryptedVault& sealed, ByteView key,
                                             std::string_view vault_id, std::uint32_t version) {
  const std::string aad = std::string(vault_id) + ":" + std::to_string(version);
  return backend.decrypt_aead(sealed.ciphertext, key, sealed.nonce, as_bytes(aad));
}

VaultCryptoResult<EncryptedArtifact> encrypt_artifact(const VaultCryptoBackend& backend,
                                                      ByteView plaintext, ByteView key,
                                                      ByteView associated_data) {
  Bytes nonce = backend.generate_random(kNonceSize);
  QM_TRY_ASSIGN(auto ciphertext, backend.encrypt_aead(plaintext, key, nonce, associated_data));
  EncryptedArtifact sealed;
  sealed.nonce = std::move(nonce);
  sealed.ciphertext = std::move(ciphertext);
  sealed.content_hash = hash_sha256(sealed.to_blob());
  return sealed;
}

VaultCryptoResult<SecretBytes> decrypt_artifact(const VaultCryptoBackend& backend,
                                                const EncryptedArtifact& artifact, ByteView key,
                                                ByteView associated_data) {
  return backend.decrypt_aead(artifact.ciphertext, key, artifact.nonce, associated_data);
}

std::optional<std::string> read_aead_scheme(const std::optional<nlohmann::json>& params) {
  if (!params) return std::nullopt;
  const auto scheme = qm_base::get_str(*params, kAeadSchemeKey);
  if (!scheme) return std::nullopt;
  return std::string(*scheme);
}

VaultCryptoResult<void> validate_aead_scheme(std::string_view scheme) {
  if (scheme == kAeadSchemeXChaCha20Poly1305) return {};
  return qm_base::make_unexpected(
      VaultCryptoError{VaultCryptoError::Kind::UnsupportedAeadScheme, std::string(scheme)});
}

VaultCryptoResult<void> validate_aead_scheme_or_default(const std::optional<std::string>& scheme) {
  if (!scheme) return {};
  return validate_aead_scheme(*scheme);
}

void stamp_canonical_aead_scheme(nlohmann::json& params) {
  if (!params.is_object()) params = nlohmann::json::object();
  params[std::string(kAeadSchemeKey)] = std::string(kAeadSchemeXChaCha20Poly1305);
}

std::string encode_for_api(ByteView bytes) { return qm_base::base64_encode(bytes); }

VaultCryptoResult<Bytes> decode_from_api(std::string_view text) {
  auto decoded = qm_base::base64_decode(text);
  if (!decoded) {
    return qm_base::make_unexpected(
        VaultCryptoError{VaultCryptoError::Kind::InvalidInput, "invalid base64"});
  }
  return std::move(*decoded);
}

}  // namespace qm_crypto
