#include "qm_transport/cloud_head.h"

#include <qm_base/encoding.h>
#include <qm_crypto/attestation.h>

namespace qm_transport {

std::string canonical_payload_hash(const qm_wire_protocol::CloudVaultManifest& manifest) {
  return sha256_hex(manifest.canonical_signing_payload());
}

bool head_hash_verified(const ManifestHead& head) {
  return head.canonical_payload_hash == canonical_payload_hash(head.manifest);
}

SignerAttestation attested_by(const qm_wire_protocol::CloudVaultManifest& manifest,
                              std::string_view device_did, qm_crypto::ByteView device_public_key,
                              std::string_view individual_did,
                              qm_crypto::ByteView individual_public_key) {
  if (!manifest.client_metadata || !manifest.client_metadata->is_object()) {
    return SignerAttestation::Unattested;
  }
  const qm_base::Json* member =
      qm_base::get_member(*manifest.client_metadata, "device_attestation");
  if (member == nullptr) return SignerAttestation::Unattested;
  const auto attestation = qm_base::read_json_value<qm_crypto::DeviceAttestation>(*member);
  if (!attestation) return SignerAttestation::Unattested;
  const qm_crypto::DeviceAttestation& a = *attestation;
  if (a.individual_did != individual_did || a.device_did != device_did) {
    return SignerAttestation::Unattested;
  }
  if (a.device_public_key != qm_base::hex_encode(device_public_key)) {
    return SignerAttestation::Unattested;
  }
  if (a.role && a.device_class != qm_crypto::DidSubjectClass::Device) {
    return SignerAttestation::Unattested;
  }
  const auto valid = a.verify(individual_public_key);
  if (!valid || !*valid) return SignerAttestation::Unattested;
  if (a.role == qm_crypto::DeviceRole::Reader) return SignerAttestation::Reader;
  return SignerAttestation::Writer;
}

}  // namespace qm_transport
