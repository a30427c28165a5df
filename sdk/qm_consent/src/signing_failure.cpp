#include "signing_failure.h"

namespace qm_consent {

std::string sanitized_signing_failure(std::string_view /*failure*/) {
  // Until the PHI sanitiser is linked here the signer's own words are kept out
  // of the error altogether: a fixed sentence cannot carry an identifier.
  return "signing operation failed";
}

}  // namespace qm_consent
