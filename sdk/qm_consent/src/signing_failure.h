// The text a failed outside signer contributes to a `Signing` error.
#pragma once

#include <string>
#include <string_view>

namespace qm_consent {

// The detail of a `Signing` error made from a signer's failure text. The
// signer's text may carry anything (a keychain message, an identifier), so it
// never reaches the error unsanitised.
std::string sanitized_signing_failure(std::string_view failure);

}  // namespace qm_consent
