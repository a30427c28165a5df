// PKCE (RFC 7636) and OAuth state values for a SMART App Launch
// authorisation: a fresh code verifier and state per request, the S256
// challenge sent in place of the verifier, and a comparison of the returned
// state whose time does not depend on where two values differ.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "qm_base/secret.h"
#include "qm_fhir/error.h"

namespace qm_fhir::smart {

// 32 bytes from the operating system's random source as unpadded base64url:
// 43 characters of A-Z a-z 0-9 "-" "_". The verifier is a secret until the
// token exchange and is held in wiping memory. Fails with Pkce ("random
// source failed") when the random source fails; no weaker source is used.
FhirResult<qm_base::SecretBytes> generate_code_verifier();

// The S256 challenge of `verifier`: unpadded base64url of its SHA-256,
// 43 characters.
std::string compute_code_challenge_s256(std::string_view verifier);

// A fresh OAuth state value, made as the verifier is. Fails with OAuth
// ("random source failed") when the random source fails.
FhirResult<std::string> generate_oauth_state();

// Whether `received` equals `expected`: false at once for different lengths,
// otherwise every byte is compared whatever the first difference.
bool validate_state(std::string_view expected, std::string_view received);

}  // namespace qm_fhir::smart
