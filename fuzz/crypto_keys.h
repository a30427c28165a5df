// Fixed keys for the targets of the cryptography core, so that the fuzzer can
// carry a record past its signature checks: a target re-signs the record it
// read with these keys and the checks behind the signature see the input.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "qm_base/encoding.h"
#include "qm_crypto/identity.h"

namespace qm_fuzz {

inline qm_crypto::DidKeyPair fixed_key_pair(std::uint8_t fill, qm_crypto::DidSubjectClass subject) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(fill);
  return qm_crypto::DidKeyPair::from_signing_key(seed, subject, "2024-01-01T00:00:00+00:00");
}

// The Health ID's Individual key.
inline const qm_crypto::DidKeyPair& individual_key() {
  static const qm_crypto::DidKeyPair key =
      fixed_key_pair(0x11, qm_crypto::DidSubjectClass::Individual);
  return key;
}

// The receipt key of the vault service, or any other third-party signer.
inline const qm_crypto::DidKeyPair& service_key() {
  static const qm_crypto::DidKeyPair key = fixed_key_pair(0x22, qm_crypto::DidSubjectClass::Vyr);
  return key;
}

inline std::string signature_hex(const qm_crypto::DidKeyPair& key, std::string_view text) {
  const auto signature = key.sign(qm_base::as_bytes(text));
  return qm_base::hex_encode(signature);
}

}  // namespace qm_fuzz
