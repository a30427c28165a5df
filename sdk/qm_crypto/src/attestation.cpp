// Device attestations and revocations: signing strings, strict verification
// and the attestation's JSON form.
#include "qm_crypto/attestation.h"

#include <qm_base/encoding.h>

#include "internal.h"
#include "qm_crypto/labels.h"

namespace qm_crypto {
namespace {

// Steps shared by both verifications: signature hex, key decoding, strict check.
DidResult<bool> verify_signed_string(std::string_view message, std::string_view signature_hex,
                                     ByteView individual_public_key) {
  const auto signature = qm_base::hex_decode(signature_hex);
  if (!signature) return qm_base::make_unexpected(DidError::invalid_signature("hex decode failed"));
  if (signature->size() != detail::kEd25519SignatureSize) {
    return qm_base::make_unexpected(DidError::invalid_signature("signature must be 64 bytes"));
  }
  if (individual_public_key.size() != detail::kEd25519PublicKeySize ||
      !detail::ed25519_is_curve_point(individual_public_key)) {
    return qm_base::make_unexpected(
        DidError::invalid_public_key(std::string(detail::kCannotDecompressPoint)));
  }
  return detail::ed25519_verify_strict(*signature, individual_public_key, as_bytes(message));
}

DidResult<void> require_individual(const DidKeyPair& individual) {
  if (individual.did().subject_class != DidSubjectClass::Individual) {
    return qm_base::make_unexpected(
        DidError::wrong_subject_class(DidSubjectClass::Individual, individual.did().subject_class));
  }
  return {};
}

std::string sign_hex(const DidKeyPair& key_pair, std::string_view message) {
  return qm_base::hex_encode(key_pair.sign(as_bytes(message)));
}

}  // namespace

std::string DeviceAttestation::signed_string() const {
  if (role) {
    return std::string(labels::kDeviceAttestV2) + "|" + individual_did + "|" + device_did + "|" +
           device_public_key + "|" + std::string(to_text(device_class)) + "|" +
           std::string(to_text(*role)) + "|" + attested_at;
  }
  return std::string(labels::kDeviceAttestV1Prefix) + individual_did + ":" + device_did + ":" +
         device_public_key + ":" + attested_at;
}

DidResult<bool> DeviceAttestation::verify(ByteView individual_public_key) const {
  if (role) {
    // The bar separates fields in the signed string: a field holding one would
    // let two different records share a signature.
    for (const std::string* field :
         {&individual_did, &device_did, &device_public_key, &attested_at}) {
      if (field->find('|') != std::string::npos) return false;
    }
  }
  return verify_signed_string(signed_string(), signature, individual_public_key);
}

std::string DeviceAttestation::to_json() const { return qm_base::to_json_text(*this); }

qm_base::Result<DeviceAttestation, qm_base::JsonError> DeviceAttestation::from_json(
    std::string_view text) {
  return qm_base::read_json_text<DeviceAttestation>(text);
}

std::string DeviceRevocation::signed_string() const {
  return std::string(labels::kDeviceRevokePrefix) + device_did + ":" + individual_did + ":" +
         reason + ":" + revoked_at;
}

DidResult<bool> DeviceRevocation::verify(ByteView individual_public_key) const {
  return verify_signed_string(signed_string(), signature, individual_public_key);
}

DidResult<DeviceAttestation> endorse_device(const DidKeyPair& individual,
                                            std::string_view device_did, ByteView device_public_key,
                                            DeviceRole role, const qm_base::Env& env) {
  QM_TRY(require_individual(individual));
  if (ct_equal(device_public_key, individual.public_key())) {
    return qm_base::make_unexpected(
        DidError::invalid_public_key("device key is the Individual DID key"));
  }
  if (device_public_key.size() != detail::kEd25519PublicKeySize ||
      !detail::ed25519_is_curve_point(device_public_key)) {
    return qm_base::make_unexpected(
        DidError::invalid_public_key(std::string(detail::kCannotDecompressPoint)));
  }
  if (did_text_from_public_key(device_public_key) != device_did) {
    return qm_base::make_unexpected(
        DidError::invalid_public_key("device DID does not match the device public key"));
  }
  DeviceAttestation attestation;
  attestation.individual_did = individual.did().id;
  attestation.device_did = std::string(device_did);
  attestation.device_class = DidSubjectClass::Device;
  attestation.device_public_key = qm_base::hex_encode(device_public_key);
  attestation.attested_at = current_time_text(env);
  attestation.role = role;
  attestation.signature = sign_hex(individual, attestation.signed_string());
  return attestation;
}

DidResult<DeviceAttestation> create_device_attestation(const DidKeyPair& individual,
                                                       const DecentralizedId& device,
                                                       const qm_base::Env& env) {
  QM_TRY(require_individual(individual));
  if (device.subject_class == DidSubjectClass::Individual) {
    return qm_base::make_unexpected(
        DidError::wrong_subject_class(DidSubjectClass::Device, DidSubjectClass::Individual));
  }
  DeviceAttestation attestation;
  attestation.individual_did = individual.did().id;
  attestation.device_did = device.id;
  attestation.device_class = device.subject_class;
  attestation.device_public_key = qm_base::hex_encode(device.public_key);
  attestation.attested_at = current_time_text(env);
  attestation.signature = sign_hex(individual, attestation.signed_string());
  return attestation;
}

DidResult<DeviceRevocation> create_device_revocation(const DidKeyPair& individual,
                                                     std::string_view device_did,
                                                     std::string_view reason,
                                                     const qm_base::Env& env) {
  QM_TRY(require_individual(individual));
  DeviceRevocation revocation;
  revocation.device_did = std::string(device_did);
  revocation.individual_did = individual.did().id;
  revocation.reason = std::string(reason);
  revocation.revoked_at = current_time_text(env);
  revocation.signature = sign_hex(individual, revocation.signed_string());
  return revocation;
}

}  // namespace qm_crypto
