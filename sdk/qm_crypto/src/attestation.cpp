// Device attestations and revocations: signing strings, strict verification
// and the attestation's JSON form.
#include "qm_crypto/attestation.h"

#include <qm_base/encoding.h>
#include <qm_base/json_record.h>

#include "internal.h"
#include "qm_crypto/identity_json.h"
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
}  // namespace qm_crypto

template <>
struct qm_base::JsonRead<qm_crypto::DeviceAttestation> {
  static qm_base::Result<qm_crypto::DeviceAttestation, qm_base::JsonError> read(
      const qm_base::JsonNode& node) {
    static constexpr std::string_view kFields[] = {
        "individual_did", "device_did",  "device_class", "device_public_key",
        "signature",      "attested_at", "role"};
    auto reader = qm_base::RecordReader::open(node, "DeviceAttestation", kFields);
    if (!reader) return qm_base::make_unexpected(reader.error());
    qm_crypto::DeviceAttestation out;
    auto individual_did = reader->required<std::string>("individual_did");
    if (!individual_did) return qm_base::make_unexpected(individual_did.error());
    auto device_did = reader->required<std::string>("device_did");
    if (!device_did) return qm_base::make_unexpected(device_did.error());
    auto device_class = reader->required<qm_crypto::DidSubjectClass>("device_class");
    if (!device_class) return qm_base::make_unexpected(device_class.error());
    auto device_public_key = reader->required<std::string>("device_public_key");
    if (!device_public_key) return qm_base::make_unexpected(device_public_key.error());
    auto signature = reader->required<std::string>("signature");
    if (!signature) return qm_base::make_unexpected(signature.error());
    auto attested_at = reader->required<std::string>("attested_at");
    if (!attested_at) return qm_base::make_unexpected(attested_at.error());
    auto role = reader->optional<qm_crypto::DeviceRole>("role");
    if (!role) return qm_base::make_unexpected(role.error());
    out.individual_did = std::move(*individual_did);
    out.device_did = std::move(*device_did);
    out.device_class = *device_class;
    out.device_public_key = std::move(*device_public_key);
    out.signature = std::move(*signature);
    out.attested_at = std::move(*attested_at);
    out.role = *role;
    return out;
  }
};

namespace qm_crypto {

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

std::string DeviceAttestation::to_json() const {
  qm_base::JsonWriter writer;
  writer.begin_object();
  writer.key("individual_did").string(individual_did);
  writer.key("device_did").string(device_did);
  writer.key("device_class").string(to_text(device_class));
  writer.key("device_public_key").string(device_public_key);
  writer.key("signature").string(signature);
  writer.key("attested_at").string(attested_at);
  if (role) writer.key("role").string(to_text(*role));
  writer.end_object();
  return writer.take();
}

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
