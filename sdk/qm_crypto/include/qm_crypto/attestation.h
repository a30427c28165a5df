// Device endorsement, attestation and revocation under the Individual key.
//
// A DeviceAttestation is the Individual key's signature over a statement
// naming a device. The current form carries a role and is signed over
//   "zp-device-attest-v2|<individual_did>|<device_did>|<device key
//   hex>|<class>|<role>|<attested_at>";
// the older form has no role and is signed over
//   "attest:<individual_did>:<device_did>:<device key hex>:<attested_at>".
// verify() picks the form by the presence of the role, so both stay
// verifiable. A DeviceRevocation withdraws a device, signed over
//   "revoke:<device_did>:<individual_did>:<reason>:<revoked_at>".
// Verification is strict Ed25519 and checks the signature only.
//
// Pure functions of their inputs, the clock and the signing key; any thread.
#pragma once

#include <qm_base/env.h>
#include <qm_base/json.h>
#include <qm_base/record.h>
#include <qm_base/result.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qm_crypto/identity.h"
#include "qm_crypto/identity_json.h"

namespace qm_crypto {

struct DeviceAttestation {
  std::string individual_did;
  std::string device_did;
  DidSubjectClass device_class = DidSubjectClass::Device;
  std::string device_public_key;   // 64 lower-case hex digits
  std::string signature;           // 128 lower-case hex digits
  std::string attested_at;         // RFC 3339, "+00:00"
  std::optional<DeviceRole> role;  // present in the current form only

  // The string the signature covers (current form when a role is present).
  std::string signed_string() const;

  // Strict verification under the Individual public key. Returns true/false;
  // InvalidSignature "hex decode failed" / "signature must be 64 bytes";
  // InvalidPublicKey when the key is not a curve point. A current-form record
  // whose fields contain "|" verifies as false.
  [[nodiscard]] DidResult<bool> verify(ByteView individual_public_key) const;

  // One object without white space, members in declaration order, every value
  // a string, `role` left out when absent.
  std::string to_json() const;
  // Reads that form (or the positional array of the members): members in any
  // order, unknown members ignored, `role` missing or null meaning none;
  // "missing field `x`" and "duplicate field `x`" for the other members.
  static qm_base::Result<DeviceAttestation, qm_base::JsonError> from_json(std::string_view text);

  bool operator==(const DeviceAttestation&) const = default;
};

struct DeviceRevocation {
  std::string device_did;
  std::string individual_did;
  std::string reason;
  std::string revoked_at;
  std::string signature;  // 128 lower-case hex digits

  std::string signed_string() const;
  // As DeviceAttestation::verify.
  [[nodiscard]] DidResult<bool> verify(ByteView individual_public_key) const;
  bool operator==(const DeviceRevocation&) const = default;
};

// A current-form attestation of the device as `role`, with device_class
// device. Checks in order: the key pair is Individual (WrongSubjectClass),
// the device key is not the Individual key, it is a curve point, and the
// device DID text derives from it (InvalidPublicKey with a fixed text).
DidResult<DeviceAttestation> endorse_device(const DidKeyPair& individual,
                                            std::string_view device_did, ByteView device_public_key,
                                            DeviceRole role,
                                            const qm_base::Env& env = qm_base::Env::system());

// An older-form attestation of the device's DID (any class but Individual).
DidResult<DeviceAttestation> create_device_attestation(
    const DidKeyPair& individual, const DecentralizedId& device,
    const qm_base::Env& env = qm_base::Env::system());

// A revocation of the device DID for the reason, signed now.
DidResult<DeviceRevocation> create_device_revocation(
    const DidKeyPair& individual, std::string_view device_did, std::string_view reason,
    const qm_base::Env& env = qm_base::Env::system());

}  // namespace qm_crypto

template <>
struct qm_base::RecordFields<qm_crypto::DeviceAttestation> {
  using R = qm_crypto::DeviceAttestation;
  static constexpr std::string_view name = "DeviceAttestation";
  static inline const auto fields = std::tuple{
      qm_base::required("individual_did", &R::individual_did),
      qm_base::required("device_did", &R::device_did),
      qm_base::required("device_class", &R::device_class),
      qm_base::required("device_public_key", &R::device_public_key),
      qm_base::required("signature", &R::signature),
      qm_base::required("attested_at", &R::attested_at),
      qm_base::optional("role", &R::role),
  };
};
