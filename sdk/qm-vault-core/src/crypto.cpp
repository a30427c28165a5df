// Key derivation, sealing, blob layout, content hashes and the canonical JSON
// writer of the vault store.
//
// The canonical text is what gets sealed, so its bytes decide payload hashes
// and the head hash: its number and string rules must never change for stored
// data to stay verifiable.
#include "qm_vault_core/crypto.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "crypto_internal.h"
#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/json.h"
#include "qm_base/unicode.h"

namespace qm_vault_core {

namespace detail {

qm_base::Result<Bytes, std::string> hex_decode(std::string_view text) {
  auto bytes = qm_base::hex_decode(text);
  if (bytes) return std::move(*bytes);
  if (text.size() % 2 != 0)
    return qm_base::make_unexpected(std::string("odd number of hex digits"));
  const std::size_t bad = text.find_first_not_of("0123456789abcdefABCDEF");
  return qm_base::make_unexpected("invalid hex digit at offset " + std::to_string(bad));
}

}  // namespace detail

namespace {

constexpr std::string_view kDedupInfo = "qm-vault-core/dedup-key/v1";

std::string nonce_length_text(std::string_view what, std::size_t got) {
  return "AEAD nonce must be " + std::to_string(kNonceLen) + " bytes (XChaCha20 192-bit); " +
         std::string(what) + std::to_string(got);
}

}  // namespace

Bytes EncryptedArtifact::to_blob() const {
  Bytes blob;
  blob.reserve(nonce.size() + ciphertext.size());
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), ciphertext.begin(), ciphertext.end());
  return blob;
}

qm_base::Result<EncryptedArtifact, VaultCryptoError> EncryptedArtifact::from_blob(ByteView blob) {
  if (blob.size() < kNonceLen) {
    return qm_base::make_unexpected(VaultCryptoError::invalid_input("blob too short for nonce"));
  }
  EncryptedArtifact artifact;
  artifact.nonce.assign(blob.begin(), blob.begin() + kNonceLen);
  artifact.ciphertext.assign(blob.begin() + kNonceLen, blob.end());
  artifact.content_hash = compute_content_hash(blob);
  return artifact;
}

Key32 derive_artifact_key(ByteView vmk, std::string_view artifact_type) {
  auto mac = qm_base::hmac_sha256(
      vmk, {qm_base::as_bytes("artifact_key:"), qm_base::as_bytes(artifact_type)});
  Key32 key;
  std::copy(mac.begin(), mac.end(), key.span().begin());
  sodium_memzero(mac.data(), mac.size());
  return key;
}

qm_base::Result<EncryptedArtifact, VaultCryptoError> encrypt_artifact(
    const VaultCryptoBackend& backend, ByteView plaintext, ByteView key, ByteView aad) {
  Bytes nonce = backend.generate_random(kNonceLen);
  if (nonce.size() != kNonceLen) {
    return qm_base::make_unexpected(
        VaultCryptoError::invalid_input(nonce_length_text("backend produced ", nonce.size())));
  }
  QM_TRY_ASSIGN(auto ciphertext, backend.encrypt_aead(plaintext, key, nonce, aad));
  EncryptedArtifact artifact;
  artifact.nonce = std::move(nonce);
  artifact.ciphertext = std::move(ciphertext);
  artifact.content_hash = compute_content_hash(artifact.to_blob());
  return artifact;
}

qm_base::Result<qm_base::SecretBytes, VaultCryptoError> decrypt_artifact(
    const VaultCryptoBackend& backend, const EncryptedArtifact& artifact, ByteView key,
    ByteView aad) {
  if (artifact.nonce.size() != kNonceLen) {
    return qm_base::make_unexpected(
        VaultCryptoError::invalid_input(nonce_length_text("got ", artifact.nonce.size())));
  }
  return backend.decrypt_aead(artifact.ciphertext, key, artifact.nonce, aad);
}

std::string compute_content_hash(ByteView bytes) { return qm_base::sha256_hex(bytes); }

std::string compute_vault_hash(ByteView bytes) { return compute_content_hash(bytes); }

Key32 derive_dedup_secret(ByteView vmk) {
  detail::ensure_sodium();
  Key32 secret;
  detail::hkdf_sha256({}, vmk, qm_base::as_bytes(kDedupInfo), secret.span());
  return secret;
}

std::string dedup_digest(ByteView dedup_secret, std::string_view plaintext_key) {
  return "dk1:" + qm_base::hex_encode(
                      qm_base::hmac_sha256(dedup_secret, {qm_base::as_bytes(plaintext_key)}));
}

bool json_nests_deeper_than(const Json& value, std::size_t max_depth) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > max_depth) return true;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

qm_base::Result<std::string, VaultCryptoError> canonical_json(const Json& value) {
  // The writer below recurses once per level: it only ever sees a bounded depth.
  if (json_nests_deeper_than(value, kCanonicalJsonMaxDepth)) {
    return qm_base::make_unexpected(VaultCryptoError::invalid_input("recursion limit exceeded"));
  }
  // The compact writer with keys escaped like strings is exactly the stored
  // form: sorted keys, json_number_text for doubles, write_json_string for
  // strings.
  return qm_base::json_text(value, qm_base::JsonKeys::kEscaped);
}

}  // namespace qm_vault_core
