// The two questions snapshot sync asks of a cloud head before it trusts it:
// does the head's recorded canonical payload hash belong to its manifest, and
// was the device that signed the manifest endorsed by the Individual DID, and
// in which role. Nothing here fails: a missing or malformed endorsement is
// `Unattested`, a wrong hash the answer false.
//
// Thread safety: pure functions.
#pragma once

#include <qm_crypto/bytes.h>
#include <qm_wire_protocol/vault.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "qm_transport/snapshot_types.h"

namespace qm_transport {

enum class SignerAttestation : std::uint8_t { Unattested, Reader, Writer };

// SHA-256 of the manifest's canonical signing payload, lower-case hex.
std::string canonical_payload_hash(const qm_wire_protocol::CloudVaultManifest& manifest);

// True when the head's recorded hash equals that of its manifest, exactly.
bool head_hash_verified(const ManifestHead& head);

// Reads the endorsement in the manifest's client metadata
// ("device_attestation") and checks that it names this Individual DID, this
// device DID and key (lower-case hex), that a role goes with the device
// class, and that the Individual key signed it. Reader for the role reader,
// Writer for the role writer or no role.
SignerAttestation attested_by(const qm_wire_protocol::CloudVaultManifest& manifest,
                              std::string_view device_did, qm_crypto::ByteView device_public_key,
                              std::string_view individual_did,
                              qm_crypto::ByteView individual_public_key);

}  // namespace qm_transport
