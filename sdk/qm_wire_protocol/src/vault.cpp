#include "qm_wire_protocol/vault.h"

#include <fmt/format.h>
#include <qm_base/encoding.h>
#include <qm_crypto/crypto.h>
#include <qm_crypto/identity.h>

namespace qm_wire_protocol {
namespace {

using K = ManifestVerifyErrorKind;

qm_base::Result<void, ManifestVerifyError> fail(K kind) {
  return qm_base::make_unexpected(ManifestVerifyError(kind));
}

}  // namespace

std::string CloudVaultManifest::canonical_signing_payload() const {
  if (!epoch && !rotation_counter && !prev_manifest_hash) {
    return fmt::format("manifest:{}:{}:{}:{}:{}", individual_ref, vault_version, vault_blob_hash,
                       vault_blob_size_bytes, updated_at);
  }
  return fmt::format("manifest-v2:{}:{}:{}:{}:{}:{}:{}:{}", individual_ref, vault_version,
                     epoch.value_or(0), rotation_counter.value_or(0), vault_blob_hash,
                     vault_blob_size_bytes, prev_manifest_hash.value_or("-"), updated_at);
}

qm_base::Result<void, ManifestVerifyError> CloudVaultManifest::verify_signature() const {
  if (!device_pubkey_hex || !manifest_signature || !device_did) return fail(K::NotSigned);
  const auto key = qm_base::hex_decode(*device_pubkey_hex);
  if (!key || key->size() != 32) return fail(K::MalformedPublicKey);
  const auto signature = qm_base::hex_decode(*manifest_signature);
  if (!signature || signature->size() != 64) return fail(K::MalformedSignature);
  // Not a point, or a point of small order: under such a key the ordinary
  // check accepts signatures nobody made.
  if (qm_crypto::is_weak_public_key(*key)) return fail(K::MalformedPublicKey);
  const std::string payload = canonical_signing_payload();
  const auto verified = qm_crypto::verify_signature(*signature, *key, qm_base::as_bytes(payload),
                                                    qm_crypto::kSignatureAlgorithmEd25519);
  if (!verified) return fail(K::MalformedPublicKey);
  if (!*verified) return fail(K::SignatureMismatch);
  return {};
}

}  // namespace qm_wire_protocol
