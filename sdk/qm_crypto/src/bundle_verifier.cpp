// The bundle verifier: trust, signature, bundle hash and module hashes.
#include "qm_crypto/bundle_verifier.h"

#include <algorithm>

#include "internal.h"

namespace qm_crypto {

qm_base::Result<ManifestEntry, qm_base::JsonError> ManifestEntry::from_json(std::string_view text) {
  return qm_base::read_json_text<ManifestEntry>(text);
}

bool BundleVerifier::is_trusted(ByteView signer) const {
  const bool listed =
      std::any_of(trusted_signers_.begin(), trusted_signers_.end(), [&](const Bytes& trusted) {
        return trusted.size() == signer.size() &&
               std::equal(trusted.begin(), trusted.end(), signer.begin());
      });
  // A small-order key verifies forged signatures under the ordinary check, so
  // it can never be a root of trust, even when listed. Bytes that are no
  // point at all stay "trusted" here so that the signature check reports
  // them as the malformed key they are.
  return listed &&
         !(detail::ed25519_is_curve_point(signer) && detail::ed25519_is_weak_public_key(signer));
}

qm_base::Result<bool, CryptoError> BundleVerifier::verify_manifest_signature(
    const BundleManifest& manifest) const {
  if (!is_trusted(manifest.signer)) return false;
  return verify_signature(manifest.signature, manifest.signer, as_bytes(manifest.bundle_hash),
                          kSignatureAlgorithmEd25519);
}

bool BundleVerifier::verify_bundle_hash(std::string_view expected_hash, ByteView bundle) const {
  return hash_sha256(bundle) == expected_hash;
}

qm_base::Result<bool, CryptoError> BundleVerifier::verify_module_hashes(
    const BundleManifest& manifest, const ModuleMap& modules) const {
  for (const ManifestEntry& entry : manifest.modules) {
    const auto it = modules.find(entry.name);
    if (it == modules.end()) {
      return qm_base::make_unexpected(CryptoError{CryptoError::Kind::MissingModule, entry.name});
    }
    if (hash_sha256(it->second) != entry.hash) {
      return qm_base::make_unexpected(
          CryptoError{CryptoError::Kind::ModuleHashMismatch, entry.name});
    }
  }
  return true;
}

qm_base::Result<bool, CryptoError> BundleVerifier::verify_bundle(const BundleManifest& manifest,
                                                                 ByteView bundle,
                                                                 const ModuleMap* modules) const {
  auto signed_ok = verify_manifest_signature(manifest);
  if (!signed_ok || !*signed_ok) return signed_ok;
  if (!verify_bundle_hash(manifest.bundle_hash, bundle)) return false;
  if (modules != nullptr) return verify_module_hashes(manifest, *modules);
  return true;
}

}  // namespace qm_crypto
